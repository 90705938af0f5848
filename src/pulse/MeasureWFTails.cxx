// MeasureWF: effective doping concentration and trapping time from the decay
// of the pulse tails.
//
// In a uniformly doped detector the field falls linearly with depth, so the
// velocity of a drifting carrier, and with it the induced current, decays
// exponentially with the time constant tauR = eps / (q Neff mu); trapping adds
// the rate 1/tau_tr. Fitting the decay gives Neff (from tauR) or tau_tr.
//
// Units: time in ns (fit windows) and s (printed time constants), fields in
// V/cm, Neff in cm^-3, mobility in cm^2/(V s), voltages in V.
#include "MeasureWF.h"
#include "AnalysisSteps.h"
#include "Elec.h"
#include "PlotStyle.h"
#include "Scratch.h"

#include "TAxis.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TText.h"
#include "Say.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

using dkana::DefaultElectronics;
using dkana::FitWave;
using dkana::ValidRange;
using dkscratch::NoDirectoryGuard;
using dkscratch::NoGlobalFunctionGuard;

// eps_Si / q with eps = 1.03545e-12 F/cm and q = 1.6e-19 C, as the formulas use it
constexpr Double_t kEpsOverQ = 10354500 / 1.6;
// full depletion voltage [V] of a 300 um diode per 1e12 cm^-3
constexpr Double_t kVdepPer1e12 = 69.6;
constexpr Double_t kFdvPer1e12 = 69.3; // for the printed full depletion voltage

const Double_t kNaN = std::numeric_limits<Double_t>::quiet_NaN();

bool WindowsGiven(const Float_t *mint, const Float_t *maxt, const char *who)
{
   if (!mint || !maxt) {
      dksay::Problem("%s: no fit windows given\n", who);
      return false;
   }
   return true;
}

// The extent of the fit windows seen so far, updated at the top of each
// voltage's step: MaxTime the latest end, MinTime the start of the last window
// that ends no later than the current MinTime.
void UpdateExtent(Float_t lo, Float_t hi, Float_t &MinTime, Float_t &MaxTime)
{
   if (hi > MaxTime)
      MaxTime = hi;
   if (hi <= MinTime)
      MinTime = lo;
}

} // namespace

// ---------------------------------------------------------- exponential tails

Bool_t MeasureWF::TailSlopes(Int_t start, Int_t end, const Float_t *mint, const Float_t *maxt, const char *who,
                             std::vector<Double_t> &tauM, Float_t &MinTime, Float_t &MaxTime, Float_t &maxh)
{
   if (!ValidRange(this, start, end, who) || !WindowsGiven(mint, maxt, who))
      return kFALSE;
   if (end < start) {
      dksay::Problem("%s: no voltages to analyse\n", who);
      return kFALSE;
   }
   maxh = 0;
   bool first = true;
   for (Int_t i = start; i <= end; i++) {
      TH1F *h = GetHA((Double_t)Voltages[i]);
      if (h && (first || h->GetMaximum() > maxh))
         maxh = (Float_t)h->GetMaximum();
      if (h)
         first = false;
   }
   MaxTime = -1e20f;
   MinTime = 1e20f;
   tauM.assign(end - start + 1, kNaN);

   Elec elTCT = DefaultElectronics(CAP);
   NoGlobalFunctionGuard fguard;
   std::unique_ptr<TF1> efit(new TF1("efit", "expo", 0, 1));
   auto his = std::make_unique<TH1F>();
   his->SetDirectory(nullptr);
   bool framed = false;
   for (Int_t i = start; i <= end; i++) {
      const Int_t j = i - start;
      UpdateExtent(mint[j], maxt[j], MinTime, MaxTime);
      efit->SetRange(mint[j], maxt[j]);
      TH1F *w = Wave(i);
      if (!w)
         continue;
      w->Copy(*his);
      his->SetDirectory(nullptr);
      elTCT.Revpreamp(his.get(), 1e9); // C R in ns, the unit of the time axis
      const bool ok = FitWave(his.get(), efit.get(), "RNQ");
      his->SetLineColor(dkplot::Colori(j));
      if (!framed) {
         his->SetTitle(("Determination of Neff @ T=" + TemperatureText()).Data());
         TAxis *ax = his->GetXaxis();
         ax->SetTitle("t[ns]");
         his->GetYaxis()->SetTitle("I [V/50#Omega]");
         ax->SetTitleOffset(1.1);
         his->GetYaxis()->SetTitleOffset(1.1);
         his->SetLabelSize(0.04, "X");
         his->SetLabelSize(0.04, "Y");
         ax->SetRange(ax->FindBin(MinTime - 5), ax->FindBin(1.3 * MaxTime));
         his->SetMaximum(1.2 * maxh);
         TH1 *frame = his->DrawCopy("");
         dkplot::WaveLook(frame, "");
         if (ok)
            efit->DrawCopy("SAME");
         Legend(frame, start, end, 1, 2);
         framed = true;
      } else {
         dkplot::WaveLook(his->DrawCopy("SAME"), "SAME");
         if (ok)
            efit->DrawCopy("SAME");
      }
      const Double_t slope = efit->GetParameter(1); // 1/ns
      if (ok && slope != 0)
         tauM[j] = 1 / slope * 1e-9;
      else
         dksay::Problem("%s: no exponential fits the tail at %f V in %g ... %g ns, the voltage is left out\n", who, Voltages[i],
                mint[j], maxt[j]);
   }
   return kTRUE;
}

Double_t MeasureWF::GetLastNeff()
{
   return fLastNeff;
}

Double_t MeasureWF::GetLastFDV()
{
   return fLastFDV;
}

Double_t MeasureWF::GetLastTauTr()
{
   return fLastTauTr;
}

std::vector<Double_t> MeasureWF::GetLastNeffs()
{
   return fLastNeffs;
}

void MeasureWF::EffTau(Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t eh, Float_t Vdep, Float_t D)
{
   dksay::Call call("MeasureWF::EffTau");
   std::vector<Double_t> tauM;
   Float_t MinTime, MaxTime, maxh;
   fLastNeff = fLastFDV = fLastTauTr = NAN;
   if (!TailSlopes(start, end, mint, maxt, "EffTau", tauM, MinTime, MaxTime, maxh))
      return;
   const Double_t NeffDep = Vdep / kVdepPer1e12 * 1e12;
   Double_t sumNeff = 0, sumTauT = 0;
   Int_t used = 0;
   for (Int_t i = start; i <= end; i++) {
      const Int_t j = i - start;
      if (std::isnan(tauM[j]))
         continue;
      const Float_t U = Voltages[i];
      // below full depletion only the depleted fraction of the thickness holds the field
      const Double_t factor = std::fabs(U) > Vdep ? 1 : std::sqrt(std::fabs(U) / Vdep);
      const Double_t E = std::fabs(U) / (D * 1e-4 * factor); // D in um
      const Double_t mob = Mobility(E, Elem(Temperature, i) + 273, eh, 1e12, 1);
      const Double_t Neff = kEpsOverQ / (tauM[j] * mob);
      const Double_t TauR = kEpsOverQ / (NeffDep * mob);
      const Double_t TauT = eh * std::fabs(tauM[j]) / (1 - std::fabs(tauM[j]) / TauR); // 1/tau_tr = 1/tauM - 1/tauR
      dksay::Info("Voltage=%f :: TauM=%e , TauTr=%e , TauR=%e , Neff=%e\n", U, tauM[j], TauT, TauR, Neff);
      sumNeff += Neff;
      sumTauT += TauT;
      used++;
   }
   if (used == 0) {
      dksay::Problem("EffTau: no tail could be fitted, no averages\n");
      return;
   }
   const Float_t NeffAver = (Float_t)(sumNeff / used);
   fLastNeff = NeffAver;
   fLastFDV = NeffAver / 1e12 * kFdvPer1e12;
   fLastTauTr = sumTauT / used;
   dksay::Info("Average Neff=%e ---> FDV=%f ::: Average TauTr=%e\n", NeffAver, NeffAver / 1e12 * kFdvPer1e12,
               sumTauT / used);
   Char_t num[16];
   int2ascii(num, NeffAver / 1e10f, 0);
   TText *label = new TText((MinTime + MaxTime) / 2, 0.9 * maxh, (TString("Neff=") + num).Data());
   label->SetBit(kCanDelete); // the pad owns it
   label->Draw();
}

void MeasureWF::EffTau(Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t eh, Float_t Vdep, Float_t D)
{
   dksay::Call call("MeasureWF::EffTau");
   if (!ValidRange(this, start, end, "EffTau"))
      return;
   const Int_t n = std::max(end - start + 1, 1);
   std::vector<Float_t> lo(n, mint), hi(n, maxt);
   EffTau(start, end, lo.data(), hi.data(), eh, Vdep, D);
}

void MeasureWF::EffTauSave(Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t /*eh*/, Float_t *dt,
                           Int_t startV, Float_t D)
{
   dksay::Call call("MeasureWF::EffTauSave");
   fLastNeffs.clear();
   if (!dt) {
      dksay::Problem("EffTauSave: no drift times given\n");
      return;
   }
   if (startV > start) {
      dksay::Problem("EffTauSave: the drift times start at voltage index %d, after the first analysed index %d\n", startV,
             start);
      return;
   }
   std::vector<Double_t> tauM;
   Float_t MinTime, MaxTime, maxh;
   if (!TailSlopes(start, end, mint, maxt, "EffTauSave", tauM, MinTime, MaxTime, maxh))
      return;
   std::vector<Double_t> Neff;
   for (Int_t i = start; i <= end; i++) {
      const Int_t j = i - start;
      if (std::isnan(tauM[j]))
         continue;
      const Float_t U = Voltages[i];
      // mobility D^2 / (U dt) from the drift time (dt in ns, D in cm)
      const Double_t n = 0.0103545 * std::fabs(dt[i - startV] * U) / (1.6 * tauM[j] * D * D);
      dksay::Info("Voltage=%f :: Tau=%e , Neff=%e \n", U, tauM[j], n);
      Neff.push_back(n);
   }
   fLastNeffs = Neff;
   dksay::Info("\n\n Float_t []={");
   for (Double_t n : Neff)
      dksay::Info("%e,", n);
   dksay::Info("};\n");
}

// ---------------------------------------------------------- full pulse model

void MeasureWF::EffTauComplex(Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t eh, Float_t Vdep, Float_t D)
{
   dksay::Call call("MeasureWF::EffTauComplex");
   fLastTauTr = NAN;
   if (!ValidRange(this, start, end, "EffTauComplex") || !WindowsGiven(mint, maxt, "EffTauComplex"))
      return;
   if (end < start) {
      dksay::Problem("EffTauComplex: no voltages to analyse\n");
      return;
   }
   if (!(Vdep > 0) || !(D > 0)) {
      dksay::Problem("EffTauComplex: the full depletion voltage (%f V) and the thickness (%f um) must be positive\n", Vdep, D);
      return;
   }
   const Double_t NeffDep = Vdep / kVdepPer1e12 * 1e12;
   const Int_t sign = eh > 0 ? 1 : -1;
   const Double_t Dcm = D * 1e-4;

   NoGlobalFunctionGuard fguard;
   NoDirectoryGuard dguard;
   // carriers start at the face of field E_s and drift with a mobility linear in
   // the field, mu = mobconst - mobslope E; [1] is the trapping time [ns], [2] and
   // [5] the field-driven time constant tauR [ns] (negative: rising field), [3]
   // 1/(E_s mobslope/mobconst), [4] the time the carriers start [ns]
   std::unique_ptr<TF1> efit(new TF1("efit", "[0]*exp(-x/[1]-(x-[4])/[2])/pow(exp(-(x-[4])/[5])-1+[3],2)", 0, 1));
   std::unique_ptr<TF1> prem(new TF1("prem", "pol1", 0, 1));

   Float_t MaxTime = -1e20f, MinTime = 1e20f;
   Double_t sumTauT = 0;
   Int_t used = 0;
   for (Int_t i = start; i <= end; i++) {
      const Int_t j = i - start;
      efit->SetRange(mint[j], maxt[j]);
      UpdateExtent(mint[j], maxt[j], MinTime, MaxTime);
      TH1F *his = Wave(i);
      if (!his)
         continue;
      const Float_t U = Voltages[i];
      const Double_t Vol = std::fabs(U);
      const Double_t Emax = (Vdep + Vol) / Dcm, Emin = (Vol - Vdep) / Dcm; // field at the two faces
      const Float_t T = Elem(Temperature, i) + 273;

      // linear mobility over the fields the carriers cross, densest near Emin
      std::vector<Double_t> Ek(49), muk(49);
      for (Int_t k = 1; k <= 49; k++) {
         Ek[k - 1] = Emin + (Emax - Emin) / k;
         muk[k - 1] = Mobility(Ek[k - 1], T, sign, 1e12, 0);
      }
      TGraph mob(49, Ek.data(), muk.data());
      prem->SetRange(Emin, Emax);
      mob.Fit(prem.get(), "RQN");
      const Double_t mobconst = prem->GetParameter(0), mobslope = std::fabs(prem->GetParameter(1));
      const Double_t TauR = kEpsOverQ / (NeffDep * mobconst);
      const Double_t Es = (Vol + sign * Vdep) / Dcm;

      efit->SetParameter(0, his->GetMaximum());
      efit->SetParameter(1, 30);
      efit->FixParameter(2, 1e9 * TauR * sign);
      efit->FixParameter(3, 1 / (Es * mobslope / mobconst));
      efit->FixParameter(4, (eh == 1 || eh == -1) ? 0 : mint[j]);
      efit->FixParameter(5, efit->GetParameter(2));
      // the fitted model stays on the waveform and is shown whenever it is drawn
      const bool ok = FitWave(his, efit.get(), "RQ") && efit->GetParameter(1) != 0;
      if (!ok) {
         dksay::Problem("EffTauComplex: the pulse model does not fit the waveform at %f V in %g ... %g ns, the voltage is "
                "left out\n",
                U, mint[j], maxt[j]);
         if (TF1 *attached = his->GetFunction("efit")) {
            his->GetListOfFunctions()->Remove(attached);
            delete attached;
         }
         continue;
      }
      const Double_t TauT = std::fabs(efit->GetParameter(1)) * 1e-9;
      dksay::Info("Voltage=%f :: TauM=%e , TauR=%e par[5]=%f\n", U, TauT, TauR, efit->GetParameter(5));
      sumTauT += TauT;
      used++;
   }
   if (used > 0) {
      fLastTauTr = sumTauT / used;
      dksay::Info("Average trapping time=%e\n", sumTauT / used);
   } else
      dksay::Problem("EffTauComplex: no pulse could be fitted, no average trapping time\n");
   DrawMulti(MinTime - 5, 1.3 * MaxTime, start, end, 1, 2, -1111);
}

void MeasureWF::EffTauComplex(Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t eh, Float_t Vdep, Float_t D)
{
   dksay::Call call("MeasureWF::EffTauComplex");
   if (!ValidRange(this, start, end, "EffTauComplex"))
      return;
   const Int_t n = std::max(end - start + 1, 1);
   std::vector<Float_t> lo(n, mint), hi(n, maxt);
   EffTauComplex(start, end, lo.data(), hi.data(), eh, Vdep, D);
}

// MeasureWF: effective trapping times by the charge-correction method.
//
// Each pulse is multiplied by exp((t - t0)/tau), which undoes an exponential
// loss of the drifting carriers with the trapping time tau [ns]; at the
// effective trapping time the corrected charge no longer depends on the bias.
#include "MeasureWF.h"
#include "AnalysisSteps.h"
#include "BinArrays.h"
#include "Elec.h"
#include "PlotStyle.h"

#include "TAxis.h"
#include "TCanvas.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1.h"
#include "TROOT.h"
#include "TSystem.h"
#include "Say.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using dkana::DefaultElectronics;
using dkana::ValidRange;
using dkscratch::NoDirectoryGuard;

// Next trial tau [ns] in single precision; false when the step no longer
// changes it (a resolution too fine for the value), which would never end a scan.
bool StepTau(Float_t &tau, Float_t step)
{
   const Float_t next = tau + step;
   if (next == tau) {
      dksay::Problem("Trapping time scan: step %g ns too small at tau=%g ns, scan stopped\n", step, tau);
      return false;
   }
   tau = next;
   return true;
}

// Most trial trapping times of one scan: a range far beyond the pulses (or an
// infinite one) would otherwise scan for hours.
constexpr Double_t kMaxTrials = 10000;

// The trial trapping times taus ... taue [ns] at res per ns: false (with a
// message) when a limit is not finite; a range of more than kMaxTrials trials is
// cut to its first kMaxTrials, counted from taus (up) or from taue (down).
// A finite non-zero trial trapping time (tau null: none to check) and integration
// windows mint[k] <= maxt[k] of n voltages from index start, finite; false with a message.
bool TauArgsOk(const char *where, const Float_t *tau, Int_t start, Int_t n, const Float_t *mint, const Float_t *maxt)
{
   if (tau && (!std::isfinite(*tau) || *tau == 0)) {
      dksay::Error(where, "the trapping time must be a finite non-zero number of ns (%g)", *tau);
      return false;
   }
   for (Int_t k = 0; mint && maxt && k < n; k++)
      if (!(mint[k] <= maxt[k]) || !std::isfinite(mint[k]) || !std::isfinite(maxt[k])) {
         dksay::Error(where, "the integration window %g ... %g ns of voltage index %d is reversed or not finite", mint[k],
                      maxt[k], start + k);
         return false;
      }
   return true;
}

bool TrialTimes(const char *where, Float_t &taus, Float_t &taue, Int_t res, bool down)
{
   if (!std::isfinite(taus) || !std::isfinite(taue)) {
      dksay::Error(where, "the trial trapping times %g ... %g ns are not finite", taus, taue);
      return false;
   }
   const Double_t trials = ((Double_t)taue - taus) * res + 1;
   if (trials > kMaxTrials) {
      const Double_t span = (kMaxTrials - 1) / res;
      if (down)
         taus = (Float_t)(taue - span);
      else
         taue = (Float_t)(taus + span);
      dksay::Error(where, "%g trial trapping times at %d per ns are too many; the %g from %g to %g ns are made",
                   trials, res, kMaxTrials, taus, taue);
   }
   return true;
}

} // namespace

Bool_t MeasureWF::CorrectedCharge(Int_t index, Float_t tmin, Float_t tmax, Float_t tau, Elec *el, TH1F *his,
                                  Float_t &uncorrected, Float_t &corrected, Int_t &minit, Int_t &maxit)
{
   uncorrected = corrected = 0;
   minit = 1;
   maxit = 0;
   TH1F *w = Wave(index);
   if (!w)
      return kFALSE;
   // Without a histogram to fill and without deconvolution the charges come from
   // the waveform's own bins, with the same single-precision products and sums
   // as on a corrected copy (an axis that may grow is never searched in place).
   const Float_t *wave = dkbins::ContentsOf(w);
   if (!his && !el && wave && !w->GetXaxis()->CanExtend()) {
      TAxis *ax = w->GetXaxis();
      minit = ax->FindBin(tmin);
      maxit = ax->FindBin(tmax);
      if (maxit < minit)
         return kTRUE; // an empty window holds no charge
      Int_t lo = minit, hi = maxit;
      dkbins::IntegralRange(w, lo, hi);
      const dkbins::Centres centre(ax);
      const Double_t t0 = centre(minit);
      // the last window bin is left as it is
      const Int_t jend = std::min(std::min(maxit, w->GetNcells() - 1), hi + 1);
      Double_t plain = 0, sum = 0;
      Int_t j = lo;
      for (; j < jend; j++) {
         plain += wave[j];
         sum += (Float_t)(wave[j] * std::exp((centre(j) - t0) / tau));
      }
      for (; j <= hi; j++) {
         plain += wave[j];
         sum += wave[j];
      }
      const Double_t width = w->GetBinWidth(1);
      uncorrected = (Float_t)(plain * width);
      corrected = (Float_t)(sum * width);
      return kTRUE;
   }

   std::unique_ptr<TH1F> scratch;
   if (!his && wave && !w->GetXaxis()->CanExtend()) {
      // only the bins are needed: the waveform's binning and contents, without
      // the per-bin copy of TH1::Copy
      scratch = dkbins::BinsOf(w);
      his = scratch.get();
   } else {
      if (!his) {
         NoDirectoryGuard guard;
         scratch = std::make_unique<TH1F>();
         his = scratch.get();
      }
      w->Copy(*his);
   }
   his->SetDirectory(nullptr);
   if (el)
      el->Revpreamp(his, 1e9); // C R in ns, the unit of the time axis

   TAxis *ax = his->GetXaxis();
   minit = ax->FindBin(tmin);
   maxit = ax->FindBin(tmax);
   uncorrected = BinCharge(his, minit, maxit);
   // t0 is the centre of the first window bin; the last window bin is left as it is
   const dkbins::Centres centre(ax);
   const Double_t t0 = centre(minit);
   // through the contents array (his is scratch: only its contents are used); the
   // product in double, stored in single precision as SetBinContent does
   Float_t *content = his->GetArray();
   const Int_t jend = std::min(maxit, his->GetNcells() - 1);
   for (Int_t j = std::max(minit, 0); j < jend; j++)
      content[j] = (Float_t)(content[j] * std::exp((centre(j) - t0) / tau));
   corrected = BinCharge(his, minit, maxit);
   return kTRUE;
}

TGraph *MeasureWF::TauGraph(Elec *el, Float_t tau, Int_t start, Int_t end, const Float_t *mint, const Float_t *maxt,
                            Int_t Show, Int_t model, const TArrayI &exlist)
{
   if (!ValidRange(this, start, end, "Tau"))
      return nullptr;
   if (!mint || !maxt) {
      dksay::Problem("Tau: no integration windows given\n");
      return nullptr;
   }
   const Int_t n = end - start + 1;
   std::vector<Float_t> I(n), Ib(n), V(n);
   auto his = std::make_unique<TH1F>();
   his->SetDirectory(nullptr);

   for (Int_t k = start; k <= end; k++) {
      const Int_t m = k - start;
      Int_t minit, maxit;
      // the corrected copy only where it is drawn or deconvolved
      const Bool_t ok =
          CorrectedCharge(k, mint[m], maxt[m], tau, el, Show == 1 ? his.get() : nullptr, Ib[m], I[m], minit, maxit);
      V[m] = (!el && model != 0) ? -Voltages[k] : Voltages[k];
      if (Show == 1 && ok) {
         if (k == start) {
            his->SetMaximum(2 * his->GetMaximum());
            his->GetXaxis()->SetRange(minit, maxit);
            his->SetTitle("Corrected induced current pulse shapes");
            his->GetXaxis()->SetTitle("t[ns]");
            his->GetYaxis()->SetTitle("I [V/50#Omega]");
            TH1 *drawn = his->DrawCopy("");
            dkplot::WaveLook(drawn, "");
            Legend(drawn, start, end, 1, el ? model : 2);
         } else {
            dkplot::WaveLook(his->DrawCopy("SAME"), "SAME");
         }
      }
   }

   // Collected charge relative to the trapping-free (corrected) charge.
   if (!el && model == 2 && n > 0) {
      Double_t sum = 0;
      for (Int_t m = 0; m < n; m++)
         sum += I[m];
      const Float_t mean = (Float_t)(sum / n);
      for (Int_t m = 0; m < n; m++)
         I[m] = Ib[m] / mean;
   }

   TGraph *gr = new TGraph(n, V.data(), I.data());
   gr->SetMarkerStyle(21);
   TGraph *gr1 = new TGraph(n, V.data(), Ib.data());
   gr1->SetMarkerStyle(22);
   // Excluded voltages leave the corrected curve only; each removal shifts the
   // later points down by one.
   for (Int_t i = 0; i < exlist.GetSize(); i++)
      gr->RemovePoint(exlist[i] - start - i);

   bool keepUncorrected = false;
   if (Show == 0 && gr->GetN() > 0) {
      dkplot::DrawGraphFramed(gr, "APL", "U[V]",
                              el ? "Corrected charge [arb.]" : (model == 2 ? "CCE" : "Corrected Charge"));
      if (el || model != 2) {
         gr1->SetBit(kCanDelete); // the pad owns the uncorrected curve
         gr1->Draw("LP");
         keepUncorrected = true;
      }
   }
   if (!keepUncorrected)
      delete gr1;
   return gr;
}

TGraph *MeasureWF::Tau(Float_t tau, Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t Show, Int_t model,
                       TArrayI exlist)
{
   dksay::Call call("MeasureWF::Tau");
   if (!ValidRange(this, start, end, "Tau") || !TauArgsOk("MeasureWF::Tau", &tau, start, end - start + 1, mint, maxt))
      return nullptr;
   return TauGraph(nullptr, tau, start, end, mint, maxt, Show, model, exlist);
}

TGraph *MeasureWF::Tau(Float_t tau, Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t Show, Int_t model,
                       TArrayI exlist)
{
   dksay::Call call("MeasureWF::Tau");
   if (!ValidRange(this, start, end, "Tau"))
      return nullptr;
   const Int_t n = std::max(end - start + 1, 1);
   std::vector<Float_t> lo(n, mint), hi(n, maxt);
   if (!TauArgsOk("MeasureWF::Tau", &tau, start, 1, lo.data(), hi.data()))
      return nullptr;
   return TauGraph(nullptr, tau, start, end, lo.data(), hi.data(), Show, model, exlist);
}

TGraph *MeasureWF::Tau(Elec *el, Float_t tau, Int_t start, Int_t end, Float_t mintime, Float_t maxtime, Int_t Show,
                       Int_t model, TArrayI exlist)
{
   dksay::Call call("MeasureWF::Tau");
   if (!el) {
      dksay::Problem("Tau: no electronics given\n");
      return nullptr;
   }
   if (!ValidRange(this, start, end, "Tau"))
      return nullptr;
   const Int_t n = std::max(end - start + 1, 1);
   std::vector<Float_t> lo(n, mintime), hi(n, maxtime);
   if (!TauArgsOk("MeasureWF::Tau", &tau, start, 1, lo.data(), hi.data()))
      return nullptr;
   return TauGraph(el, tau, start, end, lo.data(), hi.data(), Show, model, exlist);
}

namespace {

// Trapping time [ns] where two corrected-charge curves on the same trial times
// cross: the smallest trial time at which their difference changes sign,
// linearly interpolated (an exact tie at a trial time is that time); NaN when
// they do not cross.
Float_t CurveCrossing(const std::vector<Float_t> &tau, const std::vector<Float_t> &a, const std::vector<Float_t> &b)
{
   const size_t n = std::min(tau.size(), std::min(a.size(), b.size()));
   for (size_t k = 0; k < n; k++) {
      const Double_t d = (Double_t)b[k] - a[k];
      if (d == 0)
         return tau[k];
      if (k + 1 < n) {
         const Double_t e = (Double_t)b[k + 1] - a[k + 1];
         if (d * e < 0)
            return (Float_t)(tau[k] + (tau[k + 1] - tau[k]) * d / (d - e));
      }
   }
   return NAN;
}

} // namespace

Float_t MeasureWF::GetLastVoltTau()
{
   return fLastVoltTau;
}

Float_t MeasureWF::GetLastTauVolt()
{
   return fLastTauVolt;
}

TGraph *MeasureWF::TauVolt(Float_t taus, Float_t taue, Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t res,
                           Int_t model)
{
   dksay::Call call("MeasureWF::TauVolt");
   fLastTauVolt = NAN;
   if (!ValidRange(this, start, end, "TauVolt"))
      return nullptr;
   if (res < 1) {
      dksay::Error("MeasureWF::TauVolt", "the resolution must be at least 1 trial per ns (%d); 1 is used", res);
      res = 1;
   }
   if (!TrialTimes("TauVolt", taus, taue, res, false) || !TauArgsOk("MeasureWF::TauVolt", nullptr, start, 1, &mint, &maxt))
      return nullptr;
   const Float_t step = 1.0f / res;
   Elec elTCT = DefaultElectronics(CAP);
   Elec *el = model < 0 ? &elTCT : nullptr;
   const bool coloured = std::abs(model) == 2;

   TGraph *gr = nullptr;
   std::vector<Float_t> Charge, Time, FirstCharge;
   for (Int_t i = start; i <= end; i++) {
      Charge.clear();
      Time.clear();
      Float_t tau = taus;
      while (tau <= taue) {
         Float_t uncorrected, corrected;
         Int_t minit, maxit;
         CorrectedCharge(i, mint, maxt, tau, el, nullptr, uncorrected, corrected, minit, maxit);
         Charge.push_back(corrected);
         Time.push_back(tau);
         if (!StepTau(tau, step))
            break;
      }
      const Int_t k = (Int_t)Time.size();
      if (k == 0) {
         // an empty curve, not drawn (this is the first voltage: nothing is drawn yet)
         dksay::Problem("TauVolt: no trial trapping time between %g and %g ns\n", taus, taue);
         return new TGraph();
      }
      if (i == start)
         FirstCharge = Charge;
      else if (i == end)
         fLastTauVolt = CurveCrossing(Time, FirstCharge, Charge);
      if (i == start) {
         gr = new TGraph(k, Time.data(), Charge.data());
         gr->SetLineColor(coloured ? dkplot::Colori(0) : 1);
         gr->Draw("AL");
         gr->SetTitle("Corrected charge vs. effective trapping time");
         TH1F *frame = gr->GetHistogram();
         frame->GetXaxis()->SetTitle("#tau_{tr} [ns]");
         frame->GetYaxis()->SetTitle("Corrected charge [arb.]");
         frame->Draw("");
         gr->DrawGraph(k, Time.data(), Charge.data(), "L");
         if (coloured)
            Legend(frame, start, end, 1, 2);
      } else {
         gr->SetLineColor(coloured ? dkplot::Colori(i - start) : 1);
         gr->DrawGraph(k, Time.data(), Charge.data(), "L");
      }
   }
   return gr;
}

TGraph *MeasureWF::VoltTau(Float_t taus, Float_t taue, Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t Show,
                           Int_t model, Int_t res, TArrayI exlist)
{
   dksay::Call call("MeasureWF::VoltTau");
   fLastVoltTau = NAN;
   if (!ValidRange(this, start, end, "VoltTau"))
      return nullptr;
   if (end < start) {
      // no voltages to fit a slope to
      dksay::Problem("VoltTau: the voltage range %d ... %d is empty\n", start, end);
      return nullptr;
   }
   if (res < 1) {
      dksay::Error("MeasureWF::VoltTau", "the resolution must be at least 1 trial per ns (%d); 1 is used", res);
      res = 1;
   }
   if (!TauArgsOk("MeasureWF::VoltTau", nullptr, start, 1, &mint, &maxt) || !TrialTimes("VoltTau", taus, taue, res, true))
      return nullptr;
   const Float_t step = 1.0f / res;
   const Float_t StartVoltage = Voltages[start], EndVoltage = Voltages[end];
   // The line is fitted over the voltages start ... end on the abscissa that
   // Tau plots: negated voltages for model > 0 without deconvolution.
   const Float_t sign = model > 0 ? -1 : 1;
   const Double_t lo = std::min(sign * StartVoltage, sign * EndVoltage);
   const Double_t hi = std::max(sign * StartVoltage, sign * EndVoltage);
   auto premica = std::make_unique<TF1>("p1", "pol1", lo, hi);
   Elec elTCT = DefaultElectronics(CAP);

   // one canvas of this name: a later call draws on the canvas of the first
   TCanvas *c1 = (TCanvas *)gROOT->GetListOfCanvases()->FindObject("Canvas1");
   if (c1) {
      c1->cd();
      c1->Clear();
   } else {
      c1 = new TCanvas("Canvas1", "Canvas", 800, 600);
   }
   c1->Draw();
   c1->SetGrid(1, 1);

   std::vector<Float_t> Slope, Time;
   Float_t InterSec = 0;
   bool crossed = false;
   Float_t tau = taue;
   while (tau >= taus) {
      const Int_t i = (Int_t)Time.size();
      TGraph *gr = model >= 0 ? Tau(tau, start, end, mint, maxt, Show, std::abs(model), exlist)
                              : Tau(&elTCT, tau, start, end, mint, maxt, Show, std::abs(model), exlist);
      // show each trial as it is made
      c1->Modified();
      c1->Update();
      gSystem->ProcessEvents();
      if (!gr)
         break;
      gr->Fit(premica.get(), "RQN");
      Slope.push_back(1000 * premica->GetParameter(1));
      Time.push_back(tau);
      // linear interpolation of the zero crossing; a later crossing overwrites an earlier one
      if (i >= 2 && Slope[i] * Slope[i - 1] < 0) {
         InterSec = Time[i - 1] - Slope[i - 1] * (tau - Time[i - 1]) / (Slope[i] - Slope[i - 1]);
         crossed = true;
      }
      delete gr;
      if (!StepTau(tau, -step))
         break;
   }

   const Int_t ntrials = (Int_t)Time.size();
   TGraph *gr1 = new TGraph(ntrials, Time.data(), Slope.data());
   gr1->SetTitle("Slope vs. correction time");
   if (ntrials > 0) {
      dkplot::DrawGraphFramed(gr1, "ALP", "#tau_{tr}[ns]", "Slope [arb.]");
   }
   if (crossed)
      fLastVoltTau = InterSec;
   if (crossed)
      dksay::Info("Interpolation of Slope to slope=0 gives %lf\n", (double)InterSec);
   else
      dksay::Problem("Slope does not change sign between tau=%g and %g ns: no interpolation to slope=0\n", taus, taue);
   return gr1;
}

// MeasureWF: the electric-field profile of a detector from the current pulse of
// carriers of one kind injected at one face.
//
// The trapping-corrected charge collected up to time t, scaled to the
// thickness, is the depth x(t) the carriers have reached; the corrected current
// is their velocity there, and the mobility model turns it into the field.
// The velocity scale is the one for which the field profile integrates to the
// bias.
//
// Units: time in ns, depth in um, field in V/cm, velocity in cm/s; the
// detector is 301 um thick.
#include "MeasureWF.h"
#include "AnalysisSteps.h"
#include "BinArrays.h"
#include "Elec.h"
#include "Scratch.h"

#include "TAxis.h"
#include "TROOT.h"
#include "TF1.h"
#include "TH1.h"
#include "Say.h"
#include "PlotStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Histograms of the last ElField call that stayed in ROOT's memory directory
// without being returned; the next call deletes those still registered there.
// (Those made while a file is the current directory belong to the file, which
// deletes them when it closes.)
std::vector<TH1 *> gUnreturned;

void ReleaseUnreturned()
{
   for (TH1 *h : gUnreturned) {
      TObject *o = h;
      dkscratch::DeleteIfStillListed(o, gROOT->GetList());
   }
   gUnreturned.clear();
}

TH1F *KeepUnreturned(TH1F *returned, std::initializer_list<TH1 *> others)
{
   for (TH1 *h : others)
      if (h != returned && h->GetDirectory() == gROOT)
         gUnreturned.push_back(h);
   return returned;
}

using dkana::DefaultElectronics;
using dkscratch::NoDirectoryGuard;
using dkscratch::NoGlobalFunctionGuard;

constexpr Double_t kThickness = 301; // um

// Integral of the parabola a0 + a1 x + a2 x^2 over the thickness [um x field unit].
Double_t ParabolaIntegral(const TF1 *p2)
{
   const Double_t d = kThickness;
   return p2->GetParameter(0) * d + p2->GetParameter(1) * d * d / 2 + p2->GetParameter(2) * d * d * d / 3;
}

// The same parabola seen from the other face, x -> 301 - x.
void Mirror(TF1 *p2)
{
   const Double_t a0 = p2->GetParameter(0), a1 = p2->GetParameter(1), a2 = p2->GetParameter(2);
   const Double_t d = kThickness;
   p2->SetParameters(a0 + d * a1 + d * d * a2, -a1 - 2 * d * a2, a2);
}

// Fits the profile with the parabola, bins of equal weight, empty depth bins
// left out; false without a fit when fewer than three bins hold a field.
bool FitProfile(TH1 *profile, TF1 *p2, const char *opt)
{
   Int_t filled = 0;
   for (Int_t k = 1; k <= profile->GetNbinsX() && filled < 3; k++)
      if (profile->GetBinContent(k) != 0)
         filled++;
   if (filled < 3)
      return false;
   return profile->Fit(p2, (TString(opt) + "W").Data()) == 0;
}

// Prints the fitted parabola and keeps its coefficients (a0, a1, a2) in par.
void PrintParabola(Double_t scale, Double_t integralScale, const TF1 *p2, Double_t tfrom, Double_t tto, Float_t U,
                   Double_t *par)
{
   const Double_t a0 = p2->GetParameter(0) * scale, a1 = p2->GetParameter(1) * scale, a2 = p2->GetParameter(2) * scale;
   par[0] = a0;
   par[1] = a1;
   par[2] = a2;
   dksay::Info("a=%e , b=%e, c=%e\n", a2, a1, a0);
   dksay::Info("Neff =  %f * x + %f !!!!!!!!!!\n", 2 * a2, a1); // the field gradient dE/dx
   dksay::Info("DEVIATION FROM LINEAR (k*x/2n) = %f !!!!!!!!!!\n", 2 * a2 * 150 / a1);
   dksay::Info("Normalization integration from %4.2e to %4.2e\n", tfrom, tto);
   dksay::Info("Function integral=%f (U=%f)\n", ParabolaIntegral(p2) * integralScale, U);
}

} // namespace

Double_t MeasureWF::GetLastFieldPar(Int_t k)
{
   return (k >= 0 && k < 3) ? fLastFieldPar[k] : NAN;
}

TH1F *MeasureWF::ElField(Int_t hisnum, Float_t tau, Float_t ts, Float_t te, Int_t nab, Int_t what, Int_t MobMod)
{
   dksay::Call call("MeasureWF::ElField");
   fLastFieldPar[0] = fLastFieldPar[1] = fLastFieldPar[2] = NAN;
   TH1F *wave = (hisnum >= 0 && hisnum < Multiple) ? Wave(hisnum) : nullptr;
   if (!wave) {
      dksay::Problem("ElField: no waveform %d in the set (0 ... %d)\n", hisnum, Multiple - 1);
      return nullptr;
   }
   if (tau == 0 || !std::isfinite(tau)) {
      dksay::Problem("ElField: the trapping time must be a non-zero number of ns (%f)\n", tau);
      return nullptr;
   }
   if (!(te > ts)) {
      dksay::Problem("ElField: the pulse window %f ... %f ns is empty\n", ts, te);
      return nullptr;
   }

   // the deconvolved pulse
   std::unique_ptr<TH1F> his;
   {
      NoDirectoryGuard guard;
      his.reset((TH1F *)wave->Clone());
   }
   his->SetDirectory(nullptr);
   Elec elTCT = DefaultElectronics(CAP);
   elTCT.Revpreamp(his.get(), 1e9); // C R in ns, the unit of the time axis
   TAxis *ax = his->GetXaxis();
   const Int_t mint = ax->FindBin(ts), maxt = ax->FindBin(te);
   const Int_t N = maxt - mint;
   if (N < 1) {
      dksay::Problem("ElField: the pulse window %f ... %f ns holds no bin\n", ts, te);
      return nullptr;
   }

   // registered in the current directory by name: a second call replaces the
   // first, and deletes the histograms of the earlier call that were not handed
   // to the caller (ROOT would only unregister them)
   ReleaseUnreturned();
   TH1F *xvst = new TH1F("xvst", "x vs. time", N, 0, te - ts);
   xvst->GetXaxis()->SetTitle("t[ns]");
   xvst->GetYaxis()->SetTitle("depth [ #mum ]");
   TH1F *Evst = new TH1F("Evst", "E vs. time", N, 0, te - ts);
   Evst->GetXaxis()->SetTitle("t[ns]");
   Evst->GetYaxis()->SetTitle("E [V/cm]");
   Evst->GetYaxis()->SetTitleOffset(1.3);
   TH1F *Evsx = new TH1F("E vs x", "Electric field profile", 301, 0, kThickness);
   Evsx->GetXaxis()->SetTitle("depth [ #mum ]");
   Evsx->GetYaxis()->SetTitle("E [V/cm]");
   Evsx->GetYaxis()->SetTitleOffset(1.3);
   TH1F *temp = new TH1F("E vs x (temp)", "Electric field profile (temp)", 301, 0, kThickness);
   NoGlobalFunctionGuard fguard;
   std::unique_ptr<TF1> p2(new TF1("polinom2", "pol2", 0, kThickness));
   dksay::Info("Signal Range(%d,%d) :: Carrier=%d \n", mint, maxt, nab);

   // trapping-corrected current [V] of bin i, the time origin at ts, worked out
   // once for the bins of the pulse window and of the normalisation scan (each
   // of them is used once per normalisation candidate); an axis that may grow
   // is searched only where the scan searches it
   const Int_t cells = his->GetNcells();
   const Float_t *content = dkbins::ContentsOf(his.get());
   auto correct = [&](Int_t i) {
      const Int_t k = std::min(std::max(i, 0), cells - 1);
      const Double_t c = content ? (Double_t)content[k] : his->GetBinContent(k);
      return c * std::exp((ax->GetBinCenter(i) - ts) / tau);
   };
   std::vector<Double_t> table;
   Int_t first = 0;
   if (!ax->CanExtend()) {
      const Int_t mf = ax->FindFixBin(0.7 * te), ml = ax->FindFixBin(1.4 * te);
      first = std::max(std::min(mint, mf - 1), 0);
      const Int_t last = std::min(std::max(maxt - 1, ml - 2), cells - 1);
      const dkbins::Centres centre(ax);
      for (Int_t i = first; i <= last; i++) {
         const Double_t c = content ? (Double_t)content[i] : his->GetBinContent(i);
         table.push_back(c * std::exp((centre(i) - ts) / tau));
      }
   }
   auto corrected = [&](Int_t i) {
      return i >= first && i - first < (Int_t)table.size() ? table[i - first] : correct(i);
   };

   // depth against time: the running corrected charge scaled to the thickness
   Double_t sum = 0;
   for (Int_t i = mint; i < maxt; i++) {
      sum += corrected(i) * ax->GetBinWidth(i);
      xvst->SetBinContent(i - mint + 1, sum);
   }
   if (sum == 0 || !std::isfinite(sum)) {
      dksay::Problem("ElField: the pulse holds no charge in %f ... %f ns (%f)\n", ts, te, sum);
      KeepUnreturned(nullptr, {xvst, Evst, Evsx, temp});
      return nullptr;
   }
   xvst->Scale(kThickness / sum);
   dksay::Info("Total charge=%f \n", sum);
   const Float_t T = Elem(Temperature, hisnum) + 273;
   const Float_t U = Voltages[hisnum];
   const Double_t Umag = std::fabs(U); // the bias as a sign-free magnitude
   const Int_t carriers = nab > 0 ? 1 : -1;

   // velocity normalisation: the end bin m of the collected charge whose field
   // profile integrates closest to the bias
   const Int_t mintime = ax->FindBin(ts);
   const Int_t mfirst = ax->FindBin(0.7 * te), mlast = ax->FindBin(1.4 * te);
   Double_t sum1 = 0;
   for (Int_t j = mintime; j < mfirst; j++)
      sum1 += corrected(j) * ax->GetBinWidth(j);
   std::vector<Double_t> E(N + 1), bestE(N + 1), profSum(302);
   std::vector<Int_t> profN(302);
   Double_t best = 1e30;
   Int_t chosen = -1;
   bool reportedEmpty = false;
   for (Int_t m = mfirst; m < mlast; m++) {
      if (m > mfirst)
         sum1 += corrected(m - 1) * ax->GetBinWidth(m - 1);
      if (sum1 == 0 || !std::isfinite(sum1)) {
         if (!reportedEmpty)
            dksay::Problem("ElField: no charge up to bin %d, that normalisation is skipped\n", m);
         reportedEmpty = true;
         continue;
      }
      std::fill(profSum.begin(), profSum.end(), 0.);
      std::fill(profN.begin(), profN.end(), 0);
      for (Int_t i = mint; i < maxt; i++) {
         const Double_t vel = corrected(i) * kThickness / sum1 * 1e5; // um/ns -> cm/s
         Double_t a, b;
         Double_t field = 0;
         if (FieldForVelocity(vel, T, carriers, a, b, Umag * 1e4, MobMod, kTRUE))
            field = (Float_t)(((Float_t)a + (Float_t)b) / 2);
         else
            dksay::Problem("Velocity to high!!!\n");
         E[i - mint + 1] = field;
         // samples without a field (no current, or none reachable) say nothing about the depth
         const Int_t bin = temp->GetXaxis()->FindFixBin(xvst->GetBinContent(i - mint + 1));
         if (field != 0 && bin >= 1 && bin <= 301) {
            profSum[bin] += field;
            profN[bin]++;
         }
      }
      // several samples in one depth bin are averaged, empty bins stay empty
      for (Int_t k = 1; k <= 301; k++)
         temp->SetBinContent(k, profN[k] ? profSum[k] / profN[k] : 0);
      if (FitProfile(temp, p2.get(), "RNQ")) {
         const Double_t dif = std::fabs(Umag - ParabolaIntegral(p2.get()) * 1e-4);
         if (dif < best) {
            best = dif;
            Evsx->Reset();
            for (Int_t k = 1; k <= 301; k++)
               Evsx->SetBinContent(k, temp->GetBinContent(k));
            bestE = E;
            chosen = m;
         }
      }
      temp->Reset();
   }
   for (Int_t k = 1; k <= N; k++)
      Evst->SetBinContent(k, bestE[k]); // the fields of the chosen normalisation
   if (chosen < 0)
      dksay::Problem("ElField: no end bin in %d ... %d gives a field profile, \"E vs x\" stays empty\n", mfirst, mlast - 1);

   if (what == 0)
      return KeepUnreturned(xvst, {Evst, Evsx, temp});
   if (what == 1)
      return KeepUnreturned(Evst, {xvst, Evsx, temp});
   if ((what == 2 || what == 3) && chosen >= 0) {
      const Double_t tfrom = ax->GetBinCenter(mintime), tto = ax->GetBinCenter(chosen);
      if (what == 2) {
         if (FitProfile(Evsx, p2.get(), dksay::FitOption("R"))) {
            if (nab > 0)
               Mirror(p2.get());
            PrintParabola(1, 1e-4, p2.get(), tfrom, tto, U, fLastFieldPar);
         }
      } else {
         Evsx->Scale(1e-4);
         const bool ok = FitProfile(Evsx, p2.get(), "RNQ");
         if (ok && nab > 0)
            Mirror(p2.get());
         dkplot::WaveLook(his->DrawCopy("SAME"), "SAME");
         Evsx->Scale(1e4);
         if (ok)
            PrintParabola(1e4, 1, p2.get(), tfrom, tto, U, fLastFieldPar);
      }
   }
   return KeepUnreturned(Evsx, {xvst, Evst, temp});
}

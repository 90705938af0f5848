// MeasureWF: timing and multi-voltage pulse analyses. A range of pulses drawn on
// one frame, the rise slope and the time of the extremum of each pulse against
// the bias, and for a position scan the time at which each pulse crosses a
// level, turned into drift velocity and field against position.
//
// Units: time in ns, current in V over 50 Ohm, positions in um, velocity in
// um/ns (printed in cm/s), field in V/cm.
#include "MeasureWF.h"
#include "AnalysisSteps.h"
#include "Elec.h"
#include "PlotStyle.h"
#include "BinArrays.h"
#include "Scratch.h"

#include "TAxis.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1.h"
#include "Say.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using dkana::DefaultElectronics;
using dkana::FitWave;
using dkscratch::NoDirectoryGuard;
using dkscratch::NoGlobalFunctionGuard;

constexpr Int_t kNoReference = -1111;
constexpr Float_t kNoLimit = -1111;

// Largest and smallest bin content of the regular bins: the display range of
// a waveform as it is, whatever minimum, maximum or zoom an earlier plot left on it.
void ContentRange(TH1 *h, Float_t &hi, Float_t &lo)
{
   const dkbins::Contents content(h);
   hi = lo = (Float_t)content(1);
   for (Int_t j = 2; j <= h->GetNbinsX(); j++) {
      const Float_t c = (Float_t)content(j);
      if (c > hi)
         hi = c;
      if (c < lo)
         lo = c;
   }
}

// Draws a working copy on the current pad, which then owns it.
void DrawOwned(TH1 *h, Option_t *opt)
{
   h->SetBit(kCanDelete);
   h->Draw(opt);
   dkplot::WaveLook(h, opt);
}

} // namespace

// ------------------------------------------------------------ shared steps

Bool_t MeasureWF::PulseRange(Int_t &Start, Int_t &End, Int_t Step, const char *who)
{
   if (Start == -1)
      Start = 0;
   if (End == -1)
      End = Multiple - 1;
   if (Step < 1) {
      dksay::Problem("%s: the step must be at least 1 (%d)\n", who, Step);
      return kFALSE;
   }
   if (Start < 0 || End >= Multiple || End < Start) {
      dksay::Problem("%s: waveform indices %d ... %d are outside the set (0 ... %d)\n", who, Start, End, Multiple - 1);
      return kFALSE;
   }
   return kTRUE;
}

TH1F *MeasureWF::WorkingPulse(Int_t i, Int_t model, Int_t indsub, Elec &el)
{
   if (model != 1 && indsub == kNoReference)
      return nullptr;
   TH1F *w = Wave(i);
   if (!w)
      return nullptr;
   NoDirectoryGuard guard;
   TH1F *h;
   if (model == 1) {
      const TAxis *ax = w->GetXaxis();
      h = new TH1F("Deconvoluted", "Deconvoluted", ax->GetNbins(), ax->GetXmin(), ax->GetXmax());
      const dkbins::Contents content(w);
      dkbins::SetContents(h, 0, ax->GetNbins() + 1, content);
      el.Revpreamp(h, 1e9); // C R in ns, the unit of the time axis
   } else {
      h = (TH1F *)w->Clone();
   }
   h->SetDirectory(nullptr);
   h->SetLineColor(w->GetLineColor());
   if (indsub != kNoReference) {
      TH1F *ref = Wave(indsub);
      if (ref && ref->GetNbinsX() == h->GetNbinsX()) {
         const dkbins::Contents content(h), reference(ref);
         dkbins::SetContents(h, 0, h->GetNbinsX() + 1, [&](Int_t j) { return content(j) - reference(j); });
      }
   }
   return h;
}

Bool_t MeasureWF::PulseFrame(Float_t low, Float_t high, Int_t Start, Int_t End, Int_t Step, Int_t model,
                             Bool_t largeTitles, Elec &el)
{
   // largest maximum and smallest minimum of the processed pulses, both from 0
   Float_t max = 0, min = 0;
   Int_t maxi = End;
   for (Int_t i = Start; i <= End; i += Step) {
      TH1F *w = (i >= 0 && i < histo->GetSize()) ? (TH1F *)histo->At(i) : nullptr;
      if (!w)
         continue;
      Float_t hi, lo;
      ContentRange(w, hi, lo);
      if (hi > max) {
         max = hi;
         maxi = i;
      }
      if (lo < min)
         min = lo;
   }
   TH1F *wave = Wave(maxi);
   if (!wave)
      return kFALSE;
   TAxis *ax = wave->GetXaxis();
   const bool zoom = !(low == kNoLimit && high == kNoLimit);
   if (zoom)
      ax->SetRange(ax->FindBin(low), ax->FindBin(high));

   std::unique_ptr<TH1F> deconvoluted(model == 1 ? WorkingPulse(maxi, 1, kNoReference, el) : nullptr);
   TH1F *his = deconvoluted ? deconvoluted.get() : wave;
   if (deconvoluted && zoom)
      his->GetXaxis()->SetRange(ax->GetFirst(), ax->GetLast());

   his->GetXaxis()->SetTitle("t[ns]");
   his->GetYaxis()->SetTitle("I [V/50#Omega]");
   his->GetXaxis()->SetTitleOffset(1.1);
   his->GetYaxis()->SetTitleOffset(1.1);
   if (largeTitles) {
      his->GetXaxis()->SetTitleSize(0.055);
      his->GetYaxis()->SetTitleSize(0.055);
      his->SetLabelSize(0.05, "X");
      his->SetLabelSize(0.05, "Y");
   } else {
      his->SetLabelSize(0.04, "X");
      his->SetLabelSize(0.04, "Y");
   }
   his->SetTitle(("TCT Measurement @ T=" + TemperatureText()).Data());

   TH1 *frame;
   if (DrawMode) {
      frame = his->DrawCopy("");
      dkplot::WaveLook(frame, "");
   } else if (deconvoluted) {
      frame = deconvoluted.release();
      DrawOwned(frame, "");
   } else {
      frame = his;
      frame->Draw("");
   }
   // the range comes from the contents, so a later call draws the same frame
   if (std::fabs(max / min) > 0.2f)
      frame->SetMinimum(1.1f * min);
   else
      frame->SetMinimum();
   Legend(frame, Start, End, Step, model);
   return kTRUE;
}

// ------------------------------------------------------------ the plots

Bool_t MeasureWF::PulseSetUp(Float_t low, Float_t high, Int_t &Start, Int_t &End, Int_t Step, Int_t model,
                             Int_t indsub, Bool_t largeTitles, const char *who, Elec &el)
{
   if (!PulseRange(Start, End, Step, who))
      return kFALSE;
   const Bool_t open = low == -1111 || high == -1111;
   if (std::isnan(low) || std::isnan(high) || std::isinf(low) || std::isinf(high) || (!open && high < low)) {
      dksay::Problem("%s: the time range %g ... %g ns is reversed or not finite\n", who, low, high);
      return kFALSE;
   }
   if (indsub != kNoReference && !Wave(indsub))
      return kFALSE;
   return PulseFrame(low, high, Start, End, Step, model, largeTitles, el);
}

void MeasureWF::DrawMulti(Float_t low, Float_t high, Int_t Start, Int_t End, Int_t Step, Int_t model, Int_t indsub)
{
   dksay::Call call("MeasureWF::DrawMulti");
   Elec elTCT = DefaultElectronics(CAP);
   if (!PulseSetUp(low, high, Start, End, Step, model, indsub, kTRUE, "DrawMulti", elTCT))
      return;
   Int_t k = 0;
   for (Int_t i = Start; i <= End; i += Step, k++) {
      TH1F *w = Wave(i);
      if (!w)
         continue;
      w->SetLineColor(dkplot::LegendColour(k));
      // each drawn pulse is its own copy: the pad shows every curve, not the last one
      if (TH1F *work = WorkingPulse(i, model, indsub, elTCT))
         DrawOwned(work, "SAME");
      else if (DrawMode)
         dkplot::WaveLook(w->DrawCopy("SAME"), "SAME");
      else
         w->Draw("SAME");
   }
}

TGraph *MeasureWF::RiseTime(Float_t low, Float_t high, Int_t Start, Int_t End, Int_t Step, Int_t model, Int_t indsub)
{
   dksay::Call call("MeasureWF::RiseTime");
   Elec elTCT = DefaultElectronics(CAP);
   if (!PulseSetUp(low, high, Start, End, Step, model, indsub, kFALSE, "RiseTime", elTCT))
      return nullptr;

   NoGlobalFunctionGuard guard;
   std::unique_ptr<TF1> f1(new TF1("p1", "pol1", low, high));
   std::vector<Float_t> gind, rt;
   Int_t k = 0;
   for (Int_t i = Start; i <= End; i += Step, k++) {
      TH1F *w = Wave(i);
      if (!w)
         continue;
      w->SetLineColor(dkplot::Colori(k));
      std::unique_ptr<TH1F> work(WorkingPulse(i, model, indsub, elTCT));
      TH1F *pulse = work ? work.get() : w;
      Float_t slope = 0;
      if (FitWave(pulse, f1.get(), "RQN"))
         slope = (Float_t)f1->GetParameter(1);
      else
         dksay::Problem("RiseTime: no straight line fits waveform %d in %g ... %g ns, slope set to 0\n", i, low, high);
      gind.push_back(Elem(Voltages, i));
      rt.push_back(slope);
   }
   TGraph *grRiseTime = new TGraph((Int_t)rt.size(), gind.data(), rt.data());
   if (grRiseTime->GetN() > 0)
      grRiseTime->Draw("AL*");
   return grRiseTime;
}

TGraph *MeasureWF::PosTime(Float_t low, Float_t high, Int_t Start, Int_t End, Int_t Step, Int_t model, Int_t indsub)
{
   dksay::Call call("MeasureWF::PosTime");
   Elec elTCT = DefaultElectronics(CAP);
   if (!PulseSetUp(low, high, Start, End, Step, model, indsub, kFALSE, "PosTime", elTCT))
      return nullptr;

   NoGlobalFunctionGuard guard;
   std::unique_ptr<TF1> f2(new TF1("p2", "pol2", low, high));
   std::vector<Float_t> gind, rt;
   Int_t k = 0;
   for (Int_t i = Start; i <= End; i += Step, k++) {
      TH1F *w = Wave(i);
      if (!w)
         continue;
      w->SetLineColor(dkplot::Colori(k));
      std::unique_ptr<TH1F> work(WorkingPulse(i, model, indsub, elTCT));
      TH1F *pulse = work ? work.get() : w;
      // rough time of the minimum, refined by a parabola in a window that widens
      // with the time found for the previous pulse
      TH1F *rough = (indsub != kNoReference && model != 1) ? pulse : w;
      const Float_t t0 = (Float_t)rough->GetBinCenter(rough->GetMinimumBin());
      const Float_t prev = rt.empty() ? 0 : rt.back();
      const Float_t half = (prev > 7 && prev < 10) ? 3.8f : (prev > 10 ? 4.f : 2.8f);
      f2->SetRange(t0 - half, t0 + half);
      // a flat pulse (curvature 0, or negligible beside the pulse height) has no
      // vertex: the minimum bin stands in for it
      Float_t vertex = t0;
      Double_t height = 0; // largest |content| in the window
      const Int_t jlo = pulse->FindBin(t0 - half), jhi = pulse->FindBin(t0 + half);
      const dkbins::Contents content(pulse);
      for (Int_t j = jlo; j <= jhi; j++)
         height = std::max(height, std::fabs(content(j)));
      const bool fitted = FitWave(pulse, f2.get(), dksay::FitOption("R")) &&
                          std::fabs(f2->GetParameter(2)) * half * half > 1e-6 * height;
      const Double_t v = fitted ? -f2->GetParameter(1) / (2 * f2->GetParameter(2)) : 0;
      if (fitted && v >= t0 - half && v <= t0 + half)
         vertex = (Float_t)v;
      else
         dksay::Problem("PosTime: no parabola with its vertex in %g ... %g ns fits waveform %d, the time of its minimum bin is "
                "used\n",
                t0 - half, t0 + half, i);
      dksay::Info("%d, %f %d\n", k, f2->GetChisquare(), f2->GetNDF());
      gind.push_back(Elem(Voltages, i));
      rt.push_back(vertex);
   }
   TGraph *grRiseTime = new TGraph((Int_t)rt.size(), rt.data(), gind.data());
   if (grRiseTime->GetN() > 0)
      grRiseTime->Draw("AL*");
   return grRiseTime;
}

// ------------------------------------------------------------ position scans

TGraph *MeasureWF::AnalysePSTCT(Int_t Start, Int_t End, Int_t Step, Float_t X0, Float_t limit, Int_t /*lrbin*/,
                                Int_t mode, Int_t sign)
{
   dksay::Call call("MeasureWF::AnalysePSTCT");
   if (!PulseRange(Start, End, Step, "AnalysePSTCT"))
      return nullptr;
   NoGlobalFunctionGuard guard;
   std::unique_ptr<TF1> fit(new TF1("fit", "pol1", -1000, 1000));
   std::unique_ptr<TF1> fit2(new TF1("fit2", "pol2", -1000, 1000));
   std::unique_ptr<TF1> fit3(new TF1("fit3", "pol3", -1000, 1000));

   // time [ns] at which each pulse reaches `limit` on its last approach from below
   std::vector<Float_t> rt, gind;
   Int_t minbin = 0;
   for (Int_t i = Start; i <= End; i += Step) {
      TH1F *w = Wave(i);
      if (!w)
         continue;
      Int_t last = 0;
      const dkbins::Contents content(w);
      for (Int_t j = 1; j <= w->GetNbinsX(); j++)
         if (content(j) < limit)
            last = j;
      if (last > 0)
         minbin = last;
      if (minbin == 0) {
         dksay::Problem("AnalysePSTCT: waveform %d does not fall below %f, left out\n", i, limit);
         continue;
      }
      fit->SetRange(w->GetBinCenter(minbin - 2), w->GetBinCenter(minbin + 2));
      // a line that is flat where the pulse crosses gives no crossing time: the bin's time stands in
      Float_t t = (Float_t)w->GetBinCenter(minbin);
      const bool fitted = FitWave(w, fit.get(), "RNQ") && fit->GetParameter(1) != 0;
      const Double_t tc = fitted ? (limit - fit->GetParameter(0)) / fit->GetParameter(1) : 0;
      if (fitted && tc >= fit->GetXmin() && tc <= fit->GetXmax())
         t = (Float_t)tc;
      else
         dksay::Problem("AnalysePSTCT: waveform %d is flat at the crossing of %f, the time of bin %d is used\n", i, limit,
                minbin);
      rt.push_back(t);
      gind.push_back(Elem(Voltages, i) - X0);
   }
   const Int_t n = (Int_t)rt.size();

   // position against time, and its derivative: the drift velocity [um/ns]
   std::unique_ptr<TGraph> gr(new TGraph(n, rt.data(), gind.data()));
   if (n >= 4)
      gr->Fit(fit3.get(), "RQ");
   else
      dksay::Problem("AnalysePSTCT: %d crossing times are too few for the cubic of position against time\n", n);
   fit2->SetParameters(fit3->GetParameter(1), 2 * fit3->GetParameter(2), 3 * fit3->GetParameter(3));
   std::vector<Float_t> velo(n);
   for (Int_t k = 0; k < n; k++)
      velo[k] = (Float_t)fit2->Eval(rt[k]);
   std::unique_ptr<TGraph> grVeloVsTime(new TGraph(n, gind.data(), velo.data()));

   if (mode == 0 || mode == 1) {
      TGraph *out = mode == 0 ? gr.release() : grVeloVsTime.release();
      if (n > 0)
         out->Draw("AL*");
      return out;
   }

   const Float_t charge = mode == 2 ? -1 : 1;
   dksay::Info(" Charge=%f\n sign=%d\n", charge, sign);
   std::vector<Float_t> efield(n);
   Float_t sum = 0;
   for (Int_t k = 0; k < n; k++) {
      const Float_t vel = sign * velo[k] * 1e5f; // um/ns -> cm/s
      dksay::Info("vel=%f %f\n", vel, charge);
      Double_t a, b;
      if (FieldForVelocity(vel, 300, charge > 0 ? 1 : -1, a, b, 4e5, 1)) {
         efield[k] = (Float_t)a;
      } else {
         dksay::Problem("Velocity to high!!!\n");
         efield[k] = 0;
      }
      sum += efield[k];
   }
   dksay::Info("Integral=%f\n", sum);
   TGraph *grEf = new TGraph(n, gind.data(), efield.data());
   if (n > 0)
      grEf->Draw("AL*");
   return grEf;
}

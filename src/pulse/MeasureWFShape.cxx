// MeasureWF: time derivative and running integral (charge shape) of the pulses.
#include "MeasureWF.h"
#include "Say.h"
#include "PlotStyle.h"
#include "BinArrays.h"
#include "Scratch.h"

#include "TAxis.h"
#include "TF1.h"
#include "TH1.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using dkscratch::NoDirectoryGuard;
using dkscratch::NoGlobalFunctionGuard;

void StyleResult(TH1F *h, const char *title)
{
   h->SetTitle(title);
   h->GetXaxis()->SetTitle("t[ns]");
   h->GetYaxis()->SetTitle("Charge [arb.]");
   h->GetXaxis()->SetLabelSize(0.04);
   h->GetYaxis()->SetLabelSize(0.04);
}

// A copy of the waveform (its name too) whose contents the caller replaces;
// owned by the caller, in no directory.
TH1F *ResultCopy(TH1F *wave)
{
   TH1F *res = new TH1F();
   {
      NoDirectoryGuard guard;
      wave->Copy(*res);
   }
   res->SetDirectory(nullptr);
   return res;
}

} // namespace

TH1F *MeasureWF::Derivation(Float_t Volt, Int_t nump, Int_t Option)
{
   dksay::Call call("MeasureWF::Derivation");
   const Int_t index = GetIndex(Volt);
   TH1F *wave = index < 0 ? nullptr : Wave(index);
   if (!wave)
      return new TH1F();

   TH1F *res = ResultCopy(wave);

   const Int_t n = wave->GetNbinsX();
   if (Option == 1 && (nump < 0 || nump > n)) {
      // a fit window wider than the waveform only reaches further beyond its axis
      dksay::Error("MeasureWF::Derivation", "the fit half-width must lie between 0 and %d bins (%d); %d is used", n,
                   nump, nump < 0 ? 0 : n);
      nump = nump < 0 ? 0 : n;
   }
   if (Option == 0) {
      const dkbins::Centres centre(wave->GetXaxis());
      const dkbins::Contents content(wave);
      dkbins::SetContents(res, 1, n - 1, [&](Int_t b) {
         const Float_t x0 = centre(b - 1), y0 = content(b - 1);
         const Float_t x1 = centre(b), y1 = content(b);
         const Float_t x2 = centre(b + 1), y2 = content(b + 1);
         // parabola y = a x^2 + p x + c through the three points, slope at x1
         const Float_t d = y1 - y0;
         const Float_t B = x1 * x1 - x0 * x0;
         const Float_t K = (x2 * x2 - x0 * x0) * d / B;
         const Float_t p = (y2 - y0 - K) / (-K * (x1 - x0) / d + (x2 - x0));
         const Float_t a = (d - (x1 - x0) * p) / B;
         Float_t slope = 2 * a * x1 + p;
         if (!std::isfinite(slope)) {
            // d = 0 (equal neighbours) or B = 0 (x0 = -x1) leave the form above
            // undefined; the same parabola's slope in Lagrange form
            slope = y0 * (x1 - x2) / ((x0 - x1) * (x0 - x2)) + y1 * (2 * x1 - x0 - x2) / ((x1 - x0) * (x1 - x2)) +
                    y2 * (x1 - x0) / ((x2 - x0) * (x2 - x1));
         }
         return slope;
      });
   } else if (Option == 1) {
      NoGlobalFunctionGuard guard;
      std::unique_ptr<TF1> f2(new TF1("f2", "pol2", 0, 1000));
      for (Int_t b = 1; b < n; b++) {
         const Double_t xlo = wave->GetBinCenter(b - nump), xhi = wave->GetBinCenter(b + nump);
         f2->SetRange(xlo, xhi);
         dkscratch::FitWave(wave, f2.get(), "NRQ");
         const Float_t slope = 2 * f2->GetParameter(2) * wave->GetBinCenter(b) + f2->GetParameter(1);
         res->SetBinContent(b, slope);
      }
   } else {
      dkbins::SetContents(res, 1, n - 1, [](Int_t) { return 0.; });
   }

   StyleResult(res, "Derivative of pulse shape");
   return res;
}

TH1F *MeasureWF::ChargeShape(Float_t Volt)
{
   dksay::Call call("MeasureWF::ChargeShape");
   const Int_t index = GetIndex(Volt);
   TH1F *wave = index < 0 ? nullptr : Wave(index);
   if (!wave)
      return new TH1F();

   TH1F *res = ResultCopy(wave);

   // collected charge up to the end of each bin, in V ns over 50 Ohm,
   // from the underflow bin on; the last bin keeps the waveform's value
   const Int_t n = wave->GetNbinsX();
   const dkbins::Contents content(wave);
   const TAxis *ax = wave->GetXaxis();
   Float_t s = 0;
   dkbins::SetContents(res, 0, n - 1, [&](Int_t j) {
      s = (Float_t)(s + content(j) * ax->GetBinWidth(j));
      return s;
   });

   StyleResult(res, "Pulse Shape Integral");
   return res;
}

// Overlay of the curves of voltage indices start, start+step, ... below end;
// make(i) builds the curve of index i.
template <class Make>
static void OverlayCurves(Int_t Multiple, Int_t start, Int_t end, Int_t step, const char *who, Make make)
{
   if (step < 1) {
      dksay::Problem("%s: the step must be at least 1 (%d)\n", who, step);
      return;
   }
   if (start < 0)
      start = 0;
   if (end > Multiple)
      end = Multiple - 1;
   if (end <= start) {
      dksay::Error(TString::Format("MeasureWF::%s", who), "no voltage indices from %d below %d, nothing drawn", start, end);
      return;
   }
   Int_t k = 0;
   for (Int_t i = start; i < end; i += step) {
      std::unique_ptr<TH1F> h(make(i));
      if (!h)
         continue; // empty slot: its message is already printed
      h->SetLineColor(dkplot::LegendColour(k));
      dkplot::WaveLook(h->DrawCopy(k == 0 ? "" : "SAME"), k == 0 ? "" : "SAME");
      k++;
   }
}

void MeasureWF::Derivation(Int_t start, Int_t end, Int_t step)
{
   dksay::Call call("MeasureWF::Derivation");
   OverlayCurves(Multiple, start, end, step, "Derivation", [this](Int_t i) -> TH1F * {
      if (!Wave(GetIndex(Voltages[i])))
         return nullptr;
      return Derivation(Voltages[i], 6, 1);
   });
}

void MeasureWF::ChargeShape(Int_t start, Int_t end, Int_t step)
{
   dksay::Call call("MeasureWF::ChargeShape");
   OverlayCurves(Multiple, start, end, step, "ChargeShape", [this](Int_t i) -> TH1F * {
      if (!Wave(GetIndex(Voltages[i])))
         return nullptr;
      return ChargeShape(Voltages[i]);
   });
}

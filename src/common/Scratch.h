// Scratch objects of the analyses (internal header): guards that keep scratch
// histograms and fit functions out of ROOT's global registries, and the check
// fit of waveform contents (equal weights unless the errors are real).
#ifndef DRIFTKIT_SCRATCH_H
#define DRIFTKIT_SCRATCH_H

#include "BinArrays.h"

#include "TCollection.h"
#include "TF1.h"
#include "TH1.h"
#include "TString.h"
#include "Math/MinimizerOptions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dkscratch {

// Keeps new histograms out of the current directory while it lives.
struct NoDirectoryGuard {
   Bool_t old = TH1::AddDirectoryStatus();
   NoDirectoryGuard() { TH1::AddDirectory(kFALSE); }
   ~NoDirectoryGuard() { TH1::AddDirectory(old); }
};

// Keeps new TF1 objects out of ROOT's list of functions while it lives, so a
// scratch function neither replaces nor removes a function of the user.
struct NoGlobalFunctionGuard {
   Bool_t old = TF1::DefaultAddToGlobalList(kFALSE);
   ~NoGlobalFunctionGuard() { TF1::DefaultAddToGlobalList(old); }
};

// Whether the errors of waveform h carry information of their own. A sample
// put into its bin by ROOT's weighted fill (what the readers do) leaves the
// bin's error equal to |content|; a baseline subtraction or a scale factor
// later changes the contents but not the errors, which then equal
// |content + b| for one constant b; a histogram without stored squared weights
// reports sqrt(|content|). None of these measures the noise, and a chi2 fit
// weighted by them is ruled by the samples nearest to zero.
inline bool HasRealErrors(TH1 *h)
{
   if (h->GetSumw2N() == 0)
      return false;
   const Int_t n = h->GetNbinsX();
   const dkbins::Contents content(h);
   const dkbins::Errors error(h);
   Int_t first = 0;
   for (Int_t j = 1; j <= n && !first; j++)
      if (error(j) > 0)
         first = j;
   if (!first)
      return false;
   // the error of a bin is the |sample| it was filled with, shifted by b; a
   // few bins that hold two samples (a binning coarser than the sampling in
   // places) do not make the errors real
   auto sampleLike = [&](Double_t b) {
      Int_t used = 0, match = 0;
      for (Int_t j = 1; j <= n; j++) {
         const Double_t c = content(j), e = error(j);
         if (c == 0 && e == 0)
            continue;
         used++;
         if (std::fabs(e - std::fabs(c + b)) <= 1e-5 * (e + std::fabs(c) + std::fabs(b)))
            match++;
      }
      return match >= 0.9 * used;
   };
   // the shift b from one of the first few bins (the first may hold two samples)
   for (Int_t j = first, tried = 0; j <= n && tried < 4; j++) {
      const Double_t c0 = content(j), e0 = error(j);
      if (e0 <= 0)
         continue;
      tried++;
      if (sampleLike(e0 - c0) || sampleLike(-e0 - c0))
         return false;
   }
   return true;
}

// Number of bins of h whose centres lie in [xlo, xhi] and that a fit of
// waveform contents uses (equal weights: the non-empty bins; real errors: the
// bins with a non-zero error), counted up to `need`.
inline Int_t FitPoints(TH1 *h, Double_t xlo, Double_t xhi, bool equalWeights, Int_t need)
{
   const Int_t n = h->GetNbinsX();
   Int_t lo = h->GetXaxis()->FindFixBin(xlo), hi = h->GetXaxis()->FindFixBin(xhi);
   if (lo < 1)
      lo = 1;
   if (hi > n)
      hi = n;
   Int_t used = 0;
   for (Int_t j = lo; j <= hi && used < need; j++) {
      const Double_t x = h->GetBinCenter(j);
      if (x < xlo || x > xhi)
         continue;
      if (equalWeights ? h->GetBinContent(j) != 0 : h->GetBinError(j) > 0)
         used++;
   }
   return used;
}

// Fits waveform contents with f over f's range ("R" is expected in opt):
// equal weights ("W") unless the waveform has real errors. False, without a
// fit, when the range holds fewer usable bins than f has free parameters, and
// when the fitter reports a failure or a parameter that is not finite.
inline bool FitWave(TH1 *h, TF1 *f, const char *opt)
{
   const bool equal = !HasRealErrors(h);
   Double_t xlo, xhi;
   f->GetRange(xlo, xhi);
   const Int_t nfree = f->GetNumberFreeParameters();
   if (FitPoints(h, xlo, xhi, equal, nfree) < nfree)
      return false;
   TString o(opt);
   if (equal)
      o += "W";
   // With equal weights the chi-square is in units of the squared contents
   // (1e-4 V^2 for a pulse of 10 mV), so the minimiser's stopping rule, made
   // for a chi-square in units of the errors, is scaled with the squared
   // largest content, and a non-linear fit is repeated from its own result
   // until its chi-square settles (the first descent from rough start values
   // may stop short of the minimum). Linear fits are solved exactly.
   const Double_t tol = ROOT::Math::MinimizerOptions::DefaultTolerance();
   if (equal && !f->IsLinear()) {
      Double_t top = 0;
      for (Int_t j = h->GetXaxis()->FindFixBin(xlo), e = h->GetXaxis()->FindFixBin(xhi); j <= e; j++)
         top = std::max(top, std::fabs(h->GetBinContent(j)));
      if (top > 0 && top < 1)
         ROOT::Math::MinimizerOptions::SetDefaultTolerance(tol * top * top);
      TString pre(o);
      pre.ReplaceAll("Q", "");
      pre += "NQ";
      Double_t last = -1;
      for (Int_t pass = 0; pass < 4; pass++) {
         if (h->Fit(f, pre.Data()) != 0)
            break;
         const Double_t chi2 = f->GetChisquare();
         if (last >= 0 && std::fabs(chi2 - last) <= 1e-4 * last)
            break;
         last = chi2;
      }
   }
   const Int_t status = h->Fit(f, o.Data());
   ROOT::Math::MinimizerOptions::SetDefaultTolerance(tol);
   if (status != 0)
      return false;
   for (Int_t i = 0; i < f->GetNpar(); i++)
      if (!std::isfinite(f->GetParameter(i)))
         return false;
   return true;
}

// Rescales the time axis of a waveform from ns to s, the unit the read-out
// chain filters work in (fixed and variable bins alike).
inline void AxisNsToSeconds(TH1 *h)
{
   TAxis *ax = h->GetXaxis();
   if (ax->GetXbins()->GetSize() > 0) {
      std::vector<Double_t> edges(ax->GetXbins()->GetArray(), ax->GetXbins()->GetArray() + ax->GetXbins()->GetSize());
      for (Double_t &e : edges)
         e *= 1e-9;
      ax->Set(ax->GetNbins(), edges.data());
   } else {
      ax->SetLimits(ax->GetXmin() * 1e-9, ax->GetXmax() * 1e-9);
   }
}


// Deletes `last`, an object an earlier call registered in `list` (ROOT's list of
// functions or its memory directory) and left there, when it is still there:
// ROOT only unregisters an object that a new one of the same name replaces.
// Compared by address, so an object the user deleted meanwhile is not touched.
inline void DeleteIfStillListed(TObject *&last, TCollection *list)
{
   if (last && list)
      for (TObject *o : *list)
         if (o == last) {
            delete last;
            break;
         }
   last = nullptr;
}

} // namespace dkscratch

#endif

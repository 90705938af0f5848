// Scratch objects of the analyses (internal header): guards that keep scratch
// histograms and fit functions out of ROOT's global registries, and the check
// that a chi2 fit has enough points.
#ifndef DRIFTKIT_SCRATCH_H
#define DRIFTKIT_SCRATCH_H

#include "TF1.h"
#include "TH1.h"
#include "TString.h"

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
// bin's error equal to |content|, and a histogram without stored squared
// weights reports sqrt(|content|); neither measures the noise, and a chi2 fit
// weighted by them is ruled by the samples nearest to zero.
inline bool HasRealErrors(TH1 *h)
{
   if (h->GetSumw2N() == 0)
      return false;
   bool any = false;
   for (Int_t j = 1, n = h->GetNbinsX(); j <= n; j++) {
      const Double_t c = std::fabs(h->GetBinContent(j)), e = h->GetBinError(j);
      if (c == 0 && e == 0)
         continue;
      if (std::fabs(e - c) <= 1e-6 * c)
         return false; // a bin that holds one weighted fill
      any = true;
   }
   return any;
}

// Bins in [xlo, xhi] that a chi2 fit of h uses: those with a non-zero error,
// and with equal weights ("W") also those with a non-zero content. With fewer
// such bins than parameters ROOT's fit fails and leaves the parameters as they were.
inline bool FitHasEnoughPoints(TH1 *h, Double_t xlo, Double_t xhi, Int_t npar, bool equalWeights = false)
{
   const Int_t n = h->GetNbinsX();
   Int_t lo = h->GetXaxis()->FindFixBin(xlo), hi = h->GetXaxis()->FindFixBin(xhi);
   if (lo < 1)
      lo = 1;
   if (hi > n)
      hi = n;
   Int_t used = 0;
   for (Int_t j = lo; j <= hi && used < npar; j++) {
      const Double_t x = h->GetBinCenter(j);
      if (x >= xlo && x <= xhi && (h->GetBinError(j) > 0 || (equalWeights && h->GetBinContent(j) != 0)))
         used++;
   }
   return used >= npar;
}

// Fits f over its range to the contents of waveform h with the options opt,
// weighting all samples equally (ROOT's "W") unless h has real errors. False,
// without a fit, when too few bins would enter it.
inline bool FitWave(TH1 *h, TF1 *f, const char *opt, Int_t npar)
{
   Double_t xlo, xhi;
   f->GetRange(xlo, xhi);
   const bool equal = !HasRealErrors(h);
   if (!FitHasEnoughPoints(h, xlo, xhi, npar, equal))
      return false;
   TString option(opt);
   if (equal)
      option += "W";
   h->Fit(f, option);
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

} // namespace dkscratch

#endif

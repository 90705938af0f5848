// Scratch objects of the analyses (internal header): guards that keep scratch
// histograms and fit functions out of ROOT's global registries, and the check
// that a chi2 fit has enough points.
#ifndef DRIFTKIT_SCRATCH_H
#define DRIFTKIT_SCRATCH_H

#include "TF1.h"
#include "TH1.h"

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

// A chi2 fit uses only bins with a non-zero error; with fewer such bins than
// parameters ROOT's fit fails and leaves the parameters as they were.
inline bool FitHasEnoughPoints(TH1 *h, Double_t xlo, Double_t xhi, Int_t npar)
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
      if (x >= xlo && x <= xhi && h->GetBinError(j) > 0)
         used++;
   }
   return used >= npar;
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

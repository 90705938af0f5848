// Steps shared by the pulse-shape analyses of MeasureWF (internal header):
// the default electronics model, the check of a voltage-index range, and fits
// of waveform contents.
#ifndef DRIFTKIT_ANALYSISSTEPS_H
#define DRIFTKIT_ANALYSISSTEPS_H

#include "Elec.h"
#include "MeasureWF.h"

#include "TF1.h"
#include "TH1.h"
#include "TString.h"
#include "Math/MinimizerOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dkana {

// The default electronics model; only its inverse preamplifier (time constant
// Cp Rp = CAP x 50 Ohm) is used by the analyses.
inline Elec DefaultElectronics(Double_t cap)
{
   return Elec(cap, 50, 1e-7, 1e-12, 200, 200, 1e-12, 200, 200, 25e-9, 0);
}

// start ... end must be slots of the set; end = start-1 is an empty range.
inline bool ValidRange(MeasureWF *m, Int_t start, Int_t end, const char *who)
{
   if (start < 0 || end >= m->GetEntries() || end < start - 1) {
      printf("%s: voltage indices %d ... %d are outside the set (0 ... %d)\n", who, start, end, m->GetEntries() - 1);
      return false;
   }
   return true;
}

// True when the waveform carries errors of its own. The readers fill each bin
// once with its sample as weight, which leaves every error equal to the
// content, and a histogram without error array reports sqrt(content): neither
// is a measurement error.
inline bool HasRealErrors(TH1 *h)
{
   if (h->GetSumw2N() == 0)
      return false;
   for (Int_t i = 1; i <= h->GetNbinsX(); i++) {
      const Double_t c = h->GetBinContent(i), e = h->GetBinError(i);
      if (c != 0 && std::fabs(e - std::fabs(c)) > 1e-6 * std::fabs(c))
         return true;
   }
   return false;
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

} // namespace dkana

#endif

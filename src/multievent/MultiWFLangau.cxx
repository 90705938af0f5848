// The Landau-Gauss density on the bins of a spectrum, for fits: one table of the
// Landau density per parameter set, shared by all bins, instead of 300 Landau and
// Gauss evaluations per bin and call.
#include "MultiWF.h"

#include "TAxis.h"
#include "TF1.h"
#include "TH1.h"
#include "TMath.h"
#include "Math/ProbFuncMathCore.h"

#include <algorithm>
#include <cmath>

namespace {

// the Landau maximum lies at -0.22278298 in TMath's parameterisation
constexpr Double_t kLandauPeak = -0.22278298;
constexpr Double_t kInvSqrt2Pi = 0.3989422804014;
// grid spacing: at most these fractions of the Landau width and of sigma, so that the
// sum over the grid is the integral to far better than 1e-4 of the peak
constexpr Double_t kPerWidth = 0.25, kPerSigma = 0.5;
// more grid points per bin than this (sigma far below the bin width): a short grid per bin
constexpr Int_t kMaxPerBin = 32;
// Gaussian weights on each side at the most: a Landau far narrower than the Gaussian
// (width below about sigma / 50, as a fit of a spectrum with a few wild charges may
// try) would otherwise take 5 sigma / (0.25 width) points a side and the fit minutes.
// Beyond it the grid follows the Gaussian (5 sigma / kMaxHalfKernel, below sigma / 50)
// and each point carries the Landau's mean over its cell, from the Landau's
// distribution function: the Landau's mass is kept exactly, only where within its
// cell it lies is lost, a few 1e-3 of the peak where the Gaussian is steepest (for a
// width the fit cannot then tell from zero anyway).
constexpr Int_t kMaxHalfKernel = 256;

} // namespace

LangauBins::LangauBins() : fN(0), fFirst(0), fWidth(1), fPar{0, 0, 0, 0}, fValid(kFALSE) {}

LangauBins::LangauBins(Int_t nbins, Double_t first, Double_t last) : LangauBins()
{
   if (nbins > 0 && last > first) {
      fN = nbins;
      fWidth = (last - first) / nbins;
      fFirst = first + 0.5 * fWidth;
      fTable.assign(fN, 0);
   }
}

LangauBins::LangauBins(const TH1 *spectrum) : LangauBins()
{
   if (!spectrum)
      return;
   const TAxis *ax = spectrum->GetXaxis();
   // variable bins have no common grid: every x goes to langaufun
   if (ax->GetXbins()->GetSize() == 0)
      *this = LangauBins(ax->GetNbins(), ax->GetXmin(), ax->GetXmax());
}

void LangauBins::Evaluate(const Double_t *par, Double_t *out) const
{
   const Double_t width = par[0], mpv = par[1], area = par[2], sigma = par[3];
   if (!(width > 0) || !(sigma > 0) || !std::isfinite(width) || !std::isfinite(sigma)) {
      std::fill(out, out + fN, 0.);
      return;
   }
   const Double_t mpc = mpv - kLandauPeak * width;
   Double_t hmax = std::min(kPerWidth * width, kPerSigma * sigma);
   const Bool_t cells = 5 * sigma / hmax > kMaxHalfKernel;
   if (cells)
      hmax = 5 * sigma / kMaxHalfKernel;
   const Double_t perBin = fWidth / hmax;
   const Bool_t shared = perBin <= kMaxPerBin;
   // shared: spacing fWidth / k, the bin centres on the grid; otherwise a grid of
   // spacing hmax about each bin centre
   const Int_t k = shared ? std::max(1, (Int_t)std::ceil(perBin)) : 1;
   const Double_t h = shared ? fWidth / k : hmax;
   // Gaussian weights over +-5 sigma (langaufun's range); 5 sigma / h is at most 5 / kPerSigma
   // times the grid points per sigma, well below the table sizes that matter
   const Int_t J = (Int_t)std::floor(5 * sigma / h);
   fKernel.resize(2 * J + 1);
   for (Int_t j = -J; j <= J; j++) {
      const Double_t u = j * h / sigma;
      fKernel[j + J] = std::exp(-0.5 * u * u);
   }
   const Double_t norm = area * h * kInvSqrt2Pi / sigma / width;
   // the Landau density as TMath gives it (unnormalised: width times the density),
   // at a point or as its mean over the cell of spacing h about it
   auto landau = [&](Double_t x) {
      if (!cells)
         return TMath::Landau(x, mpc, width, kFALSE);
      return width *
             (ROOT::Math::landau_cdf(x + 0.5 * h, width, mpc) - ROOT::Math::landau_cdf(x - 0.5 * h, width, mpc)) / h;
   };
   if (shared) {
      const Long64_t m = Long64_t(fN - 1) * k + 2 * J + 1;
      fGrid.resize(m);
      const Double_t start = fFirst - J * h;
      for (Long64_t i = 0; i < m; i++)
         fGrid[i] = landau(start + i * h);
      for (Int_t n = 0; n < fN; n++) {
         const Double_t *g = &fGrid[Long64_t(n) * k];
         Double_t sum = 0;
         for (Int_t j = 0; j <= 2 * J; j++)
            sum += g[j] * fKernel[j];
         out[n] = norm * sum;
      }
   } else {
      for (Int_t n = 0; n < fN; n++) {
         const Double_t x = fFirst + n * fWidth;
         Double_t sum = 0;
         for (Int_t j = -J; j <= J; j++)
            sum += landau(x + j * h) * fKernel[j + J];
         out[n] = norm * sum;
      }
   }
}

Double_t LangauBins::operator()(Double_t *x, Double_t *par)
{
   if (fN > 0) {
      const Double_t at = (x[0] - fFirst) / fWidth;
      const Double_t n = std::round(at);
      if (n >= 0 && n < fN && std::abs(at - n) < 1e-6) {
         if (!fValid || !std::equal(par, par + 4, fPar)) {
            std::copy(par, par + 4, fPar);
            Evaluate(fPar, fTable.data());
            fValid = kTRUE;
         }
         return fTable[(Int_t)n];
      }
   }
   return langaufun(x, par);
}

TF1 *LangauFunction(const TH1 *spectrum, const char *name)
{
   const Double_t lo = spectrum ? spectrum->GetXaxis()->GetXmin() : 0;
   const Double_t hi = spectrum ? spectrum->GetXaxis()->GetXmax() : 1;
   TF1 *f = new TF1(name && *name ? name : "langau", LangauBins(spectrum), lo, hi, 4);
   f->SetParNames("width", "MPV", "area", "sigma");
   return f;
}

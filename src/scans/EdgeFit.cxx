// Edge position and width from an erfc fit (see EdgeFit.h).
#include "EdgeFit.h"

#include "Scratch.h"

#include "TF1.h"
#include "TFitResult.h"
#include "TGraphErrors.h"
#include "TMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

namespace dk {

// Sorts the points along x, reads start values off the data, fits the four parameters and judges
// the result before handing it out. Every refusal goes through fail, so the caller gets either
// five measurements or five undetermined ones that share one reason.
EdgeResult FitEdge(const std::vector<double> &x, const std::vector<double> &amplitude, const std::vector<double> &error)
{
   EdgeResult r;
   std::string method = "fit of base + height/2 erfc((x - x0)/(sqrt2 s)) with the per-point errors; errors from "
                        "Minuit (Hesse)";
   // r and method are captured by reference, so a failure after the fit also overwrites
   // measurements already stored, while chi2 and ndf keep their values.
   auto fail = [&](const std::string &why) {
      for (Measurement *m : {&r.position, &r.sigma, &r.width, &r.height, &r.base})
         *m = Measurement::Undetermined(why, method);
      return r;
   };
   const size_t n = x.size();
   if (amplitude.size() != n || (!error.empty() && error.size() != n))
      return fail("the positions, amplitudes and errors are not of one length");
   if (n < 5)
      return fail("fewer than five positions for four parameters");
   // The negated test counts zero, negative and NaN errors alike as not given. A mix of usable and
   // unusable errors is refused by the next check.
   bool common = error.empty() || std::all_of(error.begin(), error.end(), [](double e) { return !(e > 0); });
   if (!common && !std::all_of(error.begin(), error.end(), [](double e) { return e > 0 && std::isfinite(e); }))
      return fail("some amplitudes have no error");
   std::vector<size_t> order(n);
   std::iota(order.begin(), order.end(), 0);
   std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
   std::vector<double> xs, as, es, ex(n, 0.0);
   for (size_t i : order) {
      xs.push_back(x[i]);
      as.push_back(amplitude[i]);
      es.push_back(common ? 1.0 : error[i]);
   }
   // start values: the ends of the row, the 50 % crossing, the 16 ... 84 % distance
   const int k = std::max<int>(1, (int)n / 10);
   // Each end is averaged over a tenth of the points, at least one: 25 points give k = 2.
   const double left = std::accumulate(as.begin(), as.begin() + k, 0.0) / k;
   const double right = std::accumulate(as.end() - k, as.end(), 0.0) / k;
   // Written as a negation so that a NaN difference is refused too.
   if (!(std::fabs(left - right) > 0))
      return fail("no edge: the amplitude is the same at both ends");
   // without errors one common error, small against the edge's height so that
   // the minimiser's tolerance on chi2 does not limit the precision
   if (common)
      std::fill(es.begin(), es.end(), 1e-4 * std::fabs(left - right));
   // Interpolates linearly in the first pair of neighbours that encloses the level. With left 10,
   // right 0 and frac 0.5 the level is 5, and the points (1, 8) and (2, 4) give 1 + (-3)(1)/(-4) =
   // 1.75. Without a crossing it falls back to the middle of the range.
   auto cross = [&](double frac) {
      const double level = right + frac * (left - right);
      for (size_t i = 1; i < n; i++)
         if ((as[i - 1] - level) * (as[i] - level) <= 0 && as[i] != as[i - 1])
            return xs[i - 1] + (level - as[i - 1]) * (xs[i] - xs[i - 1]) / (as[i] - as[i - 1]);
      return 0.5 * (xs.front() + xs.back());
   };
   const double x0 = cross(0.5);
   double s0 = 0.5 * std::fabs(cross(0.16) - cross(0.84));
   const double step = (xs.back() - xs.front()) / (n - 1);
   // A start width of nearly zero, as from a step between two points, is replaced by the mean
   // point spacing.
   if (!(s0 > 0.1 * step))
      s0 = step;
   dkscratch::NoGlobalFunctionGuard noList;
   TF1 f("dk_edge", "[0] + 0.5*[1]*TMath::Erfc((x-[2])/(sqrt(2.)*[3]))", xs.front(), xs.back());
   f.SetParameters(right, left - right, x0, s0);
   // The lower limit keeps s above zero, where the erfc argument would divide by zero, and
   // excludes the mirrored solution: a negative s with the height's sign flipped and the base
   // shifted draws the same curve.
   f.SetParLimits(3, 1e-3 * step, xs.back() - xs.front());
   TGraphErrors g((int)n, xs.data(), as.data(), ex.data(), es.data());
   TFitResultPtr fit = g.Fit(&f, "QNS");
   if (!fit.Get() || !fit->IsValid())
      return fail("the fit of the edge failed");
   r.chi2 = fit->Chi2();
   r.ndf = (int)fit->Ndf();
   double scale = 1;
   if (common) {
      // The assumed error was arbitrary, so the scatter sets the real one: chi2 = 400 with ndf = 4
      // gives scale 10, a common error of 1e-3 of the edge height.
      scale = r.ndf > 0 ? std::sqrt(r.chi2 / r.ndf) : 1;
      method += "; no per-point errors: one common error from the scatter about the fit";
      r.chi2 = r.ndf;
   } else if (r.ndf > 0) {
      const double p = TMath::Prob(r.chi2, r.ndf);
      if (p < 1e-4) {
         char why[160];
         snprintf(why, sizeof why,
                  "the edge fit does not describe the amplitudes within their errors: chi2/ndf = %.3g for %d degrees "
                  "of freedom",
                  r.chi2 / r.ndf, r.ndf);
         return fail(why);
      }
   }
   r.base = Measurement::Of(fit->Parameter(0), scale * fit->ParError(0), method);
   r.height = Measurement::Of(fit->Parameter(1), scale * fit->ParError(1), method);
   r.position = Measurement::Of(fit->Parameter(2), scale * fit->ParError(2), method);
   r.sigma = Measurement::Of(fit->Parameter(3), scale * fit->ParError(3), method);
   r.width = Measurement::Of(2 * fit->Parameter(3), 2 * scale * fit->ParError(3), method + "; twice s");
   // The limit on s in the fit allows the full range, so this check still matters: for x from 0 to
   // 10 a fitted s of 6 is refused.
   if (fit->Parameter(3) > 0.5 * (xs.back() - xs.front()))
      return fail("no edge inside the scan: the fitted width exceeds half the scanned range");
   if (fit->Parameter(2) < xs.front() || fit->Parameter(2) > xs.back())
      return fail("the edge lies outside the scanned range");
   return r;
}

} // namespace dk

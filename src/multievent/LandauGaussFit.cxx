// Landau-Gauss fit of a spectrum with the parameters' errors (see LandauGaussFit.h).
#include "LandauGaussFit.h"

#include "MultiWF.h"
#include "Scratch.h"

#include "TF1.h"
#include "TFitResult.h"
#include "TH1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <memory>

namespace dk {

TF1 *NewLandauGaussFunction(const char *name, const TH1 *spectrum)
{
   dkscratch::NoGlobalFunctionGuard noList;
   // with the spectrum, the convolution is tabulated on its bins once per parameter
   // set (LangauBins): the same values as langaufun's sum, a fit in milliseconds
   TF1 *f = spectrum ? new TF1(name, LangauBins(spectrum), 0, 1, 4) : new TF1(name, langaufun, 0, 1, 4);
   f->SetParNames("width", "MPV", "area", "sigma");
   return f;
}

LandauGaussResult FitLandauGauss(TH1 &spectrum, TF1 *f)
{
   LandauGaussResult r;
   const char *method = "binned likelihood fit of the Landau density convolved with a Gaussian; errors from Minuit "
                        "(Hesse)";
   auto fail = [&](const std::string &why) {
      for (Measurement *m : {&r.width, &r.mpv, &r.area, &r.sigma, &r.peak})
         *m = Measurement::Undetermined(why, method);
      return r;
   };
   std::unique_ptr<TF1> own;
   if (!f) {
      own.reset(NewLandauGaussFunction("dk_langau", &spectrum));
      f = own.get();
   }
   if (f->GetNpar() != 4)
      return fail("the function has not the four parameters of langaufun");
   if (spectrum.GetEntries() < 10)
      return fail("fewer than 10 entries in the spectrum");
   const double mpv = spectrum.GetXaxis()->GetBinCenter(spectrum.GetMaximumBin()), rms = spectrum.GetRMS(),
                bw = spectrum.GetBinWidth(1);
   f->SetRange(spectrum.GetXaxis()->GetXmin(), spectrum.GetXaxis()->GetXmax());
   f->SetParameters(std::max(rms / 4, bw), mpv, spectrum.GetEntries() * bw, std::max(rms / 4, bw));
   f->SetParLimits(0, 1e-3 * bw, 10 * rms + bw);
   f->SetParLimits(3, 1e-3 * bw, 10 * rms + bw);
   TFitResultPtr fit = spectrum.Fit(f, "QNRLS");
   r.fit_status = fit.Get() ? fit->Status() : -1;
   if (!fit.Get() || !fit->IsValid())
      return fail("the Landau-Gauss fit of the spectrum failed");
   r.chi2 = fit->Chi2();
   r.ndf = (int)fit->Ndf();
   Measurement *m[4] = {&r.width, &r.mpv, &r.area, &r.sigma};
   for (int k = 0; k < 4; k++)
      *m[k] = Measurement::Of(fit->Parameter(k), fit->ParError(k), method);
   // A width at (or within its error of) its lower limit: the spectrum shows no
   // such width, and Minuit's error there is no 1-sigma interval. It is bounded
   // from above only: where the likelihood, profiled over the other parameters
   // (each refitted with the width fixed), has risen by as much as it rises over
   // one error of the most probable value (the fit's own error definition).
   const char *names[4] = {"the Landau width", "", "", "the Gaussian sigma"};
   const std::vector<double> best(fit->GetParams(), fit->GetParams() + 4);
   const double fmin = fit->MinFcnValue();
   auto profile = [&](int k, double v) {
      f->SetParameters(best.data());
      f->FixParameter(k, v);
      TFitResultPtr p = spectrum.Fit(f, "QNRLS");
      f->ReleaseParameter(k);
      return p.Get() && p->IsValid() ? p->MinFcnValue() - fmin : std::numeric_limits<double>::quiet_NaN();
   };
   double up = std::numeric_limits<double>::quiet_NaN(); // the rise over one error of the MPV
   for (int k : {0, 3}) {
      double lo = 0, hi = 0;
      f->GetParLimits(k, lo, hi);
      const double v = best[k], e = fit->ParError(k);
      if (!(v - lo < std::max(e, 1e-3 * (hi - lo))))
         continue;
      if (!std::isfinite(up)) {
         // the MPV is well inside its range: one error away the rise is the error definition
         f->SetParameters(best.data());
         f->FixParameter(1, best[1] + fit->ParError(1));
         TFitResultPtr p = spectrum.Fit(f, "QNRLS");
         f->ReleaseParameter(1);
         up = p.Get() && p->IsValid() ? p->MinFcnValue() - fmin : std::numeric_limits<double>::quiet_NaN();
      }
      // the bound by bisection after a doubling search, within the spectrum's rms
      // (a wider width the spectrum cannot hold; the convolution grows slow there):
      // at most 24 fits
      const double cap = std::min(hi, spectrum.GetRMS());
      double a = v, b = std::min(cap, v + std::max(e, 0.02 * spectrum.GetRMS())), rb = profile(k, b);
      for (int i = 0; i < 12 && std::isfinite(rb) && rb < up && b < cap; i++)
         a = b, b = std::min(cap, v + 2 * (b - v)), rb = profile(k, b);
      double bound = std::numeric_limits<double>::quiet_NaN();
      if (std::isfinite(up) && up > 0 && std::isfinite(rb) && rb >= up) {
         for (int i = 0; i < 10; i++) {
            const double c = 0.5 * (a + b), rc = profile(k, c);
            if (!std::isfinite(rc))
               break;
            (rc < up ? a : b) = c;
         }
         bound = b;
      }
      f->SetParLimits(k, lo, hi);
      const std::string at = std::string(names[k]) + " is at its lower limit in the fit (" + Describe(*m[k], "%.3g") +
                             " from Minuit, whose error at a limit is no interval)";
      if (std::isfinite(bound)) {
         char text[32];
         snprintf(text, sizeof text, "%.3g", bound);
         *m[k] = Measurement::Limit(MeasureStatus::below, bound, at + ": below " + text + " at 1 sigma",
                                    "binned likelihood fit of the Landau density convolved with a Gaussian; the "
                                    "bound where the profiled likelihood has risen by one error's worth");
      } else {
         *m[k] = Measurement::Undetermined(at, method);
      }
   }
   f->SetParameters(best.data());
   r.peak = Measurement::Of(f->GetMaximumX(spectrum.GetXaxis()->GetXmin(), spectrum.GetXaxis()->GetXmax()),
                            std::numeric_limits<double>::quiet_NaN(), "where the fitted curve is highest");
   return r;
}

} // namespace dk

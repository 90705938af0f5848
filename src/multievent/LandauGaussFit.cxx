// Landau-Gauss fit of a spectrum with the parameters' errors (see LandauGaussFit.h).
#include "LandauGaussFit.h"

#include "MultiWF.h"
#include "Scratch.h"

#include "TF1.h"
#include "TFitResult.h"
#include "TH1.h"

#include <algorithm>
#include <cmath>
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
   r.peak = Measurement::Of(f->GetMaximumX(spectrum.GetXaxis()->GetXmin(), spectrum.GetXaxis()->GetXmax()),
                            std::numeric_limits<double>::quiet_NaN(), "where the fitted curve is highest");
   return r;
}

} // namespace dk

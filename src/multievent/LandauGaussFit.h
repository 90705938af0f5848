// The fit of the Landau density convolved with a Gaussian (langaufun) to a
// charge or pulse-height spectrum, with the parameters' 1-sigma errors from
// the fit (internal header).
//
// Binned likelihood fit (spectra of a few hundred events have bins of few
// entries) with start values from the spectrum; the errors are Minuit's (Hesse,
// the likelihood's curvature). Parameters in the spectrum's x units:
//   mpv    most probable value of the Landau before the Gaussian smearing
//   width  scale of the Landau
//   sigma  sigma of the Gaussian (noise)
//   area   number of events times the bin width
#ifndef DRIFTKIT_LANDAUGAUSSFIT_H
#define DRIFTKIT_LANDAUGAUSSFIT_H

#include "Measurement.h"

class TF1;
class TH1;

namespace dk {

struct LandauGaussResult {
   Measurement width, mpv, area, sigma;
   Measurement peak;   // where the fitted curve is highest (its error: not propagated, NaN)
   int fit_status = -1; // Minuit's status (0: converged)
   double chi2 = 0;     // Baker-Cousins likelihood chi2 of the fit
   int ndf = 0;
};

// A TF1 of langaufun with the parameter names width, MPV, area, sigma; the caller owns it.
// Given the spectrum it will fit, the convolution is evaluated on all its bins at once
// per parameter set (LangauBins), which makes the fit fast; other x go to langaufun.
TF1 *NewLandauGaussFunction(const char *name, const TH1 *spectrum = nullptr);

// Fits f (from NewLandauGaussFunction; a scratch function when null) to the
// spectrum; f keeps the fitted parameters for drawing. A spectrum of fewer than
// 10 entries or a failed fit gives undetermined results with the reason.
LandauGaussResult FitLandauGauss(TH1 &spectrum, TF1 *f = nullptr);

} // namespace dk

#endif

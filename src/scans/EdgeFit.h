// Position and width of an edge in a scan: the amplitude across a strip edge,
// smeared by a Gaussian beam, fitted with base + height/2 erfc((x - x0)/(sqrt2 s))
// (internal header). x0 is the edge (50 % point), s the beam's rms width; the
// 16 ... 84 % width of the edge is 2 s. A negative height is an edge that rises
// along x. Errors from Minuit (Hesse) with the per-point errors; without errors
// (all 0 or none given) one common error from the scatter about the fit
// (parameter errors scaled by sqrt(chi2/ndf)).
#ifndef DRIFTKIT_EDGEFIT_H
#define DRIFTKIT_EDGEFIT_H

#include "Measurement.h"

#include <vector>

namespace dk {

struct EdgeResult {
   Measurement position; // x0, 50 % point [unit of x]
   Measurement sigma;    // s, rms width of the beam
   Measurement width;    // 2 s, the 16 ... 84 % width
   Measurement height, base;
   double chi2 = 0;
   int ndf = 0;
};

EdgeResult FitEdge(const std::vector<double> &x, const std::vector<double> &amplitude,
                   const std::vector<double> &error = std::vector<double>());

} // namespace dk

#endif

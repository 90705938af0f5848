// The effective trapping time by the charge-correction method, with its
// uncertainty and an honest verdict (internal header).
//
// Each pulse (its level before 0 ns subtracted, made positive) is multiplied by
// exp(lambda (t - t0)), t0 the first bin of the window, for trial rates
// lambda = 1/tau; the corrected charge of each voltage gets its error from the
// baseline noise (the rms before 0 ns, the weights exp(lambda (t - t0)) of the
// integrated samples and the error of the subtracted mean). For every trial a
// straight line is fitted to the corrected charge against |U| over the
// voltages above full depletion (TGraphErrors, "pol1"); at the trapping rate the
// corrected charge no longer depends on the bias and the slope s(lambda)
// crosses zero. The 1-sigma interval of lambda is where the band s +- sigma_s
// still holds zero (|s| <= sigma_s), mapped to tau = 1/lambda.
//
// Verdicts: when the slope is compatible with 0 at lambda = 0 within 2 sigma
// (no trapping visible), status above with value N, "no trapping measurable
// (tau above N ns)", N = 1/lambda where s = -2 sigma_s (tau_min when the slope
// never gets there). When trapping is seen but the band never holds zero on
// the short side (the corrected noise outgrows the slope), status below with
// N = 1/lambda where s = +2 sigma_s.
#ifndef DRIFTKIT_TRAPPINGFIT_H
#define DRIFTKIT_TRAPPINGFIT_H

#include "Measurement.h"

#include <limits>
#include <vector>

class MeasureWF;

namespace dk {

struct TrappingOptions {
   double tlo = 0;     // correction window [ns]: from the bin of tlo
   double thi = -1111; // to the bin of thi (-1111: bin n-1)
   // |U| range [V] of the voltages used: above the full depletion voltage
   double umin = std::numeric_limits<double>::quiet_NaN();
   double umax = std::numeric_limits<double>::quiet_NaN();
   double tau_min = 1; // shortest trial trapping time [ns]
   int steps = 400;    // trial rates from -1/(10 tau_min) to 1/tau_min
};

struct TrappingResult {
   Measurement tau;                    // effective trapping time [ns]
   Measurement rate;                   // 1/tau [1/ns]
   std::vector<double> lambda;         // trial rates [1/ns]
   std::vector<double> slope, slope_error; // slope of corrected charge against |U| [V ns / V]
   int voltages = 0;                   // voltages used
};

TrappingResult FitTrapping(MeasureWF &set, const TrappingOptions &opt = TrappingOptions());

} // namespace dk

#endif

// The effective trapping time by the charge-correction method, with its
// uncertainty and an honest verdict (internal header).
//
// Physics: a carrier drifting through an irradiated bulk survives to time t
// with probability exp(-t/tau), so the induced current is the trapping-free
// current times exp(-t/tau), and multiplying the recorded pulse by
// exp(lambda (t - t0)) with lambda = 1/tau gives back the trapping-free
// charge (up to one factor common to all voltages, from t0 and the amplifier's
// RC). Above full depletion the trapping-free charge does not depend on the
// bias, so at the true rate the corrected charge is flat against |U|: the zero
// of the slope s(lambda) of the corrected charge against |U| is 1/tau. Below
// full depletion the charge still rises with the depleted depth, and such
// voltages would pull the zero to a far too short tau: only the voltages in
// [umin, umax] take part, which the caller sets above full depletion.
//
// Each pulse (its level before 0 ns subtracted, made positive) is corrected
// over one window for all voltages, from the bin of tlo to the window's end.
// The correction must hold the whole pulse: a tail cut off is charge missing
// at the lowest voltages (their carriers drift slowest), which again shortens
// tau. The automatic end is 1.5 times the time at which the pulses have ended
// (see EndOf); past that, exp(lambda t) would only amplify noise.
//
// Uncertainty: the corrected charge of each voltage gets its error from the
// baseline noise (the rms before 0 ns, the weights exp(lambda (t - t0)) of the
// integrated samples and the error of the subtracted mean); each slope is a
// straight-line fit with those errors (TGraphErrors, "pol1"), so z(lambda) =
// s / sigma_s follows a unit Gaussian at the true rate. The 1-sigma interval of
// lambda is where |z| <= 1 (the spread of the slope's zero crossing), mapped
// to tau = 1/lambda; its half-width is the reported uncertainty. Noise-free
// pulses (no rms before 0 ns) are fitted with equal weights and sigma_s from
// the scatter of the corrected charges about the line.
//
// The slope is computed at the trial trapping times tau_lo ... tau_hi in steps
// of 1/steps_per_ns ns (the curve drawn) and without correction (lambda = 0);
// the zero and the ends of the interval are found between these points by
// Brent's method, so the trial step does not limit the precision.
//
// Verdicts (Measurement status of tau):
//   above  no trapping seen: the slope without correction is within 2 sigma
//          of 0 or below; value N = 1/lambda where z = -2 (the correction that
//          makes the charge fall significantly with the bias), reason "no
//          trapping measurable (tau above N ns)". Also a zero above tau_hi.
//   below  trapping seen, but the corrected charge still rises at tau_lo
//          (value tau_lo), or the noise amplified by the correction never lets
//          z fall to -1 (the short side is not bounded): value the 3-sigma
//          upper limit, 1/lambda where z = +3.
//   undetermined  fewer than three voltages, no baseline, failed fits.
#ifndef DRIFTKIT_TRAPPINGFIT_H
#define DRIFTKIT_TRAPPINGFIT_H

#include "Measurement.h"

#include <limits>
#include <vector>

class MeasureWF;

namespace dk {

struct TrappingOptions {
   double tlo = 0; // correction window [ns]: from the bin of tlo
   // to the bin of thi; NaN: the automatic end (where the last pulse has
   // ended), -1111: to bin n-1
   double thi = std::numeric_limits<double>::quiet_NaN();
   // |U| range [V] of the voltages used: above the full depletion voltage
   double umin = std::numeric_limits<double>::quiet_NaN();
   double umax = std::numeric_limits<double>::quiet_NaN();
   double tau_lo = 2, tau_hi = 100; // trial trapping times [ns]
   int steps_per_ns = 4;            // trial trapping times per ns (at most 20001 trials)
};

struct TrappingResult {
   Measurement tau;                        // effective trapping time [ns]
   Measurement rate;                       // 1/tau [1/ns]
   std::vector<double> trial_tau;          // trial trapping times [ns], ascending
   std::vector<double> slope, slope_error; // slope of corrected charge against |U| [V ns / V] at each
   double window_end = std::numeric_limits<double>::quiet_NaN(); // end of the correction window used [ns]
   int voltages = 0;                                             // voltages used
};

TrappingResult FitTrapping(MeasureWF &set, const TrappingOptions &opt = TrappingOptions());

} // namespace dk

#endif

// Charge collection with uncertainties and the full depletion voltage from a
// segmented fit of two straight lines (internal header).
//
// Per pulse: the charge in a time window with its 1-sigma error from the
// baseline noise (the rms of the samples before t = 0, the number of samples
// integrated and, when the mean before t = 0 is subtracted, that mean's own
// error). The noise of the samples is taken as uncorrelated from sample to sample.
//
// Full depletion voltage: the charge against sqrt|U| (model 1) or |U| (model 2)
// is described by two lines that meet at the knee, the rise below and the
// plateau above. Without given intervals the knee is a free parameter: for
// every candidate knee between the lowest and the highest voltage the two lines
// are fitted to all points with their errors (ROOT's linear fitter), the knee
// of least chi2 is the result. Its uncertainty comes from the profile of that
// chi2 over the knee: half the half-width of the interval where it stays within
// 4 of its minimum (the 2-sigma interval; the profile has cusps at the measured
// voltages, which make the 1-sigma interval too narrow). With given rise and plateau intervals each line is fitted
// over its interval (TGraphErrors, "pol1") and the error of their crossing comes
// from the covariance of both fits.
//
// Verdicts: the data may show no knee at all (a single line describes them as
// well): a flat line means depleted at every measured voltage (status below,
// the lowest voltage), a line that rises like the charge below depletion means
// not depleted (status above, the highest voltage). Too few points on a line,
// a fit that does not describe the points within their errors, lines that do
// not cross: undetermined, with the reason.
#ifndef DRIFTKIT_DEPLETION_H
#define DRIFTKIT_DEPLETION_H

#include "Measurement.h"

#include <limits>
#include <string>
#include <vector>

class TH1;
class MeasureWF;

namespace dk {

// What happens to the level before t = 0 of a pulse.
enum class Baseline {
   subtract,   // subtract the mean of the bins that end at or before 0 ns
   subtracted, // the caller already did so: only its error is counted
   none        // the pulse is taken as it is
};

// The correlation of the baseline noise from one bin to the next, measured on
// the bins before 0 ns of the pulses of a set (each less its own mean, the
// products of bins l apart pooled over all pulses): rho[l - 1] for lags l = 1 ...
// rho.size(). The lags run while their correlation is significant (beyond 2
// sigma of its estimate, 2/sqrt(pairs)); beyond them it is taken as 0. Noise
// that an amplifier's bandwidth smooths is correlated over a few samples, and
// the sum of n samples then scatters more than sqrt(n) times one sample.
struct NoiseCorrelation {
   std::vector<double> rho;
   long long pairs = 0;   // bin pairs at lag 1 (the estimate's size)
   double lag1 = std::numeric_limits<double>::quiet_NaN(); // the measured lag-1 correlation, significant or not
   double tau = 1; // 1 + 2 sum rho: the variance of a long sum of bins over that of uncorrelated ones
   // "uncorrelated from bin to bin (lag-1 correlation 0.012, 2 sigma 0.052)" or
   // "correlated over 4 bins (lag-1 correlation 0.81)"
   std::string Describe() const;
};
NoiseCorrelation NoiseCorrelationOf(const std::vector<const TH1 *> &pulses);

// Charge [V ns] of waveform w over the bins FindBin(tlo) ... FindBin(thi)
// (tlo = -1111: from bin 1, thi = -1111: to bin n-1, as MeasureWF::Integral),
// times the width of bin 1. The uncertainty is undetermined (NaN, with a reason)
// when fewer than two bins end before 0 ns; it is 0 for a noise-free pulse.
// The error counts the noise's correlation between bins when `noise` is given
// (else the bins' noise is taken as uncorrelated); one sample per bin is assumed
// (bins that hold several samples, or none, make the rms before 0 ns no
// sample's noise).
Measurement ChargeOf(const TH1 &w, double tlo = -1111, double thi = -1111, Baseline b = Baseline::subtract,
                     const NoiseCorrelation *noise = nullptr);

// The charge of every pulse of a set against its bias.
struct ChargeCurve {
   std::vector<double> bias;   // as stored [V]
   std::vector<double> charge; // [V ns], times the polarity
   std::vector<double> error;  // 1 sigma [V ns] (NaN when a pulse has no baseline)
   int polarity = 1;           // +1 or -1: the sign that made the charges positive
   std::string reason;         // why the curve is empty, or a note
   NoiseCorrelation noise;     // of the baseline, pooled over the pulses; in the errors
};
// polarity 0: the sign of the sum of all charges. The errors count the baseline
// noise's correlation between bins, measured on all pulses before 0 ns.
ChargeCurve ChargesOf(MeasureWF &set, double tlo = -1111, double thi = -1111, Baseline b = Baseline::subtract,
                      int polarity = 0);

struct DepletionOptions {
   int model = 1; // 1: lines in sqrt|U|, 2: lines in |U|
   // Given fit intervals [V] of the magnitude of the bias: when all four are
   // finite the lines are fitted over them instead of the free knee.
   double rise_lo = std::numeric_limits<double>::quiet_NaN(), rise_hi = std::numeric_limits<double>::quiet_NaN();
   double plateau_lo = std::numeric_limits<double>::quiet_NaN(),
          plateau_hi = std::numeric_limits<double>::quiet_NaN();
   // a fit with a chi2 probability below this (or above 1 minus it) does not
   // describe the points within their errors
   double poor_fit_probability = 1e-4;
   // the knee is real when two lines lower the chi2 of one line by more than this
   // (a slope change of 3 sigma)
   double knee_delta_chi2 = 9;
   bool GivenIntervals() const;
};

struct Line {
   double intercept = std::numeric_limits<double>::quiet_NaN(), slope = std::numeric_limits<double>::quiet_NaN();
   double intercept_error = std::numeric_limits<double>::quiet_NaN(),
          slope_error = std::numeric_limits<double>::quiet_NaN();
   double covariance = std::numeric_limits<double>::quiet_NaN(); // of intercept and slope
   int points = 0;
   double At(double x) const { return intercept + slope * x; }
};

struct DepletionResult {
   Measurement vfd;        // full depletion voltage [V], magnitude of the bias
   Measurement knee;       // the crossing on the fit axis (sqrt V or V)
   Line rise, plateau;     // on the fit axis, charge in V ns
   double chi2 = std::numeric_limits<double>::quiet_NaN();
   int ndf = 0;
   std::vector<double> x;                  // the fit axis of every point, ascending
   std::vector<double> q, qerr;            // charges and errors in that order
   std::vector<double> profile_x, profile_chi2; // chi2 against the knee (free knee only)
   // A warning that does not change the status: the rise is curved on the fit
   // axis (a parabola describes its points better than a line by more than 3
   // sigma), so that the lines' crossing is biased ("" when it is a line).
   std::string warning;
};

// bias [V] (any sign), charge [V ns] and its 1-sigma error per voltage. Errors
// that are all 0 (a noise-free scan) are replaced by one common error, that of
// the scatter of the points about the two lines.
DepletionResult FitDepletion(const std::vector<double> &bias, const std::vector<double> &charge,
                             const std::vector<double> &error, const DepletionOptions &opt = DepletionOptions());

} // namespace dk

#endif

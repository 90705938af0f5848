// Simulated measurement series of the pad diode of DriftSim.h: a multi-channel
// TCT file (one block of columns per oscilloscope channel, each channel with its
// own gain) and an annealing series of TCT files named by a pattern, each file
// with its own full depletion voltage, measurement time and temperature.
#ifndef DRIFTKIT_SERIESSIM_H
#define DRIFTKIT_SERIESSIM_H

#include "DriftSim.h"

#include <string>
#include <vector>

namespace driftsim {

// How the pulses of a file are made.
enum class PulseModel {
   Drift,        // DriftSim's drift simulation at every voltage
   ChargeScaled, // the fully depleted pulse, scaled by the collected charge sqrt(U/Vfd) below Vfd (fast)
};

// One file of a series.
struct SeriesStep {
   int number = 0;          // the step number that replaces '@' in the file name
   double vfd = 100;        // full depletion voltage [V]
   double hours = 0;        // measurement time after the first file [h]
   double temperature_C = 20;
   double scale = 1;        // factor on every pulse
};

// Options shared by the files.
struct SeriesOptions {
   PulseModel model = PulseModel::Drift;
   double baseline_V = 0;   // offset added to every sample [V]
   bool negative = false;   // negative bias: voltages, currents and pulses change sign
};

// The date (day, month, year, hour, minute, second) `hours` after `date`, in
// the Gregorian calendar, to the nearest second.
void AddHours(const int date[6], double hours, int out[6]);

// A multi-channel TCT file: channel c holds the pulses of the scan times
// gains[c]; line 2 holds the number of channels and typeOfGeneration.
bool WriteMultiTCT(const std::string &path, const Diode &d, const Scan &s, const std::vector<double> &gains,
                   int typeOfGeneration = 1, const SeriesOptions &o = SeriesOptions());

// A series of TCT files: the name of step k is `pattern` with its '@' replaced
// by steps[k].number; the date of step k is s.date plus steps[k].hours.
// Returns the file names (empty when a file cannot be written).
std::vector<std::string> WriteSeries(const std::string &pattern, const Diode &d, const Scan &s,
                                     const std::vector<SeriesStep> &steps, const SeriesOptions &o = SeriesOptions());

// The annealing of the effective doping of an irradiated diode at one
// temperature: |Neff|(t) = Na exp(-t/tau_a) + Nc + NY (1 - exp(-t/tau_y)) (first
// order) or NY (1 - 1/(1 + t/tau_y)) (second order); times in h, densities in cm^-3.
struct AnnealingModel {
   int order = 2;
   double na = 1e12;   // beneficial annealing [cm^-3]
   double tau_a = 1;   // its time constant [h]
   double nc = 1e12;   // stable damage [cm^-3]
   double ny = 2e12;   // reverse annealing [cm^-3]
   double tau_y = 50;  // its time constant [h]
};

// |Neff| [cm^-3] after `hours` of annealing.
double AnnealedNeff(const AnnealingModel &m, double hours);
// Full depletion voltage [V] q Neff D^2 / (2 eps_Si) of a diode thickness_um thick.
double DepletionVoltage(double neff, double thickness_um);

// The steps of an annealing series: one file per annealing time [h] (its
// number the time in minutes, its date that many hours after the first), with
// the full depletion voltage of the model for the diode's thickness, times
// (1 + a Gaussian deviate of rms `scatter`) drawn with `seed`.
std::vector<SeriesStep> AnnealingSteps(const AnnealingModel &m, const std::vector<double> &hours, const Diode &d,
                                       double scatter = 0, unsigned seed = 1);

} // namespace driftsim

#endif

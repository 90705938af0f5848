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

} // namespace driftsim

#endif

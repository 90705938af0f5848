// What the oscilloscope records beyond the induced current of DriftSim.h: the
// bias polarity, a baseline offset and a reflection of the signal in the
// cable (the pulse repeating after a fixed delay, attenuated per repetition),
// with noise added last. Writers of the TCT and numbered files that use it.
#ifndef DRIFTKIT_SIMRECORDING_H
#define DRIFTKIT_SIMRECORDING_H

#include "DriftSim.h"

#include <string>
#include <vector>

namespace driftsim {

struct Recording {
   int polarity = +1;        // -1: negative bias, written voltages and pulses negative
   double baseline_V = 0;    // offset of every sample [V]
   double echo = 0;          // reflection coefficient per repetition
   double echo_delay_ns = 0; // delay of each repetition [ns]
};

// The recorded samples at bias |U| [V] and times t0_ns + i*dt_ns: the induced
// current of Pulse (without its noise) with the polarity, the reflections and
// the baseline, then the diode's noise.
std::vector<double> Record(const Diode &d, const Recording &r, double U, double t0_ns, double dt_ns, int n);
// The noise that Record adds last (rms d.noise, seeded by d.seed and |U|): many
// noise realisations of one scan are its noise-free recording (d.noise = 0)
// plus AddNoise with one seed each, the same samples as Record with that seed.
void AddNoise(const Diode &d, double U, std::vector<double> &samples);

// As WriteTCT and WriteNumbered of DriftSim.h, with the recording applied; the
// voltages of the scan are taken as magnitudes and get the recording's sign.
bool WriteTCT(const std::string &path, const Diode &d, const Scan &s, const Recording &r);
bool WriteNumbered(const std::string &stem, const Diode &d, const Scan &s, const Recording &r);

} // namespace driftsim

#endif

// A simulated bias scan of a planar silicon pad diode, written in the TCT file
// format and as numbered single-waveform files, for the demo and the tests.
//
// Physics: a uniformly doped bulk of thickness d with full depletion voltage
// Vfd; below Vfd the depleted depth is w = d*sqrt(U/Vfd) and the field falls
// linearly to 0 at w, above it E(x) = (U-Vfd)/d + 2*Vfd/d*(1-x/d) with x from
// the junction at the front. Carriers are made at the front (red laser: the
// electrons drift through the whole depleted depth) or uniformly through the
// depleted bulk (infrared: electrons and holes). They drift with the field-
// dependent mobility (temperature dependent, the library's model 1), the current
// follows Ramo's theorem with a weighting field 1/w, each carrier is lost with
// the effective trapping time tau_eff, and the pulse is filtered by the input
// RC of the amplifier. Currents are in V over 50 Ohm, times in ns.
#ifndef DRIFTKIT_DRIFTSIM_H
#define DRIFTKIT_DRIFTSIM_H

#include <string>
#include <vector>

namespace driftsim {

struct Diode {
   double thickness_um = 300; // d [um]
   double vfd = 100;          // full depletion voltage [V]
   double tau_eff_ns = 1e9;   // effective trapping time [ns]; very large: no trapping
   double temperature_C = 20; // [C]
   bool infrared = true;      // true: pairs through the bulk; false: red laser at the front
   double rc_ns = 0.65;       // input RC of the amplifier [ns] (50 Ohm x 13 pF)
   double amplitude = 0.05;   // peak scale [V]
   double noise = 0;          // rms noise of each sample [V]
   double leakage_uA = 1;     // leakage current at full depletion [uA]
   unsigned seed = 1;
};

struct Scan {
   std::vector<double> voltages = {20, 40, 60, 80, 100, 120, 140, 160, 180, 200};
   double t0_s = -5e-9; // time of the first sample [s]
   double dt_s = 1e-10; // sampling period [s]
   int points = 500;    // samples per waveform
   int date[6] = {12, 5, 2009, 10, 30, 0};
};

// Induced current [V over 50 Ohm] at bias U [V], sampled at t0_ns + i*dt_ns;
// the laser fires at t = 0.
std::vector<double> Pulse(const Diode &d, double U, double t0_ns, double dt_ns, int n);
// Leakage current [A] at bias U [V].
double Leakage(const Diode &d, double U);

// One TCT file with all voltages; false (and a message) when it cannot be written.
bool WriteTCT(const std::string &path, const Diode &d, const Scan &s);
// Files stem1.txt ... stemN.txt, one per voltage.
bool WriteNumbered(const std::string &stem, const Diode &d, const Scan &s);

} // namespace driftsim

#endif

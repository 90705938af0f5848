// Single-carrier pulses for the field-profile and pulse-tail analyses: one
// sheet of carriers of one kind starts at the face x = 0 of a detector and
// drifts to the other face through a field that changes linearly with depth,
// E(x) = E0 + slope * x. The carriers drift with the field-dependent mobility
// of silicon (model 0: doping- and temperature-dependent low-field mobility
// with saturation, at a doping of 1e12 cm^-3; model 1: the temperature-
// dependent saturation model), are lost with the trapping time tau, and the
// induced current (Ramo: weighting field 1/d) is filtered by the amplifier's
// input RC. Times in ns, depth in um, fields in V/cm, currents in V over 50 Ohm.
#ifndef DRIFTKIT_PULSESIM_H
#define DRIFTKIT_PULSESIM_H

#include <vector>

namespace driftsim {

struct SingleCarrier {
   bool hole = false;          // holes or electrons (both drift from x = 0 to x = d)
   double thickness_um = 301;  // d [um]
   double E0 = 3000;           // field at x = 0 [V/cm]
   double slope = 20;          // dE/dx [V/cm per um]
   double tau_ns = 1e9;        // trapping time [ns]; very large: no trapping
   double temperature_C = 20;  // [C]
   int model = 0;              // mobility model (0 or 1)
   double rc_ns = 0.65;        // input RC of the amplifier [ns]; 0: none
   double amplitude = 0.05;    // current [V] at the start for a velocity of 1e7 cm/s
   double start_ns = 0;        // time the carriers start [ns]
   double noise = 0;           // rms noise of each sample [V]
   unsigned seed = 1;
};

// Drift velocity [cm/s] of the carriers at field E [V/cm] and temperature T [K].
double DriftVelocity(double E, double T, bool hole, int model);

// The carriers of a uniformly doped detector of thickness d [um], full
// depletion voltage vdep [V] and bias |U| [V]: holes start at the face of the
// highest field (|U| + vdep)/d and drift towards falling field, electrons at
// the face of the lowest field (|U| - vdep)/d towards rising field.
SingleCarrier UniformDiode(bool hole, double U, double vdep, double d_um);

// Induced current sampled at t0_ns + k * dt_ns, k = 0 ... n-1.
std::vector<double> SingleCarrierPulse(const SingleCarrier &c, double t0_ns, double dt_ns, int n);

// Time [ns] the carriers take to cross the detector (no trapping, no RC).
double TransitTime(const SingleCarrier &c);

} // namespace driftsim

#endif

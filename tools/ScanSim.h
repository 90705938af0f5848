// Simulated position-sensitive scans, written as scan files in the text form
// and in the binary form with big- or little-endian words, all from one model.
//
// Model: a grid of beam positions (x, y, z) and voltage pairs (U1, U2), up to
// four channels. The pulse amplitude over the grid follows a strip edge at
// x = edge_um smeared by a Gaussian beam of rms width beam_sigma_um:
// A(x) = erfc((x - edge)/(sqrt(2) sigma))/2 (1 on the strip, 0 beyond it).
// The pulse shape is a Gaussian in time (pulse_sigma_ns wide at pulse_t_ns) or,
// for a voltage scan, the pulse of the simulated diode at bias U1 (DriftSim).
// Each position has a BM value; the waveforms are proportional to it when
// bm_scales is set. A baseline offset and Gaussian noise can be added.
// Units: positions in um, times in ns (t0_s, dt_s in s), voltages in V,
// amplitudes in V over 50 Ohm.
#ifndef DRIFTKIT_SCANSIM_H
#define DRIFTKIT_SCANSIM_H

#include "DriftSim.h"

#include <string>
#include <vector>

namespace scansim {

struct Model {
   int type = 33; // file type code: 11, 22, 33 or 51
   int date[6] = {21, 12, 2026, 11, 30, 15};
   int abstime = 1234;
   float x0 = 0, dx = 2;
   int nx = 50;
   float y0 = 0, dy = 1;
   int ny = 1;
   float z0 = 0, dz = 1;
   int nz = 1;
   int flags[4] = {1, 0, 0, 0}; // 1 on, 0 off, other values: a table without samples
   std::vector<float> u1 = {100};
   std::vector<float> u2 = {0};
   double t0_s = -5e-9, dt_s = 1e-10;
   int np = 300;
   bool times_in_ns = false; // binary files: t0 and dt written in ns
   float temperature = 20, source = 1;
   std::string user = "tester", sample = "strip detector", comment = "edge scan";

   bool edge = true;           // false: the same amplitude everywhere
   double edge_um = 41.3;      // strip edge along x [um]
   double beam_sigma_um = 6;   // rms width of the beam [um]
   bool drift = false;         // true: pulses of the simulated diode at U1
   driftsim::Diode diode;      // used for drift pulses and the currents
   double pulse_t_ns = 10;     // Gaussian pulse: centre [ns]
   double pulse_sigma_ns = 1.5; //   and rms width [ns]
   double amplitude = 0.02;    // [V]
   double gain[4] = {1, -0.5, 2, 1}; // channel factors (negative: negative pulses)
   double bm_mean = 1, bm_spread = 0; // BM = mean*(1 + spread*u), u uniform in [-1, 1]
   bool bm_scales = true;      // waveforms proportional to the BM value
   double baseline = 0;        // offset of every sample [V]
   double noise = 0;           // rms noise of every sample [V]
   unsigned seed = 1;
};

int Positions(const Model &m);                        // nx*ny*nz
int Index(const Model &m, int ix, int iy, int iz, int i, int j); // waveform number
float X(const Model &m, int ix);
float Y(const Model &m, int iy);
float Z(const Model &m, int iz);
float BM(const Model &m, int ii);                     // BM value of waveform ii
float Current1(const Model &m, int i, int j);         // [A]
float Current2(const Model &m, int i, int j);         // [A], leakage at U2 plus (1 + i) nA
double EdgeAmplitude(const Model &m, double x);       // A(x), 0 ... 1
// Samples of one waveform (channel c = 0 ... 3), as written to the files.
std::vector<float> Waveform(const Model &m, int c, int ix, int iy, int iz, int i, int j);

// false (and a message) when the file cannot be written
bool WriteText(const std::string &path, const Model &m);
bool WriteBinary(const std::string &path, const Model &m, bool big_endian);

} // namespace scansim

#endif

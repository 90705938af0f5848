// Simulated multi-event oscilloscope records: many triggered events of a pulse
// of known shape, written byte for byte in the five record-file layouts that
// MultiWF reads, with the true values of every event kept beside the file.
//
// Event model (times in ns, amplitudes in V):
//   sample i of channel c of event k, at t = t0 + i*dt,
//     s = baseline_k + gain_c * pulse(t - arrival_k; A_k) + noise
//   pulse(u; A) = A * (u/tau) * exp(1 - u/tau) for u > 0, else 0
//     (a CR-RC response: starts at the arrival time, peaks at arrival + tau with height A)
//   A_k        = amplitude (fixed), or amplitude + sign(amplitude)*landau_width*(L + 0.22278)
//                with L a standard Landau variable (most probable value of A_k = amplitude,
//                the tail towards larger |A_k|)
//   arrival_k  = arrival_ns + jitter_ns * gaussian
//   baseline_k = baseline + baseline_spread * gaussian
//   noise      = noise_rms * gaussian, independent for every sample
// A negative amplitude gives negative pulses (negative bias, electrons read out).
//
// Byte layouts (all values 4-byte IEEE floats): types 0, 1, 2 and 4 big-endian,
// type 3 little-endian, header followed by the events back to back, each event
// channel 0 first, sample 0 first.
//   type 0: 44 bytes  date[5], t0 [s], dt [s], points, voltage, current, temperature
//   type 1: 16 bytes  t0 - dt*first [s], dt [s], first, first + points
//   type 2: 40 + 12*nU bytes  date[5], t0, dt, points, events per voltage, nU, U[nU], I[nU], T[nU]
//   type 3: 120 bytes date[5], -, t0 [s], dt [ns], points, -x5, channels, -x2, events,
//                     U[4], I[4], T[4] (one per channel)
//   type 4: 3000 bytes  250 words: date[5], channels, nU, events per voltage, -, -, points,
//                     t0 [s], dt [ns], -x12, U[60], I[60], T[60], -x45; then 2000 bytes text
//                     (the comment, NUL padded; byte 2999 unused)
// Types 0, 1 and 2 hold one channel; types 0, 1 and 3 one voltage (type 3: one per channel).
//
// Example:
//   driftsim::MultiModel m;            // type 2, one voltage, 100 events of 1000 samples
//   m.type = 4; m.channels = 2; m.voltages = {-100, -200}; m.landau_width = 0.01;
//   driftsim::MultiRecord r = driftsim::WriteMulti("/tmp/rec.dat", m);
//   // r.ok, r.events[k].amplitude ... ; WriteTruthCSV("/tmp/rec.csv", r) keeps them beside it
#ifndef DRIFTKIT_MULTISIM_H
#define DRIFTKIT_MULTISIM_H

#include <string>
#include <utility>
#include <vector>

namespace driftsim {

struct MultiModel {
   int type = 2;                        // header layout 0 ... 4
   int points = 1000;                   // samples per channel and event
   double t0_s = -5e-8;                 // time of sample 0 [s]
   double dt_s = 1e-10;                 // sampling period [s]
   int channels = 1;                    // channels per event (types 3 and 4; 1 for the others)
   std::vector<double> voltages = {100}; // bias voltages (types 2 and 4; types 0, 1 and 3 use the first)
   std::vector<double> currents;        // detector current per voltage [A]; empty: 1e-6 each
   std::vector<double> temperatures;    // per voltage [C]; empty: 20 each
   int events_per_voltage = 100;        // consecutive events per voltage (the total for 0, 1, 3)
   float date[5] = {21, 12, 2026, 10, 30};
   std::string comment;                 // type-4 text (at most 1999 characters are kept)
   int type1_first = 200;               // type 1: index of the first stored sample

   // event model
   double amplitude = 0.05;             // pulse height [V] (most probable one with a Landau spread)
   std::vector<double> amplitudes;      // optional pulse height per voltage index [V]
   double landau_width = 0;             // Landau scale of the height [V]; 0: fixed height
   double tau_ns = 5;                   // rise to the peak [ns]
   double arrival_ns = 0;               // start of the pulse [ns]
   double jitter_ns = 0;                // rms of the start time [ns]
   double baseline = 0;                 // baseline offset [V]
   double baseline_spread = 0;          // rms event-to-event spread of the baseline [V]
   double noise_rms = 0;                // rms noise of each sample [V]
   std::vector<double> gain;            // per channel factor on the pulse; empty: 1/(c+1)
   unsigned seed = 1;

   // for malformed files in tests
   std::vector<std::pair<int, float>> header_patch; // header word index -> value, applied last
   long long header_events = -1;        // type 3: event count written into the header (-1: true one)
   long long extra_bytes = 0;           // bytes of zeros appended after the last event
   long long cut_bytes = 0;             // bytes removed from the end of the file
};

struct MultiEvent {
   int number;        // event number, from 1
   int voltage_index; // index of its bias voltage
   double amplitude;  // true pulse height [V] before the channel gain
   double arrival_ns; // true start time [ns]
   double baseline;   // true baseline offset [V]
};

struct MultiRecord {
   bool ok = false;
   long long header_bytes = 0;
   long long file_bytes = 0;
   std::vector<MultiEvent> events; // kept only when asked (WriteMulti's keep_events)
};

// Writes the record file; false in ok (and a message) when it cannot be written.
MultiRecord WriteMulti(const std::string &path, const MultiModel &m, bool keep_events = true);
// The true per-event values as CSV: number,voltage_index,amplitude_V,arrival_ns,baseline_V.
bool WriteTruthCSV(const std::string &path, const MultiRecord &r);

// The noiseless sample value [V] of channel c at time t_ns for an event with the given truth.
double MultiSample(const MultiModel &m, const MultiEvent &e, int c, double t_ns);
// pulse(u; A) of the model, u in ns.
double MultiPulse(const MultiModel &m, double u_ns, double A);
// The header bytes of the model's file (before header_patch is applied when patched = false).
std::vector<unsigned char> MultiHeader(const MultiModel &m, bool patched = true);
// A standard Landau variable (location 0, scale 1, most probable value -0.22278)
// from two uniform numbers u in (0,1), w in (0,1) (Chambers-Mallows-Stuck).
double LandauVariate(double u, double w);

} // namespace driftsim

#endif

/*
 * Turns a MultiModel into a binary record file plus the true values behind it. WriteMulti takes
 * the header bytes from MultiHeader, then settles amplitude, arrival and baseline for each event,
 * evaluates MultiSample for each channel and sample, and appends the floats in the header's byte
 * order. Random numbers come from one generator seeded by the model, so the order of the draws is
 * part of the result. WriteTruthCSV needs a record from a WriteMulti call that kept its events.
 */
#include "MultiSim.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace driftsim {

namespace {

const double kPi = 3.14159265358979323846;

// Appends the 4 bytes of v, most significant first (big) or least significant first.
void PutWord(std::vector<unsigned char> &out, float v, bool big)
{
   uint32_t u;
   std::memcpy(&u, &v, 4);
   for (int b = 0; b < 4; b++) {
      const int shift = big ? 24 - 8 * b : 8 * b;
      out.push_back((unsigned char)((u >> shift) & 0xff));
   }
}

// Overwrites one word in place, growing the buffer with zeros when it is too short. Patching word
// 20 of a 44-byte header therefore lengthens it to 84 bytes, and the events start that much later.
void SetWord(std::vector<unsigned char> &out, size_t word, float v, bool big)
{
   std::vector<unsigned char> w;
   PutWord(w, v, big);
   if (out.size() < 4 * word + 4)
      out.resize(4 * word + 4, 0);
   std::memcpy(&out[4 * word], w.data(), 4);
}

int NumVoltages(const MultiModel &m)
{
   // Other types use a single voltage however long the list is, which also fixes the number of
   // events WriteMulti produces.
   return (m.type == 2 || m.type == 4) ? (int)m.voltages.size() : 1;
}

int NumChannels(const MultiModel &m)
{
   return (m.type == 3 || m.type == 4) ? m.channels : 1;
}

// A list shorter than the index repeats its last value, and an empty one gives dflt: currents
// {1e-6, 2e-6} with three voltages yield 2e-6 for the third.
double At(const std::vector<double> &v, size_t i, double dflt)
{
   return i < v.size() ? v[i] : (v.empty() ? dflt : v.back());
}

} // namespace

double LandauVariate(double u, double w)
{
   // Stable law of index 1 and skewness 1 (scale 1 in Nolan's first form) from
   // U uniform in (-pi/2, pi/2) and W exponential; the standard Landau variable
   // is pi/2 times it plus ln(pi/2).
   const double U = kPi * (u - 0.5);
   // Both ends of (0, 1) must be excluded: w = 0 makes W infinite, w = 1 makes it 0, and u = 0
   // makes h = 0, a divisor below.
   const double W = -std::log(w);
   const double h = kPi / 2 + U;
   // At u = 0.5 the tangent term vanishes and the returned value reduces to ln(pi/2) - ln W, which
   // is 0.4516 for W = 1. As u nears 1 the tangent grows without limit and makes the long upper
   // tail.
   const double X = 2 / kPi * (h * std::tan(U) - std::log((kPi / 2) * W * std::cos(U) / h));
   return kPi / 2 * X + std::log(kPi / 2);
}

double MultiPulse(const MultiModel &m, double u_ns, double A)
{
   if (u_ns <= 0)
      return 0;
   const double x = u_ns / m.tau_ns;
   // The factor exp(1 - x) normalises the peak: x = 1 gives exactly A, x = 2 gives 2/e = 0.736 A.
   return A * x * std::exp(1 - x);
}

double MultiSample(const MultiModel &m, const MultiEvent &e, int c, double t_ns)
{
   // The gain scales the pulse but not the baseline. Without a list channel 1 has half the height
   // of channel 0.
   const double g = m.gain.empty() ? 1.0 / (c + 1) : At(m.gain, c, 1);
   return e.baseline + g * MultiPulse(m, t_ns - e.arrival_ns, e.amplitude);
}

std::vector<unsigned char> MultiHeader(const MultiModel &m, bool patched)
{
   std::vector<unsigned char> h;
   const bool big = m.type != 3;
   const int nU = NumVoltages(m);
   auto U = [&](int i) { return (float)At(m.voltages, i, 0); };
   auto I = [&](int i) { return (float)At(m.currents, i, 1e-6); };
   auto T = [&](int i) { return (float)At(m.temperatures, i, 20); };
   switch (m.type) {
   case 0:
      for (int i = 0; i < 5; i++)
         PutWord(h, m.date[i], big);
      for (float v : {(float)m.t0_s, (float)m.dt_s, (float)m.points, U(0), I(0), T(0)})
         PutWord(h, v, big);
      break;
   case 1: {
      const float dt = (float)m.dt_s, f = (float)m.type1_first;
      // The stored time belongs to index 0, not to the first stored sample. With the defaults it
      // is -5e-8 - 200 * 1e-10 = -7e-8 s, and index 200 falls back on -5e-8 s.
      PutWord(h, (float)(m.t0_s - m.dt_s * m.type1_first), big);
      PutWord(h, dt, big);
      PutWord(h, f, big);
      PutWord(h, (float)(m.type1_first + m.points), big);
      break;
   }
   case 2:
      for (int i = 0; i < 5; i++)
         PutWord(h, m.date[i], big);
      for (float v : {(float)m.t0_s, (float)m.dt_s, (float)m.points, (float)m.events_per_voltage, (float)nU})
         PutWord(h, v, big);
      for (int i = 0; i < nU; i++)
         PutWord(h, U(i), big);
      for (int i = 0; i < nU; i++)
         PutWord(h, I(i), big);
      for (int i = 0; i < nU; i++)
         PutWord(h, T(i), big);
      break;
   case 3: {
      // This layout is filled by word index over zeros, so the words not set here read as 0.
      h.assign(120, 0);
      for (int i = 0; i < 5; i++)
         SetWord(h, i, m.date[i], big);
      SetWord(h, 6, (float)m.t0_s, big);
      // The period goes out in ns although t0 in the word before stays in s.
      SetWord(h, 7, (float)(m.dt_s * 1e9), big);
      SetWord(h, 8, (float)m.points, big);
      SetWord(h, 14, (float)m.channels, big);
      SetWord(h, 17, (float)(m.header_events >= 0 ? m.header_events : m.events_per_voltage), big);
      for (int c = 0; c < 4; c++) {
         SetWord(h, 18 + c, U(c), big);
         SetWord(h, 22 + c, I(c), big);
         SetWord(h, 26 + c, T(c), big);
      }
      break;
   }
   case 4: {
      h.assign(3000, 0);
      for (int i = 0; i < 5; i++)
         SetWord(h, i, m.date[i], big);
      SetWord(h, 5, (float)m.channels, big);
      SetWord(h, 6, (float)nU, big);
      SetWord(h, 7, (float)m.events_per_voltage, big);
      SetWord(h, 10, (float)m.points, big);
      SetWord(h, 11, (float)m.t0_s, big);
      SetWord(h, 12, (float)(m.dt_s * 1e9), big);
      // Each table has 60 words; the bound keeps the voltages out of the currents at word 85 and
      // the temperatures out of the words after 204.
      for (int i = 0; i < nU && i < 60; i++) {
         SetWord(h, 25 + i, U(i), big);
         SetWord(h, 85 + i, I(i), big);
         SetWord(h, 145 + i, T(i), big);
      }
      // The text starts right after word 249. Copying at most 1999 bytes leaves the last byte 0,
      // so the text stays terminated.
      std::memcpy(&h[1000], m.comment.data(), std::min<size_t>(m.comment.size(), 1999));
      break;
   }
   default:
      break;
   }
   // Applied after the layout is complete, so a patch overrides the computed word, in the same
   // byte order.
   if (patched)
      for (const auto &p : m.header_patch)
         SetWord(h, p.first, p.second, big);
   return h;
}

MultiRecord WriteMulti(const std::string &path, const MultiModel &m, bool keep_events)
{
   MultiRecord r;
   std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
   if (!f) {
      printf("WriteMulti: cannot write %s\n", path.c_str());
      return r;
   }
   const std::vector<unsigned char> head = MultiHeader(m);
   const bool big = m.type != 3;
   const int nU = NumVoltages(m), nCh = NumChannels(m);
   const long long nEv = (long long)nU * m.events_per_voltage;
   std::mt19937_64 rng(m.seed);
   std::uniform_real_distribution<double> uni(0, 1);
   std::normal_distribution<double> gauss(0, 1);

   std::fwrite(head.data(), 1, head.size(), f.get());
   long long written = head.size();
   // The limit is in bytes, not samples: with cut_bytes = 6 and no extra bytes the last event
   // loses its final sample and half of the one before.
   const long long total = written + nEv * 4LL * m.points * nCh + m.extra_bytes - m.cut_bytes;
   std::vector<unsigned char> buf;
   buf.reserve(4 * (size_t)m.points * nCh);
   for (long long k = 0; k < nEv; k++) {
      MultiEvent e;
      e.number = (int)(k + 1);
      e.voltage_index = (int)(k / m.events_per_voltage);
      e.amplitude = At(m.amplitudes, e.voltage_index, m.amplitude);
      // A draw is skipped when its width is 0, so switching one on shifts the random numbers of
      // everything drawn after it.
      if (m.landau_width > 0) {
         double u, w;
         do
            u = uni(rng);
         while (u <= 0 || u >= 1);
         do
            w = uni(rng);
         while (w <= 0 || w >= 1);
         // the tail towards larger |A|, for negative pulses too
         e.amplitude += (e.amplitude < 0 ? -1 : 1) * m.landau_width * (LandauVariate(u, w) + 0.22278298);
      }
      e.arrival_ns = m.arrival_ns + (m.jitter_ns > 0 ? m.jitter_ns * gauss(rng) : 0);
      e.baseline = m.baseline + (m.baseline_spread > 0 ? m.baseline_spread * gauss(rng) : 0);
      buf.clear();
      for (int c = 0; c < nCh; c++)
         for (int i = 0; i < m.points; i++) {
            const double t = (m.t0_s + i * m.dt_s) * 1e9;
            double v = MultiSample(m, e, c, t);
            if (m.noise_rms > 0)
               v += m.noise_rms * gauss(rng);
            PutWord(buf, (float)v, big);
         }
      long long n = (long long)buf.size();
      // n turns negative once the limit has been passed, and then nothing is written. The header
      // is already out, so a cut cannot shorten it. A truncated event still enters r.events with
      // its full truth.
      if (written + n > total)
         n = total - written;
      if (n > 0)
         std::fwrite(buf.data(), 1, n, f.get());
      written += n > 0 ? n : 0;
      if (keep_events)
         r.events.push_back(e);
   }
   if (m.extra_bytes > 0) {
      std::vector<unsigned char> zeros(m.extra_bytes, 0);
      std::fwrite(zeros.data(), 1, zeros.size(), f.get());
      written += m.extra_bytes;
   }
   // Flushing first brings errors of buffered data, such as a full disk, into ok.
   r.ok = std::fflush(f.get()) == 0 && !std::ferror(f.get());
   if (!r.ok)
      printf("WriteMulti: writing %s failed\n", path.c_str());
   r.header_bytes = (long long)head.size();
   r.file_bytes = written;
   return r;
}

bool WriteTruthCSV(const std::string &path, const MultiRecord &r)
{
   std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "w"), &std::fclose);
   if (!f) {
      printf("WriteTruthCSV: cannot write %s\n", path.c_str());
      return false;
   }
   std::fprintf(f.get(), "number,voltage_index,amplitude_V,arrival_ns,baseline_V\n");
   // A record made with keep_events = false has no events and gives the column line alone.
   for (const MultiEvent &e : r.events)
      std::fprintf(f.get(), "%d,%d,%.9g,%.9g,%.9g\n", e.number, e.voltage_index, e.amplitude, e.arrival_ns, e.baseline);
   return std::fflush(f.get()) == 0;
}

} // namespace driftsim

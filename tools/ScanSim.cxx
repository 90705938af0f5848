/*
 * Writes a simulated position and voltage scan as a text or a binary file, and gives single
 * waveforms and record values for comparison. The writers loop over both voltages and then z, y
 * and x, the same order that Index numbers. Shape is computed once per first voltage, and Samples
 * scales it for a position and channel and adds baseline and noise. Random values depend on keys
 * made from the seed and the indices, not on a running generator, so call order does not change
 * them.
 */
#include "ScanSim.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace scansim {

namespace {

// Reproducible uniform numbers in [0, 1) from a key (splitmix64), so that every
// file form and every caller sees the same noise and BM values.
double Uniform(uint64_t key)
{
   uint64_t z = key + 0x9e3779b97f4a7c15ull;
   z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
   z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
   z ^= z >> 31;
   // Keeping the top 53 bits and dividing by 2^53 fills a double exactly and stays below 1.
   return (z >> 11) * (1.0 / 9007199254740992.0);
}
double Gauss(uint64_t key)
{
   // The two uniform numbers use keys 2k and 2k + 1, so neighbouring keys share none. The tiny
   // offset keeps the logarithm finite when the first one is 0.
   const double u = Uniform(2 * key) + 1e-300, v = Uniform(2 * key + 1);
   return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

// Pulse shape of voltage index i, peak 1 for the Gaussian, the diode's current
// (scaled by 1/amplitude of the diode) for drift pulses.
std::vector<double> Shape(const Model &m, int i)
{
   const double t0 = m.t0_s * 1e9, dt = m.dt_s * 1e9;
   if (m.drift) {
      driftsim::Diode d = m.diode;
      // Samples adds the noise later, per position and channel; noise left here would repeat in
      // all waveforms that share the shape.
      d.noise = 0;
      std::vector<double> p = driftsim::Pulse(d, m.u1[i], t0, dt, m.np);
      for (double &v : p)
         v /= d.amplitude;
      return p;
   }
   std::vector<double> p(m.np);
   for (int s = 0; s < m.np; s++) {
      const double u = (t0 + s * dt - m.pulse_t_ns) / m.pulse_sigma_ns;
      p[s] = std::exp(-0.5 * u * u);
   }
   return p;
}

std::vector<float> Samples(const Model &m, const std::vector<double> &shape, int c, int ix, int iy, int iz, int i,
                           int j)
{
   const int ii = Index(m, ix, iy, iz, i, j);
   double f = m.amplitude * m.gain[c] * (m.edge ? EdgeAmplitude(m, X(m, ix)) : 1.0);
   if (m.bm_scales)
      f *= BM(m, ii);
   std::vector<float> out(m.np);
   // Each waveform gets its own block of keys. With np = 500, ii = 2 and c = 1 the product is 9 *
   // 501 = 4509, so the samples use offsets 4509 to 5008 and the next channel starts at 5010. The
   // blocks stay clear of the seed bits while the product is below 2^40.
   const uint64_t key = ((uint64_t)m.seed << 40) ^ ((uint64_t)ii * 4 + c) * (uint64_t)(m.np + 1);
   for (int s = 0; s < m.np; s++) {
      double v = m.baseline + f * shape[s];
      if (m.noise > 0)
         v += m.noise * Gauss(key + s);
      out[s] = (float)v;
   }
   return out;
}

// Number of values written ahead of the samples at each position, 0 for none. The same type can
// differ between the forms: 51 has five in binary and none in text, 11 the reverse.
int PositionRecord(const Model &m, bool binary)
{
   if (m.type == 22 || m.type == 33)
      return 4;
   if (binary)
      return m.type == 51 ? 5 : 0;
   return m.type == 11 ? 5 : 0;
}

struct Closer {
   void operator()(FILE *f) const
   {
      if (f)
         fclose(f);
   }
};

} // namespace

int Positions(const Model &m)
{
   return m.nx * m.ny * m.nz;
}
int Index(const Model &m, int ix, int iy, int iz, int i, int j)
{
   // x runs fastest, then y, z, j and i. With nx = 3, ny = 2, nz = 1 and two second voltages, ix =
   // 1, iy = 1, iz = 0, i = 1, j = 0 gives 4 + 6 * 2 = 16.
   return ix + m.nx * (iy + m.ny * iz) + Positions(m) * (j + (int)m.u2.size() * i);
}
float X(const Model &m, int ix)
{
   return m.x0 + ix * m.dx;
}
float Y(const Model &m, int iy)
{
   return m.y0 + iy * m.dy;
}
float Z(const Model &m, int iz)
{
   return m.z0 + iz * m.dz;
}
float BM(const Model &m, int ii)
{
   // The uniform number is stretched to [-1, 1), so the value varies around bm_mean by at most the
   // fraction bm_spread, apart from rounding.
   return (float)(m.bm_mean * (1 + m.bm_spread * (2 * Uniform(((uint64_t)m.seed << 48) + 7919ull * ii) - 1)));
}
float Current1(const Model &m, int i, int j)
{
   // The 1 % step per j makes records with the same first voltage distinguishable.
   return (float)(driftsim::Leakage(m.diode, m.u1[i]) * (1 + 0.01 * j));
}
float Current2(const Model &m, int i, int j)
{
   return (float)(driftsim::Leakage(m.diode, std::fabs(m.u2[j])) + 1e-9 * (1 + i));
}
double EdgeAmplitude(const Model &m, double x)
{
   // The step is smeared by the beam: 1 well below edge_um, 0.5 at it, 0.159 one beam sigma beyond
   // and 0 far past it. beam_sigma_um must not be 0.
   return 0.5 * std::erfc((x - m.edge_um) / (std::sqrt(2.0) * m.beam_sigma_um));
}

std::vector<float> Waveform(const Model &m, int c, int ix, int iy, int iz, int i, int j)
{
   // Rebuilds the shape on each call, but yields the same floats the writers store.
   return Samples(m, Shape(m, i), c, ix, iy, iz, i, j);
}

bool WriteText(const std::string &path, const Model &m)
{
   std::unique_ptr<FILE, Closer> f(fopen(path.c_str(), "w"));
   if (!f) {
      printf("ScanSim: cannot write %s\n", path.c_str());
      return false;
   }
   FILE *o = f.get();
   fprintf(o, "%d\n", m.type);
   fprintf(o, "%d %d %d %d %d %d\n%d\n", m.date[0], m.date[1], m.date[2], m.date[3], m.date[4], m.date[5], m.abstime);
   fprintf(o, "%.9g %.9g %d\n%.9g %.9g %d\n%.9g %.9g %d\n", m.x0, m.dx, m.nx, m.y0, m.dy, m.ny, m.z0, m.dz, m.nz);
   // Type 11 has no flags and leaves an empty line here; it also omits the second voltage list,
   // the current line and the samples below.
   const int nflags = m.type == 22 ? 3 : (m.type == 11 ? 0 : 4);
   for (int c = 0; c < nflags; c++)
      fprintf(o, "%d ", m.flags[c]);
   fprintf(o, "\n%d", (int)m.u1.size());
   for (float u : m.u1)
      fprintf(o, " %.9g", u);
   if (m.type != 11) {
      fprintf(o, "\n%d", (int)m.u2.size());
      for (float u : m.u2)
         fprintf(o, " %.9g", u);
   }
   // The casts round the times to float first, and nine digits are enough to recover a float
   // exactly from text.
   fprintf(o, "\n%.9g %.9g %d\n", (float)m.t0_s, (float)m.dt_s, m.np);
   const int npos = PositionRecord(m, false);
   for (int i = 0; i < (int)m.u1.size(); i++) {
      const std::vector<double> shape = Shape(m, i);
      // An empty u2 list leaves the file with its header only, since records are written inside
      // this loop.
      for (int j = 0; j < (int)m.u2.size(); j++) {
         if (m.type != 11)
            fprintf(o, "%.9g %.9g %.9g %.9g\n", m.u1[i], m.u2[j], Current1(m, i, j), Current2(m, i, j));
         for (int iz = 0; iz < m.nz; iz++)
            for (int iy = 0; iy < m.ny; iy++)
               for (int ix = 0; ix < m.nx; ix++) {
                  const int ii = Index(m, ix, iy, iz, i, j);
                  if (npos == 4)
                     fprintf(o, "%.9g %.9g %.9g %.9g\n", X(m, ix), Y(m, iy), Z(m, iz), BM(m, ii));
                  else if (npos == 5)
                     fprintf(o, "%.9g %.9g %.9g %.9g %.9g\n", X(m, ix), Y(m, iy), Z(m, iz), m.u1[i], m.u2[j]);
                  for (int c = 0; c < 4; c++)
                     if (m.flags[c] == 1 && c < (m.type == 22 ? 3 : 4) && m.type != 11) {
                        const std::vector<float> s = Samples(m, shape, c, ix, iy, iz, i, j);
                        for (int k = 0; k < m.np; k++)
                           fprintf(o, k + 1 < m.np ? "%.9g " : "%.9g\n", s[k]);
                     }
               }
      }
   }
   return ferror(o) == 0;
}

namespace {
// Collects words in a chosen byte order and passes them on in blocks. It neither owns the FILE nor
// flushes on destruction, so the caller must call Flush before the file closes.
class WordWriter {
public:
   WordWriter(FILE *f, bool big) : f_(f), big_(big) {}
   void Word(uint32_t w)
   {
      unsigned char b[4];
      for (int k = 0; k < 4; k++)
         b[k] = big_ ? (unsigned char)(w >> (24 - 8 * k)) : (unsigned char)(w >> (8 * k));
      buf_.insert(buf_.end(), b, b + 4);
      if (buf_.size() > (1u << 16))
         Flush();
   }
   void Float(float v)
   {
      uint32_t w;
      std::memcpy(&w, &v, 4);
      Word(w);
   }
   // Strings go in unpadded, so words that follow may start at offsets that are not multiples of
   // 4.
   void Bytes(const std::string &s) { buf_.insert(buf_.end(), s.begin(), s.end()); }
   // Counts flushed and waiting bytes together. Does nothing when the position is already at or
   // past the target.
   void PadTo(size_t bytes)
   {
      while (written_ + buf_.size() < bytes)
         buf_.push_back(0);
   }
   void Flush()
   {
      written_ += fwrite(buf_.data(), 1, buf_.size(), f_);
      buf_.clear();
   }

private:
   FILE *f_;
   bool big_;
   std::vector<unsigned char> buf_;
   size_t written_ = 0;
};
} // namespace

bool WriteBinary(const std::string &path, const Model &m, bool big_endian)
{
   std::unique_ptr<FILE, Closer> f(fopen(path.c_str(), "wb"));
   if (!f) {
      printf("ScanSim: cannot write %s\n", path.c_str());
      return false;
   }
   WordWriter w(f.get(), big_endian);
   w.Float(m.type);
   for (int d : m.date)
      w.Float(d);
   w.Float(m.abstime);
   w.Float(m.x0), w.Float(m.dx), w.Float(m.nx);
   w.Float(m.y0), w.Float(m.dy), w.Float(m.ny);
   w.Float(m.z0), w.Float(m.dz), w.Float(m.nz);
   const bool strings = m.type == 33 || m.type == 51;
   // The same limit governs the data loop, so a fourth channel is not stored for the three-flag
   // types even if its flag is 1.
   const int nflags = strings ? 4 : 3;
   for (int c = 0; c < nflags; c++)
      w.Float(m.flags[c]);
   w.Float(m.u1.size());
   for (float u : m.u1)
      w.Float(u);
   w.Float(m.u2.size());
   for (float u : m.u2)
      w.Float(u);
   const double tscale = m.times_in_ns ? 1e9 : 1;
   w.Float((float)(m.t0_s * tscale));
   w.Float((float)(m.dt_s * tscale));
   w.Float(m.np);
   if (strings) {
      w.Float(m.temperature);
      w.Float(m.source);
      for (const std::string *s : {&m.user, &m.sample, &m.comment}) {
         // The length is an integer word, unlike the other header numbers, which are floats.
         w.Word((uint32_t)s->size());
         w.Bytes(*s);
      }
   } else if (m.type != 22) {
      w.PadTo(800); // other codes: the data start at byte 800
   }
   const int npos = PositionRecord(m, true);
   for (int i = 0; i < (int)m.u1.size(); i++) {
      const std::vector<double> shape = Shape(m, i);
      for (int j = 0; j < (int)m.u2.size(); j++) {
         w.Float(m.u1[i]), w.Float(m.u2[j]), w.Float(Current1(m, i, j)), w.Float(Current2(m, i, j));
         for (int iz = 0; iz < m.nz; iz++)
            for (int iy = 0; iy < m.ny; iy++)
               for (int ix = 0; ix < m.nx; ix++) {
                  const int ii = Index(m, ix, iy, iz, i, j);
                  // The fifth value is 7.5 + ii here, whereas the five-value text record ends with
                  // the two voltages.
                  if (npos >= 4) {
                     w.Float(X(m, ix)), w.Float(Y(m, iy)), w.Float(Z(m, iz)), w.Float(BM(m, ii));
                     if (npos == 5)
                        w.Float(7.5f + ii);
                  }
                  for (int c = 0; c < nflags; c++)
                     if (m.flags[c] == 1)
                        for (float s : Samples(m, shape, c, ix, iy, iz, i, j))
                           w.Float(s);
               }
      }
   }
   // Must come before the error check: the last block is still in memory until now.
   w.Flush();
   return ferror(f.get()) == 0;
}

} // namespace scansim

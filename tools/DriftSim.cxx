/*
 * Simulates the current pulse that drifting charge induces in a planar diode and writes scans over
 * bias voltage as text. Pulse builds velocity tables from the field, steps point charges through
 * the depleted depth, smooths the summed current and samples it on the caller's time grid. The two
 * public writers bind Pulse and the parameter line into callbacks and pass them to the detail
 * writers, which know only the file layout. Scan times are in seconds, while Pulse works in
 * nanoseconds.
 */
#include "DriftSim.h"
#include "SimWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace driftsim {

namespace {

// Drift velocity [um/ns] at field E [V/cm] and temperature T [K]; the
// temperature-dependent mobility of electrons (hole = false) or holes.
double Velocity(double E, double T, bool hole)
{
   double mu0, vsat, beta;
   if (!hole) {
      mu0 = 2.712e8 * std::pow(T, -2.133);
      vsat = 1.586e7 * std::exp(-T / 723.6);
      beta = 2.429 - 0.01847 * T + 6.817e-5 * T * T - 8.262e-8 * T * T * T;
   } else {
      mu0 = 8.54e5 * std::pow(T, -1.075) * std::exp(1 - T / 124);
      vsat = 1.445e7 * std::exp(-T / 435.9);
      beta = 2.49 * std::exp(-T / 270.3);
   }
   // At low field this is mu0; at high field it tends to vsat / E, so the velocity mu * E levels
   // off at vsat.
   const double mu = mu0 / std::pow(1 + std::pow(mu0 * E / vsat, 1 / beta), beta); // cm^2/Vs
   return mu * E * 1e-5;                                                           // cm/s -> um/ns
}

// Field magnitude [V/cm] at depth x [um] from the junction.
double Field(const Diode &d, double U, double x)
{
   const double D = d.thickness_um;
   double E;
   // Both branches integrate to U over the depth and agree at U = vfd. Below it the field falls
   // linearly to zero at w; above it a constant part is added.
   if (U < d.vfd) {
      const double w = D * std::sqrt(std::max(U, 0.) / d.vfd);
      // The test on w also guards the division: at zero bias w is 0 and the field is 0 before the
      // floor.
      E = (x < w && w > 0) ? 2 * U / w * (1 - x / w) : 0;
   } else {
      E = (U - d.vfd) / D + 2 * d.vfd / D * (1 - x / D);
   }
   // a small floor keeps carriers near the edge of the depleted zone moving
   return std::max(E * 1e4, 500.);
}

struct Carrier {
   double x;  // depth [um]
   double q;  // charge (fraction of the full-depletion signal)
   bool hole; // holes drift to the front (x = 0), electrons to the back
   bool active;
};

} // namespace

std::vector<double> Pulse(const Diode &d, double U, double t0_ns, double dt_ns, int n)
{
   // A count of zero or less gives an empty vector.
   std::vector<double> out(n > 0 ? n : 0, 0.0);
   if (n <= 0)
      return out;
   const double D = d.thickness_um;
   const double Ua = std::fabs(U);
   // Depleted depth, growing with the root of the bias up to the full thickness: a quarter of vfd
   // depletes half of D.
   const double w = Ua >= d.vfd ? D : D * std::sqrt(Ua / d.vfd);
   const double T = d.temperature_C + 273;
   const double tEnd = t0_ns + dt_ns * n;

   // velocity tables on a 0.1 um grid of depth
   const int nx = (int)(D / 0.1) + 2;
   std::vector<double> ve(nx), vh(nx);
   for (int i = 0; i < nx; i++) {
      const double E = Field(d, Ua, i * 0.1);
      ve[i] = Velocity(E, T, false);
      vh[i] = Velocity(E, T, true);
   }
   auto vel = [&](double x, bool hole) {
      // Takes the grid node at or below x; the clamp keeps the index inside the tables.
      int i = std::min(std::max((int)(x / 0.1), 0), nx - 1);
      return hole ? vh[i] : ve[i];
   };

   std::vector<Carrier> carriers;
   if (w > 0) {
      if (d.infrared) {
         const int nc = 200;
         for (int i = 0; i < nc; i++) {
            const double x = (i + 0.5) * w / nc;
            // The charges of one carrier type add up to w / D, so an under-depleted diode gives a
            // smaller signal.
            const double q = (w / D) / nc; // pairs are made only in the depleted depth
            carriers.push_back({x, q, false, true});
            carriers.push_back({x, q, true, true});
         }
      } else {
         // The 0.5 * w limit starts the electron inside a thin depleted zone: w = 4 um puts it at
         // 2 um.
         carriers.push_back({std::min(3.0, 0.5 * w), 1.0, false, true}); // ~3 um absorption depth
      }
   }

   // induced current on a fine grid from t = 0, then the amplifier's input RC
   const double h = 0.005; // ns
   // The spare points let the interpolation below reach k + 1 at the end of the window; a window
   // ending before t = 0 still gets two.
   const int nt = tEnd > 0 ? (int)(tEnd / h) + 2 : 2;
   std::vector<double> cur(nt, 0.0);
   const double scale = d.amplitude * 3.0; // V per (1/ns) of q*v/w
   for (int k = 0; k < nt; k++) {
      const double t = k * h;
      // All carriers start at t = 0, so one decay factor serves the whole sum.
      const double survive = std::exp(-t / d.tau_eff_ns);
      double I = 0;
      for (auto &c : carriers) {
         if (!c.active)
            continue;
         const double v = vel(c.x, c.hole);
         I += c.q * v / w;
         c.x += c.hole ? -v * h : v * h;
         // A carrier that reaches an edge has already counted for this step and adds nothing
         // afterwards.
         if (c.x <= 0 || c.x >= w)
            c.active = false;
      }
      cur[k] = scale * I * survive;
   }
   if (d.rc_ns > 0) {
      // Step response of a one-pole low-pass over h; it leaves a steady current unchanged. The
      // loop works in place and must run forward in time.
      const double a = 1 - std::exp(-h / d.rc_ns);
      double y = 0;
      for (int k = 0; k < nt; k++) {
         y += (cur[k] - y) * a;
         cur[k] = y;
      }
   }

   // Seeded from the diode and the bias magnitude, so repeated calls give the same noise, and so
   // do +100 V and -100 V.
   std::mt19937 rng(d.seed + (unsigned)(Ua * 1000));
   // The width must be positive; the substitute 1 is never drawn from.
   std::normal_distribution<double> gauss(0, d.noise > 0 ? d.noise : 1);
   for (int i = 0; i < n; i++) {
      const double t = t0_ns + i * dt_ns;
      double v = 0;
      if (t >= 0) {
         // Linear interpolation: t = 0.0125 ns gives f = 2.5, halfway between cur[2] and cur[3].
         const double f = t / h;
         const int k = (int)f;
         if (k + 1 < nt)
            v = cur[k] + (cur[k + 1] - cur[k]) * (f - k);
      }
      if (d.noise > 0)
         v += gauss(rng);
      out[i] = v;
   }
   return out;
}

double Leakage(const Diode &d, double U)
{
   const double Ua = std::fabs(U);
   // Both branches give 1 at vfd; at twice vfd the factor is 1.1. The result is in amperes with
   // the sign of U.
   const double frac = Ua >= d.vfd ? 1 + 0.1 * (Ua - d.vfd) / d.vfd : std::sqrt(Ua / d.vfd);
   return (U < 0 ? -1 : 1) * d.leakage_uA * 1e-6 * frac;
}

namespace {
// unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
   void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void Describe(FILE *f, const Diode &d)
{
   fprintf(f,
           "DriftKit simulated diode: thickness_um= %g Vfd_V= %g tau_eff_ns= %g T_C= %g generation= %s RC_ns= %g "
           "noise_V= %g\n",
           d.thickness_um, d.vfd, d.tau_eff_ns, d.temperature_C, d.infrared ? "infrared" : "red", d.rc_ns, d.noise);
}
} // namespace

namespace detail {

bool WriteTCTText(const std::string &path, const Diode &d, const Scan &s, const Bias &bias, const PulseOf &pulse,
                  const Describe &describe)
{
   File f(fopen(path.c_str(), "w"));
   if (!f) {
      printf("driftsim: cannot write %s\n", path.c_str());
      return false;
   }
   const int N = (int)s.voltages.size();
   fprintf(f.get(), "%d %d %d %d %d %d\n", s.date[0], s.date[1], s.date[2], s.date[3], s.date[4], s.date[5]);
   fprintf(f.get(), "%g %g\n", 1000.0, 0.0);
   fprintf(f.get(), "%e %e %d %d\n", s.t0_s, s.dt_s, s.points, N);
   for (int j = 0; j < N; j++)
      fprintf(f.get(), j + 1 < N ? "%f " : "%f\n", d.temperature_C);
   for (int j = 0; j < N; j++)
      fprintf(f.get(), j + 1 < N ? "%f " : "%f\n", bias(s.voltages[j]));
   for (int j = 0; j < N; j++)
      fprintf(f.get(), j + 1 < N ? "%e " : "%e\n", Leakage(d, bias(s.voltages[j])));
   // Rows run over time and columns over voltage, so every pulse must exist before the first row
   // is written. Each needs at least s.points values.
   std::vector<std::vector<double>> pulses;
   for (int j = 0; j < N; j++)
      pulses.push_back(pulse(s.voltages[j]));
   for (int k = 0; k < s.points; k++)
      for (int j = 0; j < N; j++)
         fprintf(f.get(), j + 1 < N ? "%e\t" : "%e\n", pulses[j][k]);
   describe(f.get());
   return true;
}

bool WriteNumberedText(const std::string &stem, const Diode &d, const Scan &s, const Bias &bias, const PulseOf &pulse,
                       const Describe &describe)
{
   for (size_t j = 0; j < s.voltages.size(); j++) {
      // Numbering starts at 1: stem "wf" gives wf1.txt. If a later file cannot be opened, the
      // earlier ones stay on disk.
      const std::string name = stem + std::to_string(j + 1) + ".txt";
      File f(fopen(name.c_str(), "w"));
      if (!f) {
         printf("driftsim: cannot write %s\n", name.c_str());
         return false;
      }
      fprintf(f.get(), ":start %02d/%02d/%04d %02d:%02d:%02d\n", s.date[0], s.date[1], s.date[2], s.date[3], s.date[4],
              s.date[5]);
      // The header shows the voltage after bias(), while pulse() receives the scan's own value.
      fprintf(f.get(), ":Bias Volatge: %f\n", bias(s.voltages[j]));
      fprintf(f.get(), ":Points %d\n", s.points);
      fprintf(f.get(), ":Detla t[ns] %e\n", s.dt_s);
      fprintf(f.get(), ":desired temperature[C] %f\n", d.temperature_C);
      describe(f.get());
      fprintf(f.get(), "BEGIN\n");
      const std::vector<double> p = pulse(s.voltages[j]);
      for (int k = 0; k < s.points; k++)
         fprintf(f.get(), "%e %e\n", s.t0_s + k * s.dt_s, p[k]);
   }
   return true;
}

} // namespace detail

namespace {
// Identity bias: the voltage written is the one simulated.
double AsGiven(double U)
{
   return U;
}
} // namespace

bool WriteTCT(const std::string &path, const Diode &d, const Scan &s)
{
   return detail::WriteTCTText(
       path, d, s, AsGiven, [&](double U) { return Pulse(d, U, s.t0_s * 1e9, s.dt_s * 1e9, s.points); },
       [&](FILE *f) { Describe(f, d); });
}

bool WriteNumbered(const std::string &stem, const Diode &d, const Scan &s)
{
   return detail::WriteNumberedText(
       stem, d, s, AsGiven, [&](double U) { return Pulse(d, U, s.t0_s * 1e9, s.dt_s * 1e9, s.points); },
       [&](FILE *f) { Describe(f, d); });
}

} // namespace driftsim

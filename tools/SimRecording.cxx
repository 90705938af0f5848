#include "SimRecording.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace driftsim {

namespace {

struct FileCloser {
   void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

double Signed(const Recording &r, double U)
{
   return r.polarity < 0 ? -std::fabs(U) : std::fabs(U);
}

void Describe(FILE *f, const Diode &d, const Recording &r)
{
   fprintf(f,
           "DriftKit simulated diode: thickness_um= %g Vfd_V= %g tau_eff_ns= %g T_C= %g generation= %s RC_ns= %g "
           "noise_V= %g\n",
           d.thickness_um, d.vfd, d.tau_eff_ns, d.temperature_C, d.infrared ? "infrared" : "red", d.rc_ns, d.noise);
   fprintf(f, "Recording: polarity= %d baseline_V= %g echo= %g echo_delay_ns= %g\n", r.polarity < 0 ? -1 : 1,
           r.baseline_V, r.echo, r.echo_delay_ns);
}

} // namespace

std::vector<double> Record(const Diode &d, const Recording &r, double U, double t0_ns, double dt_ns, int n)
{
   Diode quiet = d;
   quiet.noise = 0;
   std::vector<double> out = Pulse(quiet, std::fabs(U), t0_ns, dt_ns, n);
   const double sign = r.polarity < 0 ? -1 : 1;
   for (double &v : out)
      v *= sign;
   // each repetition is the previous one delayed and attenuated once more
   const long delay = dt_ns > 0 ? std::lround(r.echo_delay_ns / dt_ns) : 0;
   if (r.echo != 0 && delay > 0)
      for (long i = delay; i < (long)out.size(); i++)
         out[i] += r.echo * out[i - delay];
   std::mt19937 rng(d.seed + (unsigned)(std::fabs(U) * 1000));
   std::normal_distribution<double> gauss(0, d.noise > 0 ? d.noise : 1);
   for (double &v : out) {
      v += r.baseline_V;
      if (d.noise > 0)
         v += gauss(rng);
   }
   return out;
}

bool WriteTCT(const std::string &path, const Diode &d, const Scan &s, const Recording &r)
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
      fprintf(f.get(), j + 1 < N ? "%f " : "%f\n", Signed(r, s.voltages[j]));
   for (int j = 0; j < N; j++)
      fprintf(f.get(), j + 1 < N ? "%e " : "%e\n", Leakage(d, Signed(r, s.voltages[j])));
   std::vector<std::vector<double>> pulses;
   for (int j = 0; j < N; j++)
      pulses.push_back(Record(d, r, s.voltages[j], s.t0_s * 1e9, s.dt_s * 1e9, s.points));
   for (int k = 0; k < s.points; k++)
      for (int j = 0; j < N; j++)
         fprintf(f.get(), j + 1 < N ? "%e\t" : "%e\n", pulses[j][k]);
   Describe(f.get(), d, r);
   return true;
}

bool WriteNumbered(const std::string &stem, const Diode &d, const Scan &s, const Recording &r)
{
   for (size_t j = 0; j < s.voltages.size(); j++) {
      const std::string name = stem + std::to_string(j + 1) + ".txt";
      File f(fopen(name.c_str(), "w"));
      if (!f) {
         printf("driftsim: cannot write %s\n", name.c_str());
         return false;
      }
      fprintf(f.get(), ":start %02d/%02d/%04d %02d:%02d:%02d\n", s.date[0], s.date[1], s.date[2], s.date[3], s.date[4],
              s.date[5]);
      fprintf(f.get(), ":Bias Volatge: %f\n", Signed(r, s.voltages[j]));
      fprintf(f.get(), ":Points %d\n", s.points);
      fprintf(f.get(), ":Detla t[ns] %e\n", s.dt_s);
      fprintf(f.get(), ":desired temperature[C] %f\n", d.temperature_C);
      Describe(f.get(), d, r);
      fprintf(f.get(), "BEGIN\n");
      const std::vector<double> p = Record(d, r, s.voltages[j], s.t0_s * 1e9, s.dt_s * 1e9, s.points);
      for (int k = 0; k < s.points; k++)
         fprintf(f.get(), "%e %e\n", s.t0_s + k * s.dt_s, p[k]);
   }
   return true;
}

} // namespace driftsim

/*
 * Applies polarity, cable echo, baseline and noise to the simulated pulses and writes the result
 * as TCT or numbered files. Both writers hand callbacks for voltage, samples and description to
 * the shared text writers, and each pulse comes from Record.
 */
#include "SimRecording.h"
#include "SimWriters.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace driftsim {

namespace {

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
   // The pulse is made without noise because the echo step would otherwise repeat the noise along
   // with the signal.
   Diode quiet = d;
   quiet.noise = 0;
   std::vector<double> out = Pulse(quiet, std::fabs(U), t0_ns, dt_ns, n);
   const double sign = r.polarity < 0 ? -1 : 1;
   for (double &v : out)
      v *= sign;
   // each repetition is the previous one delayed and attenuated once more
   const long delay = dt_ns > 0 ? std::lround(r.echo_delay_ns / dt_ns) : 0;
   // Running forward in place, out[i - delay] already contains its own echoes: with echo = 0.5 and
   // a delay of 10 samples, a spike of 1 returns as 0.5 after 10 samples and 0.25 after 20. A
   // delay that rounds to 0 samples gives no echo.
   if (r.echo != 0 && delay > 0)
      for (long i = delay; i < (long)out.size(); i++)
         out[i] += r.echo * out[i - delay];
   for (double &v : out)
      v += r.baseline_V;
   AddNoise(d, U, out);
   return out;
}

void AddNoise(const Diode &d, double U, std::vector<double> &samples)
{
   if (!(d.noise > 0))
      return;
   // The bias enters the seed in whole millivolts without its sign, so each voltage has a
   // repeatable sequence: seed 1 at 100 V or -100 V gives 100001.
   std::mt19937 rng(d.seed + (unsigned)(std::fabs(U) * 1000));
   std::normal_distribution<double> gauss(0, d.noise);
   for (double &v : samples)
      v += gauss(rng);
}

bool WriteTCT(const std::string &path, const Diode &d, const Scan &s, const Recording &r)
{
   return detail::WriteTCTText(
       path, d, s, [&](double U) { return Signed(r, U); },
       [&](double U) { return Record(d, r, U, s.t0_s * 1e9, s.dt_s * 1e9, s.points); },
       [&](FILE *f) { Describe(f, d, r); });
}

bool WriteNumbered(const std::string &stem, const Diode &d, const Scan &s, const Recording &r)
{
   return detail::WriteNumberedText(
       stem, d, s, [&](double U) { return Signed(r, U); },
       [&](double U) { return Record(d, r, U, s.t0_s * 1e9, s.dt_s * 1e9, s.points); },
       [&](FILE *f) { Describe(f, d, r); });
}

} // namespace driftsim

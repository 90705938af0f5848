/*
 * Turns a simulated pad diode and a voltage scan into TCT text files, either one file with a block
 * per gain or one file per step of a series. Both writers open the file, write the header lines,
 * print the pulses as blocks and end with a line describing the diode. AnnealingSteps prepares the
 * steps for WriteSeries, going from annealing time through doping to depletion voltage.
 */
#include "SeriesSim.h"

#include <algorithm>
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

// Days since 1 March of year 0 (proleptic Gregorian), and back.
long long DaysFromCivil(long long y, int m, int d)
{
   // Counting January and February as months of the previous year puts the leap day at the end of
   // the year, so the month lengths need no leap-year case.
   y -= m <= 2;
   const long long era = (y >= 0 ? y : y - 399) / 400;
   const long long yoe = y - era * 400;
   // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 31 for
   // April, 61 for May.
   const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
   const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
   return era * 146097 + doe;
}

void CivilFromDays(long long z, long long &y, int &m, int &d)
{
   const long long era = (z >= 0 ? z : z - 146096) / 146097;
   const long long doe = z - era * 146097;
   // The corrections take out the leap days before the division by 365: the last day of an era,
   // 146096, gives 145999 / 365 = 399 and not year 400.
   const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
   const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
   const long long mp = (5 * doy + 2) / 153;
   d = (int)(doy - (153 * mp + 2) / 5 + 1);
   m = (int)(mp < 10 ? mp + 3 : mp - 9);
   y = yoe + era * 400 + (m <= 2);
}

// Pulses [V over 50 Ohm] of every voltage of the scan for a diode.
std::vector<std::vector<double>> Pulses(const Diode &d, const Scan &s, PulseModel model)
{
   std::vector<std::vector<double>> out;
   const double t0 = s.t0_s * 1e9, dt = s.dt_s * 1e9;
   if (model == PulseModel::Drift) {
      for (double U : s.voltages)
         out.push_back(Pulse(d, U, t0, dt, s.points));
      return out;
   }
   // the fully depleted pulse without noise, scaled by the depleted fraction of the bulk
   Diode quiet = d;
   quiet.noise = 0;
   const std::vector<double> full = Pulse(quiet, 2 * d.vfd, t0, dt, s.points);
   std::mt19937 rng(d.seed);
   // normal_distribution needs a positive width, so 1 is put in when there is no noise; nothing is
   // drawn from it then.
   std::normal_distribution<double> gauss(0, d.noise > 0 ? d.noise : 1);
   for (double U : s.voltages) {
      // At 25 V with vfd = 100 V, f = sqrt(0.25) = 0.5; from vfd on it stays at 1.
      const double f = std::min(1.0, std::sqrt(std::fabs(U) / d.vfd));
      std::vector<double> p(full.size());
      for (size_t k = 0; k < p.size(); k++)
         p[k] = f * full[k] + (d.noise > 0 ? gauss(rng) : 0);
      out.push_back(p);
   }
   return out;
}

// Lines 1 to 6 of a TCT file; line 2 holds (a, b).
void WriteHead(FILE *f, const int date[6], double a, double b, const Diode &d, const Scan &s, bool negative)
{
   const int N = (int)s.voltages.size();
   const double sign = negative ? -1 : 1;
   fprintf(f, "%d %d %d %d %d %d\n", date[0], date[1], date[2], date[3], date[4], date[5]);
   fprintf(f, "%g %g\n", a, b);
   fprintf(f, "%e %e %d %d\n", s.t0_s, s.dt_s, s.points, N);
   for (int j = 0; j < N; j++)
      fprintf(f, j + 1 < N ? "%f " : "%f\n", d.temperature_C);
   for (int j = 0; j < N; j++)
      fprintf(f, j + 1 < N ? "%f " : "%f\n", sign * s.voltages[j]);
   for (int j = 0; j < N; j++)
      fprintf(f, j + 1 < N ? "%e " : "%e\n", sign * Leakage(d, s.voltages[j]));
}

// One block: P rows of N amplitudes, times `factor`, plus the baseline.
void WriteBlock(FILE *f, const std::vector<std::vector<double>> &pulses, int points, double factor, double baseline)
{
   // The pulses are indexed by voltage first but written with one row per sample, so each pulse
   // must hold at least `points` samples. The baseline is added after the factor, so neither gain
   // nor polarity changes it.
   const int N = (int)pulses.size();
   for (int k = 0; k < points; k++)
      for (int j = 0; j < N; j++)
         fprintf(f, j + 1 < N ? "%e\t" : "%e\n", factor * pulses[j][k] + baseline);
}

void Describe(FILE *f, const Diode &d)
{
   fprintf(f, "DriftKit simulated diode: thickness_um= %g Vfd_V= %g tau_eff_ns= %g T_C= %g generation= %s\n",
           d.thickness_um, d.vfd, d.tau_eff_ns, d.temperature_C, d.infrared ? "infrared" : "red");
}

} // namespace

void AddHours(const int date[6], double hours, int out[6])
{
   const long long day = DaysFromCivil(date[2], date[1], date[0]);
   long long sec = day * 86400LL + date[3] * 3600LL + date[4] * 60LL + date[5] + std::llround(hours * 3600);
   // Rounds down for negative times too, which keeps rest within 0 to 86399: sec = -1 gives day -1
   // and rest 86399.
   long long days = sec >= 0 ? sec / 86400 : -((-sec + 86399) / 86400);
   long long rest = sec - days * 86400;
   long long y;
   int m, d;
   CivilFromDays(days, y, m, d);
   out[0] = d;
   out[1] = m;
   out[2] = (int)y;
   out[3] = (int)(rest / 3600);
   out[4] = (int)(rest % 3600 / 60);
   out[5] = (int)(rest % 60);
}

bool WriteMultiTCT(const std::string &path, const Diode &d, const Scan &s, const std::vector<double> &gains,
                   int typeOfGeneration, const SeriesOptions &o)
{
   File f(fopen(path.c_str(), "w"));
   if (!f) {
      printf("driftsim: cannot write %s\n", path.c_str());
      return false;
   }
   WriteHead(f.get(), s.date, (double)gains.size(), typeOfGeneration, d, s, o.negative);
   // Computed once for all channels, so they carry the same noise, each scaled by its gain.
   const auto pulses = Pulses(d, s, o.model);
   for (double g : gains)
      WriteBlock(f.get(), pulses, s.points, (o.negative ? -g : g), o.baseline_V);
   Describe(f.get(), d);
   return true;
}

std::vector<std::string> WriteSeries(const std::string &pattern, const Diode &d, const Scan &s,
                                     const std::vector<SeriesStep> &steps, const SeriesOptions &o)
{
   std::vector<std::string> names;
   // Only the first '@' is replaced: "a@.tct" with step number 30 becomes "a30.tct".
   const size_t at = pattern.find('@');
   for (const SeriesStep &st : steps) {
      const std::string name = at == std::string::npos
                                   ? pattern
                                   : pattern.substr(0, at) + std::to_string(st.number) + pattern.substr(at + 1);
      File f(fopen(name.c_str(), "w"));
      if (!f) {
         printf("driftsim: cannot write %s\n", name.c_str());
         return {};
      }
      Diode di = d;
      di.vfd = st.vfd;
      di.temperature_C = st.temperature_C;
      // names.size() is the number of files already written, so each step gets its own seed: with
      // d.seed = 1 the third file uses 3.
      di.seed = d.seed + (unsigned)names.size();
      int date[6];
      AddHours(s.date, st.hours, date);
      WriteHead(f.get(), date, 1000, 0, di, s, o.negative);
      WriteBlock(f.get(), Pulses(di, s, o.model), s.points, (o.negative ? -st.scale : st.scale), o.baseline_V);
      Describe(f.get(), di);
      names.push_back(name);
   }
   return names;
}

double AnnealedNeff(const AnnealingModel &m, double hours)
{
   // With the default model at 50 h, x = 1 and reverse = 0.5; the first term has died out, leaving
   // 1e12 + 2e12 * 0.5 = 2e12.
   const double x = hours / m.tau_y;
   const double reverse = m.order == 1 ? 1 - std::exp(-x) : 1 - 1 / (1 + x);
   return m.na * std::exp(-hours / m.tau_a) + m.nc + m.ny * reverse;
}

double DepletionVoltage(double neff, double thickness_um)
{
   // silicon: eps = 11.7 eps0 [F/cm], q [C], D [cm]
   const double eps = 11.7 * 8.8541878128e-14, q = 1.602176634e-19, D = thickness_um * 1e-4;
   // For neff = 1e12 and 300 um, D is 0.03 cm and the result is about 69.6 V.
   return q * neff * D * D / (2 * eps);
}

std::vector<SeriesStep> AnnealingSteps(const AnnealingModel &m, const std::vector<double> &hours, const Diode &d,
                                       double scatter, unsigned seed)
{
   std::mt19937 rng(seed * 7919u + 17u);
   std::normal_distribution<double> gauss(0, 1);
   std::vector<SeriesStep> steps;
   for (double h : hours) {
      SeriesStep st;
      st.number = (int)std::lround(h * 60);
      st.hours = h - hours.front();
      // Deviates are drawn in the order of `hours`, so appending times leaves the earlier steps
      // unchanged for the same seed.
      st.vfd = DepletionVoltage(AnnealedNeff(m, h), d.thickness_um) * (1 + (scatter > 0 ? scatter * gauss(rng) : 0));
      st.temperature_C = d.temperature_C;
      steps.push_back(st);
   }
   return steps;
}

} // namespace driftsim

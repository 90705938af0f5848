// Coverage of the annealing fit's uncertainties over many seeded realisations
// with a known truth: the fraction of fits whose parameter lies within one and
// two reported standard deviations of the truth (68 % and 95 % expected), the
// mean and rms of the reverse-annealing time's pull (value - truth) / sigma
// (0 and 1 expected), its mean relative uncertainty, and the fraction whose
// reverse-annealing time is within 10 % of the truth.
// Every case twice, from the same fits: with the fit's own uncertainties
// ("own") and with those scaled by S = sqrt(chi2/ndf) where that is above 1
// ("scaled", what the fit reports); beside them the mean S and the fraction
// of fits scaled.
//   1. |Neff| points of the model with Gaussian errors (12 annealing times,
//      0 ... 256 h), both orders, errors given or estimated from the scatter;
//      then points whose given 0.5 % errors leave out a further 0.5 % or 1 %
//      scatter (a file-to-file spread); then 12 steps spaced up to 256, 640
//      and 1280 h (5, 13 and 26 tau_y): how far the series goes past tau_y
//      sets how well tau_y is known;
//   2. end to end: annealing series of the simulator (driftsim --series's
//      model) analysed by `driftkit analyse -j 8 --thickness 300`, the fit of
//      its campaign summary: the files' own noise alone, then a file-to-file
//      scatter of Vfd of 0.5 % and 1 % that no file's uncertainty holds; the
//      same spacings.
// Arguments are ignored (./run bench passes Google Benchmark's).
#include "AnnealingFit.h"
#include "SeriesSim.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<double> kHours = {0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256};
const char *kNames[5] = {"Na", "tau_a", "Nc", "NY", "tau_y"};

struct Tally {
   int fits = 0, failed = 0, within10 = 0, scaled = 0;
   int in1[5] = {0, 0, 0, 0, 0}, in2[5] = {0, 0, 0, 0, 0};
   double pullSum = 0, pull2Sum = 0, relSum = 0; // of tau_y
   double chi2Sum = 0, scaleSum = 0;              // chi2 / ndf and uncertainty scale of the fits
   void Add(const double *truth, const double *value, const double *error, double chi2ndf, double scale)
   {
      fits++;
      chi2Sum += chi2ndf;
      scaleSum += scale;
      scaled += scale > 1;
      for (int i = 0; i < 5; i++) {
         const double pull = std::fabs(value[i] - truth[i]) / error[i];
         in1[i] += pull < 1;
         in2[i] += pull < 2;
      }
      const double pull = (value[4] - truth[4]) / error[4];
      pullSum += pull;
      pull2Sum += pull * pull;
      relSum += error[4] / truth[4];
      within10 += std::fabs(value[4] - truth[4]) < 0.1 * truth[4];
   }
   void Print(const char *what) const
   {
      printf("%-88s %5d %4d |", what, fits, failed);
      for (int i = 0; i < 5; i++)
         printf(" %4.2f/%4.2f", fits ? in1[i] / (double)fits : NAN, fits ? in2[i] / (double)fits : NAN);
      const double mean = fits ? pullSum / fits : NAN;
      printf(" | %+5.2f %4.2f %5.1f %% | %5.3f | %5.2f | %4.2f %4.2f\n", mean,
             fits > 1 ? std::sqrt((pull2Sum - fits * mean * mean) / (fits - 1)) : NAN,
             fits ? 100 * relSum / fits : NAN, fits ? within10 / (double)fits : NAN, fits ? chi2Sum / fits : NAN,
             fits ? scaleSum / fits : NAN, fits ? scaled / (double)fits : NAN);
      fflush(stdout);
   }
};

// The same fits with their own uncertainties (error / S) and with the reported, scaled ones.
struct Pair {
   Tally own, scaled;
   void Add(const double *truth, const double *value, const double *error, double chi2ndf, double scale)
   {
      double e[5];
      for (int i = 0; i < 5; i++)
         e[i] = error[i] / scale;
      own.Add(truth, value, e, chi2ndf, scale);
      scaled.Add(truth, value, error, chi2ndf, scale);
   }
   void Fail() { own.failed++, scaled.failed++; }
   void Print(const std::string &what) const
   {
      own.Print((what + ", own").c_str());
      scaled.Print((what + ", scaled").c_str());
   }
};

void Header(const char *title)
{
   printf("\n%s\n%-88s %5s %4s |", title, "case", "fits", "fail");
   for (const char *n : kNames)
      printf(" %9s", n);
   printf(" | tau_y pull: mean rms, sigma/tau_y | tau_y<10%% | chi2/ndf | S, scaled\n");
}

// Twelve annealing steps: 0, then 0.25 h doubling up to `last` h (the series' spacing).
std::vector<double> TwelveSteps(double last)
{
   std::vector<double> h = {0};
   for (int k = 0; k < 11; k++)
      h.push_back(0.25 * std::pow(last / 0.25, k / 10.));
   return h;
}

std::string Spacing(const std::vector<double> &hours)
{
   char s[80];
   snprintf(s, sizeof s, "%zu steps to %.0f h", hours.size(), hours.back());
   return s;
}

// `rel`: the points' given relative errors; `scatter`: a further relative
// scatter of the points that their errors leave out.
void ModelPoints(int order, const double *p, double rel, bool withErrors, int seeds,
                 const std::vector<double> &hours = kHours, double scatter = 0)
{
   Pair t;
   for (int s = 0; s < seeds; s++) {
      std::mt19937 rng(1000 + s);
      std::normal_distribution<double> g(0, 1);
      std::vector<double> y, e;
      for (double h : hours) {
         const double m = AnnealingFit::Model(h, p, order);
         const double noise = rel * g(rng);
         y.push_back(m * (1 + noise + (scatter > 0 ? scatter * g(rng) : 0)));
         e.push_back(rel * m);
      }
      AnnealingFit fit(order);
      if (!fit.Fit((int)y.size(), hours.data(), y.data(), withErrors ? e.data() : nullptr)) {
         t.Fail();
         continue;
      }
      double v[5], err[5];
      for (int i = 0; i < 5; i++) {
         v[i] = fit.GetParameter(i);
         err[i] = fit.GetError(i);
      }
      t.Add(p, v, err, fit.GetChi2() / fit.GetNDF(), fit.GetUncertaintyScale());
   }
   char what[200];
   snprintf(what, sizeof what, "%s order, %s, %.1f %% on |Neff|, %s", order == 1 ? "first" : "second",
            Spacing(hours).c_str(), 100 * rel, withErrors ? "errors given" : "errors from the scatter");
   std::string w = what;
   if (scatter > 0) {
      snprintf(what, sizeof what, " + %.1f %% scatter", 100 * scatter);
      w += what;
   }
   t.Print(w);
}

// Series of the simulator analysed by the program (-j 8), fitted by its summary.
void EndToEnd(driftsim::PulseModel pulses, double noise, double scatter, int seeds, const std::string &dir,
              const std::vector<double> &hours = kHours)
{
   driftsim::AnnealingModel m; // Na 1e12, tau_a 1 h, Nc 1e12, NY 2e12, tau_y 50 h, second order
   const double truth[5] = {m.na, m.tau_a, m.nc, m.ny, m.tau_y};
   Pair t;
   for (int s = 0; s < seeds; s++) {
      driftsim::Diode d;
      d.noise = noise;
      d.seed = 100 * (s + 1);
      driftsim::Scan scan;
      scan.voltages.clear();
      for (int u = 10; u <= 380; u += 10)
         scan.voltages.push_back(u);
      driftsim::SeriesOptions so;
      so.model = pulses;
      const std::string sd = dir + "/s" + std::to_string(s);
      mkdir(sd.c_str(), 0755);
      const auto steps = driftsim::AnnealingSteps(m, hours, d, scatter, d.seed);
      const auto files = driftsim::WriteSeries(sd + "/anneal_@min.tct", d, scan, steps, so);
      std::string cmd = std::string(DK_DRIFTKIT_PROGRAM) + " analyse -q -j 8 --thickness " +
                        std::to_string(d.thickness_um) + " -o " + sd + "/out";
      for (const std::string &f : files)
         cmd += " " + f;
      // a series that cannot be fitted counts as failed, its reason on stderr
      const int status = files.size() == hours.size() ? std::system((cmd + " 2>" + sd + "/err").c_str()) : -1;
      std::ifstream in(sd + "/out/campaign.json");
      const nlohmann::json c = in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
      if (status != 0 || !c.is_object() || !c.contains("annealing")) {
         t.Fail();
         std::ifstream err(sd + "/err");
         std::string line;
         std::getline(err, line);
         fprintf(stderr, "bench_annealing: seed %u: exit status %d, %s\n", d.seed, status,
                 c.is_object() && c.contains("annealing_note") ? c["annealing_note"].get<std::string>().c_str()
                                                                : line.c_str());
         std::system(("rm -rf " + sd).c_str());
         continue;
      }
      double v[5], err[5];
      for (int i = 0; i < 5; i++) {
         v[i] = c["annealing"]["parameters"][kNames[i]]["value"].get<double>();
         err[i] = c["annealing"]["parameters"][kNames[i]]["uncertainty"].get<double>();
      }
      t.Add(truth, v, err, c["annealing"]["chi2"].get<double>() / c["annealing"]["ndf"].get<double>(),
            c["annealing"]["uncertainty_scale"].get<double>());
      std::system(("rm -rf " + sd).c_str());
   }
   char what[200];
   snprintf(what, sizeof what, "%s pulses, noise %.1f mV, Vfd scatter %.1f %%, %s",
            pulses == driftsim::PulseModel::Drift ? "drift" : "scaled", noise * 1e3, scatter * 100,
            Spacing(hours).c_str());
   t.Print(what);
}

} // namespace

int main()
{
   const double second[5] = {1e12, 1, 1e12, 2e12, 50};
   const double first[5] = {1.5e12, 2, 0.8e12, 3e12, 40};
   Header("Annealing fit on model points (12 times 0 ... 256 h unless said); coverage within 1/2 sigma per "
          "parameter (0.68/0.95 expected; with errors from the scatter a t of n-5 ndf: 0.65/0.91 for 12 points)");
   for (double rel : {0.005, 0.01, 0.02})
      for (bool errors : {true, false}) {
         ModelPoints(2, second, rel, errors, 1000);
         ModelPoints(1, first, rel, errors, 1000);
      }

   // a file-to-file scatter that the points' errors leave out
   for (double scatter : {0.005, 0.01}) {
      ModelPoints(2, second, 0.005, true, 1000, kHours, scatter);
      ModelPoints(1, first, 0.005, true, 1000, kHours, scatter);
   }

   // 8 and 20 annealing times (0 and 0.1 ... 300 h)
   std::vector<double> eight = {0, 0.5, 2, 8, 32, 64, 128, 256};
   std::vector<double> twenty = {0};
   for (int k = 0; k < 19; k++)
      twenty.push_back(0.1 * std::pow(3000., k / 18.));
   for (const auto *hours : {&eight, &twenty})
      for (bool errors : {true, false})
         ModelPoints(2, second, 0.005, errors, 1000, *hours);
   // 12 steps reaching 13 and 26 tau_y (5 tau_y above)
   for (double last : {640., 1280.})
      for (double rel : {0.005, 0.01})
         ModelPoints(2, second, rel, true, 1000, TwelveSteps(last));

   const char *env = std::getenv("DK_BENCH_SEEDS");
   const int seeds = env && std::atoi(env) > 0 ? std::atoi(env) : 100;
   const std::string dir = "/tmp/driftkit_bench_annealing_" + std::to_string(getpid());
   mkdir(dir.c_str(), 0755);
   Header("End to end: driftsim series (second order, Na 1e12, tau_a 1 h, Nc 1e12, NY 2e12 cm^-3, tau_y 50 h, "
          "300 um), driftkit analyse -j 8, campaign fit");
   EndToEnd(driftsim::PulseModel::ChargeScaled, 1e-4, 0, seeds, dir);
   for (double scatter : {0.005, 0.01})
      EndToEnd(driftsim::PulseModel::ChargeScaled, 1e-4, scatter, seeds, dir);
   EndToEnd(driftsim::PulseModel::ChargeScaled, 2e-4, 0.01, seeds, dir);
   for (double last : {640., 1280.})
      EndToEnd(driftsim::PulseModel::ChargeScaled, 1e-4, 0.005, seeds, dir, TwelveSteps(last));
   EndToEnd(driftsim::PulseModel::Drift, 1e-4, 0.005, seeds / 2, dir);
   std::system(("rm -rf " + dir).c_str());
   return 0;
}

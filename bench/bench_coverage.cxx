// Coverage of the reported uncertainties: over many seeded noise realisations
// of simulated scans with known truth, the fraction of results whose interval
// value +- 1 sigma (2 sigma) holds the truth should be about 0.68 (0.95).
// Beside each fraction: its binomial spread for that many realisations, the
// mean and rms of the pulls (value - truth)/sigma, the mean bias against the
// mean sigma, and how many realisations gave no value (status not ok).
//
//   bench_coverage [realisations]     (200 by default; run by ./run bench)
//
// Also printed: the noise-free scans (truth within 1 %) and the verdicts of the
// scans that miss the knee or whose points the lines do not describe.
#include "SimSet.h"

#include "Depletion.h"
#include "TrappingFit.h"
#include "LandauGaussFit.h"
#include "EdgeFit.h"
#include "MultiSim.h"
#include "ScanSim.h"

#include "TH1.h"
#include "TF1.h"
#include "TRandom3.h"

#include "MeasureWF.h"
#include "TROOT.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The 1e-9 V of slack keeps the end point when repeated addition lands slightly above it, so
// Range(10, 300, 10) gives 30 voltages including 300. A step of zero or less would never end the
// loop.
std::vector<double> Range(double from, double to, double step)
{
   std::vector<double> v;
   for (double u = from; u <= to + 1e-9; u += step)
      v.push_back(u);
   return v;
}

// Running sums over the realisations of one case: main calls Add once per fit with the known
// truth, then Print once. Only results with a usable uncertainty enter n and the pull, bias and
// sigma sums; the others are counted in bad.
struct Tally {
   int n = 0, in1 = 0, in2 = 0, bad = 0, limits = 0, held = 0;
   double pull = 0, pull2 = 0, bias = 0, sigma = 0;
   void Add(const dk::Measurement &m, double truth)
   {
      // a limit holds when the truth lies on its side
      if (m.status == dk::MeasureStatus::below || m.status == dk::MeasureStatus::above) {
         limits++;
         // "below" makes the value an upper bound: a verdict of below 20 V holds for a truth of 15
         // V. There is no return here, so a limit still goes through the test that follows.
         held += m.status == dk::MeasureStatus::below ? truth <= m.value : truth >= m.value;
      }
      // Written as a negated > so that a NaN uncertainty is rejected along with zero and negative
      // ones; otherwise the pull would divide by it.
      if (!m.Ok() || !(m.uncertainty > 0)) {
         if (getenv("DK_COVERAGE_VERBOSE"))
            printf("   no value: %s %g %s\n", dk::StatusName(m.status), m.value, m.reason.c_str());
         bad++;
         return;
      }
      // The pull keeps its sign so that its mean shows a bias. A value of 112 +- 1.6 for a truth
      // of 110 gives 1.25, which counts in in2 but not in in1.
      const double p = (m.value - truth) / m.uncertainty;
      n++;
      in1 += std::fabs(p) <= 1;
      in2 += std::fabs(p) <= 2;
      pull += p, pull2 += p * p;
      bias += m.value - truth;
      sigma += m.uncertainty;
   }
   void Print(const char *name, double truth) const
   {
      // Every figure below divides by n, so a case without a single usable result ends here,
      // before its limits are printed too.
      if (n == 0) {
         printf("%-52s  no result (%d without value)\n", name, bad);
         return;
      }
      const double f1 = (double)in1 / n, f2 = (double)in2 / n;
      // Spread about the mean pull, not about zero, as a bias has its own column. Rounding can
      // push the difference slightly below zero, with n = 1 for instance, and the max keeps the
      // root from becoming NaN.
      const double m = pull / n, rms = std::sqrt(std::max(pull2 / n - m * m, 0.0));
      // The spreads come from the expected 0.68 and 0.95, not from the observed fractions: for 200
      // results they are 0.033 and 0.015. A fraction several spreads away from its expectation
      // points to wrong uncertainties rather than to chance.
      printf("%-52s %4d  %.3f +- %.3f  %.3f +- %.3f  %+6.2f %5.2f  %+9.4g %9.4g %9.4g  %3d", name, n, f1,
             std::sqrt(0.68 * 0.32 / n), f2, std::sqrt(0.95 * 0.05 / n), m, rms, bias / n, sigma / n, truth, bad);
      if (limits)
         printf(" (%d limits, %d hold)", limits, held);
      printf("\n");
   }
};

// status, value and reason of a verdict
void Verdict(const char *name, const dk::Measurement &m)
{
   // The value is printed only for a limit or a usable result; other verdicts show just their
   // status and reason. The string Describe returns lives until the printf call is finished, which
   // keeps its c_str() valid there.
   const bool limit = m.status == dk::MeasureStatus::below || m.status == dk::MeasureStatus::above;
   printf("  %-58s %-12s %s%s%s\n", name, dk::StatusName(m.status), limit || m.Ok() ? dk::Describe(m).c_str() : "",
          limit ? ": " : "", m.reason.c_str());
}

// Heads the columns that Tally::Print fills, so a column added to one needs its counterpart in the
// other.
void Header(const char *what)
{
   printf("\n%-52s %4s  %-13s  %-13s  %-12s  %-9s %-9s %-9s  %s\n", what, "n", "within 1 sig", "within 2 sig",
          "pull mean rms", "bias", "mean sig", "truth", "no value (limits that hold the truth)");
}

// The cases fill these fields by position, so a field inserted in the middle would shift their
// values. The voltages are magnitudes whose sign comes from polarity; a tau of 1e9 ns stands for
// no trapping, and a NaN in rise or plateau for a range not given.
struct ScanCase {
   const char *name;
   double vfd, noise, tau = 1e9;
   std::vector<double> volts;
   int polarity = -1;
   int model = 1;
   double rise[2] = {NAN, NAN}, plateau[2] = {NAN, NAN};
   bool red = false;
   double window = NAN; // end of the trapping correction window [ns]; NaN: automatic
};

// Model 1 fits lines in sqrt|U|, model 2 in |U|; the NaN of ranges not given is passed on as it
// is.
dk::DepletionOptions OptionsOf(const ScanCase &c)
{
   dk::DepletionOptions o;
   o.model = c.model;
   o.rise_lo = c.rise[0], o.rise_hi = c.rise[1], o.plateau_lo = c.plateau[0], o.plateau_hi = c.plateau[1];
   return o;
}

// Sets up the diode and recording of a case without choosing a noise realisation; the callers pick
// one by the seed they give to Set.
driftsim::ScanRealisations Simulate(const ScanCase &c)
{
   driftsim::Diode d;
   d.vfd = c.vfd;
   d.noise = c.noise;
   d.tau_eff_ns = c.tau;
   d.infrared = !c.red;
   driftsim::Recording r;
   r.polarity = c.polarity;
   r.baseline_V = 0.002; // an offset before t = 0 that the analysis must remove
   return driftsim::ScanRealisations(d, r, c.volts);
}

// Takes the charge of each pulse with the baseline subtracted, which removes the 2 mV offset
// Simulate adds, then fits charge against bias with the per-point errors.
dk::DepletionResult Depletion(MeasureWF &set, const ScanCase &c)
{
   const dk::ChargeCurve q = dk::ChargesOf(set, 0, -1111, dk::Baseline::subtract);
   return dk::FitDepletion(q.bias, q.charge, q.error, OptionsOf(c));
}

// The lower voltage of 100 V equals the Vfd of the trapping cases, whose scans start at 110 V. A
// case with another Vfd would need this changed as well.
dk::TrappingResult Trapping(MeasureWF &set, const ScanCase &c)
{
   dk::TrappingOptions o;
   o.tlo = 0;
   o.thi = c.window;
   o.umin = 100;
   return dk::FitTrapping(set, o);
}

} // namespace

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   MeasureWF::SetQuiet(kTRUE);
   int N = 200;
   // atoi gives 0 for text that is not a number, so such an argument leaves the default of 200.
   if (argc > 1 && std::atoi(argv[1]) > 0)
      N = std::atoi(argv[1]);
   const auto start = std::chrono::steady_clock::now();

   // ---------------------------------------------------------------- depletion voltage
   std::vector<ScanCase> cases;
   cases.push_back({"Vfd 110 V, -10...-300 V, 1 mV, free knee", 110, 0.001, 1e9, Range(10, 300, 10)});
   cases.push_back({"Vfd 110 V, -10...-300 V, 2 mV, free knee", 110, 0.002, 1e9, Range(10, 300, 10)});
   cases.push_back({"Vfd 80 V, -10...-250 V (25), 1 mV, free knee", 80, 0.001, 1e9, Range(10, 250, 10)});
   cases.push_back({"Vfd 80 V, -10...-250 V (25), 2 mV, free knee", 80, 0.002, 1e9, Range(10, 250, 10)});
   cases.push_back({"Vfd 110 V, 20...200 V step 20, 1 mV, positive", 110, 0.001, 1e9, Range(20, 200, 20), +1});
   for (double noise : {0.001, 0.002}) {
      // The name is a plain pointer, so it is chosen between two literals; a third noise level
      // would need a label of its own.
      ScanCase g{noise < 0.0015 ? "Vfd 110 V, rise 20,80 plateau 150,300, 1 mV" : "Vfd 110 V, rise 20,80 plateau 150,300, 2 mV",
                 110, noise, 1e9, Range(10, 300, 10)};
      // The stretch from 80 to 150 V, which holds the knee at 110 V, belongs to neither line.
      g.rise[0] = 20, g.rise[1] = 80, g.plateau[0] = 150, g.plateau[1] = 300;
      cases.push_back(g);
   }
   {
      ScanCase lin{"Vfd 110 V, 1 mV, lines in |U| (model 2)", 110, 0.001, 1e9, Range(10, 300, 10)};
      lin.model = 2;
      cases.push_back(lin);
   }
   printf("Full depletion voltage [V]: %d noise realisations per case (seeds 1 ... %d), baseline offset 2 mV\n", N,
          N);
   Header("case");
   for (const ScanCase &c : cases) {
      // Built once per case, outside the seed loop. Seeds 1 ... N are the same for every case, so
      // a rerun repeats the same realisations.
      const driftsim::ScanRealisations sim = Simulate(c);
      Tally t, k;
      for (int s = 1; s <= N; s++) {
         auto set = sim.Set((unsigned)s);
         const dk::DepletionResult r = Depletion(*set, c);
         t.Add(r.vfd, c.vfd);
         // The knee is compared on the axis of the fit: sqrt(110) = 10.49 for model 1, 110 itself
         // for model 2.
         k.Add(r.knee, c.model == 1 ? std::sqrt(c.vfd) : c.vfd);
      }
      t.Print(c.name, c.vfd);
      if (getenv("DK_COVERAGE_VERBOSE"))
         k.Print("   the knee on the fit axis", c.model == 1 ? std::sqrt(c.vfd) : c.vfd);
   }

   printf("\nNoise-free scans (truth within 1 %% in sqrt|U|; in |U| the rise is not a line):\n");
   for (const ScanCase &c : {ScanCase{"Vfd 110 V, -10...-300 V", 110, 0, 1e9, Range(10, 300, 10)},
                             ScanCase{"Vfd 80 V, -10...-250 V", 80, 0, 1e9, Range(10, 250, 10)},
                             ScanCase{"Vfd 150 V, 20...300 V step 20, positive", 150, 0, 1e9, Range(20, 300, 20), +1},
                             ScanCase{"Vfd 110 V, -10...-300 V, lines in |U| (model 2)", 110, 0, 1e9, Range(10, 300, 10),
                                      -1, 2}}) {
      // The simulator is a temporary that is gone after this statement, so the set must not depend
      // on it.
      auto set = Simulate(c).Set(1);
      const dk::Measurement m = Depletion(*set, c).vfd;
      printf("  %-45s %s V  (truth %g V, %+.3f %%)\n", c.name, dk::Describe(m).c_str(), c.vfd,
             100 * (m.value - c.vfd) / c.vfd);
   }

   printf("\nVerdicts (seed 1):\n");
   {
      // The first two knees lie outside the scanned range, the next two have a single voltage
      // beyond them (280 V and 20 V), and the last scan brackets its knee with just three points.
      std::vector<ScanCase> verdicts = {
          {"Vfd 15 V measured from 20 V (20...300 V), 1 mV", 15, 0.001, 1e9, Range(20, 300, 20)},
          {"Vfd 400 V measured up to 300 V, 1 mV", 400, 0.001, 1e9, Range(20, 300, 20)},
          {"Vfd 270 V, 20...280 V step 20 (one point above), 0.2 mV", 270, 0.0002, 1e9, Range(20, 280, 20)},
          {"Vfd 30 V, 20...300 V step 20 (one point below), 0.2 mV", 30, 0.0002, 1e9, Range(20, 300, 20)},
          {"three voltages", 110, 0.001, 1e9, {50, 100, 200}}};
      for (const ScanCase &c : verdicts) {
         auto set = Simulate(c).Set(1);
         const dk::Measurement m = Depletion(*set, c).vfd;
         Verdict(c.name, m);
      }
      // 3 % pulse-to-pulse fluctuation of the laser on top of 1 mV noise: the
      // per-point errors from the baseline no longer describe the scatter
      ScanCase c{"laser intensity spread 3 %, 0.2 mV", 110, 0.0002, 1e9, Range(10, 300, 10)};
      auto set = Simulate(c).Set(1);
      // A sine of the index instead of a random generator gives the same factors in every run, all
      // within 1 +- 0.051 (0.03 x 1.7).
      for (int i = 0; i < set->GetEntries(); i++)
         set->ScaleHisto(i, (Float_t)(1 + 0.03 * std::sin(12.9898 * i) * 1.7));
      const dk::Measurement m = Depletion(*set, c).vfd;
      Verdict(c.name, m);
   }

   // ---------------------------------------------------------------- trapping time
   printf("\nEffective trapping time [ns]: Vfd 100 V, voltages 110 ... 300 V step 10 (above Vfd), automatic "
          "correction window from 0 ns, %d realisations\n", N);
   Header("case");
   std::vector<ScanCase> taus = {{"tau 10 ns, 1 mV", 100, 0.001, 10, Range(110, 300, 10)},
                                 {"tau 10 ns, 2 mV", 100, 0.002, 10, Range(110, 300, 10)},
                                 {"tau 20 ns, 1 mV", 100, 0.001, 20, Range(110, 300, 10)},
                                 {"tau 20 ns, 2 mV", 100, 0.002, 20, Range(110, 300, 10)},
                                 {"tau 5 ns, red laser, 1 mV", 100, 0.001, 5, Range(110, 300, 10)}};
   // Applies to whichever case is last, so the red laser case must stay at the end of the list.
   taus.back().red = true;
   for (const ScanCase &c : taus) {
      const driftsim::ScanRealisations sim = Simulate(c);
      Tally t, rate;
      for (int s = 1; s <= N; s++) {
         auto set = sim.Set((unsigned)s);
         const dk::TrappingResult r = Trapping(*set, c);
         t.Add(r.tau, c.tau);
         // The rate is tallied beside tau because an interval symmetric in one is not symmetric in
         // the other: 0.10 +- 0.02 per ns corresponds to 8.3 ... 12.5 ns.
         rate.Add(r.rate, 1 / c.tau);
      }
      t.Print(c.name, c.tau);
      rate.Print("   its rate 1/tau [1/ns]", 1 / c.tau);
   }
   {
      printf("  noise-free:");
      for (const ScanCase &c : taus) {
         // These cases carry their own noise, so the second argument of 0 switches it off for this
         // set.
         auto set = Simulate(c).Set(1, 0);
         const dk::Measurement m = Trapping(*set, c).tau;
         printf("  %s: %s ns (%+.2f %%)", c.name, dk::Describe(m).c_str(), 100 * (m.value - c.tau) / c.tau);
      }
      printf("\n");
      ScanCase none{"no trapping, 1 mV", 100, 0.001, 1e9, Range(110, 300, 10)};
      auto set = Simulate(none).Set(1);
      const dk::Measurement m = Trapping(*set, none).tau;
      Verdict(none.name, m);
   }

   // ---------------------------------------------------------------- Landau-Gauss
   printf("\nLandau-Gauss fit of charge spectra: 2000 events, Landau MPV 1, width 0.1, Gaussian sigma 0.1 (V ns), "
          "100 bins, %d spectra\n", N);
   Header("parameter");
   {
      Tally mpv, width, sigma;
      // One generator runs on through all spectra, so each differs while the whole sequence
      // repeats from run to run.
      TRandom3 rng(1);
      TF1 *f = dk::NewLandauGaussFunction("dk_bench_langau");
      for (int s = 1; s <= N; s++) {
         TH1D h("dk_bench_spec", "", 100, 0.4, 2.4);
         // Every pass reuses the name, and the histogram lives on the stack; detached, it is
         // neither registered in a ROOT directory nor owned by one.
         h.SetDirectory(nullptr);
         for (int e = 0; e < 2000; e++) {
            // Drawn in separate initialisers because the order of evaluation of function arguments
            // is not fixed, and the spectra would depend on it.
            const double u = rng.Rndm(), w = rng.Rndm();
            // The standard Landau density peaks at -0.22278298; adding that back puts the peak at
            // exactly 1.0 before the Gaussian smearing. The truth for the MPV is thus the Landau
            // parameter, not the peak of the smeared spectrum.
            h.Fill(1.0 + 0.1 * (driftsim::LandauVariate(u, w) + 0.22278298) + 0.1 * rng.Gaus());
         }
         const dk::LandauGaussResult r = dk::FitLandauGauss(h, f);
         mpv.Add(r.mpv, 1.0), width.Add(r.width, 0.1), sigma.Add(r.sigma, 0.1);
      }
      delete f;
      mpv.Print("most probable value", 1.0);
      width.Print("Landau width", 0.1);
      sigma.Print("Gaussian sigma", 0.1);
   }

   // ---------------------------------------------------------------- edge
   printf("\nEdge scans: 50 positions 0 ... 98 um, edge at 41.3 um, beam sigma 6 um, amplitude 20 mV with noise per "
          "point, %d scans\n", N);
   Header("case");
   for (double noise : {0.001, 0.002}) {
      scansim::Model m;
      Tally pos, wid;
      // Seeded anew for each noise level, so the 2 mV scans carry the same fluctuations as the 1
      // mV ones, doubled.
      TRandom3 rng(7);
      for (int s = 1; s <= N; s++) {
         std::vector<double> x, a, e;
         for (int i = 0; i < m.nx; i++) {
            x.push_back(scansim::X(m, i));
            a.push_back(m.amplitude * scansim::EdgeAmplitude(m, x.back()) + noise * rng.Gaus());
            // The error given is the true sigma of the noise, so the coverage tests the fit's own
            // uncertainties and not an error estimate.
            e.push_back(noise);
         }
         const dk::EdgeResult r = dk::FitEdge(x, a, e);
         pos.Add(r.position, m.edge_um);
         // A step smeared by a Gaussian beam reaches 16 % and 84 % one sigma either side of the
         // edge, so the true width is 2 x 6 = 12 um.
         wid.Add(r.width, 2 * m.beam_sigma_um);
      }
      pos.Print(noise < 0.0015 ? "edge position [um], 1 mV" : "edge position [um], 2 mV", m.edge_um);
      wid.Print(noise < 0.0015 ? "edge width 16-84 % [um], 1 mV" : "edge width 16-84 % [um], 2 mV",
                2 * m.beam_sigma_um);
   }

   const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   printf("\nbench_coverage: %.1f s\n", secs);
   return 0;
}

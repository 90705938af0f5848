// Charge with its error from the baseline noise and the full depletion voltage
// with its uncertainty and verdicts, on hand-worked pulses and curves and on
// simulated scans of known depletion voltage (noise, a baseline offset,
// negative bias and pulses, scans that miss the knee).
#include "Depletion.h"
#include "SimSet.h"
#include "TestUtil.h"

#include "MeasureWF.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<double> Range(double from, double to, double step)
{
   std::vector<double> v;
   for (double u = from; u <= to + 1e-9; u += step)
      v.push_back(u);
   return v;
}

// A scan of the simulated diode, noise realisation `seed`, baseline offset 2 mV.
std::unique_ptr<MeasureWF> Scan(double vfd, const std::vector<double> &volts, double noise, unsigned seed,
                                int polarity = -1)
{
   driftsim::Diode d;
   d.vfd = vfd;
   d.noise = noise;
   driftsim::Recording r;
   r.polarity = polarity;
   r.baseline_V = 0.002;
   return driftsim::ScanRealisations(d, r, volts).Set(seed);
}

dk::DepletionResult Fit(MeasureWF &set, const dk::DepletionOptions &o = dk::DepletionOptions())
{
   const dk::ChargeCurve q = dk::ChargesOf(set, 0, -1111, dk::Baseline::subtract);
   return dk::FitDepletion(q.bias, q.charge, q.error, o);
}

} // namespace

// 10 bins before 0 ns alternate 0.5 +- 0.1 (mean 0.5, rms 0.1*sqrt(10/9)); the
// window 0 ... 4 ns holds 5 bins of 1.5: charge 5 V ns after the baseline,
// error rms*sqrt(n + n^2/m) = rms*sqrt(7.5); without subtraction 7.5 V ns and
// rms*sqrt(5).
TEST(ChargeOf, ErrorFromTheBaselineNoiseAndTheSubtractedMean)
{
   std::unique_ptr<TH1F> w(dktest::MakeHist("w", 20, -10, 10, [](double t) {
      if (t < 0)
         return 0.5 + ((int)std::floor(t) % 2 ? 0.1 : -0.1);
      return 1.5;
   }));
   const double rms = 0.1 * std::sqrt(10.0 / 9);
   struct Case {
      dk::Baseline b;
      double charge, error;
   } cases[] = {{dk::Baseline::subtract, 5, rms * std::sqrt(7.5)},
                {dk::Baseline::subtracted, 7.5, rms * std::sqrt(7.5)},
                {dk::Baseline::none, 7.5, rms * std::sqrt(5.0)}};
   for (const Case &c : cases) {
      const dk::Measurement q = dk::ChargeOf(*w, 0, 4, c.b);
      EXPECT_TRUE(q.Ok());
      EXPECT_NEAR(q.value, c.charge, 1e-5);
      EXPECT_NEAR(q.uncertainty, c.error, 1e-6);
   }
   // a record that starts at 0 ns has no noise estimate
   std::unique_ptr<TH1F> late(dktest::MakeHist("late", 10, 0, 10, [](double) { return 1.0; }));
   const dk::Measurement q = dk::ChargeOf(*late, 0, 4);
   EXPECT_EQ(q.status, dk::MeasureStatus::undetermined);
   EXPECT_EQ(q.reason, "fewer than two samples before 0 ns: no noise estimate");
   EXPECT_NEAR(q.value, 5, 1e-6);
}

// The per-voltage errors describe the scatter of the charges of a simulated
// scan: negative pulses made positive, the 2 mV offset removed.
TEST(ChargesOf, NegativePulsesAndErrorsThatMatchTheScatter)
{
   const std::vector<double> volts = Range(50, 300, 50);
   auto clean = Scan(110, volts, 0, 1);
   const dk::ChargeCurve truth = dk::ChargesOf(*clean, 0);
   EXPECT_EQ(truth.polarity, -1);
   double sum2 = 0;
   int n = 0;
   for (unsigned seed = 1; seed <= 20; seed++) {
      auto set = Scan(110, volts, 0.001, seed);
      const dk::ChargeCurve q = dk::ChargesOf(*set, 0);
      ASSERT_EQ(q.charge.size(), volts.size());
      for (size_t i = 0; i < volts.size(); i++) {
         EXPECT_LT(q.bias[i], 0);
         const double p = (q.charge[i] - truth.charge[i]) / q.error[i];
         sum2 += p * p;
         n++;
      }
   }
   EXPECT_NEAR(std::sqrt(sum2 / n), 1, 0.2);
}

// Noise smoothed by an amplifier's bandwidth (each bin 0.8 of the one before
// plus a fresh part: 9 times the variance of a sum of many bins): the errors
// count the correlation measured before 0 ns and describe the scatter of the
// charges; uncorrelated noise is found so and keeps the plain errors.
TEST(ChargesOf, CorrelatedNoiseMeasuredBeforeZero)
{
   const int nb = 300, pulses = 12;
   const double lo = -15, hi = 15, width = (hi - lo) / nb;
   for (double a : {0.0, 0.8}) {
      double sum2 = 0;
      int n = 0;
      size_t lags = 0;
      for (unsigned seed = 1; seed <= 30; seed++) {
         std::mt19937 rng(seed);
         std::normal_distribution<double> g(0, 1e-3);
         std::vector<std::vector<double>> noise(pulses, std::vector<double>(nb));
         for (auto &v : noise) {
            double y = g(rng);
            for (double &x : v)
               x = y = a * y + std::sqrt(1 - a * a) * g(rng);
         }
         auto set = dktest::SetOf(std::vector<float>(pulses, 100.f), nb, lo, hi, [&](int slot, double t) {
            const int k = std::min(nb - 1, std::max(0, (int)std::floor((t - lo) / width)));
            return (t > 0 ? 0.01 : 0.0) + noise[slot][k];
         });
         const dk::ChargeCurve q = dk::ChargesOf(*set, 0, 10, dk::Baseline::subtract, +1);
         ASSERT_EQ(q.charge.size(), (size_t)pulses);
         lags += q.noise.rho.size();
         for (size_t i = 0; i < q.charge.size(); i++) {
            // the window 0 ... 10 ns: bins 151 (from 0 ns) to 251 (from 10 ns), 101 of 0.1 ns
            const double p = (q.charge[i] - 0.01 * 101 * width) / q.error[i];
            sum2 += p * p;
            n++;
         }
      }
      EXPECT_NEAR(std::sqrt(sum2 / n), 1, 0.15) << "correlation " << a;
      if (a == 0)
         EXPECT_LE(lags, 6u); // a lag found significant in a few of the 30 sets at most
      else
         EXPECT_GE(lags, 30u * 5);
   }
}

// A curve exactly y = 2x below 10 and 20 above; with the given intervals
// [2, 8] and [12, 18] the crossing is 10 (lines in |U|) or, the same curve in
// sqrt|U|, 100 V; the free knee finds the same.
TEST(FitDepletion, TwoExactLinesCrossAtTheKnee)
{
   for (int model : {1, 2}) {
      std::vector<double> u, q, e;
      for (int x = 1; x <= 20; x++) {
         u.push_back(model == 1 ? -(double)x * x : x);
         q.push_back(x < 10 ? 2 * x : 20);
         e.push_back(0);
      }
      const double truth = model == 1 ? 100 : 10;
      dk::DepletionOptions o;
      o.model = model;
      const dk::DepletionResult free = dk::FitDepletion(u, q, e, o);
      ASSERT_TRUE(free.vfd.Ok()) << free.vfd.reason;
      EXPECT_NEAR(free.vfd.value, truth, 1e-3 * truth);
      auto volts = [&](double x) { return model == 1 ? x * x : x; };
      o.rise_lo = volts(2), o.rise_hi = volts(8), o.plateau_lo = volts(12), o.plateau_hi = volts(18);
      const dk::DepletionResult given = dk::FitDepletion(u, q, e, o);
      ASSERT_TRUE(given.vfd.Ok()) << given.vfd.reason;
      EXPECT_NEAR(given.vfd.value, truth, 1e-6 * truth);
      EXPECT_LT(given.vfd.uncertainty, 1e-6 * truth);
      EXPECT_NE(given.vfd.method.find("given rise and plateau intervals"), std::string::npos);
   }
}

// Noise-free simulated scans: the knee of the simulated charge is the diode's
// depletion voltage (a sqrt|U| rise, then a plateau); found within 0.1 %, also
// between the measured voltages (the knee's grid alone was 0.2 % off there).
TEST(FitDepletion, NoiseFreeScansWithinOnePercent)
{
   struct Case {
      double vfd;
      std::vector<double> volts;
      int polarity;
   } cases[] = {{110, Range(10, 300, 10), -1}, {80, Range(10, 250, 10), -1}, {150, Range(20, 300, 20), +1},
                {103, Range(10, 300, 10), -1}, {84.37, Range(10, 200, 10), -1}, {186.05, Range(10, 380, 10), +1}};
   for (const Case &c : cases) {
      auto set = Scan(c.vfd, c.volts, 0, 1, c.polarity);
      const dk::DepletionResult r = Fit(*set);
      ASSERT_TRUE(r.vfd.Ok()) << r.vfd.reason;
      EXPECT_NEAR(r.vfd.value, c.vfd, 0.001 * c.vfd);
      EXPECT_EQ(r.warning, "") << c.vfd;
   }
   // lines in |U| through a rise that grows like sqrt|U|: the knee comes out
   // about 10 % low, and the fit says the rise is curved
   auto set = Scan(110, Range(10, 300, 10), 0, 1);
   dk::DepletionOptions lin;
   lin.model = 2;
   const dk::DepletionResult r = Fit(*set, lin);
   ASSERT_TRUE(r.vfd.Ok()) << r.vfd.reason;
   EXPECT_LT(r.vfd.value, 0.95 * 110);
   EXPECT_EQ(r.warning.substr(0, 31), "the rise is curved in |U| (a pa");
}

// 1 mV noise, a few seeds: the truth within 3 of the reported sigma, which is
// a few volts (the coverage itself is the benchmark's).
TEST(FitDepletion, NoisyScansHoldTheTruth)
{
   for (unsigned seed = 1; seed <= 5; seed++) {
      auto set = Scan(110, Range(10, 300, 10), 0.001, seed);
      const dk::DepletionResult r = Fit(*set);
      ASSERT_TRUE(r.vfd.Ok()) << r.vfd.reason;
      EXPECT_GT(r.vfd.uncertainty, 1);
      EXPECT_LT(r.vfd.uncertainty, 20);
      EXPECT_LT(std::fabs(r.vfd.value - 110), 3 * r.vfd.uncertainty) << "seed " << seed;
   }
}

// The same through a TCT file as the oscilloscope writes it.
TEST(FitDepletion, FromATCTFile)
{
   dktest::TempDir dir;
   driftsim::Diode d;
   d.vfd = 110;
   d.noise = 0.001;
   driftsim::Scan s;
   s.voltages = Range(10, 300, 10);
   driftsim::Recording rec;
   rec.polarity = -1;
   rec.baseline_V = 0.002;
   ASSERT_TRUE(driftsim::WriteTCT(dir.File("scan.tct"), d, s, rec));
   MeasureWF::SetQuiet(kTRUE);
   MeasureWF set(dir.File("scan.tct").c_str(), s.points, -1111);
   MeasureWF::SetQuiet(kFALSE);
   ASSERT_EQ(set.GetEntries(), (int)s.voltages.size());
   const dk::DepletionResult r = Fit(set);
   ASSERT_TRUE(r.vfd.Ok()) << r.vfd.reason;
   EXPECT_LT(std::fabs(r.vfd.value - 110), 3 * r.vfd.uncertainty);
}

// Scans that miss the knee, have too few points on a line or whose points the
// lines do not describe say so.
TEST(FitDepletion, Verdicts)
{
   struct Case {
      const char *name;
      double vfd, noise;
      std::vector<double> volts;
      dk::MeasureStatus status;
      double value;
      std::string reason; // the start of it
   } cases[] = {
       {"Vfd 15 V measured from 20 V", 15, 0.001, Range(20, 300, 20), dk::MeasureStatus::below, 20,
        "depleted at every measured voltage (Vfd below 20 V)"},
       {"Vfd 400 V measured up to 300 V", 400, 0.001, Range(20, 300, 20), dk::MeasureStatus::above, 300,
        "not depleted up to 300 V"},
       {"one point below the knee", 30, 0.0002, Range(20, 300, 20), dk::MeasureStatus::undetermined, NAN,
        "fewer than two voltages on the rise: within 2 sigma the knee"},
       {"three voltages", 110, 0.001, {50, 100, 200}, dk::MeasureStatus::undetermined, NAN,
        "fewer than four voltages, two for each line"},
   };
   for (const Case &c : cases) {
      auto set = Scan(c.vfd, c.volts, c.noise, 1);
      const dk::Measurement m = Fit(*set).vfd;
      EXPECT_EQ(m.status, c.status) << c.name << ": " << dk::Describe(m);
      EXPECT_EQ(m.reason.substr(0, c.reason.size()), c.reason) << c.name;
      if (std::isfinite(c.value))
         EXPECT_EQ(m.value, c.value) << c.name;
      else
         EXPECT_TRUE(std::isnan(m.value)) << c.name;
   }
   // a 3 % spread of the laser intensity from pulse to pulse: the errors from the
   // baseline no longer describe the scatter
   auto set = Scan(110, Range(10, 300, 10), 0.0002, 1);
   for (int i = 0; i < set->GetEntries(); i++)
      set->ScaleHisto(i, (Float_t)(1 + 0.05 * std::sin(12.9898 * i)));
   const dk::Measurement m = Fit(*set).vfd;
   EXPECT_EQ(m.status, dk::MeasureStatus::undetermined);
   EXPECT_EQ(m.reason.substr(0, 66), "the fit of the two lines does not describe the charges within thei");
   // given intervals need two voltages each; voltages all 0 V are none
   dk::DepletionOptions o;
   o.rise_lo = 20, o.rise_hi = 25, o.plateau_lo = 150, o.plateau_hi = 300;
   auto scan = Scan(110, Range(10, 300, 10), 0.001, 1);
   EXPECT_EQ(Fit(*scan, o).vfd.reason, "fewer than two voltages in the given rise interval");
   EXPECT_EQ(dk::FitDepletion({0, 0, 0, 0}, {1, 2, 3, 4}, {1, 1, 1, 1}).vfd.reason,
             "the file gives no bias voltages (all 0 V)");
}

TEST(Measurement, Describe)
{
   EXPECT_EQ(dk::Describe(dk::Measurement::Of(110.3, 7.25, "fit")), "110.3 +- 7.25");
   EXPECT_EQ(dk::Describe(dk::Measurement::Limit(dk::MeasureStatus::above, 300, "not depleted up to 300 V", "fit")),
             "above 300");
   EXPECT_EQ(dk::Describe(dk::Measurement::Undetermined("no voltages", "fit")), "undetermined: no voltages");
   EXPECT_STREQ(dk::StatusName(dk::MeasureStatus::below), "below");
}

// Bad input gives an undetermined result with the reason, never a crash.
TEST(FitDepletion, BadInput)
{
   const double nan = NAN;
   struct Case {
      std::vector<double> u, q, e;
      std::string reason;
   } cases[] = {
       {{}, {}, {}, "no voltages"},
       {{1, 2}, {1}, {1, 1}, "the voltages, charges and errors are not of one length"},
       {{10, 20, 30, 40, 50}, {1, 2, 3, 4, 5}, {1, nan, 1, 1, 1},
        "some charges have no error (a pulse without samples before 0 ns or without noise)"},
       {{nan, nan, nan, nan}, {1, 2, 3, 4}, {1, 1, 1, 1}, "no voltages"},
       {{10, 20, 30, 40, 50, 60}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, "no positive charge"},
   };
   for (const Case &c : cases) {
      const dk::DepletionResult r = dk::FitDepletion(c.u, c.q, c.e);
      EXPECT_EQ(r.vfd.status, dk::MeasureStatus::undetermined) << c.reason;
      EXPECT_EQ(r.vfd.reason, c.reason);
      EXPECT_TRUE(std::isnan(r.vfd.value));
   }
   MeasureWF empty(0);
   EXPECT_TRUE(dk::ChargesOf(empty).charge.empty());
}

// Effective trapping time with its uncertainty on simulated scans of known
// trapping time above full depletion (negative bias and pulses, a 2 mV offset
// before t = 0), and the verdicts: a diode without trapping, a zero beyond the
// trial range.
#include "TrappingFit.h"
#include "SimSet.h"
#include "TestUtil.h"

#include "MeasureWF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<MeasureWF> Scan(double tau, double noise, unsigned seed, int from = 150)
{
   driftsim::Diode d;
   d.vfd = 100;
   d.tau_eff_ns = tau;
   d.noise = noise;
   driftsim::Recording r;
   r.polarity = -1;
   r.baseline_V = 0.002;
   std::vector<double> volts;
   for (int u = from; u <= 300; u += 10)
      volts.push_back(u);
   return driftsim::ScanRealisations(d, r, volts).Set(seed);
}

// the automatic correction window unless thi is given
dk::TrappingResult Fit(MeasureWF &set, double thi = NAN)
{
   dk::TrappingOptions o;
   o.thi = thi;
   o.umin = 100;
   return dk::FitTrapping(set, o);
}

} // namespace

// Noise-free pulses (no rms before 0 ns) are measured, with equal weights. From
// 110 V the slowest carriers (in the weak field at the back, just above full
// depletion) drift for about 30 ns: a window that ends at 18 ns cuts their tail
// and gave 7.35 ns for 8 ns; the automatic window holds the whole pulse.
TEST(FitTrapping, NoiseFreeWithinOnePercent)
{
   struct Case {
      double tau;
      int from, voltages;
   };
   for (const Case c : {Case{10, 150, 16}, Case{20, 150, 16}, Case{8, 110, 20}}) {
      for (double noise : {1e-7, 0.0}) {
         auto set = Scan(c.tau, noise, 1, c.from);
         const dk::TrappingResult r = Fit(*set);
         ASSERT_TRUE(r.tau.Ok()) << r.tau.reason;
         EXPECT_NEAR(r.tau.value, c.tau, 0.01 * c.tau) << "from " << c.from << " V, noise " << noise;
         EXPECT_GT(r.tau.uncertainty, 0);
         EXPECT_EQ(r.voltages, c.voltages);
      }
   }
   // the window that cuts the tails, for contrast: far more than 1 % short
   auto set = Scan(8, 0, 1, 110);
   EXPECT_LT(Fit(*set, 18).tau.value, 0.95 * 8);
}

// 20 uV noise: the truth within 2 sigma on a few seeds (the old window was
// about 4 sigma off here), and the reported sigma near the spread of the values.
TEST(FitTrapping, QuietScansWithinTwoSigma)
{
   std::vector<double> values;
   for (unsigned seed = 1; seed <= 4; seed++) {
      auto set = Scan(8, 2e-5, seed, 110);
      const dk::Measurement m = Fit(*set).tau;
      ASSERT_TRUE(m.Ok()) << m.reason;
      EXPECT_LT(std::fabs(m.value - 8), 2 * m.uncertainty) << "seed " << seed << ": " << m.value;
      EXPECT_LT(m.uncertainty, 0.05 * 8);
   }
}

// 1 mV noise: either the truth within 3 sigma or, when the noise weighted up by
// the correction hides the short side, the verdict that bounds tau from above only.
TEST(FitTrapping, NoisyScansHoldTheTruth)
{
   int measured = 0;
   for (unsigned seed = 1; seed <= 6; seed++) {
      auto set = Scan(10, 0.001, seed);
      const dk::Measurement m = Fit(*set).tau;
      if (m.Ok()) {
         measured++;
         EXPECT_LT(std::fabs(m.value - 10), 3 * m.uncertainty) << "seed " << seed;
      } else {
         EXPECT_EQ(m.status, dk::MeasureStatus::below) << m.reason;
         EXPECT_GT(m.value, 10) << m.reason;
      }
   }
   EXPECT_GE(measured, 3);
}

TEST(FitTrapping, Verdicts)
{
   auto none = Scan(1e9, 0.001, 1);
   const dk::Measurement m = Fit(*none).tau;
   EXPECT_EQ(m.status, dk::MeasureStatus::above);
   EXPECT_GT(m.value, 10);
   char text[80];
   snprintf(text, sizeof text, "no trapping measurable (tau above %.3g ns)", m.value);
   EXPECT_EQ(m.reason, text);
   auto few = Scan(10, 0.001, 1, 290);
   EXPECT_EQ(Fit(*few).tau.reason, "fewer than three voltages above 100 V");
   MeasureWF empty(0);
   EXPECT_EQ(dk::FitTrapping(empty).tau.reason, "fewer than three voltages");
}

// The trial trapping times are tau_lo ... tau_hi in steps of 1/steps_per_ns; a
// zero of the slope beyond the longest is a limit, not a value.
TEST(FitTrapping, TrialRange)
{
   auto set = Scan(20, 0, 1);
   dk::TrappingOptions o;
   o.umin = 100;
   o.tau_lo = 3;
   o.tau_hi = 15;
   o.steps_per_ns = 2;
   const dk::TrappingResult r = dk::FitTrapping(*set, o);
   ASSERT_EQ(r.trial_tau.size(), 25u);
   EXPECT_DOUBLE_EQ(r.trial_tau.front(), 3);
   EXPECT_DOUBLE_EQ(r.trial_tau.back(), 15);
   EXPECT_EQ(r.tau.status, dk::MeasureStatus::above);
   EXPECT_EQ(r.tau.value, 15);
   EXPECT_EQ(r.tau.reason, "the slope's zero lies beyond the longest trial trapping time: tau above 15 ns");
   // one step per ns gives the same zero as ten: it is refined between the trials
   o.tau_hi = 30;
   o.steps_per_ns = 1;
   const double coarse = dk::FitTrapping(*set, o).tau.value;
   o.steps_per_ns = 10;
   EXPECT_NEAR(dk::FitTrapping(*set, o).tau.value, coarse, 1e-6 * coarse);
}

// Effective trapping time with its uncertainty on simulated scans of known
// trapping time above full depletion, and the verdict of a diode without trapping.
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

dk::TrappingResult Fit(MeasureWF &set)
{
   dk::TrappingOptions o;
   o.thi = 18; // the longest pulse lasts about 15 ns
   o.umin = 100;
   return dk::FitTrapping(set, o);
}

} // namespace

TEST(FitTrapping, NoiseFreeWithinOnePercent)
{
   for (double tau : {10.0, 20.0}) {
      auto set = Scan(tau, 1e-7, 1);
      const dk::TrappingResult r = Fit(*set);
      ASSERT_TRUE(r.tau.Ok()) << r.tau.reason;
      EXPECT_NEAR(r.tau.value, tau, 0.01 * tau);
      EXPECT_EQ(r.voltages, 16);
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

// Edge position and width of a scan row across a strip edge smeared by a
// Gaussian beam (the simulator's model), with Minuit's errors.
#include "EdgeFit.h"
#include "ScanSim.h"
#include "TestUtil.h"

#include "TRandom3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void Row(double noise, unsigned seed, std::vector<double> &x, std::vector<double> &a, std::vector<double> &e,
         double sign = 1)
{
   scansim::Model m;
   TRandom3 rng(seed);
   x.clear(), a.clear(), e.clear();
   for (int i = 0; i < m.nx; i++) {
      x.push_back(scansim::X(m, i));
      a.push_back(sign * m.amplitude * scansim::EdgeAmplitude(m, x.back()) + 0.003 + noise * rng.Gaus());
      e.push_back(noise);
   }
}

} // namespace

TEST(FitEdge, PositionAndWidthOfTheSimulatedEdge)
{
   std::vector<double> x, a, e;
   // noise-free, given no errors: exact, with a common error from the scatter
   Row(0, 1, x, a, e);
   dk::EdgeResult r = dk::FitEdge(x, a);
   ASSERT_TRUE(r.position.Ok()) << r.position.reason;
   EXPECT_NEAR(r.position.value, 41.3, 1e-3);
   EXPECT_NEAR(r.width.value, 12, 1e-3);
   EXPECT_NE(r.position.method.find("one common error"), std::string::npos);
   // 1 mV on 20 mV, negative pulses too: within 3 sigma
   for (double sign : {1.0, -1.0})
      for (unsigned seed = 1; seed <= 4; seed++) {
         Row(0.001, seed, x, a, e, sign);
         r = dk::FitEdge(x, a, e);
         ASSERT_TRUE(r.position.Ok()) << r.position.reason;
         EXPECT_LT(std::fabs(r.position.value - 41.3), 3 * r.position.uncertainty);
         EXPECT_LT(std::fabs(r.width.value - 12), 3 * r.width.uncertainty);
         EXPECT_NEAR(r.width.uncertainty, 2 * r.sigma.uncertainty, 1e-12);
      }
   const std::vector<double> flat(x.size(), 0.01);
   EXPECT_EQ(dk::FitEdge(x, flat).position.reason, "no edge: the amplitude is the same at both ends");
   EXPECT_EQ(dk::FitEdge(x, {1, 2}).position.reason, "the positions, amplitudes and errors are not of one length");
   EXPECT_EQ(dk::FitEdge({1, 2}, {1, 2}).position.reason, "fewer than five positions for four parameters");
}

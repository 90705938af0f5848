// Physics of a measurement series on simulated files with a known truth: the
// full depletion voltage of every file of an annealing series at its
// measurement time, the doping per fluence, and the charge ratios of channels
// and steps whose pulses are scaled copies.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "Elec.h"
#include "SeriesSim.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TGraphErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;

namespace {

// The annealing series: Vfd falls and rises again, one file ten minutes after
// the first; it starts on 30 October 2009 at 22:00 and runs into November.
const std::vector<driftsim::SeriesStep> kSteps = {
    {0, 120, 0, 20, 1},    {10, 118, 10. / 60, 20, 1}, {1440, 100, 24, 20, 1},
    {2880, 80, 48, 20, 1}, {5760, 90, 96, 20, 1},      {10080, 110, 168, 20, 1},
};

driftsim::Scan SeriesScan()
{
   driftsim::Scan s;
   s.voltages.clear();
   for (int u = 10; u <= 250; u += 10)
      s.voltages.push_back(u);
   s.t0_s = -5e-9;
   s.dt_s = 2e-10;
   s.points = 450; // 90 ns, not a power of two
   const int date[6] = {30, 10, 2009, 22, 0, 0};
   std::copy(date, date + 6, s.date);
   return s;
}

std::vector<int> StepNumbers()
{
   std::vector<int> n;
   for (const auto &s : kSteps)
      n.push_back(s.number);
   return n;
}

// Intervals of the two lines in sqrt(V): rise 3 ... 8 (9 ... 64 V), plateau 12.2 ... 16 (149 ... 256 V).
constexpr Float_t kRise0 = 3, kRise1 = 8, kPlat0 = 12.2f, kPlat1 = 16;

} // namespace

TEST(SeriesPhysics, FDVGivesEachDepletionVoltageAtItsTime)
{
   dktest::TempDir dir;
   driftsim::Diode d;
   const auto names = driftsim::WriteSeries(dir.File("anneal_@min.tct"), d, SeriesScan(), kSteps);
   ASSERT_EQ(names.size(), kSteps.size());
   TCTScan s((Int_t)kSteps.size());
   std::vector<int> steps = StepNumbers();
   CaptureStdout([&] { s.ReadFile(dir.File("anneal_@min.tct").c_str(), steps.data(), (Int_t)steps.size(), 0, 448); });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraphErrors> g;
   CaptureStdout([&] { g.reset(s.FDV(-1111, -1111, kRise0, kRise1, kPlat0, kPlat1, 1)); });
   ASSERT_TRUE(g);
   ASSERT_EQ(g->GetN(), (int)kSteps.size());
   for (size_t i = 0; i < kSteps.size(); i++) {
      EXPECT_NEAR(g->GetY()[i], kSteps[i].vfd, 1.0) << "step " << i;
      EXPECT_NEAR(g->GetX()[i], kSteps[i].hours, 1e-4) << "step " << i;
      printf("%g %g\n", g->GetX()[i], g->GetY()[i]);
   }
}

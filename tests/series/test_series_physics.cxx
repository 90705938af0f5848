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

// The series written once for the suite, read into a series.
class SeriesPhysics : public ::testing::Test {
protected:
   static void SetUpTestSuite()
   {
      dir = new dktest::TempDir;
      driftsim::Diode d;
      const auto names = driftsim::WriteSeries(dir->File("anneal_@min.tct"), d, SeriesScan(), kSteps);
      ASSERT_EQ(names.size(), kSteps.size());
   }
   static void TearDownTestSuite()
   {
      delete dir;
      dir = nullptr;
   }
   void SetUp() override
   {
      pad = dktest::NewPad();
      scan = std::make_unique<TCTScan>((Int_t)kSteps.size());
      std::vector<int> steps = StepNumbers();
      CaptureStdout(
          [&] { scan->ReadFile(dir->File("anneal_@min.tct").c_str(), steps.data(), (Int_t)steps.size(), 0, 448); });
   }
   static dktest::TempDir *dir;
   std::unique_ptr<TCanvas> pad;
   std::unique_ptr<TCTScan> scan;
};
dktest::TempDir *SeriesPhysics::dir = nullptr;

TEST_F(SeriesPhysics, FDVGivesEachDepletionVoltageAtItsTime)
{
   std::unique_ptr<TGraphErrors> g;
   EXPECT_EQ(CaptureStdout([&] { g.reset(scan->FDV(-1111, -1111, kRise0, kRise1, kPlat0, kPlat1, 1)); }), "");
   ASSERT_TRUE(g);
   ASSERT_EQ(g->GetN(), (int)kSteps.size());
   for (size_t i = 0; i < kSteps.size(); i++) {
      EXPECT_NEAR(g->GetY()[i], kSteps[i].vfd, 1.0) << "step " << i;
      EXPECT_NEAR(g->GetX()[i], kSteps[i].hours, 1e-4) << "step " << i; // ten minutes are ten minutes
   }
}

TEST_F(SeriesPhysics, DopingPerFluenceAgainstTimeAndTemperature)
{
   const Float_t fluence = 2.5; // 1e12 cm^-2
   std::unique_ptr<TGraphErrors> t(
       scan->FDV(-1111, -1111, kRise0, kRise1, kPlat0, kPlat1, 1, 2, -1111, fluence, 0, 0.3));
   std::unique_ptr<TGraphErrors> T(scan->FDV(-1111, -1111, kRise0, kRise1, kPlat0, kPlat1, 1, 3, -1111, fluence));
   ASSERT_TRUE(t && T);
   for (size_t i = 0; i < kSteps.size(); i++) {
      // Neff/Phi_eq [1e-2 cm^-1] = Vfd / (Phi_eq 69.3) 100 with the simulated Vfd, within what 1 V gives
      const double expected = kSteps[i].vfd / (fluence * 69.3) * 100;
      const double tol = 1.0 / (fluence * 69.3) * 100;
      EXPECT_NEAR(t->GetY()[i], expected, tol) << i;
      EXPECT_NEAR(T->GetY()[i], expected, tol) << i;
      EXPECT_NEAR(t->GetX()[i], kSteps[i].hours, 1e-4);
      EXPECT_FLOAT_EQ(t->GetEY()[i], 0.3f);
      EXPECT_NEAR(T->GetX()[i], kSteps[i].temperature_C, 1e-4);
   }
}

TEST_F(SeriesPhysics, NoisyNegativeSeriesWithBaselineOffset)
{
   // negative bias, negative pulses, 0.1 mV noise and a 3 mV offset before the pulses
   dktest::TempDir own;
   driftsim::Diode d;
   d.noise = 1e-4;
   driftsim::Scan sc = SeriesScan();
   sc.points = 1111;
   sc.t0_s = -2e-8;
   sc.dt_s = 1e-10; // -20 ... 91.1 ns
   driftsim::SeriesOptions o;
   o.negative = true;
   o.baseline_V = 3e-3;
   o.model = driftsim::PulseModel::ChargeScaled;
   const std::vector<driftsim::SeriesStep> steps = {{1, 120, 0, 20, 1}, {2, 80, 10. / 60, 20, 1}, {3, 100, 30, 20, 1}};
   ASSERT_EQ(driftsim::WriteSeries(own.File("neg_@.tct"), d, sc, steps, o).size(), 3u);
   TCTScan s(3);
   Int_t numbers[3] = {1, 2, 3};
   CaptureStdout([&] { s.ReadFile(own.File("neg_@.tct").c_str(), numbers, 3, -20, 1110); });
   CaptureStdout([&] { s.CorrectBaseLine(1); });
   ASSERT_LT(s.Get(0)->GetHA(5)->GetMinimum(), -0.01); // the pulses are negative
   std::unique_ptr<TGraphErrors> g(s.FDV(-1, 25, kRise0, kRise1, kPlat0, kPlat1, 1));
   for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(g->GetY()[i], steps[i].vfd, 1.0) << i;
      EXPECT_NEAR(g->GetX()[i], steps[i].hours, 1e-4) << i;
   }
}

TEST(SeriesScaledCopies, ChargesAndShapedHeightsGiveTheGainRatios)
{
   dktest::TempDir dir;
   driftsim::Diode d;
   driftsim::Scan sc;
   sc.voltages = {50, 100, 150};
   sc.points = 700;
   const std::vector<double> gains = {1, 0.5, 2, 0.25};
   ASSERT_TRUE(driftsim::WriteMultiTCT(dir.File("multi.tct"), d, sc, gains));
   std::unique_ptr<TCTScan> s;
   CaptureStdout([&] { s.reset(new TCTScan(dir.File("multi.tct").c_str())); });
   ASSERT_EQ(s->GetNum(), 4);
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> q(s->CCE(150, 0, -1, 40));
   // the shaping chain is linear: shaped heights scale as the pulses (time constants 0.5 ... 1 ns)
   Elec el(1e-11, 50, 1e-7, 1e-11, 200, 200, 1e-11, 200, 200);
   std::unique_ptr<TGraph> h(s->CCEE(&el, 150));
   ASSERT_TRUE(q && h);
   for (int c = 0; c < 4; c++) {
      EXPECT_NEAR(q->GetY()[c] / q->GetY()[0], gains[c], 1e-5) << c;
      EXPECT_NEAR(h->GetY()[c], gains[c] / 2, 1e-5) << c; // normalised to the largest gain
      EXPECT_DOUBLE_EQ(q->GetX()[c], 0);                  // one measurement time
   }
   // a charge per channel that is not zero: the pulse is inside the window
   EXPECT_GT(q->GetY()[0], 0.01);
}

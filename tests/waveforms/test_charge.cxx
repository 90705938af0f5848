// Charge collection: charge integrals of the pulses, the charge-collection
// curves (raw, power-law fit, after a shaping chain) and the full depletion
// voltage, checked against hand-worked sums and the simulated pad diode.
#include "DriftSim.h"
#include "Elec.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1.h"
#include "TLine.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::SetOf;
using dktest::RootMessages;

namespace {

// A set whose charge at slot i (bins 1 ... n-1, width 1 ns) is q(i): all of it in bin 1.
std::unique_ptr<MeasureWF> ChargeSet(const std::vector<float> &volts, const std::function<double(int)> &q)
{
   return SetOf(volts, 10, 0, 10, [&](int i, double t) { return t < 1 ? q(i) : 0; });
}

} // namespace

// ------------------------------------------------------------------ integrals

TF1 *Function(const char *name)
{
   return (TF1 *)gROOT->GetListOfFunctions()->FindObject(name);
}

TEST(Charge, IntegralWindowBins)
{
   // 0.5 ns bins from -10 ns, content = bin number j: window sums are sums of j.
   auto m = SetOf({1, 2, 3, 4, 5, 6}, 60, -10, 20, [](int, double t) { return (t + 10) / 0.5 + 0.5; });
   // 0 ns is in bin 21, 10 ns in bin 41: (21+...+41) x 0.5 ns
   EXPECT_FLOAT_EQ(m->Integral(5, 0.f, 10.f), 0.5f * (21 + 41) * 21 / 2);
   // no limits: bins 1 ... 59
   EXPECT_FLOAT_EQ(m->Integral(5), 0.5f * 59 * 60 / 2);
   // one limit given
   EXPECT_FLOAT_EQ(m->Integral(5, 0.f), 0.5f * (21 + 59) * 39 / 2);
   EXPECT_FLOAT_EQ(m->Integral(5, -1111, 0.f), 0.5f * 21 * 22 / 2);
   // a window that selects no bins holds no charge
   EXPECT_FLOAT_EQ(m->Integral(5, 10.f, 0.f), 0.f);
}

TEST(Charge, IntegralLeavesOutTheLastBin)
{
   // only bin 20 (9.5 ... 10 ns) holds charge
   auto m = SetOf({100}, 20, 0, 10, [](int, double t) { return t > 9.5 && t < 10 ? 1.0 : 0.0; });
   EXPECT_FLOAT_EQ(m->Integral(0), 0.f);
   EXPECT_FLOAT_EQ(m->Integral(0, -1111, 9.9f), 0.5f); // a given limit includes its bin
}

TEST(Charge, IntegralByVoltageTakesTheLastMatchElseSlot0)
{
   auto m = ChargeSet({50, 70, 50}, [](int i) { return i + 1.0; });
   EXPECT_FLOAT_EQ(m->Integral(50.f), 3.f);
   EXPECT_FLOAT_EQ(m->Integral(70.f), 2.f);
   std::string out = CaptureStdout([&] { EXPECT_FLOAT_EQ(m->Integral(33.f), 1.f); });
   EXPECT_EQ(out, "");
}

TEST(Charge, IntegralOfAnEmptySlotIsZero)
{
   MeasureWF m(3);
   float q = -1;
   std::string out = CaptureStdout([&] { q = m.Integral(1); });
   EXPECT_FLOAT_EQ(q, 0.f);
   EXPECT_EQ(out, "No waveform in slot 1!\n");
   out = CaptureStdout([&] { q = m.Integral(7); });
   EXPECT_FLOAT_EQ(q, 0.f);
   EXPECT_EQ(out, "No waveform in slot 7!\n");
}

TEST(Charge, GetIntegralScaleAndIndexAbscissa)
{
   struct Case {
      std::vector<float> volts;
      std::vector<float> x; // expected abscissa
   };
   const std::vector<Case> cases = {
       {{0, 0, 0, 0}, {0, 1, 2, 3}},   // never set: plotted against the index
       {{10, 0, 0, 7}, {10, 1, 0, 7}}, // index only where this and the next voltage are 0
       {{0, 5, 0}, {0, 5, 2}},         // the last slot compares with slot 0
       {{5, 10, 0}, {5, 10, 0}},
   };
   for (const Case &c : cases) {
      auto m = ChargeSet(c.volts, [](int i) { return 2.0 * (i + 1); });
      std::vector<float> x(c.volts.size()), y(c.volts.size()), y2(c.volts.size());
      RootMessages msgs;
      m->GetIntegral(x.data(), y.data(), 2);
      m->GetIntegral(y2.data());
      EXPECT_EQ(msgs.ErrorCount(), 0);
      for (size_t j = 0; j < x.size(); j++) {
         EXPECT_FLOAT_EQ(x[j], c.x[j]) << "slot " << j;
         EXPECT_FLOAT_EQ(y[j], j + 1.f);        // scale 2 halves the charge
         EXPECT_FLOAT_EQ(y2[j], 2.f * (j + 1)); // default scale 1
      }
   }
}

// ------------------------------------------------------------------ curves

TEST(Charge, CCEVoltageAxisModels)
{
   auto m = ChargeSet({-100, -400}, [](int i) { return i + 1.0; });
   struct Case {
      int model;
      float x0, x1;
      const char *xtitle;
   };
   for (const Case &c : {Case{0, -100, -400, "U[V]"}, Case{1, 10, 20, "Sqrt U[ Sqrt V]"}, Case{2, 100, 400, "U[V]"},
                         Case{7, -100, -400, "U[V]"}}) {
      auto pad = dktest::NewPad();
      std::unique_ptr<TGraph> g(m->CCE(-1111, -1111, c.model, 1));
      ASSERT_TRUE(g);
      ASSERT_EQ(g->GetN(), 2);
      EXPECT_FLOAT_EQ(g->GetX()[0], c.x0);
      EXPECT_FLOAT_EQ(g->GetX()[1], c.x1);
      EXPECT_FLOAT_EQ(g->GetY()[1], 2.f);
      EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), c.xtitle);
      EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), "Charge[arb.]");
      EXPECT_EQ(dktest::OnPad<TGraph>(pad.get()).size(), 1u);
      EXPECT_EQ(dktest::OnPad<TGraph>(pad.get())[0], g.get());
   }
}

TEST(Charge, CCETitleStyleAndShow)
{
   auto pad = dktest::NewPad();
   auto m = ChargeSet({10, 20}, [](int i) { return i + 1.0; });
   std::unique_ptr<TGraph> g(m->CCE(-1111, -1111, 0, 0));
   EXPECT_STREQ(g->GetTitle(), "Charge vs. Voltage @ T=+20 C");
   EXPECT_EQ(g->GetLineColor(), 2);
   EXPECT_EQ(g->GetLineWidth(), 4);
   EXPECT_EQ(g->GetMarkerColor(), 4);
   EXPECT_EQ(g->GetMarkerStyle(), 21);
   EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0); // Show 0 draws nothing

   m->SetTemperatures(0.f); // zero takes the minus sign
   std::unique_ptr<TGraph> g0(m->CCE(-1111, -1111, 0, 0));
   EXPECT_STREQ(g0->GetTitle(), "Charge vs. Voltage @ T=-00 C");
   m->SetTemperatures(-10.f);
   std::unique_ptr<TGraph> g1(m->CCE(-1111, -1111, 0, 0));
   EXPECT_STREQ(g1->GetTitle(), "Charge vs. Voltage @ T=-10 C");
}

TEST(Charge, CCEFitPowerLaw)
{
   // Q = 3 U^0.5 is found by the fit "[0]*x^[1]" on [U1, U2]
   const std::vector<float> volts = {10, 20, 40, 80, 160, 320};
   auto m = ChargeSet(volts, [&](int i) { return 3 * std::sqrt(volts[i]); });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g;
   CaptureStdout([&] { g.reset(m->CCEFit(-1111, -1111, 5, 400, 0, 1)); }); // ROOT prints the fit result
   TF1 *f = Function("FitF");
   ASSERT_TRUE(f);
   EXPECT_NEAR(f->GetParameter(0), 3, 1e-3);
   EXPECT_NEAR(f->GetParameter(1), 0.5, 1e-4);
   EXPECT_DOUBLE_EQ(f->GetXmin(), 5);
   EXPECT_DOUBLE_EQ(f->GetXmax(), 400);
   EXPECT_TRUE(g->GetListOfFunctions()->FindObject("FitF"));
   EXPECT_STREQ(g->GetTitle(), "Charge vs. Voltage @ T=+20 C");

   // without Show no fit is made: the new FitF keeps its start values
   auto pad2 = dktest::NewPad();
   std::unique_ptr<TGraph> g2(m->CCEFit(-1111, -1111, 5, 400, 0, 0));
   TF1 *f2 = Function("FitF");
   ASSERT_TRUE(f2);
   EXPECT_DOUBLE_EQ(f2->GetParameter(0), 0.5);
   EXPECT_DOUBLE_EQ(f2->GetParameter(1), 1.0);
   EXPECT_EQ(pad2->GetListOfPrimitives()->GetSize(), 0);
}

TEST(Charge, CCEEShapedPulseHeights)
{
   // Pulses of one shape scaled 1 : 2 : 4 give shaped heights in the same ratio.
   const std::vector<float> volts = {-50, -100, -200};
   auto m = SetOf(volts, 200, 0, 100, [](int i, double t) { return (1 << i) * std::exp(-t / 2); });
   Elec el(1e-11, 50, 1e-7);
   struct Case {
      float normalize;
      int model;
      float x2;
      const char *xtitle;
   };
   for (const Case &c : {Case{-1111, 0, -200, "U[V]"}, Case{0.9f, 2, 200, "U[V]"},
                         Case{1, 1, std::sqrt(200.f), "Sqrt U[ Sqrt V]"}, Case{1, 5, -200, "U[V]"}}) {
      auto pad = dktest::NewPad();
      std::unique_ptr<TGraph> g(m->CCEE(&el, c.normalize, c.model, 1));
      ASSERT_TRUE(g);
      const float top = c.normalize == -1111 ? 1.f : c.normalize;
      EXPECT_FLOAT_EQ(g->GetY()[2], top);
      EXPECT_NEAR(g->GetY()[1], top / 2, 1e-5);
      EXPECT_NEAR(g->GetY()[0], top / 4, 1e-5);
      EXPECT_FLOAT_EQ(g->GetX()[2], c.x2);
      EXPECT_STREQ(g->GetTitle(), "Charge (electronics) @ T=+20 C");
      EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), c.xtitle);
      EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), "CCE");
      EXPECT_EQ(g->GetLineColor(), 2);
   }
   // the stored pulses are untouched
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetBinContent(1), (float)std::exp(-0.25 / 2));
   EXPECT_DOUBLE_EQ(m->GetHA(0)->GetXaxis()->GetXmax(), 100);
   std::string out = CaptureStdout([&] { EXPECT_EQ(m->CCEE(nullptr), nullptr); });
   EXPECT_EQ(out, "CCEE: no electronics given\n");
}

// ------------------------------------------------------- full depletion voltage

TEST(Charge, GetFDVOfTwoLines)
{
   // y = 2x below x = 10, y = 20 above; lines on [2, 8] and [12, 18]
   std::vector<float> x, u;
   for (int k = 1; k <= 20; k++) {
      x.push_back((float)k);
      u.push_back((float)(k * k)); // the same curve in sqrt V
   }
   auto q = [&](int i) { return x[i] < 10 ? 2.0 * x[i] : 20.0; };
   auto lin = ChargeSet(x, q);
   auto sq = ChargeSet(u, q);
   EXPECT_NEAR(lin->GetFDV(-1111, -1111, 2, 8, 12, 18), 10.f, 1e-4);
   EXPECT_NEAR(sq->GetFDV(-1111, -1111, 2, 8, 12, 18, 1), 100.f, 1e-3);
   // shaped pulse heights are proportional to the charge: the same crossing
   // (pulses in the first ns on bins of 10 ps, fine beside the 0.1 ns shaping)
   Elec el(1e-11, 50, 1e-7);
   auto fine = [&](int i, double t) { return t < 1 ? q(i) : 0; };
   auto linFine = SetOf(x, 1000, 0, 10, fine);
   auto sqFine = SetOf(u, 1000, 0, 10, fine);
   EXPECT_NEAR(linFine->GetFDV(&el, 2, 8, 12, 18), 10.f, 1e-3);
   EXPECT_NEAR(sqFine->GetFDV(&el, 2, 8, 12, 18, 1), 100.f, 1e-2);

   // without show nothing is drawn and the line functions are released
   auto pad = dktest::NewPad();
   lin->GetFDV(-1111, -1111, 2, 8, 12, 18, 0, 0);
   EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0);
   EXPECT_EQ(Function("premica1"), nullptr);
   EXPECT_EQ(Function("premica2"), nullptr);
}

TEST(Charge, GetFDVShowDrawsCurveAndLines)
{
   std::vector<float> x;
   for (int k = 1; k <= 20; k++)
      x.push_back((float)k);
   auto m = ChargeSet(x, [&](int i) { return x[i] < 10 ? 2.0 * x[i] : 20.0; });
   auto pad = dktest::NewPad();
   EXPECT_NEAR(m->GetFDV(-1111, -1111, 2, 8, 12, 18, 0, 1), 10.f, 1e-4);
   auto graphs = dktest::OnPad<TGraph>(pad.get());
   ASSERT_EQ(graphs.size(), 1u);
   EXPECT_STREQ(graphs[0]->GetTitle(), "Charge vs. Voltage @ T=+20 C");
   ASSERT_TRUE(Function("premica1"));
   ASSERT_TRUE(Function("premica2"));
   EXPECT_NEAR(Function("premica1")->GetParameter(1), 2, 1e-6);
   EXPECT_NEAR(Function("premica2")->GetParameter(0), 20, 1e-5);
   auto lines = dktest::OnPad<TLine>(pad.get());
   ASSERT_EQ(lines.size(), 2u);
   // the plateau line first: from x1 to x3, then the rising line from x0 to x2
   const double expect[2][4] = {{8, 20, 18, 20}, {2, 4, 12, 24}};
   for (int l = 0; l < 2; l++) {
      EXPECT_NEAR(lines[l]->GetX1(), expect[l][0], 1e-6);
      EXPECT_NEAR(lines[l]->GetY1(), expect[l][1], 1e-4);
      EXPECT_NEAR(lines[l]->GetX2(), expect[l][2], 1e-6);
      EXPECT_NEAR(lines[l]->GetY2(), expect[l][3], 1e-4);
      EXPECT_EQ(lines[l]->GetLineColor(), 1);
      EXPECT_EQ(lines[l]->GetLineWidth(), 2);
   }
}

TEST(Charge, GetFDVOfSimulatedInfraredScan)
{
   // Infrared light makes pairs through the depleted depth w = d sqrt(U/Vfd), so
   // the collected charge is proportional to sqrt(U) below Vfd and constant above:
   // two straight lines in sqrt V crossing at sqrt(Vfd). The scan of the
   // simulator's default sampling (-5 ... 45 ns) holds the whole drift even at 10 V.
   driftsim::Diode d; // 300 um, Vfd = 100 V, no trapping
   std::vector<float> volts;
   for (int u = 10; u <= 200; u += 10)
      volts.push_back((float)u);
   dktest::SimulatedBins bins;
   bins.n = 500;
   auto m = dktest::SimulatedSet(d, volts, bins);
   // rising part: 10 ... 64 V, plateau: 121 ... 200 V (x in sqrt V)
   const float fdv = m->GetFDV(-1111, -1111, 3, 8, 11, 14.2f, 1);
   // The simulated charges follow sqrt(U/Vfd) and the plateau to 3e-4 (the 5 ps
   // step of the carrier walk); both lines are fitted on points wholly on their
   // own side of Vfd, so the 10 V spacing adds no bias. A 3e-4 error of the
   // crossing in sqrt V is 6e-4 in V, 0.06 V: 0.5 V bounds it with room.
   EXPECT_NEAR(fdv, d.vfd, 0.5);
}

TEST(Charge, PeakOnAConstant)
{
   double par[4] = {2, 5, 4, 0.5};
   double x = 5;
   EXPECT_DOUBLE_EQ(sg(&x, par), 2.5);
   x = 7; // (7-5)^2 / 4 = 1: par[2] divides the squared distance
   EXPECT_DOUBLE_EQ(sg(&x, par), 2 * std::exp(-1.0) + 0.5);
}

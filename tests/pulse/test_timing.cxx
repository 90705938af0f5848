// Timing and multi-voltage plots: pulses drawn on one frame, the rise slope and
// the time of the pulse minimum against the bias, and the crossing times of a
// position scan turned into drift velocity and field; checked on pulses whose
// slopes, minima and crossing times are known.
#include "MeasureWF.h"
#include "PulseSim.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::SetOf;

namespace {

// Ramp of slope s [V/ns] from t = 2 ns to its top at 10 ns, then back to 0 at 14 ns.
double Ramp(double s, double t)
{
   if (t < 2 || t > 14)
      return 0;
   return t < 10 ? s * (t - 2) : s * 8 * (14 - t) / 4;
}

// A dip shaped (t - tm)^2 - c near its minimum at tm, flat beyond |t - tm| = 5 ns.
double Dip(double tm, double c, double t)
{
   const double d = std::min(std::fabs(t - tm), 5.0);
   return d * d - c;
}

// Ratio of each point of a graph to its expected value.
void ExpectPoints(const TGraph *g, const std::vector<double> &x, const std::vector<double> &y, double tol)
{
   ASSERT_EQ(g->GetN(), (int)x.size());
   for (int k = 0; k < g->GetN(); k++) {
      EXPECT_NEAR(g->GetX()[k], x[k], tol) << k;
      EXPECT_NEAR(g->GetY()[k], y[k], tol) << k;
   }
}

} // namespace

// ------------------------------------------------------------ rise slope and minimum

TEST(Timing, RiseTimeGivesBackTheSlopes)
{
   // positive and negative pulses, a set of 5 with 337 bins (not a power of two)
   const std::vector<double> slopes = {0.01, 0.02, -0.005, 0.04, -0.03};
   auto m = SetOf({-50, -100, -150, -200, -250}, 337, -5, 28.7, [&](int i, double t) { return Ramp(slopes[i], t); });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> all(m->RiseTime(3, 9));
   ASSERT_TRUE(all);
   ExpectPoints(all.get(), {-50, -100, -150, -200, -250}, slopes, 1e-5);

   // Step 2 over the 5 waveforms: indices 0, 2, 4
   std::unique_ptr<TGraph> every2(m->RiseTime(3, 9, 0, 4, 2));
   ExpectPoints(every2.get(), {-50, -150, -250}, {0.01, -0.005, -0.03}, 1e-5);
   // drawn as a line with markers, on the pad
   auto graphs = dktest::OnPad<TGraph>(pad.get());
   ASSERT_EQ(graphs.size(), 1u);
   EXPECT_EQ(graphs[0], every2.get());
   // the stored waveforms keep their contents
   TH1F *w1 = m->GetHA(1);
   EXPECT_FLOAT_EQ(w1->GetBinContent(60), (float)Ramp(0.02, w1->GetBinCenter(60)));
}

TEST(Timing, RiseTimeOfDeconvolvedAndReferenceSubtractedPulses)
{
   // the inverse preamplifier turns a ramp s (t - 2) into s (t - 2 + Cp Rp)
   // (Cp Rp = 0.65 ns): same slope; subtracting waveform 0 leaves the difference of slopes
   auto m = SetOf({10, 20, 30}, 400, -5, 35, [](int i, double t) { return Ramp(0.01 * (i + 1), t); });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> deconv(m->RiseTime(3, 9, -1, -1, 1, 1));
   ExpectPoints(deconv.get(), {10, 20, 30}, {0.01, 0.02, 0.03}, 1e-5);
   std::unique_ptr<TGraph> sub(m->RiseTime(3, 9, 1, 2, 1, 0, 0));
   ExpectPoints(sub.get(), {20, 30}, {0.01, 0.02}, 1e-5);
   EXPECT_FLOAT_EQ(m->GetHA(2)->GetBinContent(111), (float)Ramp(0.03, m->GetHA(2)->GetBinCenter(111)));
}

TEST(Timing, PosTimeFindsTheVertexAndWidensTheWindow)
{
   // minima at 12, 8.5 and 13.3 ns, on 0.1 ns bins
   const std::vector<double> tm = {12, 8.5, 13.3, 6};
   auto m = SetOf({100, 200, 300, 400}, 300, 0, 30, [&](int i, double t) { return Dip(tm[i], 3, t); });
   auto pad = dktest::NewPad();
   TGraph *g = nullptr;
   const std::string out = CaptureStdout([&] { g = m->PosTime(0, 30); });
   ASSERT_TRUE(g);
   std::unique_ptr<TGraph> own(g);
   ExpectPoints(g, tm, {100, 200, 300, 400}, 1e-3);
   // the parabola stays on each waveform; its window depends on the previous vertex:
   // first +-2.8 ns, after 12 ns +-4, after 8.5 ns +-3.8, after 13.3 ns +-4
   const std::vector<double> half = {2.8, 4, 3.8, 4};
   for (int k = 0; k < 4; k++) {
      TF1 *f = m->GetHA(k)->GetFunction("p2");
      ASSERT_TRUE(f) << k;
      const double t0 = m->GetHA(k)->GetBinCenter(m->GetHA(k)->GetMinimumBin());
      EXPECT_NEAR(f->GetXmin(), t0 - half[k], 1e-4) << k;
      EXPECT_NEAR(f->GetXmax(), t0 + half[k], 1e-4) << k;
   }
   // one line per pulse with its chi-square and degrees of freedom
   EXPECT_NE(out.find("0, "), std::string::npos);
   EXPECT_NE(out.find("3, "), std::string::npos);
   // x = time of the minimum, y = voltage
   EXPECT_EQ(dktest::OnPad<TGraph>(pad.get()).size(), 1u);
}

TEST(Timing, FlatPulseDoesNotSpoilTheOtherMinima)
{
   // waveform 1 is flat: no vertex, its minimum bin is used, the others stay exact
   auto m = SetOf({1, 2, 3}, 300, 0, 30, [](int i, double t) { return i == 1 ? -0.5 : Dip(10 + i, 2, t); });
   auto pad = dktest::NewPad();
   TGraph *g = nullptr;
   const std::string out = CaptureStdout([&] { g = m->PosTime(0, 30); });
   std::unique_ptr<TGraph> own(g);
   ASSERT_TRUE(g);
   EXPECT_NE(out.find("PosTime: no parabola with its vertex in"), std::string::npos) << out;
   EXPECT_NEAR(g->GetX()[0], 10, 1e-3);
   EXPECT_NEAR(g->GetX()[1], m->GetHA(1)->GetBinCenter(m->GetHA(1)->GetMinimumBin()), 1e-6);
   EXPECT_NEAR(g->GetX()[2], 12, 1e-3);
}

// ------------------------------------------------------------ the overlay frame

TEST(Timing, DrawMultiShowsEachPulseInItsColour)
{
   // pulses with an undershoot: maximum 1 (waveform 2), minimum -0.5
   auto m = SetOf({-100, -200, -300, -400}, 200, -5, 15, [](int i, double t) {
      const double a = i == 2 ? 1.0 : 0.5;
      return t > 0 && t < 4 ? a : (t >= 4 && t < 6 ? -0.5 * a : 0);
   });
   for (bool mode : {true, false}) {
      m->DrawMode = mode;
      auto pad = dktest::NewPad();
      m->DrawMulti();
      auto hists = dktest::OnPad<TH1>(pad.get());
      ASSERT_EQ(hists.size(), 5u) << mode; // the frame and the four pulses
      const int colours[4] = {1, 2, 3, 4};
      for (int k = 0; k < 4; k++)
         EXPECT_EQ(hists[k + 1]->GetLineColor(), colours[k]);
      TH1 *frame = hists[0];
      EXPECT_STREQ(frame->GetTitle(), "TCT Measurement @ T=+20 C");
      EXPECT_FLOAT_EQ(frame->GetXaxis()->GetTitleSize(), 0.055f);
      EXPECT_FLOAT_EQ(frame->GetXaxis()->GetLabelSize(), 0.05f);
      EXPECT_FLOAT_EQ(frame->GetXaxis()->GetTitleOffset(), 1.1f);
      // the frame is the pulse of the largest maximum, its minimum 1.1 times the smallest
      EXPECT_FLOAT_EQ(frame->GetBinContent(frame->FindBin(2.0)), 1.f);
      EXPECT_FLOAT_EQ(frame->GetMinimum(), -0.55f);
      EXPECT_EQ(dktest::OnPad<TPaveText>(pad.get()).size(), 1u);
      if (!mode) {
         EXPECT_EQ(frame, m->GetHA(2)); // the set's own waveform
      }
   }
}

TEST(Timing, RepeatedOverlaysDrawTheSameFrame)
{
   auto m = SetOf({10, 20}, 100, 0, 10, [](int i, double t) { return t < 3 ? 1.0 + i : -0.8; });
   for (bool mode : {false, true}) {
      m->DrawMode = mode;
      std::vector<float> minima;
      for (int call = 0; call < 3; call++) {
         auto pad = dktest::NewPad();
         m->DrawMulti(-1111, -1111, 0, 1);
         minima.push_back((float)dktest::OnPad<TH1>(pad.get())[0]->GetMinimum());
      }
      EXPECT_FLOAT_EQ(minima[0], 1.1f * -0.8f) << mode;
      EXPECT_FLOAT_EQ(minima[1], minima[0]) << mode;
      EXPECT_FLOAT_EQ(minima[2], minima[0]) << mode;
   }
}

TEST(Timing, DeconvolvedOverlaysAreOneCopyPerPulse)
{
   // DrawMode false: every curve keeps its own deconvolved pulse
   auto m = SetOf({10, 20, 30}, 100, 0, 10, [](int i, double t) { return t > 1 && t < 5 ? 0.1 * (i + 1) : 0; });
   m->DrawMode = false;
   auto pad = dktest::NewPad();
   dktest::RootMessages messages;
   m->DrawMulti(-1111, -1111, -1, -1, 1, 1);
   auto hists = dktest::OnPad<TH1>(pad.get());
   ASSERT_EQ(hists.size(), 4u);
   for (int k = 1; k <= 3; k++) {
      EXPECT_STREQ(hists[k]->GetName(), "Deconvoluted");
      EXPECT_NEAR(hists[k]->GetBinContent(30), 0.1 * k, 1e-6) << k; // 3 ns: flat top
      for (int j = 1; j < k; j++)
         EXPECT_NE(hists[k], hists[j]);
   }
   EXPECT_EQ(gROOT->GetList()->FindObject("Deconvoluted"), nullptr); // kept out of the directory
   EXPECT_EQ(messages.ErrorCount(), 0);
   pad.reset(); // the pad deletes its copies
   EXPECT_FLOAT_EQ(m->GetHA(2)->GetBinContent(30), 0.3f);
}

TEST(Timing, FrameOfNonPositivePulsesAndZoom)
{
   // all pulses <= 0: the largest maximum stays 0 and waveform End is the frame
   auto m = SetOf({1, 2, 3}, 100, 0, 10, [](int i, double t) { return t < 5 ? -(i + 1.0) : 0; });
   m->DrawMode = false;
   {
      auto pad = dktest::NewPad();
      m->DrawMulti(-1111, -1111, 0, 1);
      EXPECT_EQ(dktest::OnPad<TH1>(pad.get())[0], m->GetHA(1));
   }
   // only low = high = -1111 leaves the axis alone; high alone restricts it
   {
      auto pad = dktest::NewPad();
      m->DrawMulti(-1111, 5.05f, 0, 2);
      TAxis *ax = m->GetHA(2)->GetXaxis();
      EXPECT_EQ(ax->GetFirst(), 0);
      EXPECT_EQ(ax->GetLast(), 51);
   }
}

TEST(Timing, BadRangesGiveAMessage)
{
   auto m = SetOf({1, 2}, 10, 0, 10, [](int, double t) { return t; });
   auto pad = dktest::NewPad();
   EXPECT_EQ(CaptureStdout([&] { m->DrawMulti(-1111, -1111, 0, 5); }),
             "DrawMulti: waveform indices 0 ... 5 are outside the set (0 ... 1)\n");
   TGraph *g = reinterpret_cast<TGraph *>(1);
   EXPECT_EQ(CaptureStdout([&] { g = m->RiseTime(1, 5, 0, 1, 0); }), "RiseTime: the step must be at least 1 (0)\n");
   EXPECT_EQ(g, nullptr);
   EXPECT_NE(CaptureStdout([&] { g = m->PosTime(1, 5, 0, 1, 1, 0, 7); }).find("No waveform in slot 7!"),
             std::string::npos);
   EXPECT_EQ(g, nullptr);
   MeasureWF empty(0);
   EXPECT_EQ(empty.AnalysePSTCT(), nullptr);
}

// ------------------------------------------------------------ position scans

namespace {

// Trailing edges: -1 until 1 ns before t_k, a straight line to 0 at t_k + 1 ns,
// crossing -0.5 at t_k; the positions follow x(t) = 10 t + 2 t^2 um.
struct Scan {
   std::vector<float> x;
   std::vector<double> t;
   std::unique_ptr<MeasureWF> m;
};

Scan EdgeScan(int flatIndex = -1)
{
   Scan s;
   for (int k = 0; k < 8; k++) {
      const double t = 3 + 1.3 * k;
      s.t.push_back(t);
      s.x.push_back((float)(10 * t + 2 * t * t + 100)); // stored positions, offset 100 um
   }
   s.m = SetOf(s.x, 500, -5, 45, [&](int i, double tt) {
      if (i == flatIndex)
         return -1.0;
      const double d = tt - s.t[i];
      return d < -1 ? -1.0 : (d > 1 ? 0.0 : (d - 1) / 2);
   });
   return s;
}

// Field [V/cm] at which carriers drift with velocity v [cm/s] at 300 K (model 1),
// by our own bisection on the simulator's velocity.
double FieldOf(double v, bool hole)
{
   double a = 0, b = 4e5;
   for (int i = 0; i < 200; i++) {
      const double c = (a + b) / 2;
      (driftsim::DriftVelocity(c, 300, hole, 1) < v ? a : b) = c;
   }
   return a;
}

} // namespace

TEST(Timing, PositionScanGivesTimesVelocityAndField)
{
   Scan s = EdgeScan();
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> pos(s.m->AnalysePSTCT(-1, -1, 1, 100, -0.5, 2, 0));
   ASSERT_TRUE(pos);
   std::vector<double> x;
   for (double t : s.t)
      x.push_back(10 * t + 2 * t * t);
   ExpectPoints(pos.get(), s.t, x, 1e-3);

   std::unique_ptr<TGraph> vel(s.m->AnalysePSTCT(-1, -1, 1, 100, -0.5));
   std::vector<double> v;
   for (double t : s.t)
      v.push_back(10 + 4 * t); // dx/dt [um/ns]
   ExpectPoints(vel.get(), x, v, 2e-3);

   // electrons (mode 2) and holes (other modes): the field that gives each velocity
   for (int mode : {2, 3}) {
      TGraph *g = nullptr;
      const std::string out = CaptureStdout([&] { g = s.m->AnalysePSTCT(-1, -1, 1, 100, -0.5, 2, mode); });
      std::unique_ptr<TGraph> own(g);
      ASSERT_TRUE(g);
      EXPECT_EQ(out.rfind(mode == 2 ? " Charge=-1.000000\n sign=1\n" : " Charge=1.000000\n sign=1\n", 0), 0u) << out;
      EXPECT_NE(out.find("Integral="), std::string::npos);
      for (int k = 0; k < g->GetN(); k++) {
         const double E = FieldOf(v[k] * 1e5, mode != 2);
         if (mode == 3 && E > 3.9e5)
            continue; // beyond the holes' search range
         EXPECT_NEAR(g->GetY()[k], E, 2e-4 * E + 0.02) << mode << " " << k;
      }
   }
}

TEST(Timing, PositionScanSurvivesAFlatPulseAndZeroVelocity)
{
   Scan s = EdgeScan(3);
   auto pad = dktest::NewPad();
   TGraph *g = nullptr;
   const std::string out = CaptureStdout([&] { g = s.m->AnalysePSTCT(-1, -1, 1, 100, -0.5, 2, 1); });
   std::unique_ptr<TGraph> own(g);
   ASSERT_TRUE(g);
   EXPECT_NE(out.find("AnalysePSTCT: waveform 3 is flat at the crossing"), std::string::npos) << out;
   for (int k = 0; k < g->GetN(); k++)
      EXPECT_TRUE(std::isfinite(g->GetY()[k])) << k;

   // sign 0: every velocity is 0, and so is every field (not the top of the range)
   const std::string zero = CaptureStdout([&] { g = s.m->AnalysePSTCT(-1, -1, 1, 100, -0.5, 2, 2, 0); });
   std::unique_ptr<TGraph> own0(g);
   ASSERT_TRUE(g);
   for (int k = 0; k < g->GetN(); k++)
      EXPECT_EQ(g->GetY()[k], 0) << k;
   EXPECT_NE(zero.find("Integral=0.000000\n"), std::string::npos);
}

// Trapping times by charge correction: the corrected charge of a pulse, the
// charge-versus-voltage graphs for one trial tau, the corrected charge versus
// tau, and the scan for the tau at which the charge stops depending on the
// bias, checked on hand-made pulses and on the simulated pad diode.
#include "DriftSim.h"
#include "Elec.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TH1.h"
#include "TPaveText.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::SetOf;

namespace {

// Tests of the trapping correction, on simulated sets (RedDiode, kOverDepleted)
// and small sets built by hand.
class Trapping : public dktest::SimulatedSetTest {};
using dktest::kOverDepleted;
using dktest::RedDiode;

// The uncorrected-charge graph that Tau draws beside the returned one.
TGraph *Uncorrected(TVirtualPad *c, TGraph *returned)
{
   for (TGraph *g : dktest::OnPad<TGraph>(c))
      if (g != returned)
         return g;
   return nullptr;
}

} // namespace

// ------------------------------------------------------------ corrected charge

TEST_F(Trapping, CorrectionOfTheWindowBins)
{
   // Content 1 in 1 ns bins; window 0.5 ... 3.5 ns = bins 1 ... 4. Bins 1 ... 3
   // are weighted with exp((t - 0.5 ns)/tau), bin 4 is left as it is.
   auto m = SetOf({100}, 10, 0, 10, [](int, double) { return 1.0; });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g(m->Tau(2.f, 0, 0, 0.5f, 3.5f, 0));
   ASSERT_TRUE(g);
   EXPECT_NEAR(g->GetY()[0], 1 + std::exp(0.5) + std::exp(1.0) + 1, 1e-5);
   TGraph *u = Uncorrected(pad.get(), g.get());
   ASSERT_TRUE(u);
   EXPECT_FLOAT_EQ(u->GetY()[0], 4.f);
   // the stored waveform is not corrected
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetBinContent(2), 1.f);
}

TEST_F(Trapping, VeryLargeTauGivesTheUncorrectedCharge)
{
   // exp((t-t0)/tau) -> 1: the corrected charge equals the charge integral
   auto m = Simulated(RedDiode(20), kOverDepleted);
   std::vector<float> lo = {0, 0, 1, 0, 0}, hi = {50, 40, 50, 30, 50};
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> scalar(m->Tau(1e9f, 0, 4, 0.f, 50.f, 2));
   std::unique_ptr<TGraph> arrays(m->Tau(1e9f, 0, 4, lo.data(), hi.data(), 2));
   for (int k = 0; k < 5; k++) {
      EXPECT_NEAR(scalar->GetY()[k], m->Integral(k, 0.f, 50.f), 1e-6 * m->Integral(k, 0.f, 50.f));
      EXPECT_NEAR(arrays->GetY()[k], m->Integral(k, lo[k], hi[k]), 1e-6 * m->Integral(k, lo[k], hi[k]));
      EXPECT_FLOAT_EQ(scalar->GetX()[k], kOverDepleted[k]);
   }
   // after the inverse preamplifier as well
   Elec el(m->CAP, 50, 1e-7);
   std::unique_ptr<TGraph> deconv(m->Tau(&el, 1e9f, 0, 4, 0.f, 50.f, 0));
   TGraph *u = Uncorrected(pad.get(), deconv.get());
   ASSERT_TRUE(u);
   for (int k = 0; k < 5; k++)
      EXPECT_NEAR(deconv->GetY()[k], u->GetY()[k], 1e-6 * u->GetY()[k]);
}

TEST_F(Trapping, CorrectedChargeGrowsAsTauFalls)
{
   auto m = Simulated(RedDiode(20), kOverDepleted);
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g(m->TauVolt(5, 50, 0, 0));
   ASSERT_TRUE(g);
   ASSERT_EQ(g->GetN(), 46); // 5, 6, ... 50 ns
   EXPECT_FLOAT_EQ(g->GetX()[0], 5.f);
   EXPECT_FLOAT_EQ(g->GetX()[45], 50.f);
   for (int k = 1; k < g->GetN(); k++)
      EXPECT_LT(g->GetY()[k], g->GetY()[k - 1]) << "tau " << g->GetX()[k];
   // res trials per ns; below 1 counts as 1
   std::unique_ptr<TGraph> fine(m->TauVolt(5, 50, 0, 0, 0, 50, 4));
   EXPECT_EQ(fine->GetN(), 181);
   std::unique_ptr<TGraph> coarse(m->TauVolt(5, 50, 0, 0, 0, 50, 0));
   EXPECT_EQ(coarse->GetN(), 46);
}

// ------------------------------------------------------------ Tau graphs

TEST_F(Trapping, ExcludedVoltagesLeaveTheCorrectedGraphOnly)
{
   auto m = SetOf({10, 20, 30, 40, 50, 60, 70}, 20, 0, 20, [](int i, double t) { return t < i + 1 ? 1.0 : 0.0; });
   TArrayI ex(2);
   ex[0] = 2; // start + 1
   ex[1] = 4; // start + 3
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g(m->Tau(10.f, 1, 5, 0.f, 15.f, 0, 0, ex));
   ASSERT_EQ(g->GetN(), 3);
   EXPECT_FLOAT_EQ(g->GetX()[0], 20.f);
   EXPECT_FLOAT_EQ(g->GetX()[1], 40.f);
   EXPECT_FLOAT_EQ(g->GetX()[2], 60.f);
   TGraph *u = Uncorrected(pad.get(), g.get());
   ASSERT_TRUE(u);
   EXPECT_EQ(u->GetN(), 5);
   EXPECT_EQ(g->GetMarkerStyle(), 21);
   EXPECT_EQ(u->GetMarkerStyle(), 22);
}

TEST_F(Trapping, ShowSelectsWhatIsDrawn)
{
   auto m = SetOf({-10, -20, -30}, 20, 0, 20, [](int i, double t) { return t < i + 2 ? 1.0 : 0.0; });
   Elec el(m->CAP, 50, 1e-7);
   {
      auto pad = dktest::NewPad(); // any other value draws nothing
      std::unique_ptr<TGraph> g(m->Tau(10.f, 0, 2, 0.f, 15.f, 2));
      ASSERT_TRUE(g);
      EXPECT_EQ(g->GetN(), 3);
      EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0);
   }
   {
      auto pad = dktest::NewPad(); // 1: the corrected pulses with the legend
      std::unique_ptr<TGraph> g(m->Tau(10.f, 0, 2, 0.f, 15.f, 1));
      auto pulses = dktest::OnPad<TH1F>(pad.get());
      ASSERT_EQ(pulses.size(), 3u);
      EXPECT_STREQ(pulses[0]->GetTitle(), "Corrected induced current pulse shapes");
      EXPECT_STREQ(pulses[0]->GetXaxis()->GetTitle(), "t[ns]");
      EXPECT_STREQ(pulses[0]->GetYaxis()->GetTitle(), "I [V/50#Omega]");
      EXPECT_EQ(pulses[0]->GetXaxis()->GetFirst(), 1); // bin of 0 ns
      EXPECT_EQ(pulses[0]->GetXaxis()->GetLast(), 16); // bin of 15 ns
      // twice the largest corrected value (bin 2 of the first pulse, centre 1.5 ns)
      EXPECT_NEAR(pulses[0]->GetMaximum(), 2 * std::exp(0.1), 1e-5);
      auto legend = dktest::OnPad<TPaveText>(pad.get());
      ASSERT_EQ(legend.size(), 1u);
      EXPECT_EQ(legend[0]->GetListOfLines()->GetSize(), 3);
      EXPECT_EQ(dktest::OnPad<TGraph>(pad.get()).size(), 0u);
   }
   struct Case {
      Elec *el;
      int model;
      const char *ytitle;
      bool uncorrectedDrawn;
      float x0;
   };
   for (const Case &c :
        {Case{nullptr, 0, "Corrected Charge", true, -10}, Case{nullptr, 1, "Corrected Charge", true, 10},
         Case{nullptr, 2, "CCE", false, 10}, Case{&el, 2, "Corrected charge [arb.]", true, -10}}) {
      auto pad = dktest::NewPad(); // 0: the charge-versus-voltage graphs
      std::unique_ptr<TGraph> g(c.el ? m->Tau(c.el, 10.f, 0, 2, 0.f, 15.f, 0, c.model)
                                     : m->Tau(10.f, 0, 2, 0.f, 15.f, 0, c.model));
      ASSERT_TRUE(g);
      EXPECT_FLOAT_EQ(g->GetX()[0], c.x0);
      EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), "U[V]");
      EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), c.ytitle);
      EXPECT_EQ(dktest::OnPad<TGraph>(pad.get()).size(), c.uncorrectedDrawn ? 2u : 1u) << c.ytitle;
   }
}

TEST_F(Trapping, EfficiencyIsChargeOverTheTrappingFreeCharge)
{
   // Box pulses trapped with tau = 8 ns: amplitude a exp(-t/8) over N ns with a N
   // the same for all, so the charge corrected with 8 ns is the same (40 x 1 ns)
   // for every voltage, and the efficiency is the measured over that charge.
   const int len[3] = {10, 20, 40};
   auto m = SetOf({-100, -200, -300}, 60, 0, 60,
                  [&](int i, double t) { return t < len[i] ? 40.0 / len[i] * std::exp(-(t - 0.5) / 8) : 0.0; });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> corr(m->Tau(8.f, 0, 2, 0.f, 50.f, 2, 0));
   std::unique_ptr<TGraph> eff(m->Tau(8.f, 0, 2, 0.f, 50.f, 2, 2));
   for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(corr->GetY()[k], 40, 1e-4);
      EXPECT_NEAR(eff->GetY()[k], m->Integral(k, 0.f, 50.f) / 40, 1e-6);
      EXPECT_FLOAT_EQ(eff->GetX()[k], 100.f * (k + 1)); // negated bias
   }
}

TEST_F(Trapping, EmptyAndInvalidRanges)
{
   auto m = SetOf({10, 20, 30}, 20, 0, 20, [](int, double t) { return t < 5 ? 1.0 : 0.0; });
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g(m->Tau(10.f, 1, 0, 0.f, 15.f, 0));
   ASSERT_TRUE(g);
   EXPECT_EQ(g->GetN(), 0);
   EXPECT_EQ(m->TauVolt(5, 10, 1, 0), nullptr);

   std::string out = CaptureStdout([&] { EXPECT_EQ(m->Tau(10.f, 1, 3, 0.f, 15.f), nullptr); });
   EXPECT_EQ(out, "Tau: voltage indices 1 ... 3 are outside the set (0 ... 2)\n");
   out = CaptureStdout([&] { EXPECT_EQ(m->VoltTau(5, 10, -1, 2), nullptr); });
   EXPECT_EQ(out, "VoltTau: voltage indices -1 ... 2 are outside the set (0 ... 2)\n");
   out = CaptureStdout([&] { EXPECT_EQ(m->Tau((Elec *)nullptr, 10.f, 0, 2), nullptr); });
   EXPECT_EQ(out, "Tau: no electronics given\n");
}

// ------------------------------------------------------------ TauVolt plot

TEST_F(Trapping, TauVoltCurvesPerVoltage)
{
   auto m = Simulated(RedDiode(20), kOverDepleted);
   for (int model : {0, 2, -2}) {
      auto pad = dktest::NewPad();
      std::unique_ptr<TGraph> g(m->TauVolt(10, 30, 1, 4, 0, 50, 1, model));
      ASSERT_TRUE(g);
      EXPECT_STREQ(g->GetTitle(), "Corrected charge vs. effective trapping time");
      EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), "#tau_{tr} [ns]");
      EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), "Corrected charge [arb.]");
      // the returned graph holds the first voltage (index 1)
      std::unique_ptr<TGraph> one(m->Tau(10.f, 1, 1, 0.f, 50.f, 2));
      if (model >= 0) {
         EXPECT_FLOAT_EQ(g->GetY()[0], one->GetY()[0]);
      }
      // one drawn curve per voltage, coloured 1, 2, 3, 4 with |model| = 2
      std::vector<TGraph *> curves;
      for (TGraph *o : dktest::OnPad<TGraph>(pad.get()))
         if (o != g.get())
            curves.push_back(o);
      ASSERT_EQ(curves.size(), 4u);
      for (int k = 0; k < 4; k++)
         EXPECT_EQ(curves[k]->GetLineColor(), model == 0 ? 1 : k + 1);
      EXPECT_EQ(dktest::OnPad<TPaveText>(pad.get()).size(), model == 0 ? 0u : 1u);
   }
}

// ------------------------------------------------------------ VoltTau scan

TEST_F(Trapping, VoltTauFindsTheSimulatedTrappingTime)
{
   // Red laser, bias above Vfd: the electrons drift through the whole diode and
   // lose exp(-t/tau_eff); faster drift at higher bias loses less. Corrected with
   // tau_eff every voltage gives the full charge (the amplifier's RC multiplies
   // all of them by the same 1/(1 - RC/tau)), so the slope crosses zero there.
   // Linear interpolation between 1 ns trials of a slope ~ (1/tau_eff - 1/tau)
   // errs by ~(1 ns)^2/(4 tau_eff): 0.5 % of tau_eff bounds it. The inverse
   // preamplifier (model -1) works by a central difference on 0.1 ns samples of
   // a 0.65 ns RC; its small bias-dependent residue allows 1 %.
   struct Case {
      double tau;
      int model;
      double tolerance; // fraction of tau
   };
   for (const Case &c :
        {Case{10, 0, 0.005}, Case{20, 0, 0.005}, Case{40, 0, 0.005}, Case{20, -1, 0.01}, Case{40, -1, 0.01}}) {
      auto m = Simulated(RedDiode(c.tau), kOverDepleted);
      std::unique_ptr<TGraph> g;
      std::string out = CaptureStdout([&] { g.reset(m->VoltTau(c.tau / 2, c.tau * 2, 0, 4, 0, 50, 2, c.model)); });
      float found = 0;
      ASSERT_EQ(sscanf(out.c_str(), "Interpolation of Slope to slope=0 gives %f", &found), 1) << out;
      EXPECT_NEAR(found, c.tau, c.tolerance * c.tau) << "model " << c.model;
      ASSERT_TRUE(g);
      EXPECT_EQ(g->GetN(), (int)(c.tau * 1.5) + 1);
      EXPECT_FLOAT_EQ(g->GetX()[0], c.tau * 2); // from taue downwards
      EXPECT_GT(g->GetY()[0], 0);               // undercorrected: more charge at higher bias
      EXPECT_LT(g->GetY()[g->GetN() - 1], 0);   // overcorrected
   }
}

TEST_F(Trapping, VoltTauDrawsTheSlopeOnItsOwnCanvas)
{
   auto m = Simulated(RedDiode(20), kOverDepleted);
   std::unique_ptr<TGraph> g;
   CaptureStdout([&] { g.reset(m->VoltTau(15, 25, 0, 4, 0, 50, 0, 0, 2)); });
   ASSERT_TRUE(g);
   EXPECT_EQ(g->GetN(), 21); // res 2: 0.5 ns steps
   auto *c1 = (TCanvas *)gROOT->GetListOfCanvases()->FindObject("Canvas1");
   ASSERT_TRUE(c1);
   EXPECT_STREQ(c1->GetTitle(), "Canvas");
   EXPECT_TRUE(c1->GetGridx());
   EXPECT_TRUE(c1->GetGridy());
   auto graphs = dktest::OnPad<TGraph>(c1);
   ASSERT_EQ(graphs.size(), 1u);
   EXPECT_EQ(graphs[0], g.get());
   EXPECT_STREQ(g->GetTitle(), "Slope vs. correction time");
   EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), "#tau_{tr}[ns]");
   EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), "Slope [arb.]");
}

TEST_F(Trapping, VoltTauWithNegatedVoltages)
{
   // model 1 plots the negated bias; the slope line is fitted on that abscissa,
   // for a scan at negative bias (the usual case) and at positive bias alike
   for (float sign : {-1.f, 1.f}) {
      std::vector<float> volts;
      for (float u : kOverDepleted)
         volts.push_back(sign * u);
      auto m = Simulated(RedDiode(20), volts);
      std::unique_ptr<TGraph> g;
      std::string out = CaptureStdout([&] { g.reset(m->VoltTau(10, 40, 0, 4, 0, 50, 2, 1)); });
      float found = 0;
      ASSERT_EQ(sscanf(out.c_str(), "Interpolation of Slope to slope=0 gives %f", &found), 1) << out;
      EXPECT_NEAR(found, 20, 0.1);
   }
}

TEST_F(Trapping, VoltTauReportsWhenTheSlopeKeepsItsSign)
{
   // tau_eff = 19.5 ns: trials 20, 19, 18, 17 ns change sign only between the first
   // two, which is not taken as a crossing; 35 ... 25 ns never change sign.
   auto m = Simulated(RedDiode(19.5), kOverDepleted);
   std::string out = CaptureStdout([&] { delete m->VoltTau(17, 20, 0, 4, 0, 50, 2); });
   EXPECT_EQ(out, "Slope does not change sign between tau=17 and 20 ns: no interpolation to slope=0\n");
   out = CaptureStdout([&] { delete m->VoltTau(25, 35, 0, 4, 0, 50, 2); });
   EXPECT_EQ(out, "Slope does not change sign between tau=25 and 35 ns: no interpolation to slope=0\n");
   // one trial earlier the crossing is seen
   out = CaptureStdout([&] { delete m->VoltTau(17, 21, 0, 4, 0, 50, 2); });
   float found = 0;
   ASSERT_EQ(sscanf(out.c_str(), "Interpolation of Slope to slope=0 gives %f", &found), 1) << out;
   EXPECT_NEAR(found, 19.5, 0.1);
}

// Neff and trapping time from the pulse tails: exponential fits to simulated
// red-laser pulses of a diode with a known trapping time, the array literal of
// the drift-time variant, and the full pulse model on single-carrier pulses
// simulated with its carrier convention.
#include "DriftSim.h"
#include "MeasureWF.h"
#include "PulseSim.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TF1.h"
#include "TFile.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::SetOf;

namespace {

// Samples of p(t) at -5 + 0.1 k ns, centred in their bins.
std::unique_ptr<MeasureWF> Sampled(const std::vector<float> &volts, int n,
                                   const std::function<std::vector<double>(float, double, double, int)> &p)
{
   dktest::SimulatedBins bins;
   bins.n = n;
   return dktest::SampledSet(volts, bins, p);
}

// Every number that follows `key` in the printed text.
std::vector<double> Values(const std::string &out, const std::string &key)
{
   std::vector<double> v;
   for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
      v.push_back(std::strtod(out.c_str() + at + key.size(), nullptr));
   return v;
}

// A pulse decaying as exp(-t/5 ns) after its rise at t = 0.
double Decay(double a, double t)
{
   return t < 0 ? 0 : a * std::exp(-t / 5);
}

} // namespace

// ------------------------------------------------------------ exponential tails

TEST(Tails, DecayOfFiveNanosecondsGivesTauMAndTheArrayLiteral)
{
   // 0.1 ns bins from -5 ns: 300 bins
   auto m = SetOf({-100, -150, -200}, 300, -5, 25, [](int i, double t) { return Decay(0.01 * (i + 1), t); });
   auto pad = dktest::NewPad();
   const std::string out = CaptureStdout([&] { m->EffTau(0, 2, 2.f, 12.f, -1, 50); });
   const std::vector<double> tauM = Values(out, "TauM=");
   ASSERT_EQ(tauM.size(), 3u) << out;
   for (double t : tauM)
      EXPECT_NEAR(t, -5e-9, 1e-3 * 5e-9);

   // drift times dt [ns] for voltage indices 1, 2, 3 of a set that starts at index 1
   std::vector<float> lo = {2, 2, 2}, hi = {12, 12, 12}, dt = {0, 9, 8, 7};
   const std::string save = CaptureStdout([&] { m->EffTauSave(0, 2, lo.data(), hi.data(), 0, dt.data() + 1, 0); });
   const std::vector<double> tau = Values(save, " :: Tau="), neff = Values(save, "Neff=");
   ASSERT_EQ(tau.size(), 3u) << save;
   ASSERT_EQ(neff.size(), 3u) << save;
   const double eps = 1.03545e-12, q = 1.6e-19, D = 0.03; // F/cm, C, cm
   std::string literal = "\n\n Float_t []={";
   for (int j = 0; j < 3; j++) {
      EXPECT_NEAR(tau[j], -5e-9, 1e-3 * 5e-9);
      // mobility from the drift time: mu = D^2 / (U dt); Neff = eps / (q tauM mu)
      const double U = std::fabs(m->GetVoltage(j)), mu = D * D / (U * dt[j + 1] * 1e-9);
      EXPECT_NEAR(neff[j], eps / (q * -5e-9 * mu), 2e-3 * std::fabs(eps / (q * 5e-9 * mu)));
      char num[40];
      snprintf(num, sizeof num, "%e,", neff[j]);
      literal += num;
   }
   literal += "};\n";
   ASSERT_GE(save.size(), literal.size());
   EXPECT_EQ(save.substr(save.size() - literal.size()), literal);
}

TEST(Tails, ArrayLiteralLeavesOutFailedFitsAndNeedsItsDriftTimes)
{
   // waveform 1 holds nothing in its window: no fit, left out of the literal
   auto m = SetOf({100, 200, 300}, 300, -5, 25, [](int i, double t) { return i == 1 ? 0 : Decay(0.02, t); });
   auto pad = dktest::NewPad();
   std::vector<float> lo = {2, 2, 2}, hi = {12, 12, 12}, dt = {5, 5, 5};
   const std::string out = CaptureStdout([&] { m->EffTauSave(0, 2, lo.data(), hi.data(), 1, dt.data(), 0); });
   EXPECT_NE(out.find("EffTauSave: no exponential fits the tail at 200.000000 V in 2 ... 12 ns, the voltage is left "
                      "out\n"),
             std::string::npos)
       << out;
   const size_t open = out.find("\n\n Float_t []={");
   ASSERT_NE(open, std::string::npos);
   const std::string body = out.substr(open + 15);
   EXPECT_EQ(std::count(body.begin(), body.end(), ','), 2) << body;
   EXPECT_EQ(body.substr(body.size() - 3), "};\n");

   // drift times that start after the first analysed voltage would be read before the array
   EXPECT_EQ(CaptureStdout([&] { m->EffTauSave(0, 2, lo.data(), hi.data(), 1, dt.data(), 1); }),
             "EffTauSave: the drift times start at voltage index 1, after the first analysed index 0\n");
   EXPECT_EQ(CaptureStdout([&] { m->EffTauSave(0, 2, lo.data(), hi.data(), 1, nullptr, 0); }),
             "EffTauSave: no drift times given\n");
   EXPECT_EQ(CaptureStdout([&] { m->EffTau(0, 2, nullptr, hi.data(), 1, 50); }), "EffTau: no fit windows given\n");
   EXPECT_EQ(CaptureStdout([&] { m->EffTau(1, 5, 2.f, 12.f, 1, 50); }),
             "EffTau: voltage indices 1 ... 5 are outside the set (0 ... 2)\n");
}

TEST(Tails, EffTauCarrierDepletionAndPlot)
{
   // one decay, three biases around full depletion (60 V) of a 300 um diode
   auto m = SetOf({30, 60, 90}, 300, -5, 25, [](int, double t) { return Decay(0.02, t); });
   auto pad = dktest::NewPad();
   const std::string holes = CaptureStdout([&] { m->EffTau(0, 2, 2.f, 12.f, 1, 60); });
   const std::string twice = CaptureStdout([&] { m->EffTau(0, 2, 2.f, 12.f, 2, 60); });
   const std::vector<double> t1 = Values(holes, " , TauTr="), t2 = Values(twice, " , TauTr="),
                             tauR = Values(holes, "TauR=");
   ASSERT_EQ(t1.size(), 3u);
   ASSERT_EQ(t2.size(), 3u);
   for (int j = 0; j < 3; j++) {
      EXPECT_GT(t1[j], 0);
      EXPECT_NEAR(t2[j], 2 * t1[j], 1e-6 * t1[j]); // eh = 2 doubles the trapping times
      // tauR = eps / (q NeffDep mu) with mu of holes at the field over the depleted
      // depth: D sqrt(U/Vdep) below 60 V, D at and above
      const double U = m->GetVoltage(j), w = 300e-4 * (U < 60 ? std::sqrt(U / 60) : 1);
      const double E = U / w, mu = driftsim::DriftVelocity(E, 293, true, 1) / E;
      const double NeffDep = 60 / 69.6 * 1e12;
      EXPECT_NEAR(tauR[j], 1.03545e-12 / (1.6e-19 * NeffDep * mu), 1e-4 * tauR[j]) << U;
   }

   // the plot: the first tail as frame with the fits, the legend, the Neff label
   auto hists = dktest::OnPad<TH1>(pad.get());
   ASSERT_EQ(hists.size(), 3u);
   EXPECT_STREQ(hists[0]->GetTitle(), "Determination of Neff @ T=+20 C");
   EXPECT_EQ(hists[1]->GetLineColor(), 2);
   EXPECT_EQ(dktest::OnPad<TF1>(pad.get()).size(), 3u);
   EXPECT_EQ(dktest::OnPad<TPaveText>(pad.get()).size(), 1u);
   auto texts = dktest::OnPad<TText>(pad.get());
   ASSERT_EQ(texts.size(), 1u);
   EXPECT_EQ(std::string(texts[0]->GetTitle()).rfind("Neff=", 0), 0u);
}

TEST(Tails, EffTauGivesBackTheTrappingTimeOfRedLaserPulses)
{
   // electrons from the front of a lightly doped 300 um diode (full depletion 10 V)
   driftsim::Diode d;
   d.infrared = false;
   d.vfd = 10;
   d.tau_eff_ns = 5;
   auto m = Sampled({-30, -40, -50}, 400,
                    [&](float U, double t0, double dt, int n) { return driftsim::Pulse(d, std::fabs(U), t0, dt, n); });
   // negative bias, pulses positive (the exponential fits positive contents)
   auto pad = dktest::NewPad();
   std::string out;
   for (float D : {300.f, -1.f}) {
      out = CaptureStdout([&] {
         if (D > 0)
            m->EffTau(0, 2, 2.f, 9.f, -1, 10, D);
         else
            m->EffTau(0, 2, 2.f, 9.f, -1, 10); // the default thickness is the same 300 um
      });
      const std::vector<double> tauT = Values(out, " , TauTr=");
      ASSERT_EQ(tauT.size(), 3u) << out;
      for (double t : tauT)
         EXPECT_NEAR(t, -5e-9, 0.1 * 5e-9) << out; // eh = -1: negative
   }
}

// ------------------------------------------------------------ full pulse model

namespace {

// Single-carrier pulses of a 300 um diode (full depletion 10 V) with trapping
// time 10 ns, no amplifier, carriers starting at `start` ns.
std::unique_ptr<MeasureWF> Carriers(bool hole, const std::vector<float> &volts, double start = 0)
{
   return Sampled(volts, 400, [&](float U, double t0, double dt, int n) {
      driftsim::SingleCarrier c = driftsim::UniformDiode(hole, U, 10, 300);
      c.tau_ns = 10;
      c.rc_ns = 0;
      c.start_ns = start;
      return driftsim::SingleCarrierPulse(c, t0, dt, n);
   });
}

} // namespace

TEST(Tails, PulseModelGivesBackTheTrappingTime)
{
   struct Case {
      bool hole;
      int eh;
      float lo, hi; // fit window [ns]
      double start; // carriers start [ns]
   };
   for (const Case &c : {Case{true, 1, 1, 10, 0}, Case{false, -1, 0.5, 4, 0}, Case{true, 2, 3, 12, 2}}) {
      auto m = Carriers(c.hole, {-150, -200, -250}, c.start);
      auto pad = dktest::NewPad();
      const std::string out = CaptureStdout([&] { m->EffTauComplex(0, 2, c.lo, c.hi, c.eh, 10); });
      const std::vector<double> tauT = Values(out, " :: TauM=");
      ASSERT_EQ(tauT.size(), 3u) << out;
      for (double t : tauT)
         EXPECT_NEAR(t, 10e-9, 0.01 * 10e-9) << c.eh << "\n" << out;
      const std::vector<double> mean = Values(out, "Average trapping time=");
      ASSERT_EQ(mean.size(), 1u);
      EXPECT_NEAR(mean[0], (tauT[0] + tauT[1] + tauT[2]) / 3, 1e-3 * mean[0]);
      // the fit stays on each waveform; its time origin is 0 for eh = +-1, the window start otherwise
      for (int j = 0; j < 3; j++) {
         TF1 *f = m->GetHA(j)->GetFunction("efit");
         ASSERT_TRUE(f) << j;
         EXPECT_DOUBLE_EQ(f->GetParameter(4), c.eh == 2 ? c.lo : 0);
      }
      // the pulses are drawn with their fits
      EXPECT_EQ(dktest::OnPad<TH1>(pad.get()).size(), 4u);
   }
}

TEST(Tails, FailedPulseFitIsLeftOut)
{
   // waveform 1 is empty: no fit, no start value (30 ns) printed as a trapping time
   auto m = Carriers(true, {-150, -200, -250});
   m->GetHA(1)->Reset();
   auto pad = dktest::NewPad();
   const std::string out = CaptureStdout([&] { m->EffTauComplex(0, 2, 1.f, 10.f, 1, 10); });
   EXPECT_NE(out.find("EffTauComplex: the pulse model does not fit the waveform at -200.000000 V"), std::string::npos)
       << out;
   EXPECT_EQ(out.find("TauM=3.000000e-08"), std::string::npos);
   EXPECT_EQ(Values(out, " :: TauM=").size(), 2u);
   EXPECT_EQ(m->GetHA(1)->GetFunction("efit"), nullptr);
   // one voltage: the average is its value
   const std::string one = CaptureStdout([&] { m->EffTauComplex(2, 2, 1.f, 10.f, 1, 10); });
   EXPECT_DOUBLE_EQ(Values(one, " :: TauM=")[0], Values(one, "Average trapping time=")[0]);
}

TEST(Tails, FittedSetSurvivesAFileRoundTrip)
{
   auto m = Carriers(true, {-150, -200});
   auto pad = dktest::NewPad();
   CaptureStdout([&] { m->EffTauComplex(0, 1, 1.f, 10.f, 1, 10); });
   dktest::TempDir dir;
   {
      TFile f(dir.File("fitted.root").c_str(), "RECREATE");
      m->Write("set");
   }
   TFile f(dir.File("fitted.root").c_str());
   std::unique_ptr<MeasureWF> back(f.Get<MeasureWF>("set"));
   ASSERT_TRUE(back);
   for (int j = 0; j < 2; j++) {
      TF1 *a = m->GetHA(j)->GetFunction("efit"), *b = back->GetHA(j)->GetFunction("efit");
      ASSERT_TRUE(a && b);
      for (int p = 0; p < 6; p++)
         EXPECT_DOUBLE_EQ(a->GetParameter(p), b->GetParameter(p));
      EXPECT_FLOAT_EQ(back->GetVoltage(j), m->GetVoltage(j));
   }
}

// Pulse features on simulated pulses of known shape, delay and noise: Gaussian
// pulses whose constant-fraction times, rise time, time over threshold and charge
// are known in closed form, simulated diode pulses delayed by a known time, and
// pairs of noisy pulses whose time differences spread as the expected jitter says.
#include "PulseFeatures.h"
#include "WaveTreeInfo.h"
#include "TestUtil.h"
#include "DriftSim.h"

#include "TFile.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using dktest::CaptureStdout;

namespace {

const double kNoX = PulseFeatures::kNoCrossing;

// A Gaussian pulse of height amp [V] and width w [ns] centred at delay [ns], on a
// constant baseline [V], sampled n times from t0 every dt [ns].
std::vector<double> Gauss(int n, double t0, double dt, double delay, double amp, double w, double baseline = 0)
{
   std::vector<double> y(n);
   for (int k = 0; k < n; k++) {
      const double x = (t0 + k * dt - delay) / w;
      y[k] = baseline + amp * std::exp(-0.5 * x * x);
   }
   return y;
}

// Time before the peak at which a Gaussian of width w is at fraction f of its height.
double GaussFraction(double delay, double w, double f)
{
   return delay - w * std::sqrt(-2 * std::log(f));
}

// Stationary noise of RMS sigma, white (tau = 0) or through a one-pole low pass of
// time constant tau [ns], as an oscilloscope of limited bandwidth records it.
class Noise {
public:
   Noise(double sigma, double tau, double dt, unsigned seed)
       : sigma_(sigma), a_(tau > 0 ? std::exp(-dt / tau) : 0), rng_(seed)
   {
   }
   void AddTo(std::vector<double> &y)
   {
      std::normal_distribution<double> g(0, 1);
      double s = g(rng_);
      for (double &v : y) {
         v += sigma_ * s;
         s = a_ * s + std::sqrt(1 - a_ * a_) * g(rng_);
      }
   }

private:
   double sigma_, a_;
   std::mt19937 rng_;
};

double Rms(const std::vector<double> &v)
{
   double m = 0, s = 0;
   for (double x : v)
      m += x;
   m /= v.size();
   for (double x : v)
      s += (x - m) * (x - m);
   return std::sqrt(s / (v.size() - 1));
}

} // namespace

// Without noise, every time lies within a few ps of the closed-form value: both
// polarities, a baseline offset, record lengths that are not powers of two, the
// waveform as a histogram or as an array.
TEST(PulseFeatures, GaussianPulseWithoutNoise)
{
   struct Case {
      int n;
      double t0, dt, delay, amp, baseline;
      bool histogram;
   } cases[] = {
       {1000, -20, 0.1, 12.3456, 0.05, 0, false},
       {777, -20, 0.1, 17.0321, -0.08, 0.013, true},   // negative pulse on an offset
       {1531, -30, 0.05, 21.2229, 0.02, -0.004, true}, // finer sampling
       {601, -10, 0.1, 4.977, -0.3, -0.05, false},
   };
   const double w = 0.5;
   for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "n=" << c.n << " dt=" << c.dt << " amp=" << c.amp);
      const std::vector<double> y = Gauss(c.n, c.t0, c.dt, c.delay, c.amp, w, c.baseline);
      PulseMeter m;
      m.SetFractions(0.2, 0.5, 0.8);
      m.Threshold = 0.25 * std::fabs(c.amp);
      PulseFeatures f;
      if (c.histogram) {
         TH1D h("g", "", c.n, c.t0 - 0.5 * c.dt, c.t0 + (c.n - 0.5) * c.dt);
         h.SetDirectory(nullptr);
         for (int k = 0; k < c.n; k++)
            h.SetBinContent(k + 1, y[k]);
         f = m.Measure(&h);
      } else {
         f = m.Measure(c.n, y.data(), c.t0, c.dt);
      }
      const double a = std::fabs(c.amp);
      EXPECT_EQ(f.Polarity, c.amp > 0 ? 1 : -1);
      EXPECT_NEAR(f.Baseline, c.baseline, 1e-7);
      EXPECT_NEAR(f.Noise, 0, 1e-6);
      EXPECT_NEAR(f.Amplitude, a, 1e-3 * a);
      EXPECT_NEAR(f.PeakTime, c.delay, 0.002);
      ASSERT_EQ(f.NFractions, 3);
      for (int i = 0; i < 3; i++)
         EXPECT_NEAR(f.CFDTime[i], GaussFraction(c.delay, w, f.Fraction[i]), 0.004) << "fraction " << f.Fraction[i];
      EXPECT_NEAR(f.LeadingEdge, GaussFraction(c.delay, w, 0.25), 0.004);
      EXPECT_NEAR(f.TrailingEdge, 2 * c.delay - GaussFraction(c.delay, w, 0.25), 0.004);
      EXPECT_NEAR(f.TimeOverThreshold, 2 * w * std::sqrt(2 * std::log(4.0)), 0.008);
      EXPECT_NEAR(f.RiseTime, GaussFraction(c.delay, w, 0.9) - GaussFraction(c.delay, w, 0.1), 0.010);
      EXPECT_NEAR(f.Charge, a * w * std::sqrt(2 * M_PI), 1e-3 * a * w);
      EXPECT_FLOAT_EQ(f.CFDJitter[1], 0); // no noise, no jitter
      EXPECT_EQ(f.SNR, kNoX);
      EXPECT_EQ(f.Flags, 0);
   }
}

// A simulated diode pulse (drift, trapping, amplifier RC) recorded later by a known
// delay: every constant-fraction time moves by that delay.
TEST(PulseFeatures, DiodePulseDelayedByKnownTime)
{
   driftsim::Diode d;
   d.amplitude = 0.04;
   const double dt = 0.1;
   const int n = 900;
   PulseMeter m;
   m.SetFractions(0.2, 0.3, 0.5, 0.7);
   const std::vector<double> ref = driftsim::Pulse(d, 150, -5, dt, n);
   const PulseFeatures f0 = m.Measure(n, ref.data(), -5, dt);
   for (double delay : {0.0371, 1.25, 3.3333, 10.071}) {
      // the laser fires later: the same pulse sampled from an earlier time
      const std::vector<double> y = driftsim::Pulse(d, 150, -5 - delay, dt, n);
      const PulseFeatures f = m.Measure(n, y.data(), -5, dt);
      for (int i = 0; i < 4; i++)
         EXPECT_NEAR(f.CFDTime[i] - f0.CFDTime[i], delay, 0.003) << "delay " << delay << " fraction " << m.Fraction[i];
      EXPECT_NEAR(f.PeakTime - f0.PeakTime, delay, 0.01);
      EXPECT_NEAR(f.Amplitude, f0.Amplitude, 2e-3 * f0.Amplitude);
   }
}

// With noise, the time differences of two independently noisy pulses spread as
// the expected jitters of the two say (within 10 %), for white noise and for noise
// of limited bandwidth, at fixed threshold and at constant fractions.
TEST(PulseFeatures, JitterMatchesSpreadOfTimeDifferences)
{
   struct Case {
      double tau; // noise time constant [ns]
      unsigned seed;
   } cases[] = {{0, 11}, {0.2, 12}};
   const int pairs = 2500, n = 700;
   const double t0 = -40, dt = 0.1, w = 0.5, amp = 0.05, sigma = 0.001;
   const double d1 = 10.0123, d2 = 13.3671; // different positions against the sampling
   for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "noise time constant " << c.tau << " ns");
      PulseMeter m;
      m.SetFractions(0.2, 0.5);
      m.Threshold = 0.015;
      Noise noise(sigma, c.tau, dt, c.seed);
      const std::vector<double> clean1 = Gauss(n, t0, dt, d1, amp, w), clean2 = Gauss(n, t0, dt, d2, amp, w);
      std::vector<double> diff[3], jit2[3], noiseRms;
      for (int p = 0; p < pairs; p++) {
         std::vector<double> y1 = clean1, y2 = clean2;
         noise.AddTo(y1);
         noise.AddTo(y2);
         const PulseFeatures a = m.Measure(n, y1.data(), t0, dt), b = m.Measure(n, y2.data(), t0, dt);
         ASSERT_EQ(a.Flags, 0);
         ASSERT_EQ(b.Flags, 0);
         const double ta[3] = {a.LeadingEdge, a.CFDTime[0], a.CFDTime[1]};
         const double tb[3] = {b.LeadingEdge, b.CFDTime[0], b.CFDTime[1]};
         const double ja[3] = {a.LeadingEdgeJitter, a.CFDJitter[0], a.CFDJitter[1]};
         const double jb[3] = {b.LeadingEdgeJitter, b.CFDJitter[0], b.CFDJitter[1]};
         for (int i = 0; i < 3; i++) {
            diff[i].push_back(tb[i] - ta[i]);
            jit2[i].push_back(ja[i] * ja[i] + jb[i] * jb[i]);
         }
         noiseRms.push_back(a.Noise);
      }
      double meanNoise = 0;
      for (double s : noiseRms)
         meanNoise += s / pairs;
      EXPECT_NEAR(meanNoise, sigma, 0.05 * sigma);
      const char *what[3] = {"leading edge", "CFD 20 %", "CFD 50 %"};
      for (int i = 0; i < 3; i++) {
         double expected = 0;
         for (double j : jit2[i])
            expected += j / pairs;
         expected = std::sqrt(expected);
         const double spread = Rms(diff[i]);
         EXPECT_NEAR(spread / expected, 1, 0.10)
             << what[i] << ": spread " << spread << " ns, expected " << expected << " ns";
         // and the physics scale: noise over the slope of the pulse, a few ps here
         EXPECT_GT(expected, 0.005);
         EXPECT_LT(expected, 0.05);
      }
   }
}

// Levels the pulse never reaches, edges outside the record and pulses of the
// other sign give the documented kNoCrossing and their flags.
TEST(PulseFeatures, NoCrossing)
{
   const int n = 640;
   const double t0 = -10, dt = 0.1;
   {
      SCOPED_TRACE("threshold above the pulse");
      const std::vector<double> y = Gauss(n, t0, dt, 20, 0.005, 0.5);
      PulseMeter m; // threshold 10 mV
      const PulseFeatures f = m.Measure(n, y.data(), t0, dt);
      EXPECT_EQ(f.LeadingEdge, kNoX);
      EXPECT_EQ(f.TrailingEdge, kNoX);
      EXPECT_EQ(f.TimeOverThreshold, kNoX);
      EXPECT_EQ(f.LeadingEdgeJitter, kNoX);
      EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoLeadingEdge));
      EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoTrailingEdge));
      EXPECT_NEAR(f.CFDTime[1], GaussFraction(20, 0.5, 0.5), 0.004); // the fractions still work
   }
   {
      SCOPED_TRACE("pulse cut by the end of the record");
      const std::vector<double> y = Gauss(n, t0, dt, t0 + (n - 3) * dt, 0.05, 0.5);
      PulseMeter m;
      const PulseFeatures f = m.Measure(n, y.data(), t0, dt);
      EXPECT_NE(f.LeadingEdge, kNoX);
      EXPECT_EQ(f.TrailingEdge, kNoX);
      EXPECT_EQ(f.TimeOverThreshold, kNoX);
      EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoTrailingEdge));
   }
   {
      SCOPED_TRACE("still rising at the last sample");
      std::vector<double> y(n, 0);
      for (int k = n - 20; k < n; k++)
         y[k] = 0.002 * (k - (n - 20));
      PulseMeter m;
      const PulseFeatures f = m.Measure(n, y.data(), t0, dt);
      EXPECT_TRUE(f.HasFlag(PulseFeatures::kPeakAtEdge));
      EXPECT_NEAR(f.Amplitude, 0.038, 1e-6);
      EXPECT_NEAR(f.PeakTime, t0 + (n - 1) * dt, 1e-5);
   }
   {
      SCOPED_TRACE("flat record: no pulse at all");
      const std::vector<double> y(n, 0.003);
      PulseMeter m;
      const PulseFeatures f = m.Measure(n, y.data(), t0, dt);
      EXPECT_NEAR(f.Amplitude, 0, 1e-9);
      for (int i = 0; i < f.NFractions; i++)
         EXPECT_EQ(f.CFDTime[i], kNoX);
      EXPECT_EQ(f.RiseTime, kNoX);
      EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoFraction));
   }
   {
      SCOPED_TRACE("polarity given against the pulse");
      const std::vector<double> y = Gauss(n, t0, dt, 20, -0.05, 0.5);
      PulseMeter m;
      m.Polarity = +1;
      const PulseFeatures f = m.Measure(n, y.data(), t0, dt);
      EXPECT_EQ(f.Polarity, 1);
      EXPECT_EQ(f.LeadingEdge, kNoX);
      EXPECT_LT(f.Charge, 0); // the charge keeps its sign against the given polarity
      m.Polarity = -1;
      EXPECT_NEAR(m.Measure(n, y.data(), t0, dt).Amplitude, 0.05, 1e-4);
   }
   {
      SCOPED_TRACE("record starting at the laser: no pre-trigger window");
      const std::vector<double> y = Gauss(n, 0, dt, 20, 0.05, 0.5, 0.002);
      PulseMeter m;
      const PulseFeatures f = m.Measure(n, y.data(), 0, dt);
      EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoBaseline));
      EXPECT_EQ(f.Baseline, 0);
      EXPECT_EQ(f.Noise, kNoX);
      EXPECT_EQ(f.SNR, kNoX);
      EXPECT_EQ(f.CFDJitter[0], kNoX);
      EXPECT_NEAR(f.Amplitude, 0.052, 1e-4); // measured from 0 V
      m.BaselineFrom = 0;                    // the first 10 ns hold only the baseline
      m.BaselineTo = 10;
      EXPECT_NEAR(m.Measure(n, y.data(), 0, dt).Baseline, 0.002, 1e-9);
   }
}

// Windows: the charge of a window around one of two pulses, the signal window
// choosing which pulse is measured.
TEST(PulseFeatures, Windows)
{
   const int n = 1200;
   const double t0 = -20, dt = 0.1, w = 0.5;
   std::vector<double> y = Gauss(n, t0, dt, 20, 0.05, w), y2 = Gauss(n, t0, dt, 60, 0.08, w);
   for (int k = 0; k < n; k++)
      y[k] += y2[k];
   PulseMeter m;
   PulseFeatures f = m.Measure(n, y.data(), t0, dt);
   EXPECT_NEAR(f.PeakTime, 60, 0.002); // the larger pulse
   EXPECT_NEAR(f.Charge, 0.13 * w * std::sqrt(2 * M_PI), 1e-4);
   m.SignalFrom = 10;
   m.SignalTo = 40;
   f = m.Measure(n, y.data(), t0, dt);
   EXPECT_NEAR(f.PeakTime, 20, 0.002);
   EXPECT_NEAR(f.Amplitude, 0.05, 1e-4);
   EXPECT_NEAR(f.Charge, 0.05 * w * std::sqrt(2 * M_PI), 1e-4);
   m.ChargeFrom = 20; // half of the first pulse
   EXPECT_NEAR(m.Measure(n, y.data(), t0, dt).Charge, 0.5 * 0.05 * w * std::sqrt(2 * M_PI) + 0.5 * 0.05 * dt, 1e-4);
}

// No pulse to measure: a message on standard output and features that say so.
TEST(PulseFeatures, BadInput)
{
   PulseMeter m;
   PulseFeatures f;
   EXPECT_EQ(CaptureStdout([&] { f = m.Measure((const TH1 *)nullptr); }), "PulseMeter::Measure: no waveform given\n");
   EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoSamples));
   EXPECT_EQ(f.CFDTime[0], kNoX);
   double y[3] = {0, 1, 0};
   EXPECT_EQ(CaptureStdout([&] { f = m.Measure(0, y, 0, 0.1); }),
             "PulseMeter::Measure: no samples to measure (n = 0, dt = 0.1 ns)\n");
   EXPECT_EQ(CaptureStdout([&] { f = m.Measure(3, y, 0, 0); }),
             "PulseMeter::Measure: no samples to measure (n = 3, dt = 0 ns)\n");
   EXPECT_EQ(CaptureStdout([&] { f = m.Measure(3, (const Float_t *)nullptr, 0, 1); }),
             "PulseMeter::Measure: no samples to measure (n = 3, dt = 1 ns)\n");
   m.SignalFrom = 100;
   EXPECT_EQ(CaptureStdout([&] { f = m.Measure(3, y, 0, 1); }),
             "PulseMeter::Measure: no samples in the signal window 100 ... -1111 ns\n");
   EXPECT_TRUE(f.HasFlag(PulseFeatures::kNoSamples));

   // fractions: up to eight, the list ends at the first value <= 0
   PulseMeter k;
   k.SetFractions(0.1, 0.3, -1, 0.7);
   EXPECT_EQ(k.NFractions, 2);
   const Float_t many[10] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f};
   EXPECT_EQ(CaptureStdout([&] { k.SetFractions(10, many); }),
             "PulseMeter::SetFractions: at most 8 fractions, the first 8 are used\n");
   EXPECT_EQ(k.NFractions, 8);
   EXPECT_FLOAT_EQ(k.Fraction[7], 0.8f);
   k.NFractions = 99; // set by hand beyond the arrays: clamped when measuring
   EXPECT_EQ(k.Measure(3, y, 0, 1).NFractions, 8);
}

// The three classes go through a ROOT file and come back equal.
TEST(PulseFeatures, FileRoundTrip)
{
   dktest::TempDir dir;
   const std::vector<double> y = Gauss(500, -10, 0.1, 12.3, -0.04, 0.6, 0.001);
   PulseMeter m;
   m.Threshold = 0.012;
   m.SetFractions(0.25, 0.5, 0.75);
   const PulseFeatures f = m.Measure(500, y.data(), -10, 0.1);
   WaveTreeInfo info;
   info.Source = "MeasureWF";
   info.T0 = -10;
   info.Dt = 0.1;
   info.NSamples = 500;
   info.Header = "diode 7";
   info.Meter = m;
   {
      TFile out(dir.File("f.root").c_str(), "RECREATE");
      out.WriteObjectAny(&f, "PulseFeatures", "features");
      out.WriteObjectAny(&m, "PulseMeter", "meter");
      info.Write("info");
   }
   TFile in(dir.File("f.root").c_str());
   std::unique_ptr<PulseFeatures> g(in.Get<PulseFeatures>("features"));
   std::unique_ptr<PulseMeter> k(in.Get<PulseMeter>("meter"));
   std::unique_ptr<WaveTreeInfo> i(in.Get<WaveTreeInfo>("info"));
   ASSERT_TRUE(g && k && i);
   EXPECT_EQ(g->Polarity, -1);
   EXPECT_EQ(g->Amplitude, f.Amplitude);
   EXPECT_EQ(g->Charge, f.Charge);
   EXPECT_EQ(g->LeadingEdge, f.LeadingEdge);
   EXPECT_EQ(g->NFractions, 3);
   for (int j = 0; j < PulseFeatures::kMaxFractions; j++) {
      EXPECT_EQ(g->CFDTime[j], f.CFDTime[j]);
      EXPECT_EQ(g->Fraction[j], f.Fraction[j]);
   }
   EXPECT_EQ(g->Flags, f.Flags);
   EXPECT_EQ(k->Threshold, m.Threshold);
   EXPECT_EQ(k->NFractions, 3);
   EXPECT_EQ(k->Fraction[2], 0.75f);
   EXPECT_EQ(i->Source, "MeasureWF");
   EXPECT_EQ(i->Header, "diode 7");
   EXPECT_EQ(i->NSamples, 500);
   EXPECT_EQ(i->Dt, 0.1);
   EXPECT_EQ(i->Meter.Threshold, m.Threshold);
   EXPECT_EQ(i->Date.GetSize(), 6);
}

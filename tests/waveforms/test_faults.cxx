// Regressions found on hand-written n-on-p scans (negative bias and pulses, a
// baseline offset and noise before t = 0, 1600 samples at 50 ps): each test
// names the fault it guards.
#include "Elec.h"
#include "MeasureWF.h"
#include "TCTConv.h"
#include "TestUtil.h"

#include "DriftSim.h"

#include "TCanvas.h"
#include "TFrame.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TRandom3.h"
#include "TSpline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::RootMessages;

namespace {

using H = std::unique_ptr<TH1F>;

const int kSamples = 1600;     // samples per waveform
const double kDt = 0.05;       // sampling period [ns]
const double kStart = -10;     // time of the first sample [ns]
const double kOffset = 1.5e-3; // baseline offset of the oscilloscope [V]
const double kNoise = 1e-3;    // rms noise of each sample [V]

// A TCT file of an n-on-p pad scanned at negative bias: the electrons' pulses
// are negative, on a baseline offset, with noise on every sample.
std::string WriteNonPScan(const dktest::TempDir &dir, const std::vector<double> &volts)
{
   driftsim::Diode d;
   d.vfd = 80;
   d.noise = kNoise;
   const int N = (int)volts.size();
   std::string text = "3 11 2026 14 5 30\n1000 0\n";
   char buf[128];
   snprintf(buf, sizeof buf, "%e %e %d %d\n", kStart * 1e-9, kDt * 1e-9, kSamples, N);
   text += buf;
   for (int j = 0; j < N; j++)
      text += j + 1 < N ? "-20.0 " : "-20.0\n";
   for (int j = 0; j < N; j++) {
      snprintf(buf, sizeof buf, j + 1 < N ? "%f " : "%f\n", volts[j]);
      text += buf;
   }
   for (int j = 0; j < N; j++)
      text += j + 1 < N ? "-1.0e-07 " : "-1.0e-07\n";
   std::vector<std::vector<double>> pulses;
   for (int j = 0; j < N; j++) {
      d.seed = j + 7;
      pulses.push_back(driftsim::Pulse(d, std::fabs(volts[j]), kStart, kDt, kSamples));
   }
   for (int k = 0; k < kSamples; k++)
      for (int j = 0; j < N; j++) {
         snprintf(buf, sizeof buf, j + 1 < N ? "%e\t" : "%e\n", kOffset - pulses[j][k]);
         text += buf;
      }
   const std::string path = dir.File("nonp.tct");
   dktest::WriteFile(path, text);
   return path;
}

// The scan read with one bin per sample (one bin fewer than samples).
std::unique_ptr<MeasureWF> ReadNonPScan(const dktest::TempDir &dir,
                                        const std::vector<double> &volts = {-40, -60, -100, -150})
{
   const std::string path = WriteNonPScan(dir, volts);
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m = std::make_unique<MeasureWF>(path.c_str(), kSamples - 1, -1111); });
   return m;
}

int NonFinite(TH1 *h)
{
   int bad = 0;
   for (int i = 0; i <= h->GetNbinsX() + 1; i++)
      if (!std::isfinite(h->GetBinContent(i)))
         bad++;
   return bad;
}

} // namespace

// ------------------------------------------------ copy of a waveform set

// The implicit copy shared the waveform array, which both destructors deleted.
TEST(Faults, CopyAndAssignmentOfAWaveformSetAreDeep)
{
   dktest::TempDir dir;
   auto a = ReadNonPScan(dir);
   ASSERT_EQ(a->GetEntries(), 4);
   a->SetCapacitance(2e-12);
   const Float_t q = a->Integral(1);
   {
      MeasureWF b = *a;
      EXPECT_EQ(b.GetEntries(), 4);
      EXPECT_NE(b.GetHA(1), a->GetHA(1));
      EXPECT_FLOAT_EQ(b.Integral(1), q);
      EXPECT_EQ(b.GetVoltage(2), a->GetVoltage(2));
      EXPECT_EQ(b.CAP, 2e-12);
      b.ScaleHisto(); // the copy's own waveforms
      EXPECT_FLOAT_EQ(b.Integral(1), -q);
   }
   EXPECT_FLOAT_EQ(a->Integral(1), q);

   MeasureWF c(2);
   auto pad = dktest::NewPad();
   a->GetHA(0)->Draw();
   c.Legend(a->GetHA(0), 0, 1); // c's own legend box goes with its old contents
   c = *a;
   EXPECT_EQ(c.GetEntries(), 4);
   EXPECT_EQ(c.pt, nullptr);
   EXPECT_NE(c.GetHA(3), a->GetHA(3));
   EXPECT_EQ(c.GetHA(3)->GetBinContent(800), a->GetHA(3)->GetBinContent(800));
   EXPECT_EQ(c.GetHA(3)->GetDirectory(), nullptr);
   EXPECT_STREQ(c.GetHA(3)->GetName(), a->GetHA(3)->GetName());
   c = c; // self-assignment keeps the set
   EXPECT_FLOAT_EQ(c.Integral(1), q);
   MeasureWF empty(0);
   c = empty;
   EXPECT_EQ(c.GetEntries(), 0);
   EXPECT_FLOAT_EQ(a->Integral(1), q);
}

// --------------------------------------------- read-out chain filters

namespace {

// Responses to a unit step at t = 0 (t in s): RC stage (R1 feeding C, R2
// across), CR stage and preamplifier (a unit current into R || C).
struct Stage {
   const char *name;
   std::function<void(Elec &, TH1F *, int)> apply;
   std::function<double(double)> step; // analytic step response, t > 0
};

std::vector<Stage> Stages()
{
   const double C = 1e-12, R1 = 200, R2 = 200;
   const double tau = R1 * R2 * C / (R1 + R2), tau1 = R1 * C; // 0.1 ns and 0.2 ns
   const double Cp = 2e-12, Rp = 50, taup = Cp * Rp;          // 0.1 ns
   return {
       {"RC", [=](Elec &e, TH1F *h, int m) { e.RCshape(C, R1, R2, h, m); },
        [=](double t) { return tau / tau1 * (1 - std::exp(-t / tau)); }},
       {"CR", [=](Elec &e, TH1F *h, int m) { e.CRshape(C, R1, R2, h, m); },
        [=](double t) { return 1 - (1 - tau / tau1) * (1 - std::exp(-t / tau)); }},
       {"preamp", [=](Elec &e, TH1F *h, int m) { e.preamp(Cp, Rp, h, -1111, m); },
        [=](double t) { return Rp * (1 - std::exp(-t / taup)); }},
   };
}

} // namespace

// The running sums of exp(t/tau) overflowed past t/tau ~ 709 and, on an axis
// starting before 0, the unweighted first step blew up by exp(-t/tau): a step
// and a 5 ns pulse on an axis from -10 to 80 ns (tau = 0.1 ns) against the
// solutions of the circuit equations.
TEST(Faults, ChainFiltersFollowTheCircuitOnALongAxisStartingBeforeZero)
{
   Elec e;
   const int n = 18000; // 5 ps bins
   const double lo = -10e-9, hi = 80e-9, T = 5e-9;
   for (const Stage &s : Stages())
      for (int method : {0, 1}) {
         auto r = [&](double t) { return t > 0 ? s.step(t) : 0.0; };
         H step(MakeHist("step", n, lo, hi, [](double t) { return t > 0 ? 1.0 : 0.0; }));
         H pulse(MakeHist("pulse", n, lo, hi, [&](double t) { return t > 0 && t < T ? 1.0 : 0.0; }));
         s.apply(e, step.get(), method);
         s.apply(e, pulse.get(), method);
         const double scale = std::fabs(s.step(1e-6)) + std::fabs(s.step(1e-12));
         // Simpson's parabola across a jump errs by ~1 % for a few tau after it
         auto tol = [&](double t, double edge) {
            return (method == 1 && t > edge && t < edge + 0.5e-9 ? 1e-2 : 2e-3) * scale;
         };
         for (int i = 1; i <= n - 2; i++) {
            const double t = step->GetBinCenter(i);
            ASSERT_NEAR(step->GetBinContent(i), r(t), tol(t, 0)) << s.name << " method " << method << " step, t=" << t;
            ASSERT_NEAR(pulse->GetBinContent(i), r(t) - r(t - T), std::max(tol(t, 0), tol(t, T)))
                << s.name << " method " << method << " pulse, t=" << t;
         }
      }
}

// Where the written form exp(-t/tau) * sum stays finite the results are its numbers.
TEST(Faults, ChainFiltersEqualTheWrittenFormWhereItIsFinite)
{
   Elec e;
   const double C = 5e-12, R = 200, tau = C * R; // 1 ns
   auto f = [](double t) { return std::exp(-0.5 * (t - 3e-9) * (t - 3e-9) / 1e-18) - 0.1; };
   for (int method : {0, 1}) {
      H in(MakeHist("in", 400, -2e-9, 18e-9, f));
      H h(static_cast<TH1F *>(in->Clone("out")));
      h->SetDirectory(nullptr);
      e.RCshape(C, R, 1e15, h.get(), method);
      double S = 0;
      for (int i = 1; i <= 398; i++) {
         S += method == 0 ? e.Trapez(in.get(), i, tau) : e.Simpson(in.get(), i, tau);
         const double written = std::exp(-in->GetBinCenter(i) / tau) * S / (R * C);
         ASSERT_NEAR(h->GetBinContent(i), written, 1e-6 * std::fabs(written) + 1e-9) << "bin " << i;
      }
   }
}

// EShaping of a recorded n-on-p pulse: finite in every bin (1597 of 1599 were not).
TEST(Faults, ShapingARecordedPulseGivesFiniteValues)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   Elec el;
   H shaped(m->EShaping(&el, 2));
   ASSERT_EQ(shaped->GetNbinsX(), kSamples - 1);
   EXPECT_EQ(NonFinite(shaped.get()), 0);
   EXPECT_LT(shaped->GetMinimum(), 0); // a negative pulse
}

// ------------------------------------------------------ FFT deconvolution

namespace {

// What SplineIt must give: ROOT's quintic spline through the bin centres 0 ...
// n-1 (contents outside lo < k < hi set to 0), zero first and second
// derivatives at both ends, at the fine points from the centre of bin 1 on.
std::vector<double> SplineReference(TH1F *w, int nfine, double step, int lo, int hi)
{
   const int n = w->GetNbinsX();
   if (lo == -1)
      lo = 0;
   if (hi == -1)
      hi = n;
   std::vector<double> x(n), y(n), out(nfine);
   for (int k = 0; k < n; k++) {
      x[k] = w->GetBinCenter(k);
      y[k] = (k > lo && k < hi) ? w->GetBinContent(k) : 0.0;
   }
   TSpline5 spline("ref", x.data(), y.data(), n, "b1e1b2e2", 0, 0, 0, 0);
   for (int i = 0; i < nfine; i++)
      out[i] = spline.Eval(w->GetBinCenter(1) + i * step);
   return out;
}

struct SplineCase {
   int nfine;
   double step;
   int lo, hi;
};
// grids that run past the last knot, land on the knots, or fall between them
const SplineCase kSplineCases[] = {
    {2000, 0.1, -1, -1}, {1999, 0.05, -1, -1}, {3000, 0.037, 100, 900}, {500, 0.5, -1, -1}};

} // namespace

// Equal bins: the spline of equally spaced knots is solved with factors kept per
// number of knots instead of ROOT's general solver; the same function up to
// rounding (ROOT's own solution misses its knots by ~1e-10 of the pulse height).
TEST(Faults, SplineResamplingOfEqualBinsIsROOTsSpline)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   for (int v = 0; v < m->GetEntries(); v++) {
      TH1F *w = m->GetHA(v);
      const double size = std::max(std::fabs(w->GetMaximum()), std::fabs(w->GetMinimum()));
      for (const SplineCase &c : kSplineCases) {
         TCTConv conv(c.nfine, c.step);
         std::vector<double> got(c.nfine);
         conv.SplineIt(got.data(), w, c.lo, c.hi);
         const std::vector<double> ref = SplineReference(w, c.nfine, c.step, c.lo, c.hi);
         const double end = w->GetBinCenter(w->GetNbinsX() - 1); // the last knot
         const double yend = c.hi == -1 ? w->GetBinContent(w->GetNbinsX() - 1) : 0.0;
         for (int i = 0; i < c.nfine; i++) {
            if (w->GetBinCenter(1) + i * c.step < end)
               ASSERT_NEAR(got[i], ref[i], 1e-9 * size) << "nfine " << c.nfine << " point " << i;
            else // flat beyond the last knot (zero slope and curvature there)
               ASSERT_EQ(got[i], yend) << "nfine " << c.nfine << " point " << i;
         }
      }
      // on a grid of the bin width the fine points are the bin centres: the samples
      TCTConv conv(1500, w->GetBinWidth(1));
      std::vector<double> got(1500);
      conv.SplineIt(got.data(), w, -1, -1);
      for (int i = 0; i < 1500; i++)
         ASSERT_NEAR(got[i], w->GetBinContent(i + 1), 1e-12 * size) << "bin " << i + 1;
   }
}

// Bins of different widths: ROOT's spline, each fine point's knot interval
// found by walking the knots in order; the spline's own values bit for bit.
TEST(Faults, SplineResamplingOfVariableBinsEqualsTheSplineBitForBit)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   TH1F *w = m->GetHA(1);
   // the same samples on edges that drift slightly off the regular grid
   const int n = w->GetNbinsX();
   std::vector<double> edges(n + 1);
   for (int k = 0; k <= n; k++)
      edges[k] = w->GetXaxis()->GetBinLowEdge(k + 1) + 0.01 * kDt * std::sin(0.1 * k);
   TH1F v("variable", "", n, edges.data());
   v.SetDirectory(nullptr);
   for (int k = 0; k <= n + 1; k++)
      v.SetBinContent(k, w->GetBinContent(k));
   for (const SplineCase &c : kSplineCases) {
      TCTConv conv(c.nfine, c.step);
      std::vector<double> got(c.nfine);
      conv.SplineIt(got.data(), &v, c.lo, c.hi);
      const std::vector<double> ref = SplineReference(&v, c.nfine, c.step, c.lo, c.hi);
      for (int i = 0; i < c.nfine; i++)
         ASSERT_EQ(got[i], ref[i]) << "nfine " << c.nfine << " point " << i;
   }
}

// Plans kept per size and reused for every pulse: a long series of pulses of
// two sizes gives what a direct discrete Fourier transform gives.
TEST(Faults, ReusedTransformsKeepTheNumbers)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   for (int nfine : {1600, 1000}) {
      TCTConv conv(nfine, kDt);
      for (int i = 0; i < nfine; i++)
         conv.TranF[i] = i < 40 ? std::exp(-i * kDt / 0.4) * kDt / 0.4 : 0; // 0.4 ns RC response
      for (int round = 0; round < 3; round++)
         for (int v = 0; v < m->GetEntries(); v++) {
            CaptureStdout([&] { conv.GetIndCur(m->GetHA(v), -1, -1); });
            if (round < 2)
               continue;
            // convolving the result with TranF (circularly) gives Nfine times the resampled pulse
            std::vector<double> meas(nfine);
            conv.SplineIt(meas.data(), m->GetHA(v), -1, -1);
            double worst = 0, size = 0;
            for (int k = 0; k < nfine; k++) {
               double s = 0;
               for (int j = 0; j < nfine; j++)
                  s += conv.indcI[j] * conv.TranF[(k - j + nfine) % nfine];
               worst = std::max(worst, std::fabs(s / nfine - meas[k]));
               size = std::max(size, std::fabs(meas[k]));
            }
            EXPECT_LT(worst, 1e-9 * size) << "size " << nfine << " voltage " << v;
         }
   }
}

// ------------------------------------------------ fits to waveform bins

namespace {

// Slope at bin b of the parabola fitted with equal weights to bins b-6 ... b+6
// of a uniform axis: only the odd moment enters, sum k y_k / (dt sum k^2).
double EqualWeightSlope(TH1 *h, int b)
{
   double num = 0, den = 0;
   for (int k = -6; k <= 6; k++) {
      num += k * h->GetBinContent(b + k);
      den += k * k;
   }
   return num / (den * h->GetBinWidth(b));
}

} // namespace

// The readers' weighted fill leaves each bin's error equal to its content, and
// chi2 fits weighted by that failed on noisy pulses (TDecompChol and
// TLinearFitter errors) or followed the samples nearest to zero.
TEST(Faults, DerivativeOfANoisyPulseUsesEqualWeights)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   TH1F *w = m->GetHA(m->GetIndex(-60.f));
   ASSERT_TRUE(w);
   EXPECT_FLOAT_EQ(w->GetBinError(500), std::fabs(w->GetBinContent(500))); // what the reader leaves
   RootMessages messages;
   H d;
   CaptureStdout([&] { d.reset(m->Derivation(-60.f)); });
   EXPECT_EQ(messages.ErrorCount(), 0);
   for (const auto &msg : messages.All())
      ADD_FAILURE() << msg.location << ": " << msg.text;
   for (int b = 20; b < w->GetNbinsX() - 20; b += 7)
      ASSERT_NEAR(d->GetBinContent(b), EqualWeightSlope(w, b), 1e-4 + 1e-4 * std::fabs(EqualWeightSlope(w, b)))
          << "bin " << b;
}

// A baseline subtraction shifts the contents but leaves each error at the
// |sample| the reader filled: such errors are still not real, and the fit of
// a baseline-corrected pulse keeps equal weights.
TEST(Faults, DerivativeOfABaselineCorrectedPulseUsesEqualWeights)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   CaptureStdout([&] { m->CorrectBaseLine(); });
   TH1F *w = m->GetHA(m->GetIndex(-60.f));
   ASSERT_TRUE(w);
   ASSERT_NE(w->GetBinError(500), std::fabs(w->GetBinContent(500)));
   RootMessages messages;
   H d;
   CaptureStdout([&] { d.reset(m->Derivation(-60.f)); });
   EXPECT_EQ(messages.ErrorCount(), 0);
   for (int b = 20; b < w->GetNbinsX() - 20; b += 7)
      ASSERT_NEAR(d->GetBinContent(b), EqualWeightSlope(w, b), 1e-4 + 1e-4 * std::fabs(EqualWeightSlope(w, b)))
          << "bin " << b;
}

// A waveform with errors of its own (here larger on the early half) is fitted
// with them: the slope of the weighted parabola, solved here by hand.
TEST(Faults, DerivativeHonoursRealErrors)
{
   TRandom3 rng(5);
   H w(MakeHist("w", 200, -2, 8, [&](double t) { return -0.02 * t * t + 0.1 * t + rng.Gaus(0, 0.01); }));
   for (int b = 1; b <= 200; b++)
      w->SetBinError(b, b < 100 ? 0.05 : 0.01);
   MeasureWF m(1);
   m.AddHisto(0, -80, w.get());
   H d(m.Derivation(-80.f));
   for (int b = 90; b <= 110; b++) {
      // normal equations of y = c0 + c1 x + c2 x^2 with weights 1/sigma^2, x about bin b
      double S[5] = {0}, T[3] = {0};
      for (int k = b - 6; k <= b + 6; k++) {
         const double x = w->GetBinCenter(k) - w->GetBinCenter(b), y = w->GetBinContent(k);
         const double g = 1 / (w->GetBinError(k) * w->GetBinError(k));
         for (int p = 0; p < 5; p++)
            S[p] += g * std::pow(x, p);
         for (int p = 0; p < 3; p++)
            T[p] += g * y * std::pow(x, p);
      }
      // Cramer's rule for c1
      auto det3 = [](double a, double b_, double c, double d_, double e, double f, double g, double h, double i) {
         return a * (e * i - f * h) - b_ * (d_ * i - f * g) + c * (d_ * h - e * g);
      };
      const double D = det3(S[0], S[1], S[2], S[1], S[2], S[3], S[2], S[3], S[4]);
      const double c1 = det3(S[0], T[0], S[2], S[1], T[1], S[3], S[2], T[2], S[4]) / D;
      ASSERT_NEAR(d->GetBinContent(b), c1, 1e-4) << "bin " << b;
   }
}

// ------------------------------------------------------------ legend frame

// A frame that is not a histogram (the pad's TFrame) crashed the box placement.
// At the prompt the pad is painted between two lines, so the first primitive is
// the TFrame: it stands for the first histogram drawn on the pad (it was
// refused with "the frame must be a histogram, not a TFrame" and nothing drawn).
// A pad with a frame and no histogram still gets the message.
TEST(Faults, LegendTakesTheFirstHistogramOfTheFramesPad)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   auto pad = dktest::NewPad();
   m->Draw(3, "", -2, 20);
   m->Draw(0, "SAME");
   pad->Update();
   TObject *first = pad->GetListOfPrimitives()->At(0);
   ASSERT_TRUE(first && first->InheritsFrom(TFrame::Class())) << "a painted pad lists its frame first";
   TH1 *drawn = nullptr;
   for (TObject *o : *pad->GetListOfPrimitives())
      if (!drawn && o->InheritsFrom(TH1::Class()))
         drawn = static_cast<TH1 *>(o);
   ASSERT_TRUE(drawn);
   // as the tour's (TH1 *) cast of the pad's first primitive hands it over
   EXPECT_EQ(CaptureStdout([&] { m->Legend(reinterpret_cast<TH1 *>(first), 0, 3, 3); }), "");
   ASSERT_TRUE(m->pt);
   EXPECT_EQ(m->pt->GetListOfLines()->GetSize(), 2);
   // the box sits in the shown range of that histogram, as for the histogram itself
   const Double_t x1 = m->pt->GetX1(), y1 = m->pt->GetY1();
   m->Legend(drawn, 0, 3, 3);
   EXPECT_DOUBLE_EQ(m->pt->GetX1(), x1);
   EXPECT_DOUBLE_EQ(m->pt->GetY1(), y1);

   auto bare = dktest::NewPad();
   bare->DrawFrame(0, 0, 1, 1)->SetBit(kCanDelete);
   bare->Update();
   TFrame *frame = bare->GetFrame();
   ASSERT_TRUE(frame);
   bare->GetListOfPrimitives()->Clear(); // the frame alone, no histogram on the pad
   bare->GetListOfPrimitives()->Add(frame);
   delete m->pt;
   m->pt = nullptr;
   const std::string out = CaptureStdout([&] { m->Legend(reinterpret_cast<TH1 *>(frame), 0, 3); });
   EXPECT_EQ(out, "Legend: the frame must be a histogram, not a TFrame\n");
   EXPECT_EQ(m->pt, nullptr);
}

// ------------------------------------------------ empty results, not null

TEST(Faults, CurvesOfASetWithoutSlotsAreEmptyGraphs)
{
   MeasureWF m(0);
   Elec el;
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> cce, fit, ccee;
   const std::string out = CaptureStdout([&] {
      cce.reset(m.CCE());
      fit.reset(m.CCEFit());
      ccee.reset(m.CCEE(&el));
   });
   ASSERT_TRUE(cce && fit && ccee);
   EXPECT_EQ(cce->GetN(), 0);
   EXPECT_EQ(fit->GetN(), 0);
   EXPECT_EQ(ccee->GetN(), 0);
   EXPECT_EQ(out, "CCE: the set has no voltages\nCCE: the set has no voltages\nCCEE: the set has no voltages\n");
   EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0); // nothing drawn
   // the depletion voltage of no curve: 0, without fit errors
   RootMessages messages;
   Float_t fdv = -1;
   CaptureStdout([&] { fdv = m.GetFDV(-1111, -1111, 1, 2, 3, 4, 0, 1); });
   EXPECT_EQ(fdv, 0);
   CaptureStdout([&] { fdv = m.GetFDV(&el, 1, 2, 3, 4); });
   EXPECT_EQ(fdv, 0);
   EXPECT_EQ(messages.ErrorCount(), 0);
}

TEST(Faults, TauVoltWithoutTrialTimesIsAnEmptyGraph)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g;
   const std::string out = CaptureStdout([&] { g.reset(m->TauVolt(10, 5, 0, 2)); });
   ASSERT_TRUE(g);
   EXPECT_EQ(g->GetN(), 0);
   EXPECT_EQ(out, "TauVolt: no trial trapping time between 10 and 5 ns\n");
   EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0);
}

// ---------------------------------------------------------- VoltTau canvas

// Every VoltTau after the first replaced "Canvas1" with ROOT's warning.
TEST(Faults, VoltTauReusesItsCanvas)
{
   dktest::TempDir dir;
   auto m = ReadNonPScan(dir);
   RootMessages messages;
   std::unique_ptr<TGraph> g1, g2;
   CaptureStdout([&] { g1.reset(m->VoltTau(5, 8, 0, 3, 0, 20, 2, 1)); });
   auto *c1 = (TCanvas *)gROOT->GetListOfCanvases()->FindObject("Canvas1");
   ASSERT_TRUE(c1);
   CaptureStdout([&] { g2.reset(m->VoltTau(5, 8, 0, 3, 0, 20, 2, 1)); });
   for (const auto &msg : messages.All())
      ADD_FAILURE() << msg.location << ": " << msg.text;
   int named = 0;
   for (TObject *o : *gROOT->GetListOfCanvases())
      named += TString(o->GetName()) == "Canvas1";
   EXPECT_EQ(named, 1);
   EXPECT_EQ(gROOT->GetListOfCanvases()->FindObject("Canvas1"), c1);
   auto graphs = dktest::OnPad<TGraph>(c1);
   ASSERT_EQ(graphs.size(), 1u); // the first call's curve is cleared away
   EXPECT_EQ(graphs[0], g2.get());
   EXPECT_TRUE(c1->GetGridx());
   EXPECT_TRUE(c1->GetGridy());
   EXPECT_EQ(g1->GetN(), g2->GetN());
   delete c1;
}

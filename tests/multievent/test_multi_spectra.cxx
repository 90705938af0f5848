// Averages, overlays, waveform sets and spectra of multi-event records, and
// the shape and Landau-Gauss fits, on records written by the simulator whose
// true per-event values are known; expected values are computed here from the
// simulator's noiseless samples.
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TF1.h"
#include "TFile.h"
#include "TH1.h"
#include "TList.h"
#include "TMath.h"
#include "Math/ProbFuncMathCore.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

std::unique_ptr<MultiWF> Open(const std::string &f, Int_t type)
{
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(f.c_str(), -1111, type)); });
   return m;
}

// Sample i of channel 0 of event e as the file holds it [V].
float Stored(const driftsim::MultiModel &mod, const driftsim::MultiEvent &e, int i)
{
   return (float)driftsim::MultiSample(mod, e, 0, (mod.t0_s + i * mod.dt_s) * 1e9);
}

// A record of noiseless negative pulses on a 3 mV baseline, as a bias scan.
driftsim::MultiModel Scan(int events_per_voltage)
{
   driftsim::MultiModel m;
   m.type = 2;
   m.points = 400; // -5 ... 35 ns
   m.t0_s = -5e-9;
   m.voltages = {-100, -200, -300};
   m.amplitudes = {-0.02, -0.04, -0.06}; // 1, 2 and 3 times one pulse
   m.events_per_voltage = events_per_voltage;
   m.baseline = 0.003;
   return m;
}

struct Record {
   driftsim::MultiModel mod;
   driftsim::MultiRecord rec;
   std::string path;
};

Record Write(const TempDir &dir, const std::string &name, const driftsim::MultiModel &mod)
{
   Record r{mod, driftsim::WriteMulti(dir.File(name), mod), dir.File(name)};
   EXPECT_TRUE(r.rec.ok);
   return r;
}

// Bin-by-bin equality of two histograms of the same binning (under- and overflow included).
::testing::AssertionResult SameContents(TH1 *a, TH1 *b)
{
   if (a->GetNbinsX() != b->GetNbinsX())
      return ::testing::AssertionFailure() << "bins " << a->GetNbinsX() << " vs " << b->GetNbinsX();
   for (int i = 0; i <= a->GetNbinsX() + 1; i++)
      if (a->GetBinContent(i) != b->GetBinContent(i))
         return ::testing::AssertionFailure()
                << "bin " << i << ": " << a->GetBinContent(i) << " vs " << b->GetBinContent(i);
   return ::testing::AssertionSuccess();
}

// Charge of event e from bin lo to bin hi of a histogram with axis `ax` [V ns].
float Charge(const Record &r, const driftsim::MultiEvent &e, int lo, int hi)
{
   double s = 0;
   for (int j = lo; j <= hi; j++)
      s += Stored(r.mod, e, j - 1);
   return (float)(s * (float)r.mod.dt_s * 1e9);
}

} // namespace

// ------------------------------------------------------------------ averages

TEST(MultiAverage, GetWFGivesOneMultipleOfThePulsePerVoltageTheSameEachTime)
{
   TempDir dir;
   const Record r = Write(dir, "scan.dat", Scan(50));
   auto m = Open(r.path, 2);
   std::unique_ptr<MeasureWF> w;
   const std::string out = CaptureStdout([&] { w.reset(m->GetWF()); });
   EXPECT_EQ(out, "Average events 50 (start=1, end=50)\n"
                  "Average events 50 (start=51, end=100)\n"
                  "Average events 50 (start=101, end=150)\n");
   ASSERT_EQ(w->GetEntries(), 3);
   const driftsim::MultiEvent &one = r.rec.events[0]; // voltage 0: the pulse itself
   for (int v = 0; v < 3; v++) {
      EXPECT_EQ(w->GetVoltage(v), (Float_t)(-100 * (v + 1)));
      TH1F *h = w->GetHA(v);
      for (int i = 0; i < 400; i++) {
         const double pulse = Stored(r.mod, one, i) - 0.003;
         ASSERT_NEAR(h->GetBinContent(i + 1), 0.003 + (v + 1) * pulse, 2e-7) << "voltage " << v << " sample " << i;
      }
   }
   // a used object and a second call give the same set
   CaptureStdout([&] { m->Rewind(77); });
   std::unique_ptr<MeasureWF> again;
   CaptureStdout([&] { again.reset(m->GetWF()); });
   for (int v = 0; v < 3; v++)
      EXPECT_TRUE(SameContents(w->GetHA(v), again->GetHA(v))) << "voltage " << v;
}

// A type-3 record holds one voltage per channel and every event all channels:
// slot c is channel c averaged over all events, keyed by its voltage.
// Regression: slot c was the single event c+1 of the shown channel.
TEST(MultiAverage, GetWFOfAType3RecordAveragesEachChannelOverAllEvents)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 3;
   mod.channels = 3;
   mod.points = 200; // -5 ... 15 ns
   mod.t0_s = -5e-9;
   mod.voltages = {-50, -60, -70};
   mod.events_per_voltage = 40;
   mod.amplitude = -0.05;
   mod.landau_width = 0.005; // every event its own height
   mod.gain = {1, -0.5, 2};
   mod.baseline = 0.001;
   const Record r = Write(dir, "ch.dat", mod);
   auto m = Open(r.path, 3);
   ASSERT_EQ(m->GetNU(), 3);
   CaptureStdout([&] { m->SelectPlot(1); });
   std::unique_ptr<MeasureWF> w;
   const std::string out = CaptureStdout([&] { w.reset(m->GetWF()); });
   EXPECT_EQ(out, "Average events 40 (start=1, end=40)\n"
                  "Average events 40 (start=1, end=40)\n"
                  "Average events 40 (start=1, end=40)\n");
   ASSERT_EQ(w->GetEntries(), 3);
   for (int c = 0; c < 3; c++) {
      EXPECT_EQ(w->GetVoltage(c), (Float_t)mod.voltages[c]);
      TH1F *h = w->GetHA(c);
      for (int i = 0; i < 200; i += 3) {
         double mean = 0;
         for (const auto &e : r.rec.events)
            mean += driftsim::MultiSample(mod, e, c, (mod.t0_s + i * mod.dt_s) * 1e9) / 40.;
         ASSERT_NEAR(h->GetBinContent(i + 1), mean, 1e-6) << "channel " << c << " sample " << i;
      }
   }
   m->Rewind(2);
   EXPECT_EQ(m->chis->GetBinContent(101), (Float_t)driftsim::MultiSample(mod, r.rec.events[0], 1, 5.))
       << "the shown channel stays channel 1";
}

TEST(MultiAverage, AverageReadsExactlyItsEventsFromAnyState)
{
   TempDir dir;
   driftsim::MultiModel mod = Scan(40);
   mod.landau_width = 0.005; // every event its own height
   mod.noise_rms = 0.001;
   const Record r = Write(dir, "rec.dat", mod);
   auto m = Open(r.path, 2);
   std::unique_ptr<TH1F> five(m->Average(5, 5));
   m->Rewind(6); // event 5 loaded
   EXPECT_TRUE(SameContents(five.get(), m->chis)) << "Average(5, 5) is event 5";
   EXPECT_EQ(m->cevent, 6);
   // events 1 ... 3 whatever was read before; start 0 means the first event
   for (int before : {0, 1, 2, 30, 119}) {
      auto fresh = Open(r.path, 2);
      if (before)
         CaptureStdout([&] { fresh->Rewind(before + 1); });
      std::unique_ptr<TH1F> a;
      const std::string out = CaptureStdout([&] { a.reset(fresh->Average(0, 3)); });
      EXPECT_EQ(out, "Average events 3 (start=0, end=3)\n");
      EXPECT_EQ(TString(a->GetName()), "AverHis");
      EXPECT_EQ(a->GetDirectory(), gDirectory);
      for (int i = 0; i < 400; i += 13) {
         Double_t mean = 0;
         for (int k = 0; k < 3; k++) {
            fresh->Rewind(k + 2);
            mean += fresh->chis->GetBinContent(i + 1) / 3;
         }
         ASSERT_NEAR(a->GetBinContent(i + 1), mean, 1e-7) << "after " << before << " events, sample " << i;
      }
   }
}

TEST(MultiAverage, AlignmentAndCommonModeUndoJitterAndBaselines)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 4;
   mod.points = 700; // -20 ... 50 ns
   mod.t0_s = -2e-8;
   mod.voltages = {-150};
   mod.events_per_voltage = 400;
   mod.amplitude = -0.05;
   mod.tau_ns = 5;
   mod.arrival_ns = 3;
   mod.jitter_ns = 1.5;
   mod.baseline = 0.002;
   mod.baseline_spread = 0.001;
   mod.seed = 11;
   const Record r = Write(dir, "jitter.dat", mod);
   auto m = Open(r.path, 4);
   // unaligned: the jitter smears the pulse
   std::unique_ptr<TH1F> plain;
   CaptureStdout([&] { plain.reset(m->Average(1, 400)); });
   m->TimeC = 1;
   m->TimeThr = 0.002 - 0.025; // half height below the mean baseline
   m->CCmode = 1;
   m->cm_mint = -18;
   m->cm_maxt = -8;
   std::unique_ptr<TH1F> aligned;
   CaptureStdout([&] { aligned.reset(m->Average(1, 400)); });
   // the unjittered pulse with its half-height crossing at t = 0: the first
   // sample below the level is at 0, so the crossing itself lies half a sample
   // earlier on average
   const double uc = [&] {
      double lo = 0, hi = mod.tau_ns; // rising edge
      for (int it = 0; it < 60; it++) {
         const double mid = 0.5 * (lo + hi);
         (driftsim::MultiPulse(mod, mid, -0.05) > -0.025 ? lo : hi) = mid;
      }
      return lo;
   }();
   double worstAligned = 0, worstPlain = 0;
   for (int j = aligned->FindBin(-10.); j <= aligned->FindBin(30.); j++) {
      const double t = aligned->GetBinCenter(j) - 0.05; // sample time (bins are centred half a sample late)
      const double ref = driftsim::MultiPulse(mod, t + uc + 0.05, -0.05);
      worstAligned = std::max(worstAligned, std::fabs(aligned->GetBinContent(j) - ref));
      const double refPlain = 0.002 + driftsim::MultiPulse(mod, t - mod.arrival_ns, -0.05);
      worstPlain = std::max(worstPlain, std::fabs(plain->GetBinContent(j) - refPlain));
   }
   EXPECT_LT(worstAligned, 1.5e-3) << "aligned average vs the unjittered pulse [V]";
   EXPECT_GT(worstPlain, 3 * worstAligned) << "without alignment the jitter shows";
}

TEST(MultiAverage, CommonModeCutKeepsTheEventsOfTheirBaseline)
{
   TempDir dir;
   driftsim::MultiModel mod = Scan(60);
   mod.voltages = {-100};
   mod.baseline_spread = 0.004;
   mod.seed = 5;
   const Record r = Write(dir, "cut.dat", mod);
   auto m = Open(r.path, 2);
   m->CCmode = 1;
   m->cm_mint = -4.5;
   m->cm_maxt = -1; // before the pulses: the level is the event's baseline
   m->cmcut_low = 0.001;
   m->cmcut_hi = 0.005;
   struct Case {
      int cut;
      std::function<bool(double)> keep;
   };
   const Case cases[] = {{0, [](double) { return true; }},
                         {1, [](double b) { return 0.001 < b && b < 0.005; }},
                         {2, [](double b) { return b > 0.005 || b < 0.001; }}};
   for (const Case &c : cases) {
      m->cmcut = c.cut;
      int expected = 0;
      for (const auto &e : r.rec.events)
         expected += c.keep(e.baseline);
      std::unique_ptr<TH1F> a;
      const std::string out = CaptureStdout([&] { a.reset(m->Average(1, 60)); });
      EXPECT_EQ(out, "Average events " + std::to_string(expected) + " (start=1, end=60)\n") << "cmcut " << c.cut;
   }
   m->CCmode = 2; // the cut is defined for the switch values 0 and 1 only: nothing is taken
   std::unique_ptr<TH1F> none;
   EXPECT_EQ(CaptureStdout([&] { none.reset(m->Average(1, 60)); }), "Average events 0 (start=1, end=60)\n");
   EXPECT_EQ(none->GetMaximum(), 0);
}

TEST(MultiAverage, AddAverPlotAndAverTimeUseTheirWindowsOnly)
{
   TempDir dir;
   driftsim::MultiModel mod = Scan(100);
   mod.voltages = {-100};
   mod.landau_width = 0.004;
   const Record r = Write(dir, "rec.dat", mod);
   auto m = Open(r.path, 2);
   CaptureStdout([&] { m->Rewind(37); });
   // Add(): every event
   std::unique_ptr<TH1F> sum;
   const std::string out = CaptureStdout([&] { sum.reset(m->Add()); });
   double total = 0;
   for (const auto &e : r.rec.events)
      for (int i = 0; i < 400; i++)
         total += Stored(mod, e, i);
   EXPECT_NEAR(sum->Integral(), total, 1e-4);
   EXPECT_EQ(out, "Total entries in the histogram : " + std::to_string((int)sum->Integral()) + "\n");
   EXPECT_EQ(TString(sum->GetName()), "sum");

   // AverPlot(10): windows of 10 events, 1-10, 11-20, ...; the height of each
   // window's average (the pulses are negative: the maximum is near the baseline,
   // so mode 1, the integral, is checked against the truth)
   std::unique_ptr<TH1F> ap;
   CaptureStdout([&] { ap.reset(m->AverPlot(10, 1)); });
   ASSERT_EQ(ap->GetNbinsX(), 10);
   EXPECT_DOUBLE_EQ(ap->GetXaxis()->GetXmin(), 1);
   EXPECT_DOUBLE_EQ(ap->GetXaxis()->GetXmax(), 101);
   for (int k = 1; k <= 10; k++) {
      double integral = 0;
      for (int ev = (k - 1) * 10; ev < k * 10; ev++)
         for (int i = 0; i < 400; i++)
            integral += Stored(mod, r.rec.events[ev], i) / 10.;
      EXPECT_NEAR(ap->GetBinContent(k), integral, 2e-5) << "window " << k;
   }
   // overlapping windows (skip 25 > step 10) in one pass equal separate averages
   std::unique_ptr<TH1F> maxima;
   CaptureStdout([&] { maxima.reset(m->AverPlot(4, 0, 25, 1, 81)); });
   for (int k = 1; k <= 4; k++) {
      std::unique_ptr<TH1F> a;
      CaptureStdout([&] { a.reset(m->Average(1 + (k - 1) * 20, (k - 1) * 20 + 25)); });
      EXPECT_FLOAT_EQ(maxima->GetBinContent(k), a->GetMaximum()) << "window " << k;
   }

   // AverTime(4, 9): slices keyed 0, 25, 50, 75 of 10 events each: events
   // 25 ... 34, 50 ... 59, 75 ... 84, and for the first slice 1 ... 10
   // (regression: the slices read events 26 ... 35 and so on)
   std::unique_ptr<MeasureWF> slices;
   const std::string told = CaptureStdout([&] { slices.reset(m->AverTime(4, 9)); });
   EXPECT_EQ(told, "Average events 10 (start=1, end=10)\n"
                   "Average events 10 (start=25, end=34)\n"
                   "Average events 10 (start=50, end=59)\n"
                   "Average events 10 (start=75, end=84)\n");
   ASSERT_EQ(slices->GetEntries(), 4);
   for (int i = 0; i < 4; i++) {
      EXPECT_EQ(slices->GetVoltage(i), 25.f * i);
      const int first = std::max(25 * i, 1);
      std::vector<double> mean(401, 0.);
      for (int k = first; k < first + 10; k++)
         for (int j = 0; j < 400; j++)
            mean[j + 1] += Stored(mod, r.rec.events[k - 1], j) / 10.;
      for (int j = 1; j <= 400; j += 7)
         ASSERT_NEAR(slices->GetHA(i)->GetBinContent(j), mean[j], 1e-6) << "slice " << i << " bin " << j;
   }
}

// ------------------------------------------------------------------- spectra

TEST(MultiSpectra, PulseHeightChargeAndSampleSpectraEqualHistogramsOfTheTrueValues)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 0;
   mod.points = 333; // -5 ... 28.3 ns
   mod.t0_s = -5e-9;
   mod.events_per_voltage = 150;
   mod.amplitude = 0.2;
   mod.landau_width = 0.02;
   mod.baseline = 0.003; // no sample is exactly 0
   mod.seed = 3;
   const Record r = Write(dir, "ph.dat", mod);
   auto m = Open(r.path, 0);
   CaptureStdout([&] { m->Rewind(20); }); // a used object

   // pulse height: the largest sample of every event, times the weight 10
   std::unique_ptr<TH1F> ph;
   const std::string out = CaptureStdout([&] { ph.reset(m->PHSpecter()); });
   EXPECT_EQ(out, "Time window selected: 1 333 (bins)\n");
   TH1F expect("e", "", 180, 0, 6);
   expect.SetDirectory(nullptr);
   for (const auto &e : r.rec.events) {
      float top = -1e6f;
      for (int i = 0; i < 333; i++)
         top = std::max(top, Stored(mod, e, i));
      expect.Fill(top * 10.f);
   }
   EXPECT_TRUE(SameContents(ph.get(), &expect));
   EXPECT_EQ(ph->GetEntries(), 150);
   EXPECT_STREQ(ph->GetXaxis()->GetTitle(), "Signal [100.0 mV]");
   EXPECT_STREQ(ph->GetYaxis()->GetTitle(), "Entries");
   EXPECT_FLOAT_EQ(ph->GetXaxis()->GetLabelSize(), 0.045f);
   EXPECT_EQ(m->cevent, 1) << "the walk ends at the first event";
   // the same spectrum again
   std::unique_ptr<TH1F> again;
   CaptureStdout([&] { again.reset(m->PHSpecter()); });
   EXPECT_TRUE(SameContents(ph.get(), again.get()));

   // charge: Specter() from the bin of 0 ns to the last bin; Specter(-1111) bins
   // 1 ... Points-1; Specter(-1111, 5) bins 1 ... the bin of 5 ns
   struct Case {
      Float_t low, high;
      int lo, hi;
   };
   const int b0 = m->chis->FindBin(0.), b5 = m->chis->FindBin(5.);
   const Case cases[] = {{0, -1111, b0, 333}, {-1111, -1111, 1, 332}, {-1111, 5, 1, b5}};
   for (const Case &c : cases) {
      std::unique_ptr<TH1F> q;
      CaptureStdout([&] { q.reset(m->Specter(c.low, c.high, 1, 100, 0, 15)); });
      TH1F eq("q", "", 100, 0, 15);
      eq.SetDirectory(nullptr);
      for (const auto &e : r.rec.events)
         eq.Fill(Charge(r, e, c.lo, c.hi));
      EXPECT_TRUE(SameContents(q.get(), &eq)) << "Specter(" << c.low << ", " << c.high << ")";
      EXPECT_EQ(q->GetEntries(), 150);
      EXPECT_STREQ(q->GetXaxis()->GetTitle(), "Charge [arb.]");
   }

   // every sample of every event once
   std::unique_ptr<TH1F> wh;
   CaptureStdout([&] { wh.reset(m->WaveHisto(1, 100, -0.1, 0.5)); });
   TH1F ew("w", "", 100, -0.1, 0.5);
   ew.SetDirectory(nullptr);
   for (const auto &e : r.rec.events)
      for (int i = 0; i < 333; i++)
         ew.Fill(Stored(mod, e, i));
   EXPECT_EQ(wh->GetEntries(), 150 * 333);
   EXPECT_TRUE(SameContents(wh.get(), &ew));
   EXPECT_STREQ(wh->GetXaxis()->GetTitle(), "Signal [1000.0 mv]");
   EXPECT_EQ(m->cevent, 1);
}

// PHSpecter(..., StartE, StopE) and Specter(..., evfirst, evlast) rewind to the
// start event k and read events k ... stop-1; start 0 means from the first event
// (events 1 ... stop), start 1 reads events 1 ... stop-1 as on a fresh file.
// Regression: every start k >= 2 read events k+1 ... stop.
TEST(MultiSpectra, ExplicitStartsReadTheEventsTheRewindGives)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 2;
   mod.points = 150; // -5 ... 10 ns
   mod.t0_s = -5e-9;
   mod.voltages = {-100};
   mod.events_per_voltage = 60;
   mod.amplitude = 0.2;
   mod.landau_width = 0.02; // every event its own height
   mod.baseline = 0.003;
   mod.seed = 8;
   const Record r = Write(dir, "starts.dat", mod);
   struct Case {
      int start, stop, first, last; // arguments; events expected (from 1)
   };
   const Case cases[] = {{10, 20, 10, 19}, {2, 20, 2, 19}, {1, 20, 1, 19}, {0, 20, 1, 20}, {-1, -1, 1, 60}, {45, 60, 45, 59}};
   for (bool used : {false, true})
      for (const Case &c : cases) {
         auto m = Open(r.path, 2);
         if (used)
            CaptureStdout([&] { m->Rewind(33); });
         const int lo = m->chis->FindBin(2.), hi = m->chis->FindBin(3.9);
         std::unique_ptr<TH1F> ph, q;
         CaptureStdout([&] {
            ph.reset(m->PHSpecter(10, 180, 0, 10, 2, 3.9, 0, c.start, c.stop));
            q.reset(m->Specter(2, 3.9, 1, 100, -0.5, 2, c.start, c.stop));
         });
         TH1F eph("eph", "", 180, 0, 10), eq("eq", "", 100, -0.5, 2);
         eph.SetDirectory(nullptr);
         eq.SetDirectory(nullptr);
         for (int k = c.first; k <= c.last; k++) {
            float top = -1e6f;
            for (int j = lo; j <= hi; j++)
               top = std::max(top, Stored(mod, r.rec.events[k - 1], j - 1));
            eph.Fill(top * 10.f);
            eq.Fill(Charge(r, r.rec.events[k - 1], lo, hi));
         }
         const std::string what = std::string(used ? "used" : "fresh") + " object, start " +
                                  std::to_string(c.start) + ", stop " + std::to_string(c.stop);
         EXPECT_EQ(ph->GetEntries(), c.last - c.first + 1) << what;
         EXPECT_TRUE(SameContents(ph.get(), &eph)) << "PHSpecter, " << what;
         EXPECT_TRUE(SameContents(q.get(), &eq)) << "Specter, " << what;
      }
}

TEST(MultiSpectra, LevelModeIsTheMeanOfTheWindowOfEveryEvent)
{
   // a 10 mV level in 10 mV noise, no pulse
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 0;
   mod.points = 500;
   mod.events_per_voltage = 400;
   mod.amplitude = 0;
   mod.baseline = 0.01;
   mod.noise_rms = 0.01;
   const Record r = Write(dir, "level.dat", mod);
   auto m = Open(r.path, 0);
   struct Case {
      Float_t lo, hi;
      int bins;
   };
   const Case cases[] = {{-30, 0, 301}, {-1e6, -1e6, 500}};
   for (const Case &c : cases) {
      std::unique_ptr<TH1F> lv;
      CaptureStdout([&] { lv.reset(m->PHSpecter(1000, 200, 0, 20, c.lo, c.hi, 1)); });
      // mean 10 mV, spread of a mean of `bins` samples
      EXPECT_NEAR(lv->GetMean(), 10, 0.1) << "window " << c.lo;
      EXPECT_NEAR(lv->GetStdDev(), 10 / std::sqrt((double)c.bins), 0.1 * 10 / std::sqrt((double)c.bins));
      EXPECT_EQ(lv->GetEntries(), 400);
   }
}

TEST(MultiSpectra, TimePutsEveryGroupWhereItWasRecorded)
{
   TempDir dir;
   driftsim::MultiModel mod = Scan(100);
   mod.voltages = {-100};
   mod.landau_width = 0.004;
   const Record r = Write(dir, "time.dat", mod);
   auto m = Open(r.path, 2);
   CaptureStdout([&] { m->Rewind(40); }); // the groups do not depend on the walk's position
   std::unique_ptr<TH1F> th;
   CaptureStdout([&] { th.reset(m->Time(2, 0, -1111, 5)); });
   ASSERT_EQ(th->GetNbinsX(), 20);
   EXPECT_DOUBLE_EQ(th->GetXaxis()->GetXmin(), 0);
   EXPECT_DOUBLE_EQ(th->GetXaxis()->GetXmax(), 200);
   EXPECT_STREQ(th->GetName(), "th");
   EXPECT_STREQ(th->GetTitle(), "CCE vs. Time");
   EXPECT_EQ(th->GetBinContent(0), 0) << "nothing in the underflow";
   const int b0 = m->chis->FindBin(0.);
   for (int g = 0; g < 20; g++) {
      double mean = 0;
      for (int k = 5 * g; k < 5 * g + 5; k++)
         mean += Charge(r, r.rec.events[k], b0, 400) / 5.;
      // group g was recorded from 10 g to 10 g + 10 s
      const int bin = th->FindBin(10. * g + 5);
      EXPECT_NEAR(th->GetBinContent(bin), mean, 1e-5) << "group " << g;
   }
   EXPECT_EQ(m->cevent, 1);
}

// ------------------------------------------------------- current directory

// The returned averages and spectra are registered in ROOT's current directory
// under their names, as any new histogram: `m.PHSpecter(); Spectrum->Fit(...)`
// finds it, a file open for writing takes them with Write(), and a file that
// closes deletes them, while the record object goes on. A later call of the
// same name takes the registration over. Regression: none was registered.
TEST(MultiDirectory, ReturnedHistogramsAreRegisteredInTheCurrentDirectory)
{
   TempDir dir;
   const Record r = Write(dir, "scan.dat", Scan(10));
   auto m = Open(r.path, 2);
   struct Case {
      const char *name;
      std::function<TH1F *()> call;
   };
   const Case cases[] = {
       {"AverHis", [&] { return m->Average(2, 5); }},
       {"sum", [&] { return m->Add(); }},
       {"aveplot", [&] { return m->AverPlot(3); }},
       {"CModeHis", [&] { return m->CMHisto(); }},
       {"Spectrum", [&] { return m->WaveHisto(1, 100, -0.1, 0.1); }},
       {"Spectrum", [&] { return m->PHSpecter(); }},
       {"Spectrum", [&] { return m->Specter(); }},
       {"th", [&] { return m->Time(); }},
   };
   // in memory: gROOT is the current directory; a second call replaces the first
   gROOT->cd();
   for (const Case &c : cases) {
      TH1F *first = nullptr, *second = nullptr;
      CaptureStdout([&] {
         first = c.call();
         second = c.call();
      });
      EXPECT_EQ(second->GetDirectory(), gROOT) << c.name;
      EXPECT_EQ(gROOT->FindObject(c.name), second) << c.name;
      EXPECT_EQ(first->GetDirectory(), nullptr) << c.name << ": the earlier one is only the caller's";
      delete first;
      delete second;
      EXPECT_EQ(gROOT->FindObject(c.name), nullptr) << c.name << ": deleted, it leaves the directory";
   }
   // a file open for writing takes every one of them
   const std::string out = dir.File("out.root");
   {
      TFile f(out.c_str(), "RECREATE");
      CaptureStdout([&] {
         for (const Case &c : cases)
            if (TString(c.name) != "Spectrum")
               c.call();
         m->PHSpecter();
      });
      EXPECT_GT(f.Write(), 0);
   } // closing deletes them
   EXPECT_EQ(gROOT->FindObject("Spectrum"), nullptr);
   CaptureStdout([&] { delete m->PHSpecter(); }); // the record goes on after the file has gone
   EXPECT_EQ(m->cevent, 1);
   TFile back(out.c_str());
   for (const char *name : {"AverHis", "sum", "aveplot", "CModeHis", "th", "Spectrum"}) {
      TH1F *h = back.Get<TH1F>(name);
      ASSERT_NE(h, nullptr) << name;
      EXPECT_GT(h->GetEntries(), 0) << name;
   }
   EXPECT_EQ(back.Get<TH1F>("Spectrum")->GetEntries(), 30);
   // with ROOT's registration switched off, nothing is registered
   TH1::AddDirectory(kFALSE);
   std::unique_ptr<TH1F> off;
   CaptureStdout([&] { off.reset(m->PHSpecter()); });
   TH1::AddDirectory(kTRUE);
   EXPECT_EQ(off->GetDirectory(), nullptr);
}

// ------------------------------------------------------------ fit functions

TEST(MultiFits, LangauIsTheLandauAtSmallSigmaAndZeroForBadWidths)
{
   Double_t x = 10, par[4] = {1, 10, 1, 0.001};
   EXPECT_NEAR(langaufun(&x, par), TMath::Landau(-0.22278298), 2e-3); // peak density, about 0.18
   // zero, not NaN, for a width or sigma that is not positive
   const Double_t bad[][4] = {{0, 10, 1, 1}, {-1, 10, 1, 1}, {1, 10, 1, 0}, {1, 10, 1, -2}};
   for (const auto &b : bad) {
      Double_t p[4] = {b[0], b[1], b[2], b[3]};
      EXPECT_EQ(langaufun(&x, p), 0) << p[0] << " " << p[3];
   }
   // as a TF1: area par[2], and the peak of the convolution lies above the Landau's most probable value
   TF1 f("lg", langaufun, -20, 200, 4);
   f.SetParameters(1, 10, 250, 2);
   EXPECT_NEAR(f.Integral(-20, 200), 250, 250 * 0.03); // the Landau tail beyond 200 is cut
   EXPECT_GT(f.GetMaximumX(0, 50), 10.3);
}

TEST(MultiFits, LangauFitToALandauChargeSpectrumRecoversItsParameters)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 3;
   mod.points = 300; // -5 ... 25 ns
   mod.t0_s = -5e-9;
   mod.voltages = {-300};
   mod.events_per_voltage = 20000;
   mod.amplitude = 0.05;
   mod.landau_width = 0.005;
   mod.noise_rms = 0.02;
   mod.seed = 21;
   const Record r = Write(dir, "landau.dat", mod);
   auto m = Open(r.path, 3);
   std::unique_ptr<TH1F> q;
   CaptureStdout([&] { q.reset(m->Specter(0, -1111, 1, 150, 0.3, 1.8)); });
   // the charge of a pulse of height 1 over the same bins [V ns]
   const int b0 = m->chis->FindBin(0.);
   double k = 0;
   for (int j = b0; j <= 300; j++)
      k += driftsim::MultiPulse(mod, (mod.t0_s + (j - 1) * mod.dt_s) * 1e9 - mod.arrival_ns, 1.0) * mod.dt_s * 1e9;
   const double mpv = 0.05 * k, width = 0.005 * k, sigma = 0.02 * std::sqrt(300. - b0 + 1) * 0.1;
   TF1 f("lgfit", langaufun, 0.3, 1.8, 4);
   f.SetParameters(width * 1.3, mpv * 0.9, q->Integral("width"), sigma * 0.7);
   ASSERT_EQ(q->Fit(&f, "RNQ"), 0);
   EXPECT_NEAR(f.GetParameter(1), mpv, 0.02 * mpv);
   EXPECT_NEAR(f.GetParameter(0), width, 0.06 * width);
   // the Gaussian sigma trades against the Landau width: it is found less closely
   EXPECT_NEAR(f.GetParameter(3), sigma, 0.15 * sigma);
   EXPECT_NEAR(f.GetParameter(2), 20000 * q->GetBinWidth(1), 0.03 * 20000 * q->GetBinWidth(1));
   // the fit through the table of the bins lands where the direct sum's fit does
   std::unique_ptr<TF1> fast(LangauFunction(q.get(), "lgfast"));
   EXPECT_EQ(fast->GetXmin(), q->GetXaxis()->GetXmin());
   EXPECT_EQ(fast->GetXmax(), q->GetXaxis()->GetXmax());
   fast->SetParameters(width * 1.3, mpv * 0.9, q->Integral("width"), sigma * 0.7);
   ASSERT_EQ(q->Fit(fast.get(), "RNQ"), 0);
   for (int i = 0; i < 4; i++)
      EXPECT_NEAR(fast->GetParameter(i), f.GetParameter(i), 2e-3 * std::fabs(f.GetParameter(i))) << "parameter " << i;
   EXPECT_STREQ(fast->GetParName(1), "MPV");
}

// A Landau far narrower than the Gaussian (width 1e-4 under sigma 0.5, as a fit
// of charges with a few wild values tries), where the table takes the Landau's
// cell means on a grid that follows the Gaussian (it took 10^5 points a side):
// within 3e-3 of the peak (where within its cell of sigma / 62 the Landau's mass
// lies is lost) of the convolution summed here from the Landau's distribution
// function on a grid of a quarter width about its peak and of sigma / 400 beyond.
TEST(MultiFits, LangauBinsOfALandauFarNarrowerThanTheGaussian)
{
   const Double_t width = 1e-4, mpv = 1, area = 2, sigma = 0.5;
   const Double_t mpc = mpv + 0.22278298 * width;
   LangauBins bins(100, -1, 3);
   Double_t par[4] = {width, mpv, area, sigma};
   std::vector<Double_t> table(100);
   bins.Evaluate(par, table.data());
   std::vector<Double_t> edges;
   for (Double_t y = -1 - 5 * sigma; y < mpc - 200 * width; y += sigma / 400)
      edges.push_back(y);
   for (Double_t y = mpc - 200 * width; y < mpc + 200 * width; y += width / 4)
      edges.push_back(y);
   for (Double_t y = mpc + 200 * width; y <= 3 + 5 * sigma; y += sigma / 400)
      edges.push_back(y);
   const Double_t peak = area * TMath::Gaus(0, 0, sigma, kTRUE);
   for (Int_t i = 0; i < 100; i += 3) {
      const Double_t x = -1 + (i + 0.5) * 0.04;
      Double_t ref = 0;
      for (size_t e = 0; e + 1 < edges.size(); e++) {
         const Double_t mass = ROOT::Math::landau_cdf(edges[e + 1], width, mpc) - ROOT::Math::landau_cdf(edges[e], width, mpc);
         ref += mass * TMath::Gaus(x, 0.5 * (edges[e] + edges[e + 1]), sigma, kTRUE);
      }
      EXPECT_NEAR(table[i], area * ref, 3e-3 * peak) << "x " << x;
   }
}

// The table of the bins against the direct sum: within 1e-4 of the peak density for
// narrow and wide Landaus, sigma far below and far above the bin width; any x that is
// not a bin centre, and bins that are not uniform, are langaufun's own values.
TEST(MultiFits, LangauBinsAgreeWithTheDirectSum)
{
   struct Case {
      Int_t n;
      Double_t lo, hi, par[4];
   };
   const Case cases[] = {
       {180, 0, 6, {0.1, 1.5, 1000, 0.1}},  {100, -0.5, 5, {0.05, 1, 100, 0.2}}, {100, 0, 20, {1, 10, 1, 0.001}},
       {200, 0, 4, {0.02, 1, 10, 0.5}},     {50, 0, 100, {2, 30, 1, 5}},        {180, 0, 6, {0.005, 2, 1, 0.02}},
       {60, 0, 6, {0.2, 2, 1, 1.5}},        {150, 0.3, 1.8, {0.03, 0.9, 8, 0.08}}};
   for (const Case &c : cases) {
      LangauBins bins(c.n, c.lo, c.hi);
      ASSERT_EQ(bins.GetNbins(), c.n);
      std::vector<Double_t> table(c.n);
      bins.Evaluate(c.par, table.data());
      Double_t par[4] = {c.par[0], c.par[1], c.par[2], c.par[3]}, peak = 0, worst = 0;
      for (Int_t i = 0; i < c.n; i++) {
         Double_t x = c.lo + (i + 0.5) * (c.hi - c.lo) / c.n;
         const Double_t direct = langaufun(&x, par);
         peak = std::max(peak, direct);
         worst = std::max(worst, std::fabs(direct - table[i]));
         EXPECT_EQ(bins(&x, par), table[i]);
      }
      EXPECT_LT(worst, 1e-4 * peak) << "width " << c.par[0] << " sigma " << c.par[3];
      Double_t between = c.lo + 0.3 * (c.hi - c.lo) / c.n;
      EXPECT_EQ(bins(&between, par), langaufun(&between, par));
   }
   const Double_t edges[] = {0, 1, 3, 6};
   TH1F uneven("uneven", "", 3, edges);
   uneven.SetDirectory(nullptr);
   LangauBins none(&uneven);
   EXPECT_EQ(none.GetNbins(), 0);
   Double_t x = 2, par[4] = {0.3, 2, 1, 0.2};
   EXPECT_EQ(none(&x, par), langaufun(&x, par));
   // zero for a width or sigma that is not positive, as langaufun
   LangauBins some(10, 0, 5);
   std::vector<Double_t> out(10, 1);
   const Double_t bad[4] = {0, 2, 1, 0.2};
   some.Evaluate(bad, out.data());
   EXPECT_EQ(out, std::vector<Double_t>(10, 0.));
}

TEST(MultiFits, FitShapeFindsHeightAndPeakOfANoisyPulse)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 0;
   mod.points = 800; // -20 ... 60 ns
   mod.t0_s = -2e-8;
   mod.events_per_voltage = 5;
   mod.amplitude = -0.04; // negative pulse
   mod.tau_ns = 6;
   mod.arrival_ns = 12;
   mod.noise_rms = 0.004;
   mod.baseline = 0;
   const Record r = Write(dir, "shape.dat", mod);
   auto m = Open(r.path, 0);
   m->Rewind(4);
   CaptureStdout([&] { m->FitShape(1, 6); });
   TF1 *f = dynamic_cast<TF1 *>(gROOT->GetListOfFunctions()->FindObject("filter"));
   ASSERT_NE(f, nullptr);
   // A (u/tp) exp(-u/tp) peaks at t1 + tp with A/e; the pulse's height is -0.04
   EXPECT_NEAR(f->GetParameter(0) / std::exp(1.), -0.04, 0.04 * 0.04);
   EXPECT_NEAR(f->GetParameter(1), 12, 0.3);
   EXPECT_NEAR(f->GetMinimumX(0, 60), 18, 0.3);
   EXPECT_EQ(f->GetParameter(3), 6) << "the peaking time stays as given";
   EXPECT_EQ(f->Eval(f->GetParameter(1) - 3), 0) << "nothing before the start";
}

// ------------------------------------------------------------------- plots

TEST(MultiPlots, WFDrawsAveragesInTheOverlayColoursWithALegend)
{
   TempDir dir;
   const Record r = Write(dir, "scan.dat", Scan(20));
   auto m = Open(r.path, 2);
   auto pad = dktest::NewPad();
   const int inDir = gDirectory->GetList()->GetSize();
   const std::string out = CaptureStdout([&] { m->WF(1, 50, 10); });
   EXPECT_NE(out.find("Average events 1 (start=41, end=41)\n"), std::string::npos);
   const auto curves = dktest::OnPad<TH1F>();
   ASSERT_EQ(curves.size(), 5u);
   const int colours[] = {1, 2, 3, 4, 5};
   for (int c = 0; c < 5; c++) {
      EXPECT_EQ(curves[c]->GetLineColor(), colours[c]);
      EXPECT_EQ(curves[c]->GetLineWidth(), 2);
   }
   // curve 3 is event 31: voltage 1, twice the pulse
   m->Rewind(32);
   EXPECT_TRUE(SameContents(curves[3], m->chis));
   EXPECT_STREQ(curves[0]->GetTitle(), "Current shape dependence on time");
   EXPECT_STREQ(curves[0]->GetXaxis()->GetTitle(), "t[ns]");
   EXPECT_STREQ(curves[0]->GetYaxis()->GetTitle(), "I [V/50#Omega]");
   EXPECT_EQ(curves[0]->GetXaxis()->GetFirst(), curves[0]->FindBin(-5.));
   EXPECT_EQ(curves[0]->GetXaxis()->GetLast(), curves[0]->FindBin(30.));
   const auto boxes = dktest::OnPad<TPaveText>();
   ASSERT_EQ(boxes.size(), 1u);
   EXPECT_EQ(boxes[0], m->pt);
   const char *lines[] = {"t=01 ", "t=11 ", "t=21 ", "t=31 ", "t=41 "};
   ASSERT_EQ(m->pt->GetListOfLines()->GetSize(), 5);
   for (int c = 0; c < 5; c++) {
      auto *t = static_cast<TText *>(m->pt->GetListOfLines()->At(c));
      EXPECT_STREQ(t->GetTitle(), lines[c]);
      EXPECT_EQ(t->GetTextColor(), colours[c]);
      EXPECT_FLOAT_EQ(t->GetTextSize(), 0.05f);
   }
   EXPECT_EQ(gDirectory->GetList()->GetSize(), inDir) << "no average is left behind";
}

TEST(MultiPlots, PersistanceOverlaysEachEventOfTheRangeOnce)
{
   TempDir dir;
   const Record r = Write(dir, "scan.dat", Scan(20));
   auto m = Open(r.path, 2);
   auto pad = dktest::NewPad();
   const std::string out = CaptureStdout([&] { m->Persistance(3, 8, 0); });
   EXPECT_EQ(out, "Total events shown = 5\n");
   const auto drawn = dktest::OnPad<TH1F>();
   ASSERT_EQ(drawn.size(), 6u);
   EXPECT_EQ(drawn[0], m->chis) << "the live event histogram is the frame";
   for (int k = 3; k <= 7; k++) {
      EXPECT_EQ(drawn[k - 2]->GetLineColor(), (k % 7) + 1);
      for (int i = 0; i < 400; i += 37)
         ASSERT_EQ(drawn[k - 2]->GetBinContent(i + 1), Stored(r.mod, r.rec.events[k - 1], i)) << "event " << k;
   }
   EXPECT_EQ(m->cevent, 8);
}

// ------------------------------------------------------------- safe answers

TEST(MultiSafety, BadStepsCountsAndArgumentsGiveAMessageAndAnEmptyResult)
{
   TempDir dir;
   const Record r = Write(dir, "scan.dat", Scan(10));
   auto m = Open(r.path, 2);
   auto pad = dktest::NewPad();
   TH1F frame("frame", "", 10, 0, 10);
   frame.SetDirectory(nullptr);
   struct Case {
      const char *what, *message;
      std::function<TH1F *()> call; // the result to check, or null
   };
   const Case cases[] = {
       {"WF step 0", "WF: the step must be at least 1 (0)\n",
        [&]() -> TH1F * {
           m->WF(1, 10, 0);
           return nullptr;
        }},
       {"Legend step -1", "Legend: the step must be at least 1 (-1)\n",
        [&]() -> TH1F * {
           m->Legend(&frame, 1, 10, -1);
           return nullptr;
        }},
       {"Legend null", "Legend: no frame histogram given\n",
        [&]() -> TH1F * {
           m->Legend(nullptr, 1, 10);
           return nullptr;
        }},
       {"AverPlot 0", "AverPlot: the number of windows must be at least 1 (0)\n", [&] { return m->AverPlot(0); }},
       {"AverPlot of no events", "AverPlot: the event range 5 ... 4 is empty\n",
        [&] { return m->AverPlot(3, 0, -1, 5, 5); }},
       {"Time rebin 0", "Time: groups of 0 events 1 s apart cannot be made from 30 events\n",
        [&] { return m->Time(1, 0, -1111, 0); }},
       {"Spectrum of no bins", "Specter: 0 bins from -0.5 to 5 is no binning\n",
        [&] { return m->Specter(0, -1111, 1, 0); }},
   };
   for (const Case &c : cases) {
      TH1F *h = nullptr;
      const std::string out = CaptureStdout([&] { h = c.call(); });
      EXPECT_EQ(out, c.message) << c.what;
      if (h) {
         EXPECT_EQ(h->GetEntries(), 0) << c.what;
         delete h;
      }
   }
   EXPECT_EQ(dktest::OnPad<TObject>().size(), 0u) << "nothing drawn";
   std::unique_ptr<TH1F> ph;
   EXPECT_EQ(CaptureStdout([&] { ph.reset(m->PHSpecter(10, 180, 0, 6, -1e6, -1e6, 3)); }),
             "PHSpecter: mode 3 is neither 0 (maximum in the window) nor 1 (level of the window)\n");
   EXPECT_EQ(ph->GetEntries(), 0);

   // an object without a file (read back from a ROOT file): every statistic answers safely
   const std::string rootFile = dir.File("m.root");
   {
      TFile f(rootFile.c_str(), "RECREATE");
      m->Write("rec");
   }
   TFile f(rootFile.c_str());
   std::unique_ptr<MultiWF> back(static_cast<MultiWF *>(f.Get("rec")));
   ASSERT_NE(back, nullptr);
   const std::string out = CaptureStdout([&] {
      delete back->Average(1, 5);
      delete back->Add();
      delete back->AverPlot(3);
      delete back->WaveHisto(1, 10, 0, 1);
      delete back->PHSpecter();
      delete back->Specter();
      delete back->Time();
      delete back->GetWF();
      delete back->AverTime(2, 3);
      back->Persistance(1, 3);
      back->WF(1, 3, 1);
   });
   for (const char *who : {"Average", "Add", "AverPlot", "WaveHisto", "PHSpecter", "Specter", "Time", "GetWF",
                           "AverTime", "Persistance", "WF"})
      EXPECT_NE(out.find(std::string(who) + ": no record file is open"), std::string::npos) << who;
}

TEST(MultiSafety, FunctionsAndAveragesDoNotPileUp)
{
   TempDir dir;
   driftsim::MultiModel mod = Scan(10);
   mod.noise_rms = 0.002;
   const Record r = Write(dir, "scan.dat", mod);
   auto m = Open(r.path, 2);
   auto pad = dktest::NewPad();
   CaptureStdout([&] {
      delete m->PHSpecter(10, 180, 0, 6, -5, 0, 1);
      m->Rewind(5);
      m->FitShape(1, 5);
   });
   // the first functions are watched: a deleted object leaves the watch list
   TList watch;
   gROOT->GetListOfCleanups()->Add(&watch);
   for (const char *name : {"maxf", "filter"}) {
      TObject *f = gROOT->GetListOfFunctions()->FindObject(name);
      ASSERT_NE(f, nullptr) << name;
      f->SetBit(kMustCleanup);
      watch.Add(f);
   }
   const int functions = gROOT->GetListOfFunctions()->GetSize();
   const int inDir = gDirectory->GetList()->GetSize();
   for (int i = 0; i < 3; i++)
      CaptureStdout([&] {
         delete m->PHSpecter(10, 180, 0, 6, -5, 0, 1);
         m->Rewind(5);
         m->FitShape(1, 5);
         delete m->GetWF();
         delete m->AverTime(2, 1);
         m->WF(1, 20, 5);
      });
   EXPECT_EQ(watch.GetSize(), 0) << "the earlier functions are gone";
   EXPECT_EQ(gROOT->GetListOfFunctions()->GetSize(), functions);
   EXPECT_EQ(gDirectory->GetList()->GetSize(), inDir);
   gROOT->GetListOfCleanups()->Remove(&watch);
}

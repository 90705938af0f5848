// Extreme arguments: infinite and huge limits, bin counts and ranges that ROOT
// cannot allocate, indices at the ends of Int_t, reversed ranges and null
// objects. Each call ends quickly with a message and a result that is safe to
// use and to delete; the indices at the ends of Int_t are checked for signed
// overflow by the sanitizer run.
#include "Elec.h"
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "TCTConv.h"
#include "TCTScan.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TPaveText.h"
#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

bool Contains(const std::string &text, const std::string &part)
{
   return text.find(part) != std::string::npos;
}

// Five pulses at 100 ... 500 V on 100 bins from -5 to 45 ns.
std::unique_ptr<MeasureWF> FiveVoltages()
{
   return dktest::SetOf({100, 200, 300, 400, 500}, 100, -5, 45, [](int slot, double t) {
      return t > 0 && t < 20 ? 0.01 * (slot + 1) * std::exp(-t / 8) : 0.0;
   });
}

// A type-2 record of 40 events of 300 samples.
std::unique_ptr<MultiWF> Record(const TempDir &dir)
{
   driftsim::MultiModel mod;
   mod.points = 300;
   mod.t0_s = -5e-9;
   mod.events_per_voltage = 40;
   mod.noise_rms = 0.001;
   const std::string f = dir.File("rec");
   EXPECT_TRUE(driftsim::WriteMulti(f, mod, false).ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(f.c_str(), -1111, 2)); });
   return m;
}

} // namespace

// ---------------------------------------------------------------- trapping scans

TEST(Extremes, TrialTrappingTimesAreFiniteAndBounded)
{
   // an infinite end once looped for ever, 1e30 for 16 million trials
   auto m = FiveVoltages();
   auto pad = dktest::NewPad();
   std::unique_ptr<TGraph> g;
   std::string out = CaptureStdout([&] { g.reset(m->TauVolt(2, INFINITY, 0, 3)); });
   EXPECT_EQ(g, nullptr);
   EXPECT_EQ(out, "TauVolt: the trial trapping times 2 ... inf ns are not finite\n");
   out = CaptureStdout([&] { g.reset(m->VoltTau(-INFINITY, 10, 0, 3)); });
   EXPECT_EQ(g, nullptr);
   EXPECT_EQ(out, "VoltTau: the trial trapping times -inf ... 10 ns are not finite\n");
   out = CaptureStdout([&] { g.reset(m->TauVolt(2, 1e30, 0, 3)); });
   ASSERT_NE(g, nullptr);
   EXPECT_TRUE(Contains(out, "TauVolt: 1e+30 trial trapping times at 1 per ns are too many; the 10000 from 2 to 10001 "
                             "ns are made\n"))
       << out;
   EXPECT_EQ(g->GetN(), 10000);
   EXPECT_FLOAT_EQ(g->GetX()[g->GetN() - 1], 10001);
   // VoltTau counts down from the end
   out = CaptureStdout([&] { g.reset(m->VoltTau(-1e30, 100, 0, 3, 0, 50, 2, 0, 100)); });
   ASSERT_NE(g, nullptr);
   EXPECT_TRUE(Contains(out, "the 10000 from 0.01 to 100 ns are made")) << out.substr(0, 300);
   EXPECT_LE(g->GetN(), 10000); // the single-precision steps may end one trial early
   EXPECT_GE(g->GetN(), 9999);
}

TEST(Extremes, VoltageIndicesAtTheEndsOfInt)
{
   // end - start + 1 overflowed before the range was checked
   auto m = FiveVoltages();
   std::string out = CaptureStdout([&] { EXPECT_EQ(m->Tau(5, 0, INT_MAX), nullptr); });
   EXPECT_EQ(out, "Tau: voltage indices 0 ... 2147483647 are outside the set (0 ... 4)\n");
   out = CaptureStdout([&] { m->EffTau(INT_MIN, INT_MAX, 0.f, 50.f, 0, 100); });
   EXPECT_EQ(out, "EffTau: voltage indices -2147483648 ... 2147483647 are outside the set (0 ... 4)\n");
   out = CaptureStdout([&] { m->EffTauComplex(INT_MIN, INT_MAX, 0.f, 50.f, 0, 100); });
   EXPECT_EQ(out, "EffTauComplex: voltage indices -2147483648 ... 2147483647 are outside the set (0 ... 4)\n");
   Elec el;
   out = CaptureStdout([&] { EXPECT_EQ(m->Tau(&el, 5, 0, INT_MAX), nullptr); });
   EXPECT_EQ(out, "Tau: voltage indices 0 ... 2147483647 are outside the set (0 ... 4)\n");
   // i - num overflowed
   m->SetVoltages(INT_MIN, 0, 1);
   EXPECT_FLOAT_EQ(m->GetVoltage(4), 2147483652.f);
   // b - nump overflowed in the derivative's fit window
   std::unique_ptr<TH1F> d;
   out = CaptureStdout([&] { d.reset(m->Derivation(m->GetVoltage(0), INT_MAX, 1)); });
   EXPECT_EQ(out, "MeasureWF::Derivation: the fit half-width must lie between 0 and 100 bins (2147483647); 100 is "
                  "used\n");
   ASSERT_NE(d, nullptr);
   EXPECT_EQ(d->GetNbinsX(), 100);
}

TEST(Extremes, SplineWindowAtTheEndOfInt)
{
   // lo + 1 overflowed in the choice of the kept bins
   TCTConv conv(100, 0.1);
   std::unique_ptr<TH1F> h(dktest::MakeHist("w", 50, 0, 10, [](double t) { return t; }));
   const std::string out = CaptureStdout([&] { conv.GetIndCur(h.get(), INT_MAX, INT_MAX); });
   EXPECT_TRUE(Contains(out, "Splining")) << out;
}

// ---------------------------------------------------------------- event records

TEST(Extremes, SpectrumBinCountsROOTCannotAllocate)
{
   // INT_MAX bins once crashed inside ROOT
   TempDir dir;
   auto m = Record(dir);
   struct Case {
      const char *name;
      std::function<TH1F *()> call;
      const char *message;
   } cases[] = {
       {"WaveHisto", [&] { return m->WaveHisto(1, INT_MAX, 0, 1); },
        "MultiWF::WaveHisto: 2147483647 bins are more than the 10000000 a spectrum can have\n"},
       {"PHSpecter", [&] { return m->PHSpecter(10, INT_MAX); },
        "MultiWF::PHSpecter: 2147483647 bins are more than the 10000000 a spectrum can have\n"},
       {"Specter", [&] { return m->Specter(0, -1111, 1, INT_MAX); },
        "MultiWF::Specter: 2147483647 bins are more than the 10000000 a spectrum can have\n"},
   };
   for (const Case &c : cases) {
      std::unique_ptr<TH1F> h;
      EXPECT_EQ(CaptureStdout([&] { h.reset(c.call()); }), c.message) << c.name;
      ASSERT_NE(h, nullptr) << c.name;
      EXPECT_EQ(h->GetNbinsX(), 1) << c.name;
   }
}

TEST(Extremes, EventRangesAreCappedToTheEventsThatExist)
{
   TempDir dir;
   auto m = Record(dir);
   auto pad = dktest::NewPad();
   std::unique_ptr<TH1F> frame(dktest::MakeHist("frame", 10, 0, 1, [](double) { return 1; }));
   // a legend of two thousand million lines once ran for minutes
   std::string out = CaptureStdout([&] { m->Legend(frame.get(), 0, INT_MAX); });
   EXPECT_EQ(out, "MultiWF::Legend: 2147483648 lines are more than the 40 events; the lines of events 0 to 39 are "
                  "made\n");
   ASSERT_NE(m->pt, nullptr);
   EXPECT_EQ(m->pt->GetSize(), 40);
   // a million slices of 40 events
   std::unique_ptr<MeasureWF> set;
   out = CaptureStdout([&] { set.reset(m->AverTime(1000000, 2)); });
   EXPECT_TRUE(Contains(out, "MultiWF::AverTime: 1000000 slices of the 40 events cannot be made; 40 slices are\n"))
       << out.substr(0, 200);
   EXPECT_EQ(set->GetEntries(), 40);
   // reversed ranges take no event, and say so
   std::unique_ptr<TH1F> h;
   out = CaptureStdout([&] { h.reset(m->Average(30, 10)); });
   EXPECT_EQ(out, "MultiWF::Average: no events from 30 to 10, none used\nAverage events 0 (start=30, end=10)\n");
   EXPECT_EQ(h->GetEntries(), 0);
   out = CaptureStdout([&] { h.reset(m->Specter(0, -1111, 1, 100, -0.5, 5, 30, 10)); });
   EXPECT_EQ(out, "MultiWF::Specter: no events from 30 to 9, none used\n");
   EXPECT_EQ(h->GetEntries(), 0);
   // the first event number at the end of Int_t (StartE + 1, end - 1 overflowed)
   out = CaptureStdout([&] { h.reset(m->PHSpecter(10, 180, 0, 6, -1e6, -1e6, 0, INT_MAX, -1)); });
   EXPECT_EQ(out, "Time window selected: 1 300 (bins)\nMultiWF::PHSpecter: no events from 2147483647 to 39, none "
                  "used\n");
   out = CaptureStdout([&] { m->Persistance(1, INT_MIN); });
   EXPECT_EQ(out, "Selection out of range \nMultiWF::Persistance: no events from 1 to -2147483648, none used\nTotal events shown = 0\n");
}

// ---------------------------------------------------------------- series and scans

TEST(Extremes, SeriesSizesThatCannotBeAllocated)
{
   std::unique_ptr<TCTScan> s;
   std::string out = CaptureStdout([&] { s.reset(new TCTScan(INT_MAX)); });
   EXPECT_EQ(out, "TCTScan::TCTScan: 2147483647 sets are more than the 1000000 a series can hold, the series has no "
                  "slots\n");
   EXPECT_EQ(s->GetNum(), 0);
   s.reset(new TCTScan(3));
   out = CaptureStdout([&] { s->SetNum(INT_MAX); });
   EXPECT_EQ(out, "TCTScan::SetNum: 2147483647 sets are more than the 1000000 a series can hold, the series is left "
                  "as it was\n");
   EXPECT_EQ(s->GetNum(), 3);
}

TEST(Extremes, ScanProjectionAndReferenceOwnership)
{
   TempDir dir;
   scansim::Model mod;
   mod.nx = 20;
   auto s = dktest::Simulate(dir, mod);
   ASSERT_EQ(s->NumWF, 20);
   // a million waveforms along x once ran for minutes
   std::unique_ptr<MeasureWF> m;
   std::string out = CaptureStdout([&] { m.reset(s->Projection(0, 0, 0, 0, 0, 0, 0, 1000000)); });
   EXPECT_EQ(out, "PSTCT::Projection: 1000000 waveforms asked for, direction 0 has 20 positions; 20 are taken\n");
   ASSERT_NE(m, nullptr);
   EXPECT_EQ(m->GetEntries(), 20);
   // from the end of Int_t on: every index past the grid (x + i overflowed)
   out = CaptureStdout([&] { m.reset(s->Projection(0, 0, INT_MAX, 0, 0, 0, 0, 2)); });
   EXPECT_EQ(out, "index x: out of range\nindex x: out of range\n");
   EXPECT_EQ(m->GetEntries(), 2);
   // ModGetHA hands out a new waveform with or without a reference: deleting it
   // once freed the stored waveform, which ~PSTCT freed again
   for (Int_t ref : {-1, 3}) {
      s->RefInd = ref;
      TH1F *h = s->ModGetHA(0, 0);
      ASSERT_NE(h, nullptr);
      EXPECT_NE(h, s->histo1->At(0)) << "RefInd " << ref;
      EXPECT_EQ(h->GetDirectory(), nullptr);
      delete h;
   }
   EXPECT_NE(s->histo1->At(0), nullptr);
   // a threshold below zero found no width and said nothing
   Int_t lo = 0, hi = 0;
   out = CaptureStdout([&] { EXPECT_EQ(s->GetWidth(s->GetHA(0, 0), lo, hi, 0, 25, -1111, -1111, -1), -53); });
   EXPECT_EQ(out, "PSTCT::GetWidth: the percentage of the maximum must lie between 0 and 100 (-1)\n");
}

// ---------------------------------------------------------------- calls that did nothing silently

TEST(Extremes, NullAndUnknownArgumentsAreReported)
{
   auto m = FiveVoltages();
   TCTConv conv(100, 0.1);
   struct Case {
      const char *name;
      std::function<void()> call;
      const char *message;
   } cases[] = {
       {"GetHistogram by index", [&] { m->GetHistogram(0, nullptr); },
        "MeasureWF::GetHistogram: no histogram to copy waveform 0 into\n"},
       {"GetHistogram by voltage", [&] { m->GetHistogram(100.f, nullptr); },
        "MeasureWF::GetHistogram: no histogram to copy the waveform at 100 V into\n"},
       {"AddHisto by voltage", [&] { m->AddHisto(100.f, nullptr); }, "MeasureWF::AddHisto: no histogram given\n"},
       {"TCTConv::Draw", [&] { EXPECT_EQ(conv.Draw(99), nullptr); },
        "TCTConv::Draw: 99 is neither 0 (transfer function) nor 1 (induced current)\n"},
       {"TCTConv::Reset", [&] { conv.Reset(99); },
        "TCTConv::Reset: 99 is neither 0 (all) nor 1 (all but the transfer function); the transfer function is "
        "kept\n"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(CaptureStdout(c.call), c.message) << c.name;
}

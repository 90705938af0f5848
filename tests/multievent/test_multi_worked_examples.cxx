// The worked cases of the pulse-height spectrum and of the registration of the
// returned histograms, one by one, on a fresh record of known events: the
// window each call takes, what it prints, its binning and titles, and ROOT's
// warning when a second histogram of one name replaces the first.
#include "MultiSim.h"
#include "MultiWF.h"
#include "TestUtil.h"

#include "TError.h"
#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

// 40 events of 333 samples, -5 ... 28.3 ns, positive pulses of their own
// heights that peak at 0 ns: a window from 2.5 ns sees only their tails.
driftsim::MultiModel Record()
{
   driftsim::MultiModel mod;
   mod.type = 0;
   mod.points = 333;
   mod.t0_s = -5e-9;
   mod.events_per_voltage = 40;
   mod.amplitude = 0.2;
   mod.landau_width = 0.02;
   mod.arrival_ns = -5;
   mod.baseline = 0.003;
   mod.seed = 11;
   return mod;
}

} // namespace

// PHSpecter() with all defaults: the window is bins 1 ... Points, 180 bins from
// 0 to 6 with the weight 10 ("Signal [100.0 mV]"); PHSpecter(10, 180, 0, 6, 2.5)
// (only time_lo given) takes the window from the bin of 2.5 ns to the last bin.
TEST(MultiWorkedExamples, PulseHeightWindows)
{
   TempDir dir;
   const driftsim::MultiModel mod = Record();
   const driftsim::MultiRecord rec = driftsim::WriteMulti(dir.File("ph.dat"), mod);
   ASSERT_TRUE(rec.ok);
   struct Case {
      Float_t time_lo;
      const char *printed;
      int lo; // first bin of the window; the last is bin 333
   };
   std::unique_ptr<MultiWF> probe;
   CaptureStdout([&] { probe.reset(new MultiWF(dir.File("ph.dat").c_str(), -1111, 0)); });
   const int b25 = probe->chis->FindBin(2.5);
   ASSERT_GT(b25, 1);
   const std::string at25 = "Time window selected: " + std::to_string(b25) + " 333 (bins)\n";
   const Case cases[] = {{-1e6, "Time window selected: 1 333 (bins)\n", 1}, {2.5, at25.c_str(), b25}};
   // the default call is the first case
   std::unique_ptr<TH1F> dflt;
   EXPECT_EQ(CaptureStdout([&] { dflt.reset(probe->PHSpecter()); }), "Time window selected: 1 333 (bins)\n");
   EXPECT_EQ(dflt->GetNbinsX(), 180);
   for (const Case &c : cases) {
      SCOPED_TRACE(c.printed);
      std::unique_ptr<MultiWF> m;
      CaptureStdout([&] { m.reset(new MultiWF(dir.File("ph.dat").c_str(), -1111, 0)); });
      std::unique_ptr<TH1F> ph;
      const std::string out = CaptureStdout([&] { ph.reset(m->PHSpecter(10, 180, 0, 6, c.time_lo)); });
      EXPECT_EQ(out, c.printed);
      ASSERT_EQ(ph->GetNbinsX(), 180);
      EXPECT_DOUBLE_EQ(ph->GetXaxis()->GetXmin(), 0);
      EXPECT_DOUBLE_EQ(ph->GetXaxis()->GetXmax(), 6);
      EXPECT_STREQ(ph->GetName(), "Spectrum");
      EXPECT_STREQ(ph->GetXaxis()->GetTitle(), "Signal [100.0 mV]");
      TH1F expect("expect", "", 180, 0, 6);
      expect.SetDirectory(nullptr);
      for (const auto &e : rec.events) {
         float top = -1e6f;
         for (int j = c.lo; j <= 333; j++)
            top = std::max(top, (float)driftsim::MultiSample(mod, e, 0, (mod.t0_s + (j - 1) * mod.dt_s) * 1e9));
         expect.Fill(top * 10.f);
      }
      EXPECT_EQ(ph->GetEntries(), 40);
      for (int k = 0; k <= 181; k++)
         ASSERT_EQ(ph->GetBinContent(k), expect.GetBinContent(k)) << "bin " << k;
      EXPECT_EQ(m->cevent, 1) << "the walk ends at the first event";
      if (c.lo > 1) {
         EXPECT_LT(ph->GetMean(), dflt->GetMean()) << "the tails are lower than the peaks";
      }
   }
}

// A second spectrum replaces the first in ROOT's current directory, and ROOT
// warns, as it does for any histogram made under a name already registered.
TEST(MultiWorkedExamples, SecondSpectrumReplacesTheFirstWithROOTsWarning)
{
   TempDir dir;
   ASSERT_TRUE(driftsim::WriteMulti(dir.File("ph.dat"), Record()).ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(dir.File("ph.dat").c_str(), -1111, 0)); });
   gROOT->cd();
   std::unique_ptr<TH1F> first, second;
   CaptureStdout([&] { first.reset(m->PHSpecter()); });
   dktest::RootMessages messages;
   CaptureStdout([&] { second.reset(m->PHSpecter()); });
   ASSERT_EQ(messages.All().size(), 1u);
   EXPECT_EQ(messages.All()[0].level, kWarning);
   EXPECT_EQ(messages.All()[0].text, "Replacing existing TH1: Spectrum (Potential memory leak).");
   EXPECT_EQ(gROOT->FindObject("Spectrum"), second.get());
   EXPECT_EQ(first->GetDirectory(), nullptr);
}

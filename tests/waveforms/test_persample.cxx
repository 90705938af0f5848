// The TCT reader with Bins = 0: one bin per sample, bin centres on the file's
// sample times t0 + k*dt. Pulses read that way are not combed, every sample
// keeps its own bin, and the collected charge does not depend on the sampling.
#include "DriftSim.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using dktest::CaptureStdout;
using dktest::TempDir;
using dktest::WriteFile;

namespace {
// Tests of the reader on the files they write (SimulatedFileTest: dir, WriteScan, Read).
class ReadTCTPerSample : public dktest::SimulatedFileTest {};
} // namespace

// Time bases in s and in ns, a record that is not a power of two, a single
// sample; the Start argument does not move the axis off the sample times.
TEST_F(ReadTCTPerSample, BinCentresOnTheSampleTimes)
{
   struct Case {
      const char *timebase;
      int P;
      double t0_ns, dt_ns;
      float start;
   } cases[] = {
       {"-5e-9 1e-10 500 2", 500, -5, 0.1, 0},
       {"-5 0.1 500 2", 500, -5, 0.1, -1111},
       {"2.5e-9 2.5e-10 777 2", 777, 2.5, 0.25, 0},
       {"0 1 1 2", 1, 0, 1, 7},
   };
   for (const Case &c : cases) {
      std::ostringstream s;
      s << "12 5 2009 10 30 0\n1000 0\n" << c.timebase << "\n20 20\n-100 -200\n-1e-6 -2e-6\n";
      for (int k = 0; k < c.P; k++)
         s << -0.001 * (k % 13) - 0.5 << "\t" << 0.25 * k << "\n";
      const std::string f = dir.File("p.tct");
      WriteFile(f, s.str());
      auto m = Read(f, 0, c.start);
      ASSERT_EQ(m->GetEntries(), 2) << c.timebase;
      for (int j = 0; j < 2; j++) {
         TH1F *w = m->GetHA(j);
         ASSERT_EQ(w->GetNbinsX(), c.P) << c.timebase;
         EXPECT_NEAR(w->GetBinWidth(1), c.dt_ns, 1e-6 * c.dt_ns);
         for (int k = 0; k < c.P; k++) {
            EXPECT_NEAR(w->GetXaxis()->GetBinCenter(k + 1), c.t0_ns + k * c.dt_ns, 1e-4 * c.dt_ns) << k;
            const double sample = j == 0 ? -0.001 * (k % 13) - 0.5 : 0.25 * k;
            EXPECT_FLOAT_EQ(w->GetBinContent(k + 1), sample) << c.timebase << " sample " << k;
         }
         EXPECT_EQ(w->GetBinContent(0), 0);
         EXPECT_EQ(w->GetBinContent(c.P + 1), 0);
      }
   }
}

// A noisy scan at negative bias with a baseline offset: no bin between the
// laser and the end of the pulse is empty, while the default binning (5001
// bins over 500 samples) leaves most of them empty.
TEST_F(ReadTCTPerSample, NoCombing)
{
   driftsim::Diode d;
   d.noise = 2e-4;
   driftsim::Scan s;
   s.voltages = {-50, -120};
   ASSERT_TRUE(WriteScan("n.tct", d, s));
   auto fine = Read(dir.File("n.tct"), 0);
   auto combed = Read(dir.File("n.tct"), 5001);
   ASSERT_EQ(fine->GetEntries(), 2);
   for (int j = 0; j < 2; j++) {
      int emptyFine = 0, emptyCombed = 0, bins = 0;
      TH1F *w = fine->GetHA(j);
      for (int b = w->FindBin(0.5); b <= w->FindBin(10.); b++, bins++)
         emptyFine += w->GetBinContent(b) == 0;
      TH1F *c = combed->GetHA(j);
      for (int b = c->FindBin(0.5); b <= c->FindBin(10.); b++)
         emptyCombed += c->GetBinContent(b) == 0;
      EXPECT_EQ(emptyFine, 0);
      EXPECT_EQ(bins, 96); // samples at 0.5, 0.6, ... 10.0 ns
      EXPECT_GT(emptyCombed, 800);
   }
}

// The collected charge (the integral of the current over 0 ... 30 ns, in V ns
// over 50 Ohm) from a set read with one bin per sample is the same whether the
// pulse was recorded every 0.1 ns or every 0.05 ns, and matches the integral
// of the simulated current on a much finer grid.
TEST_F(ReadTCTPerSample, ChargeDoesNotDependOnTheSampling)
{
   driftsim::Diode d;
   driftsim::Scan coarse;
   coarse.voltages = {60, 150};
   driftsim::Scan fine = coarse;
   fine.dt_s = 5e-11;
   fine.points = 1000;
   ASSERT_TRUE(WriteScan("c.tct", d, coarse));
   ASSERT_TRUE(WriteScan("f.tct", d, fine));
   auto a = Read(dir.File("c.tct"), 0);
   auto b = Read(dir.File("f.tct"), 0);
   for (int j = 0; j < 2; j++) {
      const std::vector<double> p = driftsim::Pulse(d, coarse.voltages[j], 0, 0.001, 30001);
      double q = 0;
      for (size_t k = 0; k + 1 < p.size(); k++)
         q += 0.5 * (p[k] + p[k + 1]) * 0.001;
      const double qa = a->Integral(j, 0, 30), qb = b->Integral(j, 0, 30);
      EXPECT_NEAR(qa, q, 0.01 * q) << coarse.voltages[j];
      EXPECT_NEAR(qb, q, 0.01 * q) << coarse.voltages[j];
   }
}

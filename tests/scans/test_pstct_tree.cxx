// Trees of position-sensitive scans: every entry against the scan it came from,
// the self-description, and an empty scan.

#include "MeasureWF.h"
#include "PSTCTTestUtil.h"
#include "PulseFeatures.h"
#include "ScanSim.h"
#include "TestUtil.h"
#include "WaveTreeInfo.h"

#include "TFile.h"
#include "TH1.h"
#include "TTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using dktest::CaptureStdout;
using dktest::TempDir;


// Five by three positions at two voltages give 30 waveforms, and two channels double that to 60
// entries. Each entry is traced back by its index to a position, a voltage and a stored histogram.
TEST(ScanTree, PositionsVoltagesAndChannels)
{
   TempDir dir;
   scansim::Model model;
   model.nx = 5;
   model.ny = 3;
   model.u1 = {-100, -200};
   model.flags[2] = 1; // channels 1 and 3 on
   model.noise = 0.001;
   model.baseline = 0.002;
   model.np = 301;
   auto s = dktest::Simulate(dir, model);
   ASSERT_EQ(s->NumWF, 30);
   TTree *t = nullptr;
   CaptureStdout([&] { t = s->MakeTree(); });
   std::unique_ptr<TTree> own(t);
   ASSERT_TRUE(t);
   ASSERT_EQ(t->GetEntries(), 60);
   Int_t index, channel;
   Float_t x, y, z, u1, u2, bm;
   // GetEntry writes each waveform straight into this buffer, so it must hold at least model.np =
   // 301 values.
   std::vector<Float_t> samples(301);
   t->SetBranchAddress("index", &index);
   t->SetBranchAddress("channel", &channel);
   t->SetBranchAddress("x", &x);
   t->SetBranchAddress("y", &y);
   t->SetBranchAddress("z", &z);
   t->SetBranchAddress("u1", &u1);
   t->SetBranchAddress("u2", &u2);
   t->SetBranchAddress("bm", &bm);
   t->SetBranchAddress("samples", samples.data());
   // One counter per waveform and channel: channel 0 uses 0 to 29 and channel 2 uses 30 to 59, so
   // a doubled or missing entry leaves a count other than 1.
   std::vector<int> seen(60, 0);
   for (Long64_t e = 0; e < 60; e++) {
      t->GetEntry(e);
      ASSERT_TRUE(channel == 0 || channel == 2);
      ASSERT_TRUE(index >= 0 && index < 30);
      seen[index + 30 * (channel / 2)]++;
      // waveform ii = k + numxyz*i with k = ix + nx*iy
      const int k = index % 15, ix = k % 5, iy = k / 5, i = index / 15;
      // For example, index 22 gives k = 7, so ix = 2, iy = 1 and i = 1, the second voltage, -200.
      EXPECT_EQ(x, scansim::X(model, ix));
      EXPECT_EQ(y, scansim::Y(model, iy));
      EXPECT_EQ(z, scansim::Z(model, 0));
      EXPECT_EQ(u1, model.u1[i]);
      EXPECT_EQ(u2, 0);
      EXPECT_EQ(bm, scansim::BM(model, index));
      // The branch counts channels from 0 and the arrays from 1, so channel 2 is compared with
      // histo3.
      TH1F *h = (TH1F *)(channel == 0 ? s->histo1 : s->histo3)->At(index);
      for (int b = 0; b < 301; b++)
         ASSERT_EQ(samples[b], h->GetBinContent(b + 1));
   }
   EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 60);
   // The branches still point at local variables here; resetting them keeps later tree access from
   // writing there.
   t->ResetBranchAddresses();
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "PSTCT");
   EXPECT_NEAR(info->Dt, 0.1, 1e-6);
   EXPECT_TRUE(info->Header.Contains("user = tester"));
   EXPECT_TRUE(info->Header.Contains("Nx Ny Nz = 5 3 1"));
   EXPECT_EQ((int)info->Date[2], 2026);

   PSTCT none;
   t = nullptr;
   EXPECT_EQ(CaptureStdout([&] { t = none.MakeTree(); }),
             "PSTCT::MakeTree: the scan holds no waveforms, the tree has no entry\n");
   std::unique_ptr<TTree> own2(t);
   ASSERT_TRUE(t);
   EXPECT_EQ(t->GetEntries(), 0);
}

// Trees of series of waveform sets: sets, measurement times and empty slots,
// and writing to a file.

#include "MeasureWF.h"
#include "PulseFeatures.h"
#include "TCTScan.h"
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


// Builds a series with a gap in the middle and checks that the tree skips the gap but keeps the
// slot numbers, so set reads 0 and 2, not 0 and 1.
TEST(SeriesTree, SetsTimesAndEmptySlots)
{
   // slots 0 and 2 hold a set of two voltages, measured two days apart
   TCTScan series(3);
   // Owns the two sets until the test ends; the series is handed bare pointers.
   std::vector<std::unique_ptr<MeasureWF>> sets;
   Float_t dates[2][6] = {{1, 3, 2026, 12, 0, 0}, {3, 3, 2026, 12, 0, 0}};
   for (int k = 0; k < 2; k++) {
      sets.emplace_back(new MeasureWF(2));
      for (int i = 0; i < 2; i++) {
         // Negative Gaussian pulses at 5 ns whose heights 0.010, 0.020, 0.012 and 0.022 all
         // differ, so an entry filled from the wrong waveform is noticed.
         std::unique_ptr<TH1F> h(dktest::MakeHist(Form("h%d%d", k, i), 450, -5, 40, [&](double t) {
            return -(0.01 + 0.01 * i + 0.002 * k) * std::exp(-0.5 * std::pow((t - 5) / 1.2, 2));
         }));
         sets[k]->AddHisto(i, -100.f * (i + 1), h.get());
      }
      sets[k]->SetDate(dates[k]);
      series.AddMeasureWF(2 * k, sets[k].get());
   }
   TTree *t = nullptr;
   const std::string out = CaptureStdout([&] { t = series.MakeTree(); });
   std::unique_ptr<TTree> own(t);
   ASSERT_TRUE(t);
   EXPECT_EQ(out, "TCTScan::MakeTree: 1 of 3 slots hold no set and have no entry\n");
   ASSERT_EQ(t->GetEntries(), 4);
   Int_t set, index;
   Float_t voltage, time;
   // Starts as null so that ROOT creates the object on reading; the test deletes it after the
   // addresses are reset.
   PulseFeatures *f = nullptr;
   t->SetBranchAddress("set", &set);
   t->SetBranchAddress("index", &index);
   t->SetBranchAddress("voltage", &voltage);
   t->SetBranchAddress("time", &time);
   t->SetBranchAddress("features.", &f);
   const int expectSet[4] = {0, 0, 2, 2};
   for (Long64_t e = 0; e < 4; e++) {
      t->GetEntry(e);
      EXPECT_EQ(set, expectSet[e]);
      EXPECT_EQ(index, e % 2);
      EXPECT_EQ(voltage, -100.f * (index + 1));
      // The time counts in hours from the first set, so two days give 48.
      EXPECT_NEAR(time, set == 0 ? 0 : 48, 1e-4);
      EXPECT_NEAR(f->Amplitude, 0.01 + 0.01 * index + 0.002 * (set / 2), 2e-5);
   }
   t->ResetBranchAddresses();
   delete f;
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "TCTScan");
   EXPECT_EQ(info->NSamples, 450);
   EXPECT_TRUE(info->CommonTimeBase);

   TempDir dir;
   // The message quotes the mode and not the name, so an empty name is reported beside the valid
   // default RECREATE.
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(series.WriteTree(""), -1); }),
             "TCTScan::WriteTree: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"RECREATE\")\n");
   // The return value is the number of entries written, and the tree gets the default name
   // "series".
   CaptureStdout([&] { EXPECT_EQ(series.WriteTree(dir.File("s.root").c_str()), 4); });
   std::unique_ptr<TFile> file(TFile::Open(dir.File("s.root").c_str()));
   ASSERT_TRUE(file->Get<TTree>("series"));
   EXPECT_EQ(file->Get<TTree>("series")->GetEntries(), 4);
}

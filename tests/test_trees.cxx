// Trees of multi-event records, position-sensitive scans and series: every entry
// against the file or the object it came from, the self-description, the progress
// lines of the event walk, and bad input.
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCTTestUtil.h"
#include "PulseFeatures.h"
#include "ScanSim.h"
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

namespace {

// A type-4 record, negative bias: 2 channels of 777 samples from -20 ns every 0.1 ns,
// 7 events at each of -50, -150, -250 V, noise 1 mV on a 3 mV baseline that moves
// by 0.5 mV from event to event.
driftsim::MultiModel Record()
{
   // The model shared by the record tests; 3 voltages with 7 events each make the 21 events they
   // count on.
   driftsim::MultiModel m;
   m.type = 4;
   m.channels = 2;
   m.points = 777;
   m.t0_s = -2e-8;
   m.voltages = {-50, -150, -250};
   m.amplitudes = {-0.02, -0.05, -0.08};
   m.events_per_voltage = 7;
   m.noise_rms = 0.001;
   m.baseline = 0.003;
   m.baseline_spread = 0.0005;
   m.jitter_ns = 0.1;
   m.comment = "beta source run";
   return m;
}

// The samples of event k (from 1), channel c, decoded from the file's big-endian bytes.
std::vector<float> FileSamples(const std::string &path, long header, int points, int channels, int k, int c)
{
   // Reads the file without the class under test, so the two decodings check each other. Events
   // follow one another, and within an event the channels do: event 2, channel 1 of 2 with 777
   // points starts 4*777*(2*1 + 1) = 9324 bytes after the header.
   std::vector<float> y(points);
   FILE *f = fopen(path.c_str(), "rb");
   fseek(f, header + 4L * points * (channels * (k - 1) + c), SEEK_SET);
   std::vector<unsigned char> b(4 * points);
   // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
   EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
   fclose(f);
   for (int i = 0; i < points; i++) {
      // Shifting the bytes together gives the same word on a host of either byte order. The casts
      // come first because a byte is promoted to a signed int, which a shift by 24 could overflow.
      const uint32_t w =
          (uint32_t)b[4 * i] << 24 | (uint32_t)b[4 * i + 1] << 16 | (uint32_t)b[4 * i + 2] << 8 | b[4 * i + 3];
      // Copies the bit pattern; a conversion would turn the integer's value into a float instead.
      std::memcpy(&y[i], &w, 4);
   }
   return y;
}

} // namespace

TEST(MultiTree, EveryEventAsTheFileHoldsIt)
{
   TempDir dir;
   const std::string path = dir.File("rec.dat");
   const driftsim::MultiModel model = Record();
   const driftsim::MultiRecord r = driftsim::WriteMulti(path, model);
   ASSERT_TRUE(r.ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, 4)); });
   TTree *t = nullptr;
   // The last argument is the progress step in percent.
   const std::string out = CaptureStdout([&] { t = m->MakeTree("ev", nullptr, nullptr, 20); });
   std::unique_ptr<TTree> own(t);
   ASSERT_TRUE(t);
   // A line appears at the first event that reaches each fifth of the total: 20 % of 21 is 4.2,
   // hence event 5, and 40 % is 8.4, hence event 9.
   EXPECT_EQ(out, "ev: 20 % (5 of 21 entries)\nev: 40 % (9 of 21 entries)\nev: 60 % (13 of 21 entries)\n"
                  "ev: 80 % (17 of 21 entries)\nev: 100 % (21 of 21 entries)\n");
   ASSERT_EQ(t->GetEntries(), 21);
   Int_t event, vindex;
   Float_t voltage, cmode;
   // ROOT writes the branch straight into these buffers without knowing their size, so they must
   // hold at least as many floats as the record has points.
   std::vector<Float_t> s0(777), s1(777);
   PulseFeatures *f0 = nullptr, *f1 = nullptr;
   t->SetBranchAddress("event", &event);
   t->SetBranchAddress("vindex", &vindex);
   t->SetBranchAddress("voltage", &voltage);
   t->SetBranchAddress("cmode", &cmode);
   t->SetBranchAddress("samples0", s0.data());
   t->SetBranchAddress("samples1", s1.data());
   t->SetBranchAddress("features0.", &f0);
   t->SetBranchAddress("features1.", &f1);
   for (Long64_t e = 0; e < 21; e++) {
      t->GetEntry(e);
      const driftsim::MultiEvent &truth = r.events[e];
      EXPECT_EQ(event, truth.number);
      EXPECT_EQ(vindex, truth.voltage_index);
      EXPECT_EQ(voltage, model.voltages[truth.voltage_index]);
      EXPECT_EQ(cmode, 0);
      // Compared for exact equality, as the samples must pass from file to tree unaltered. The
      // event number read from the tree selects the place in the file and counts from 1.
      EXPECT_EQ(s0, FileSamples(path, r.header_bytes, 777, 2, event, 0));
      EXPECT_EQ(s1, FileSamples(path, r.header_bytes, 777, 2, event, 1));
      // heights of both channels (gain 1 and 1/2) and the baseline, within the noise
      EXPECT_EQ(f0->Polarity, -1);
      // The tolerance is four times the noise of 1 mV. The baseline below is averaged over samples
      // and can be held to a tighter limit.
      EXPECT_NEAR(f0->Amplitude, std::fabs(truth.amplitude), 0.004);
      EXPECT_NEAR(f1->Amplitude, std::fabs(truth.amplitude) / 2, 0.004);
      EXPECT_NEAR(f0->Baseline, truth.baseline, 0.0004);
   }
   t->ResetBranchAddresses();
   delete f0;
   delete f1;
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "MultiWF");
   EXPECT_EQ(info->NSamples, 777);
   // T0 is the centre of the first bin, half a step of 0.1 ns after the record's start at -20 ns.
   EXPECT_NEAR(info->T0, -20 + 0.05, 1e-4);
   EXPECT_NEAR(info->Dt, 0.1, 1e-6);
   EXPECT_TRUE(info->Header.Contains("comment = beta source run"));
   EXPECT_TRUE(info->Header.Contains("channels = 2"));
   // the walk starts again from the first event afterwards
   EXPECT_EQ(m->cevent, 1);
}

// Switches on the common-mode correction and goes through a file rather than a tree in memory, so
// the description has to survive writing and reading too.
TEST(MultiTree, CommonModeLevelAndFile)
{
   TempDir dir;
   const std::string path = dir.File("rec.dat");
   const driftsim::MultiRecord r = driftsim::WriteMulti(path, Record());
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, 4)); });
   // the level before the pulse [ns] is the event's baseline
   m->CCmode = 1;
   // The window from -19 to -2 ns has to end before the pulse, or the pulse would pull the level
   // away from the baseline.
   m->cm_mint = -19;
   m->cm_maxt = -2;
   const std::string file = dir.File("rec.root");
   Long64_t n = 0;
   // A progress step of 0 turns the progress lines off, so a good run prints nothing.
   const std::string out = CaptureStdout([&] { n = m->WriteTree(file.c_str(), "ev", "RECREATE", nullptr, 0); });
   EXPECT_EQ(out, "");
   EXPECT_EQ(n, 21);
   std::unique_ptr<TFile> f(TFile::Open(file.c_str()));
   // The tree belongs to the open file and is not deleted separately.
   TTree *t = f->Get<TTree>("ev");
   ASSERT_TRUE(t);
   // The description is stored beside the tree, under the tree's name followed by "_info".
   std::unique_ptr<WaveTreeInfo> info(f->Get<WaveTreeInfo>("ev_info"));
   ASSERT_TRUE(info);
   EXPECT_TRUE(info->Header.Contains("common mode subtracted = 1"));
   Float_t cmode;
   t->SetBranchAddress("cmode", &cmode);
   for (Long64_t e = 0; e < 21; e++) {
      t->GetEntry(e);
      // Averaging brings the error of the level down to about 1 mV / sqrt(170) = 0.08 mV, so the
      // limit of 0.3 mV leaves nearly four standard deviations.
      EXPECT_NEAR(cmode, r.events[e].baseline, 0.0003); // 170 samples of 1 mV noise
   }
}

TEST(MultiTree, CutRecordAndBadInput)
{
   TempDir dir;
   const std::string path = dir.File("cut.dat");
   driftsim::MultiModel model = Record();
   // An event takes 2*777*4 = 6216 bytes, so a cut of 100 bytes spoils the last one only and 20
   // whole events remain.
   model.cut_bytes = 100; // the last event is not whole
   ASSERT_TRUE(driftsim::WriteMulti(path, model).ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, 4)); });
   TTree *t = nullptr;
   std::string out = CaptureStdout([&] { t = m->MakeTree("ev", nullptr, nullptr, 0); });
   std::unique_ptr<TTree> own(t);
   ASSERT_TRUE(t);
   EXPECT_EQ(t->GetEntries(), 20);
   // The progress step is 0 here as well, yet the message about the broken event is still printed.
   EXPECT_EQ(out, "MultiWF::MakeTree: no whole event 21 in the file, the walk stops after 20 events\n");

   MultiWF empty;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(empty.MakeTree(), nullptr); }),
             "MultiWF::MakeTree: no record file is open\n");
   // READ is a valid mode for opening a ROOT file but not for writing one, so it is refused with
   // -1.
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree(dir.File("x.root").c_str(), "ev", "READ"), -1); }),
             "MultiWF::WriteTree: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"READ\")\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree("/no/such/dir/x.root"), -1); }),
             "MultiWF::WriteTree: cannot open /no/such/dir/x.root for writing\n");
}

// The 5 x 3 positions at 2 voltages give 30 waveforms, and two active channels turn them into 60
// entries.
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
   // Counts the visits of each waveform and channel, so the test does not depend on the order of
   // the entries.
   std::vector<int> seen(60, 0);
   for (Long64_t e = 0; e < 60; e++) {
      t->GetEntry(e);
      // These two checks are fatal because the values index the counter next: channel 0 uses
      // places 0 to 29 and channel 2 places 30 to 59.
      ASSERT_TRUE(channel == 0 || channel == 2);
      ASSERT_TRUE(index >= 0 && index < 30);
      seen[index + 30 * (channel / 2)]++;
      // waveform ii = k + numxyz*i with k = ix + nx*iy
      const int k = index % 15, ix = k % 5, iy = k / 5, i = index / 15;
      EXPECT_EQ(x, scansim::X(model, ix));
      EXPECT_EQ(y, scansim::Y(model, iy));
      EXPECT_EQ(z, scansim::Z(model, 0));
      EXPECT_EQ(u1, model.u1[i]);
      EXPECT_EQ(u2, 0);
      EXPECT_EQ(bm, scansim::BM(model, index));
      TH1F *h = (TH1F *)(channel == 0 ? s->histo1 : s->histo3)->At(index);
      // Sample b sits in bin b + 1, as bin 0 of a ROOT histogram is the underflow. The first
      // mismatch ends the test instead of reporting up to 301 failures per entry.
      for (int b = 0; b < 301; b++)
         ASSERT_EQ(samples[b], h->GetBinContent(b + 1));
   }
   // All 60 counters must be exactly 1: a missing entry leaves a 0 and a repeated one a 2.
   EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 60);
   t->ResetBranchAddresses();
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "PSTCT");
   EXPECT_NEAR(info->Dt, 0.1, 1e-6);
   EXPECT_TRUE(info->Header.Contains("user = tester"));
   EXPECT_TRUE(info->Header.Contains("Nx Ny Nz = 5 3 1"));
   EXPECT_EQ((int)info->Date[2], 2026);

   // An empty scan still gives a tree, only without entries, whereas MultiWF without an open
   // record returns null.
   PSTCT none;
   t = nullptr;
   EXPECT_EQ(CaptureStdout([&] { t = none.MakeTree(); }),
             "PSTCT::MakeTree: the scan holds no waveforms, the tree has no entry\n");
   std::unique_ptr<TTree> own2(t);
   ASSERT_TRUE(t);
   EXPECT_EQ(t->GetEntries(), 0);
}

// Entries are expected slot by slot, and by voltage within a slot, so entry e has index e % 2.
TEST(SeriesTree, SetsTimesAndEmptySlots)
{
   // slots 0 and 2 hold a set of two voltages, measured two days apart
   TCTScan series(3);
   std::vector<std::unique_ptr<MeasureWF>> sets;
   Float_t dates[2][6] = {{1, 3, 2026, 12, 0, 0}, {3, 3, 2026, 12, 0, 0}};
   for (int k = 0; k < 2; k++) {
      sets.emplace_back(new MeasureWF(2));
      for (int i = 0; i < 2; i++) {
         std::unique_ptr<TH1F> h(dktest::MakeHist(Form("h%d%d", k, i), 450, -5, 40, [&](double t) {
            return -(0.01 + 0.01 * i + 0.002 * k) * std::exp(-0.5 * std::pow((t - 5) / 1.2, 2));
         }));
         sets[k]->AddHisto(i, -100.f * (i + 1), h.get());
      }
      sets[k]->SetDate(dates[k]);
      // The sets go to slots 0 and 2, and slot 1 stays empty to provoke the message about the gap.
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
      EXPECT_NEAR(time, set == 0 ? 0 : 48, 1e-4);
      // Halving the slot number gives back the k used when the pulses were made, so slot 2 adds
      // 0.002 to the height.
      EXPECT_NEAR(f->Amplitude, 0.01 + 0.01 * index + 0.002 * (set / 2), 2e-5);
   }
   // Makes the tree forget the addresses of the local variables before the features object behind
   // one of them is deleted.
   t->ResetBranchAddresses();
   delete f;
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "TCTScan");
   EXPECT_EQ(info->NSamples, 450);
   EXPECT_TRUE(info->CommonTimeBase);

   TempDir dir;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(series.WriteTree(""), -1); }),
             "TCTScan::WriteTree: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"RECREATE\")\n");
   // Only the file name is given, so the default mode and tree name are exercised together.
   CaptureStdout([&] { EXPECT_EQ(series.WriteTree(dir.File("s.root").c_str()), 4); });
   std::unique_ptr<TFile> file(TFile::Open(dir.File("s.root").c_str()));
   ASSERT_TRUE(file->Get<TTree>("series"));
   EXPECT_EQ(file->Get<TTree>("series")->GetEntries(), 4);
}

// Runs one small record per layout and compares voltage and voltage index of each entry with lists
// written out by hand.
TEST(MultiTree, VoltageOfEveryEventByLayout)
{
   // type 2: one channel, events per voltage from the header; type 3: one voltage per
   // channel, every event at the first; type 0: one voltage
   struct Case {
      int type, channels;
      std::vector<double> voltages;
      int perVoltage;
      std::vector<int> vindex; // of events 1, 2, ...
      std::vector<float> voltage;
   };
   // With type 2 the index moves on after every 2 events. With type 3 the two voltages belong to
   // the channels, so 4 events per voltage give 4 entries and not 8.
   const Case cases[] = {
       {2, 1, {-30, -60, -90}, 2, {0, 0, 1, 1, 2, 2}, {-30, -30, -60, -60, -90, -90}},
       {3, 2, {-40, -80}, 4, {0, 0, 0, 0}, {-40, -40, -40, -40}},
       {0, 1, {-70}, 3, {0, 0, 0}, {-70, -70, -70}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE("type " + std::to_string(c.type));
      TempDir dir;
      driftsim::MultiModel model;
      model.type = c.type;
      model.channels = c.channels;
      model.points = 333;
      model.voltages = c.voltages;
      model.amplitude = -0.03;
      model.events_per_voltage = c.perVoltage;
      model.noise_rms = 0.0005;
      const std::string path = dir.File("rec.dat");
      ASSERT_TRUE(driftsim::WriteMulti(path, model).ok);
      std::unique_ptr<MultiWF> m;
      CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, c.type)); });
      TTree *t = nullptr;
      CaptureStdout([&] { t = m->MakeTree("ev", nullptr, nullptr, 0); });
      std::unique_ptr<TTree> own(t);
      ASSERT_TRUE(t);
      // The length of the list fixes the expected number of events; a mismatch has to stop the
      // test, as the loop below indexes both lists by entry.
      ASSERT_EQ(t->GetEntries(), (Long64_t)c.vindex.size());
      // A single channel gets the plain branch name "samples"; with several channels the names
      // carry the channel number, as in samples0.
      EXPECT_EQ(t->GetBranch("samples") != nullptr, c.channels == 1);
      Int_t vindex;
      Float_t voltage;
      t->SetBranchAddress("vindex", &vindex);
      t->SetBranchAddress("voltage", &voltage);
      for (Long64_t e = 0; e < t->GetEntries(); e++) {
         t->GetEntry(e);
         EXPECT_EQ(vindex, c.vindex[e]);
         EXPECT_EQ(voltage, c.voltage[e]);
      }
      t->ResetBranchAddresses();
   }
}

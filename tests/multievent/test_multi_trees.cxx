// Trees of multi-event records: every entry against the file it came from, the
// self-description, the progress lines of the event walk, and bad input.

#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PulseFeatures.h"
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
   driftsim::MultiModel m;
   m.type = 4;
   m.channels = 2;
   m.points = 777;
   m.t0_s = -2e-8;
   m.voltages = {-50, -150, -250};
   // One amplitude for each voltage, in the same order; with 7 events at each of the 3 voltages
   // the record holds 21 events, the count the tests below rely on.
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
   std::vector<float> y(points);
   FILE *f = fopen(path.c_str(), "rb");
   // Events follow each other, and within an event the channels do, each as a block of 4-byte
   // samples. For 777 points and 2 channels, event 3, channel 1 starts 4 * 777 * (2 * 2 + 1) =
   // 15540 bytes after the header.
   fseek(f, header + 4L * points * (channels * (k - 1) + c), SEEK_SET);
   std::vector<unsigned char> b(4 * points);
   // ASSERT_EQ cannot be used in a function that returns a value, so after a short read the test
   // is marked failed but decoding goes on, with zeros for the missing bytes.
   EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
   fclose(f);
   for (int i = 0; i < points; i++) {
      // The word is put together by value, so the result does not depend on the byte order of the
      // host. The casts come before the shifts because a byte of 128 or more shifted by 24 does
      // not fit in a signed int.
      const uint32_t w =
          (uint32_t)b[4 * i] << 24 | (uint32_t)b[4 * i + 1] << 16 | (uint32_t)b[4 * i + 2] << 8 | b[4 * i + 3];
      // Copies the bit pattern into the float; an assignment would convert the integer's value
      // instead.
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
   const std::string out = CaptureStdout([&] { t = m->MakeTree("ev", nullptr, nullptr, 20); });
   // Takes ownership before the first ASSERT, which returns from the test on failure. Declared
   // after m, the tree is also deleted before the MultiWF that made it.
   std::unique_ptr<TTree> own(t);
   ASSERT_TRUE(t);
   // With a step of 20 %, a line is due at the first entry that reaches each multiple: 20 % of 21
   // is 4.2, hence entry 5; 40 % is 8.4, hence 9; 60 % is 12.6, hence 13.
   EXPECT_EQ(out, "ev: 20 % (5 of 21 entries)\nev: 40 % (9 of 21 entries)\nev: 60 % (13 of 21 entries)\n"
                  "ev: 80 % (17 of 21 entries)\nev: 100 % (21 of 21 entries)\n");
   ASSERT_EQ(t->GetEntries(), 21);
   Int_t event, vindex;
   Float_t voltage, cmode;
   // Sized to the full record before their addresses are given to the tree: GetEntry writes 777
   // floats straight into these buffers, and a later resize could move them.
   std::vector<Float_t> s0(777), s1(777);
   // Starting from null, ROOT allocates the objects when it reads the branches, and the test
   // deletes them after the loop.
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
      // Exact equality is meant here: the samples must pass from file to tree unchanged, with no
      // common mode subtracted.
      EXPECT_EQ(s0, FileSamples(path, r.header_bytes, 777, 2, event, 0));
      EXPECT_EQ(s1, FileSamples(path, r.header_bytes, 777, 2, event, 1));
      // heights of both channels (gain 1 and 1/2) and the baseline, within the noise
      EXPECT_EQ(f0->Polarity, -1);
      // Amplitude is a positive height, with the sign kept in Polarity, so the negative truth is
      // compared by its absolute value. The tolerance is four times the 1 mV noise.
      EXPECT_NEAR(f0->Amplitude, std::fabs(truth.amplitude), 0.004);
      EXPECT_NEAR(f1->Amplitude, std::fabs(truth.amplitude) / 2, 0.004);
      EXPECT_NEAR(f0->Baseline, truth.baseline, 0.0004);
   }
   // The tree outlives the local buffers, so its pointers to them are dropped before the features
   // are deleted.
   t->ResetBranchAddresses();
   delete f0;
   delete f1;
   WaveTreeInfo *info = WaveTreeInfo::Of(t);
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "MultiWF");
   EXPECT_EQ(info->NSamples, 777);
   // In ns, and half a step after the start of the record: -20 + 0.1 / 2 = -19.95.
   EXPECT_NEAR(info->T0, -20 + 0.05, 1e-4);
   EXPECT_NEAR(info->Dt, 0.1, 1e-6);
   EXPECT_TRUE(info->Header.Contains("comment = beta source run"));
   EXPECT_TRUE(info->Header.Contains("channels = 2"));
   // the walk starts again from the first event afterwards
   EXPECT_EQ(m->cevent, 1);
}

TEST(MultiTree, CommonModeLevelAndFile)
{
   TempDir dir;
   const std::string path = dir.File("rec.dat");
   const driftsim::MultiRecord r = driftsim::WriteMulti(path, Record());
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, 4)); });
   // the level before the pulse [ns] is the event's baseline
   m->CCmode = 1;
   m->cm_mint = -19;
   m->cm_maxt = -2;
   const std::string file = dir.File("rec.root");
   Long64_t n = 0;
   const std::string out = CaptureStdout([&] { n = m->WriteTree(file.c_str(), "ev", "RECREATE", nullptr, 0); });
   EXPECT_EQ(out, "");
   EXPECT_EQ(n, 21);
   std::unique_ptr<TFile> f(TFile::Open(file.c_str()));
   TTree *t = f->Get<TTree>("ev");
   ASSERT_TRUE(t);
   // The description is stored beside the tree under the tree's name plus "_info". The caller owns
   // this object, whereas the tree belongs to the open file and must not be deleted here.
   std::unique_ptr<WaveTreeInfo> info(f->Get<WaveTreeInfo>("ev_info"));
   ASSERT_TRUE(info);
   EXPECT_TRUE(info->Header.Contains("common mode subtracted = 1"));
   Float_t cmode;
   t->SetBranchAddress("cmode", &cmode);
   for (Long64_t e = 0; e < 21; e++) {
      t->GetEntry(e);
      // The mean of 170 samples scatters by 1 mV / sqrt(170), about 0.08 mV, so 0.3 mV leaves
      // nearly four standard deviations.
      EXPECT_NEAR(cmode, r.events[e].baseline, 0.0003); // 170 samples of 1 mV noise
   }
}

TEST(MultiTree, CutRecordAndBadInput)
{
   TempDir dir;
   const std::string path = dir.File("cut.dat");
   driftsim::MultiModel model = Record();
   // One event takes 2 * 777 * 4 = 6216 bytes, so losing 100 spoils event 21 alone and leaves 20
   // whole ones.
   model.cut_bytes = 100; // the last event is not whole
   ASSERT_TRUE(driftsim::WriteMulti(path, model).ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, 4)); });
   TTree *t = nullptr;
   std::string out = CaptureStdout([&] { t = m->MakeTree("ev", nullptr, nullptr, 0); });
   std::unique_ptr<TTree> own(t);
   ASSERT_TRUE(t);
   EXPECT_EQ(t->GetEntries(), 20);
   // A progress step of 0 silences the percentage lines but not this message.
   EXPECT_EQ(out, "MultiWF::MakeTree: no whole event 21 in the file, the walk stops after 20 events\n");

   MultiWF empty;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(empty.MakeTree(), nullptr); }),
             "MultiWF::MakeTree: no record file is open\n");
   // The inner check covers the return value, -1 in place of an entry count, and the outer one the
   // printed reason.
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree(dir.File("x.root").c_str(), "ev", "READ"), -1); }),
             "MultiWF::WriteTree: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"READ\")\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree("/no/such/dir/x.root"), -1); }),
             "MultiWF::WriteTree: cannot open /no/such/dir/x.root for writing\n");
}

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
   // Type 2 gives 3 voltages * 2 = 6 events, while type 3 gives 4 and not 8, since its second
   // voltage belongs to the second channel and adds no events.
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
      // Must stop the test on a mismatch, because the loop below indexes the expected vectors by
      // entry number.
      ASSERT_EQ(t->GetEntries(), (Long64_t)c.vindex.size());
      // A single channel is stored as "samples"; with more channels the names carry the channel
      // number, as in "samples0", and the plain name is absent.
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

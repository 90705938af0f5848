// MeasureWF as a tree: one entry per waveform with the per-voltage values, the
// samples and their features, the time base and header values in the tree's
// user info and beside the tree in the file.
#include "MeasureWF.h"
#include "PulseFeatures.h"
#include "WaveTreeInfo.h"
#include "TestUtil.h"
#include "SimRecording.h"
#include "../../src/trees/WaveTree.h"

#include "ROOT/RDataFrame.hxx"
#include "ROOT/RNTupleReader.hxx"
#include "TFile.h"
#include "TH1.h"
#include "TROOT.h"
#include "TTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;

namespace {

// A recorded bias scan as the oscilloscope gives it: negative bias and pulses,
// noise, a baseline offset, 777 samples from -8 ns every 0.1 ns; read with one bin
// per sample.
std::unique_ptr<MeasureWF> RecordedScan(const dktest::TempDir &dir)
{
   driftsim::Diode d;
   d.noise = 5e-4;
   d.amplitude = 0.04;
   driftsim::Scan s;
   s.voltages = {40, 80, 120, 160, 200, 240, 280};
   s.points = 777;
   s.t0_s = -8e-9;
   driftsim::Recording r;
   r.polarity = -1;
   r.baseline_V = 0.003;
   const std::string path = dir.File("neg.tct");
   EXPECT_TRUE(driftsim::WriteTCT(path, d, s, r));
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m.reset(new MeasureWF(path.c_str(), 0)); });
   return m;
}

} // namespace

// Every entry holds exactly what the set holds, and features of the pulse that
// describe it: negative pulses on the offset, the noise of the simulation.
TEST(WaveTree, EntriesHoldTheSet)
{
   dktest::TempDir dir;
   std::unique_ptr<MeasureWF> m = RecordedScan(dir);
   ASSERT_EQ(m->GetEntries(), 7);
   PulseMeter meter;
   meter.SetFractions(0.3);
   std::unique_ptr<TTree> t(m->MakeTree("scan", &meter));
   ASSERT_TRUE(t);
   EXPECT_EQ(t->GetDirectory(), nullptr);
   ASSERT_EQ(t->GetEntries(), 7);

   Int_t index;
   Float_t voltage, current, temperature, time, t0, dt, samples[777];
   PulseFeatures *f = nullptr;
   t->SetBranchAddress("index", &index);
   t->SetBranchAddress("voltage", &voltage);
   t->SetBranchAddress("current", &current);
   t->SetBranchAddress("temperature", &temperature);
   t->SetBranchAddress("time", &time);
   t->SetBranchAddress("t0", &t0);
   t->SetBranchAddress("dt", &dt);
   t->SetBranchAddress("samples", samples);
   t->SetBranchAddress("features.", &f);
   for (Long64_t e = 0; e < t->GetEntries(); e++) {
      t->GetEntry(e);
      TH1F *h = m->GetHA((Int_t)e);
      EXPECT_EQ(index, e);
      EXPECT_EQ(voltage, m->GetVoltage(index));
      EXPECT_LT(voltage, 0);
      EXPECT_EQ(current, m->GetCurrent(index));
      EXPECT_EQ(temperature, m->GetT(index));
      EXPECT_EQ(time, m->GetTime());
      EXPECT_FLOAT_EQ(t0, -8);
      EXPECT_FLOAT_EQ(dt, 0.1);
      for (int k = 0; k < 777; k++)
         ASSERT_EQ(samples[k], h->GetBinContent(k + 1)) << "entry " << e << " sample " << k;
      EXPECT_EQ(f->Polarity, -1);
      EXPECT_NEAR(f->Baseline, 0.003, 3e-4);
      EXPECT_NEAR(f->Noise, 5e-4, 1.5e-4);
      EXPECT_GT(f->SNR, 10);
      EXPECT_EQ(f->NFractions, 1);
      EXPECT_GT(f->CFDTime[0], 0); // after the laser
      EXPECT_LT(f->CFDTime[0], f->PeakTime);
      const PulseFeatures direct = meter.Measure(h);
      EXPECT_EQ(f->CFDTime[0], direct.CFDTime[0]);
      EXPECT_EQ(f->Charge, direct.Charge);
   }
   t->ResetBranchAddresses();
   delete f;

   WaveTreeInfo *info = WaveTreeInfo::Of(t.get());
   ASSERT_TRUE(info);
   EXPECT_EQ(info->Source, "MeasureWF");
   EXPECT_EQ(info->NSamples, 777);
   EXPECT_NEAR(info->T0, -8, 1e-6);
   EXPECT_NEAR(info->Dt, 0.1, 1e-7);
   EXPECT_TRUE(info->CommonTimeBase);
   EXPECT_EQ(info->Date[0], 12);
   EXPECT_EQ(info->Date[2], 2009);
   EXPECT_EQ(info->Meter.NFractions, 1);
   EXPECT_DOUBLE_EQ(info->Capacitance, 1.3e-11);
}

// Written to a file, the tree and its info come back; a second tree joins the
// file in UPDATE mode; bad modes and unwritable places give -1 and a message.
TEST(WaveTree, WriteTreeToFile)
{
   dktest::TempDir dir;
   std::unique_ptr<MeasureWF> m = RecordedScan(dir);
   m->Header = "diode 7, after 80 min at 60 C";
   const std::string file = dir.File("scan.root");
   EXPECT_EQ(m->WriteTree(file.c_str()), 7);
   EXPECT_EQ(m->WriteTree(file.c_str(), "again", "UPDATE"), 7);
   {
      TFile in(file.c_str());
      std::unique_ptr<TTree> t(in.Get<TTree>("wf")), t2(in.Get<TTree>("again"));
      ASSERT_TRUE(t && t2);
      EXPECT_EQ(t->GetEntries(), 7);
      EXPECT_EQ(t2->GetEntries(), 7);
      WaveTreeInfo *info = WaveTreeInfo::Of(t.get());
      ASSERT_TRUE(info);
      EXPECT_EQ(info->Header, "diode 7, after 80 min at 60 C");
      std::unique_ptr<WaveTreeInfo> key(in.Get<WaveTreeInfo>("wf_info"));
      ASSERT_TRUE(key);
      EXPECT_EQ(key->NSamples, 777);
      EXPECT_EQ(key->Header, info->Header);
      // the features are columns of their own: amplitude against voltage
      EXPECT_EQ(t->Draw("features.Amplitude:voltage", "", "goff"), 7);
      EXPECT_GT(t->GetV1()[6], t->GetV1()[0]); // larger pulses at higher bias
   }
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree(file.c_str(), "wf", "READ"), -1); }),
             "MeasureWF::WriteTree: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"READ\")\n");
   dktest::RootMessages quiet; // ROOT's own complaint about the path
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree((dir.Path() + "/no/such/dir/x.root").c_str()), -1); }),
             "MeasureWF::WriteTree: cannot open " + dir.Path() + "/no/such/dir/x.root for writing\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->WriteTree(nullptr), -1); }),
             "MeasureWF::WriteTree: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"RECREATE\")\n");
   TFile in(file.c_str()); // the earlier trees are untouched
   std::unique_ptr<TTree> t(in.Get<TTree>("wf"));
   ASSERT_TRUE(t);
   EXPECT_EQ(t->GetEntries(), 7);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->MakeTree("more", nullptr, &in), nullptr); }),
             "MeasureWF::MakeTree: the directory " + file + " is not writable, no tree\n");
}

// A set filled by hand: empty slots have no entry, waveforms of different lengths
// get a per-entry sample count, a set without waveforms gives an empty tree.
TEST(WaveTree, PartlyFilledAndUnevenSets)
{
   MeasureWF m(5);
   std::unique_ptr<TH1F> a(dktest::MakeHist("a", 300, -5, 25, [](double t) { return t > 0 && t < 5 ? 0.02 : 0; }));
   std::unique_ptr<TH1F> b(dktest::MakeHist("b", 123, -5, 7.3, [](double t) { return t > 0 && t < 2 ? 0.03 : 0; }));
   m.AddHisto(0, 50, a.get());
   m.AddHisto(3, 150, b.get());
   std::unique_ptr<TTree> t;
   EXPECT_EQ(CaptureStdout([&] { t.reset(m.MakeTree()); }),
             "MeasureWF::MakeTree: 3 of 5 slots hold no waveform and have no entry\n");
   ASSERT_EQ(t->GetEntries(), 2);
   ASSERT_TRUE(t->GetBranch("nsamples"));
   EXPECT_EQ(t->Draw("nsamples:index:features.Amplitude", "", "goff"), 2);
   EXPECT_EQ(t->GetV1()[0], 300);
   EXPECT_EQ(t->GetV1()[1], 123);
   EXPECT_EQ(t->GetV2()[1], 3);
   EXPECT_NEAR(t->GetV3()[1], 0.03, 1e-6); // a flat top is not interpolated above its samples
   EXPECT_FALSE(WaveTreeInfo::Of(t.get())->CommonTimeBase);
   EXPECT_EQ(WaveTreeInfo::Of(t.get())->NSamples, 300);

   MeasureWF none(2);
   CaptureStdout([&] { t.reset(none.MakeTree("empty")); });
   EXPECT_EQ(t->GetEntries(), 0);
   EXPECT_TRUE(t->GetBranch("samples"));
   EXPECT_TRUE(WaveTreeInfo::Of(t.get()));
   TTree bare("bare", "");
   bare.SetDirectory(nullptr);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(WaveTreeInfo::Of(&bare), nullptr); }),
             "WaveTreeInfo::Of: the tree bare has no waveform info\n");
}

// The common writer with several channels per entry, as the event records need:
// one samples and one features column per channel, a fixed or a per-entry length,
// too long records stored as zeros with a message, a progress line per step.
TEST(WaveTree, SeveralChannelsPerEntry)
{
   PulseMeter meter;
   dkwavetree::WaveTree wt(nullptr, "ev", "events", 2, 50, kTRUE, meter);
   Int_t &event = wt.IntColumn("event");
   wt.SetProgress(4, 50);
   std::vector<Float_t> y(50, 0.f), big(60, 0.f);
   std::string out = CaptureStdout([&] {
      for (int e = 0; e < 4; e++) {
         event = e;
         for (int k = 0; k < 50; k++)
            y[k] = (k >= 20 && k < 25) ? 0.01f * (e + 1) : 0.f; // a 0.5 ns pulse of (e+1)*10 mV
         EXPECT_TRUE(wt.SetSamples(0, 50, y.data(), -2, 0.1));
         for (Float_t &v : y)
            v = -v; // channel 1: the same pulse negative
         if (e == 2)
            EXPECT_FALSE(wt.SetSamples(1, 60, big.data(), -2, 0.1));
         else
            EXPECT_TRUE(wt.SetSamples(1, 50, y.data(), -2, 0.1));
         wt.Fill();
      }
   });
   EXPECT_EQ(out, "ev: 50 % (2 of 4 entries)\n"
                  "WaveTree ev: 60 samples do not fit the tree's 50, stored as zeros\n"
                  "ev: 100 % (4 of 4 entries)\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_FALSE(wt.SetSamples(2, 50, y.data(), -2, 0.1)); }),
             "WaveTree: channel 2 outside 0 ... 1\n");
   std::unique_ptr<TTree> t(wt.Finish());
   ASSERT_EQ(t->GetEntries(), 4);
   ASSERT_TRUE(t->GetBranch("samples0") && t->GetBranch("samples1") && t->GetBranch("features1."));
   EXPECT_EQ(t->Draw("features0.Amplitude:features1.Amplitude:features1.Polarity", "", "goff"), 4);
   for (int e = 0; e < 4; e++) {
      EXPECT_NEAR(t->GetV1()[e], 0.01 * (e + 1), 1e-6);
      if (e != 2) {
         EXPECT_NEAR(t->GetV2()[e], 0.01 * (e + 1), 1e-6);
         EXPECT_EQ(t->GetV3()[e], -1);
      }
   }
   EXPECT_EQ(t->Draw("features1.Flags", "event == 2", "goff"), 1);
   EXPECT_EQ(t->GetV1()[0], PulseFeatures::kNoSamples);
   EXPECT_EQ(t->Draw("samples1[10]", "event == 2", "goff"), 1);
   EXPECT_EQ(t->GetV1()[0], 0);

   // per-entry length: the count column per channel
   dkwavetree::WaveTree var(nullptr, "var", "", 1, 60, kFALSE, meter);
   EXPECT_TRUE(var.SetSamples(0, 37, big.data(), 0, 1));
   var.Fill();
   std::unique_ptr<TTree> tv(var.Finish());
   EXPECT_EQ(tv->Draw("nsamples", "", "goff"), 1);
   EXPECT_EQ(tv->GetV1()[0], 37);
}

// The RNTuple of a set whose waveforms differ in length: the samples as a vector of
// each entry's own length beside "nsamples", as in the tree; an empty set still
// describes its columns; a read-only file gives no RNTuple and says why.
TEST(WaveTree, NTupleOfUnevenAndEmptySets)
{
   dktest::TempDir dir;
   MeasureWF m(5);
   std::unique_ptr<TH1F> a(dktest::MakeHist("a", 300, -5, 25, [](double t) { return t > 0 && t < 5 ? 0.02 : 0; }));
   std::unique_ptr<TH1F> b(dktest::MakeHist("b", 123, -5, 7.3, [](double t) { return t > 0 && t < 2 ? 0.03 : 0; }));
   m.AddHisto(0, 50, a.get());
   m.AddHisto(3, 150, b.get());
   const std::string path = dir.File("uneven.root");
   CaptureStdout([&] { EXPECT_EQ(m.WriteNTuple(path.c_str()), 2); });
   ROOT::RDataFrame df("wf", path);
   auto n = df.Take<Int_t>("nsamples");
   auto len = df.Define("len", [](const ROOT::RVecF &s) { return (Int_t)s.size(); }, {"samples"}).Take<Int_t>("len");
   auto last = df.Define("y", [](const ROOT::RVecF &s) { return s[s.size() - 1]; }, {"samples"}).Take<Float_t>("y");
   auto amp = df.Take<Float_t>("features.Amplitude");
   EXPECT_EQ(*n, (std::vector<Int_t>{300, 123}));
   EXPECT_EQ(*len, *n);
   EXPECT_EQ((*last)[1], (Float_t)b->GetBinContent(123));
   EXPECT_NEAR((*amp)[1], 0.03, 1e-6);
   std::unique_ptr<TFile> f(TFile::Open(path.c_str()));
   ASSERT_TRUE(f);
   std::unique_ptr<TObject> info(f->Get("wf_info")); // an object read back is the reader's to delete
   ASSERT_TRUE(info);

   MeasureWF none(2);
   const std::string empty = dir.File("empty.root");
   CaptureStdout([&] { EXPECT_EQ(none.WriteNTuple(empty.c_str(), "empty"), 0); });
   // (RDataFrame of ROOT 6.40 crashes on an RNTuple without entries: read its description)
   auto reader = ROOT::RNTupleReader::Open("empty", empty);
   EXPECT_EQ(reader->GetNEntries(), 0u);
   const auto &desc = reader->GetDescriptor();
   EXPECT_NE(desc.FindFieldId("samples"), ROOT::kInvalidDescriptorId);
   EXPECT_NE(desc.FindFieldId("features"), ROOT::kInvalidDescriptorId);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m.WriteNTuple(path.c_str(), "wf", "READ"), -1); }),
             "MeasureWF::WriteNTuple: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"READ\")\n");
}

// Under ROOT's implicit multithreading the features of the held-back entries
// are measured in ROOT's pool (one task per waveform) and the entries filled
// after the join: the table is the one written on one thread, entry by entry,
// for noisy pulses of both signs on two channels over several clusters.
TEST(WaveTree, FeaturesUnderImplicitMTEqualSerial)
{
   const int entries = 300, n = 400;
   auto make = [&] {
      PulseMeter meter;
      dkwavetree::WaveTree wt(nullptr, "ev", "", 2, n, kTRUE, meter);
      Int_t &event = wt.IntColumn("event");
      wt.ExpectEntries(entries);
      std::vector<Float_t> y(n);
      for (int e = 0; e < entries; e++) {
         event = e;
         for (int ch = 0; ch < 2; ch++) {
            for (int k = 0; k < n; k++) {
               const double t = -5 + 0.1 * k, noise = 1e-3 * std::sin(12.9898 * (k + 1) * (e + 1) + ch);
               y[k] = (Float_t)(0.002 + noise + (t > 0 ? (ch ? -1 : 1) * 0.01 * (1 + e % 7) * t * std::exp(-t) : 0));
            }
            wt.SetSamples(ch, n, y.data(), -5, 0.1);
         }
         wt.Fill();
      }
      return std::unique_ptr<TTree>(wt.Finish());
   };
   std::unique_ptr<TTree> serial = make(), parallel;
   ROOT::EnableImplicitMT(4);
   parallel = make();
   ROOT::DisableImplicitMT();
   ASSERT_EQ(serial->GetEntries(), entries);
   ASSERT_EQ(parallel->GetEntries(), entries);
   PulseFeatures *a[2] = {nullptr, nullptr}, *b[2] = {nullptr, nullptr};
   for (int ch = 0; ch < 2; ch++) {
      const std::string br = "features" + std::to_string(ch) + ".";
      serial->SetBranchAddress(br.c_str(), &a[ch]);
      parallel->SetBranchAddress(br.c_str(), &b[ch]);
   }
   for (Long64_t e = 0; e < entries; e++) {
      serial->GetEntry(e);
      parallel->GetEntry(e);
      for (int ch = 0; ch < 2; ch++) {
         const std::string what = "entry " + std::to_string(e) + " channel " + std::to_string(ch);
         EXPECT_EQ(a[ch]->Polarity, ch ? -1 : 1) << what;
         EXPECT_EQ(a[ch]->Amplitude, b[ch]->Amplitude) << what;
         EXPECT_EQ(a[ch]->Charge, b[ch]->Charge) << what;
         EXPECT_EQ(a[ch]->PeakTime, b[ch]->PeakTime) << what;
         EXPECT_EQ(a[ch]->Noise, b[ch]->Noise) << what;
         EXPECT_EQ(a[ch]->RiseTime, b[ch]->RiseTime) << what;
         EXPECT_EQ(a[ch]->Flags, b[ch]->Flags) << what;
      }
   }
   serial->ResetBranchAddresses();
   parallel->ResetBranchAddresses();
   for (int ch = 0; ch < 2; ch++) {
      delete a[ch];
      delete b[ch];
   }
}

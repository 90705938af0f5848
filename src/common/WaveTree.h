// The common core of the library's trees of waveforms (internal header).
//
// Every class that turns its records into a TTree (MeasureWF::MakeTree now;
// MultiWF, PSTCT and TCTScan next) builds it with a WaveTree, so that all trees
// share one layout: the scalar columns of the class, then per channel the samples
// and the PulseFeatures, and a WaveTreeInfo with the time base and the header
// values in the user info. A new tree takes a few lines:
//
//   dkwavetree::WaveTree wt(dir, "ev", "events of run 7", nch, nsamples, kTRUE, meter);
//   Int_t &event = wt.IntColumn("event");        // columns first, filled by reference
//   Float_t &volt = wt.FloatColumn("voltage");
//   WaveTreeInfo &info = wt.Info();              // Source, T0, Dt, Date, Header, ...
//   info.Source = "MultiWF";
//   for (...) {                                  // one entry per event
//      event = ...; volt = ...;
//      for (ch ...) wt.SetSamples(ch, n, y, t0, dt);   // or wt.SetWave(ch, histogram)
//      wt.Fill();
//   }
//   TTree *t = wt.Finish();
//
// wt.SetProgress(total) before the walk prints a progress line every 5 % of total.
//
// Column names: "samples" and "features." for one channel, "samples0", "features0.",
// "samples1", ... for several; the features are split, so their members are the
// columns "features.Amplitude", "features.CFDTime", ... With fixedLength the samples
// are a fixed array of nsamples floats (numpy arrays of shape (entries, nsamples) in
// uproot); without, nsamples is the most and the column "nsamples" ("nsamples0", ...)
// holds each entry's count.
//
// The tree's clusters hold about 4 MB (uncompressed), the unit in which RDataFrame
// shares a tree out over cores or the workers of a cluster.
//
// dir: the directory the tree lives in and is written to by Finish (null: the tree
// stays in memory, attached to no directory, and the caller of Finish owns it).
// Finish also writes the info as "<name>_info" into dir. Without Finish the
// destructor deletes an in-memory tree and leaves a directory's tree unwritten.
#ifndef DRIFTKIT_WAVETREE_H
#define DRIFTKIT_WAVETREE_H

#include "PulseFeatures.h"
#include "WaveTreeInfo.h"
#include "Say.h"

#include "TH1.h"
#include "TArrayF.h"
#include "TAxis.h"
#include "TDirectory.h"
#include "TFile.h"
#include "TTree.h"

#include <cstdio>
#include <deque>
#include <string>
#include <memory>
#include <vector>

class TDirectory;
class TFile;
class TH1;
class TTree;

namespace dkwavetree {

class WaveTree {
public:
   WaveTree(TDirectory *dir, const char *name, const char *title, Int_t nChannels, Int_t nSamples,
            Bool_t fixedLength, const PulseMeter &meter);
   ~WaveTree();
   WaveTree(const WaveTree &) = delete;
   WaveTree &operator=(const WaveTree &) = delete;

   // Scalar columns; add them all before the first Fill.
   Float_t &FloatColumn(const char *name);
   Int_t &IntColumn(const char *name);
   WaveTreeInfo &Info() { return info_; }

   // The samples of channel ch from the bin contents of h (bins 1 ... n), and their
   // features. False, and the channel's samples of this entry set to 0, when there
   // are more samples than the tree has room for (fixed length: other than nSamples).
   Bool_t SetWave(Int_t ch, const TH1 *h);
   // n samples y [V] at t0 + k*dt [ns].
   Bool_t SetSamples(Int_t ch, Int_t n, const Float_t *y, Double_t t0, Double_t dt);
   void Fill();
   Long64_t Entries() const;
   // A line "<name>: <p> % (<i> of <total> entries)" on standard output each time
   // Fill passes another stepPercent of total (for long walks over a file).
   void SetProgress(Long64_t total, Int_t stepPercent = 5);
   // Bytes of samples filled so far (4 per sample), for throughput figures.
   Long64_t SampleBytes() const { return sampleBytes_; }

   // The info into the tree's user info; with a directory the tree and the info are
   // written there (the directory owns the tree). Returns the tree.
   TTree *Finish();

private:
   Bool_t Room(Int_t ch, Int_t n);

   TDirectory *dir_;
   TTree *tree_;
   Bool_t finished_ = kFALSE;
   Int_t nch_, nsamples_;
   Bool_t fixed_;
   PulseMeter meter_;
   WaveTreeInfo info_;
   std::deque<Float_t> floats_;
   std::deque<Int_t> ints_;
   std::vector<std::vector<Float_t>> samples_;
   std::vector<Int_t> counts_;
   std::vector<PulseFeatures> features_;
   std::vector<PulseFeatures *> featurePtr_;
   Long64_t sampleBytes_ = 0;
   Long64_t progressTotal_ = 0;
   Int_t progressStep_ = 0, progressShown_ = 0;
};

// The columns of a waveform taken at one bias voltage, shared by the trees of
// a set and of a series: "index", "voltage" [V], "current" [A], "temperature"
// [C], "time" [h], "t0" (centre of bin 1) and "dt" (bin width) [ns].
struct BiasColumns {
   Int_t &index;
   Float_t &voltage, &current, &temperature, &time, &t0, &dt;
   explicit BiasColumns(WaveTree &wt)
      : index(wt.IntColumn("index")), voltage(wt.FloatColumn("voltage")), current(wt.FloatColumn("current")),
        temperature(wt.FloatColumn("temperature")), time(wt.FloatColumn("time")), t0(wt.FloatColumn("t0")),
        dt(wt.FloatColumn("dt"))
   {
   }
   // Slot i of a set with these per-voltage arrays (shorter arrays give 0),
   // its waveform w, at `hours`.
   void Set(Int_t i, const TArrayF &volts, const TArrayF &currents, const TArrayF &temps, Float_t hours,
            const TH1 *w)
   {
      index = i;
      voltage = volts.At(i);
      current = i < currents.GetSize() ? currents.At(i) : 0;
      temperature = i < temps.GetSize() ? temps.At(i) : 0;
      time = hours;
      t0 = w->GetXaxis()->GetBinCenter(1);
      dt = w->GetXaxis()->GetBinWidth(1);
   }
};

// The file of a WriteTree call opened with mode RECREATE, UPDATE, NEW or CREATE,
// or null with a message naming `who` (no file name, another mode, not writable).
TFile *OpenForWriting(const char *who, const char *fileName, const char *mode);

// WriteTree of every class: its tree made by `make(dir)` into the file fileName
// opened with mode; the number of entries written, or -1 with a message.
template <class MakeInto>
Long64_t WriteTreeFile(const char *who, const char *fileName, const char *mode, MakeInto make)
{
   std::unique_ptr<TFile> f(OpenForWriting(who, fileName, mode));
   if (!f)
      return -1;
   TTree *t = make(f.get());
   const Long64_t n = t ? t->GetEntries() : -1;
   // ROOT marks the file at the first write that fails (a full disk, a size
   // limit); the key list and the header are written by Close
   bool failed = f->TestBit(TFile::kWriteError);
   f->Close();
   failed = failed || f->TestBit(TFile::kWriteError);
   if (n >= 0 && failed) {
      dksay::Error(who, "writing %s failed, the file is incomplete", fileName);
      return -1;
   }
   return n;
}

// The sample count and time base that the waveforms of a tree share: `most`
// samples at the most, whether all have that count (`sameCount`) and whether all
// have the same fixed binning from t0 [ns] in steps of dt [ns] (`common`).
struct SharedTimeBase {
   Int_t most = 0, filled = 0;
   Bool_t sameCount = kTRUE, common = kTRUE;
   Double_t t0 = 0, dt = 0;
   void Add(const TH1 *h)
   {
      const Int_t n = h->GetNbinsX();
      const TAxis *ax = h->GetXaxis();
      const Double_t ht0 = ax->GetBinCenter(1), hdt = ax->GetBinWidth(1);
      if (filled == 0) {
         most = n;
         t0 = ht0;
         dt = hdt;
      }
      sameCount = sameCount && n == most;
      common = common && n == most && ht0 == t0 && hdt == dt && ax->GetXbins()->GetSize() == 0;
      if (n > most)
         most = n;
      filled++;
   }
};

// False, with a message naming `who`, when a tree cannot be written to dir.
inline bool WritableOrSay(const char *who, TDirectory *dir)
{
   if (dir && !dir->IsWritable()) {
      printf("%s: the directory %s is not writable, no tree\n", who, dir->GetName());
      return false;
   }
   return true;
}

} // namespace dkwavetree

#endif

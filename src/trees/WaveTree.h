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
// Under ROOT::EnableImplicitMT() the features of samples given to SetSamples are
// measured in parallel: the entries of a cluster are held back, measured in ROOT's
// thread pool and then filled in order, so the table is the same as on one thread.
//
// Column names: "samples" and "features." for one channel, "samples0", "features0.",
// "samples1", ... for several; the features are split, so their members are the
// columns "features.Amplitude", "features.CFDTime", ... With fixedLength the samples
// are a fixed array of nsamples floats (numpy arrays of shape (entries, nsamples) in
// uproot); without, nsamples is the most and the column "nsamples" ("nsamples0", ...)
// holds each entry's count.
//
// Clusters: RDataFrame shares a tree out over cores, and distributed RDataFrame over
// the workers of a cluster, in whole clusters. ExpectEntries(n) before the first Fill
// cuts the table into clusters of at most about 2 MB of samples for a tree and 8 MB
// for an RNTuple, and into at least 16 clusters when it has 16 entries or more
// (without it: clusters of about 2 MB or 8 MB).
//
// Compression: a table written into a file takes the file's compression settings
// (ROOT's TFile::SetCompressionSettings); the library's writers open their files with
// kDefaultCompression unless the caller gives another setting. The samples of a tree
// that the setting shrinks by less than 2 % in its first cluster (noisy floats under
// LZ4) are stored uncompressed from the second cluster on: ROOT would store each of
// their baskets as it is anyway, and a reader of a column flagged as compressed copies
// every such basket once more. Under
// ROOT::EnableImplicitMT() ROOT compresses the baskets of a tree's branches, and the
// pages of an RNTuple, in parallel tasks.
//
// RNTuple samples under LZ4 are plain floats (ROOT's kReal32 column), not split into
// their bytes: split, noisy floats shrink by 15 % but are read 3.5 times slower
// (decompression and the joining of the bytes); other algorithms keep ROOT's split.
//
// RNTuple: a WaveTree constructed while an NTupleScope is alive on the thread writes
// an RNTuple of the same name and the same columns into dir (a file or a directory in
// one) instead of a tree: the scalar columns, "samples" as std::array<float, n> (fixed
// length) or std::vector<float> beside "nsamples", and "features" as a PulseFeatures
// record (its members are the fields "features.Amplitude", ...). Finish then returns
// null, and the scope holds the entries written (-1 when writing failed). The info is
// written as "<name>_info" beside it, as for a tree. Classes write both kinds with
// one walk code: WriteNTuple opens the scope and calls MakeTree.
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

namespace ROOT {
class RNTupleWriter;
class REntry;
} // namespace ROOT

namespace dkwavetree {

// The compression of the library's tree and RNTuple files (ROOT's algorithm * 100 +
// level): LZ4 at level 1. The noisy float samples of a waveform barely compress (a few
// per cent with any algorithm; the measurements are in bench/bench_tree_multi.cxx),
// so the fastest algorithm that still packs the features and the quiet columns wins.
constexpr Int_t kDefaultCompression = 401;
// A compression argument of a WriteTree or WriteNTuple: -1 (the default) gives
// kDefaultCompression; otherwise ROOT's settings (0: none, 101: zlib 1, 404: LZ4 4,
// 505: ZSTD 5, ...). False with a message naming `who` for a value ROOT cannot use.
Bool_t CompressionOrSay(const char *who, Int_t &compression);

// While alive, the next WaveTree constructed on this thread writes an RNTuple.
class NTupleScope {
public:
   NTupleScope();
   ~NTupleScope();
   NTupleScope(const NTupleScope &) = delete;
   NTupleScope &operator=(const NTupleScope &) = delete;
   // Entries written by the WaveTree of this scope, -1 when it failed or none was made.
   Long64_t Written() const { return written_; }
   // The innermost scope of this thread if no WaveTree took it yet (the WaveTree's
   // constructor takes it), else null.
   static NTupleScope *Take();
   void SetWritten(Long64_t n) { written_ = n; }

private:
   Long64_t written_ = -1;
   Bool_t taken_ = kFALSE;
   NTupleScope *outer_;
};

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
   // Entries filled so far (held back ones included).
   Long64_t Entries() const { return fills_; }
   // A line "<name>: <p> % (<i> of <total> entries)" on standard output each time
   // Fill passes another stepPercent of total (for long walks over a file).
   void SetProgress(Long64_t total, Int_t stepPercent = 5);
   // The number of entries to come, before the first Fill: sets the cluster size.
   void ExpectEntries(Long64_t n);
   // Entries per cluster of a tree (ntuple: of an RNTuple) for n entries of entryBytes
   // bytes each (n unknown: n <= 0).
   static Long64_t ClusterEntries(Long64_t n, Long64_t entryBytes, Bool_t ntuple = kFALSE);
   // Bytes of samples filled so far (4 per sample), for throughput figures.
   Long64_t SampleBytes() const { return sampleBytes_; }

   // The info into the tree's user info; with a directory the tree and the info are
   // written there (the directory owns the tree). Returns the tree.
   TTree *Finish();

   // Whether this writer makes an RNTuple (see NTupleScope).
   Bool_t IsNTuple() const { return scope_ != nullptr; }

private:
   Bool_t Room(Int_t ch, Int_t n);
   void MakeWaveColumns(Bool_t fixed);
   Bool_t StartNTuple();
   void FillNTuple();
   void Fail(const char *what);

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
   std::vector<std::string> floatNames_, intNames_;
   // entries held back for the parallel measurement of their features
   struct Pending {
      std::vector<Float_t> floats;
      std::vector<Int_t> ints;
      std::vector<std::vector<Float_t>> samples;
      std::vector<Int_t> counts;
      std::vector<Double_t> t0, dt;
      std::vector<PulseFeatures> features;
      std::vector<Bool_t> measure; // channels given by SetSamples, measured at the flush
   };
   std::vector<Pending> pending_;
   size_t nPending_ = 0;
   std::vector<Double_t> t0_, dt_;
   std::vector<Bool_t> deferred_;
   Bool_t parallel_ = kFALSE;
   Long64_t fills_ = 0;
   void FillOne();
   void Flush();
   void StoreIncompressibleSamplesRaw();
   Bool_t samplesChecked_ = kFALSE;
   std::vector<std::vector<Float_t>> varSamples_; // an RNTuple's samples of variable length
   NTupleScope *scope_ = nullptr;
   std::unique_ptr<ROOT::RNTupleWriter> writer_;
   std::unique_ptr<ROOT::REntry> entry_;
   Bool_t failed_ = kFALSE;
   Long64_t ntEntries_ = 0;
   Long64_t clusterEntries_ = 0;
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
// compression: as for CompressionOrSay.
// The file of a WriteTree or WriteNTuple call, with the table's compression; null
// with a message (a compression ROOT cannot use, a file that cannot be opened).
std::unique_ptr<TFile> OpenTableFile(const char *who, const char *fileName, const char *mode, Int_t compression);

// Closes the file of n entries written and returns n, or -1 with a message when a
// write failed: ROOT marks the file at the first write that fails (a full disk, a
// size limit), and the key list and the header are written by Close.
Long64_t CloseTableFile(TFile &f, const char *who, const char *fileName, Long64_t n);

template <class MakeInto>
Long64_t WriteTreeFile(const char *who, const char *fileName, const char *mode, MakeInto make,
                       Int_t compression = -1)
{
   std::unique_ptr<TFile> f = OpenTableFile(who, fileName, mode, compression);
   if (!f)
      return -1;
   TTree *t = make(f.get());
   return CloseTableFile(*f, who, fileName, t ? t->GetEntries() : -1);
}

// WriteNTuple of every class: the table of `make(dir)` (its MakeTree) as an RNTuple
// into the file fileName opened with mode; the number of entries written, or -1.
template <class MakeInto>
Long64_t WriteNTupleFile(const char *who, const char *fileName, const char *mode, MakeInto make,
                         Int_t compression = -1)
{
   std::unique_ptr<TFile> f = OpenTableFile(who, fileName, mode, compression);
   if (!f)
      return -1;
   Long64_t n = -1;
   {
      NTupleScope scope;
      make(f.get());
      n = scope.Written();
   }
   return CloseTableFile(*f, who, fileName, n);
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
      dksay::Problem("%s: the directory %s is not writable, no tree\n", who, dir->GetName());
      return false;
   }
   return true;
}

} // namespace dkwavetree

#endif

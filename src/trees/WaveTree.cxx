// Trees of waveforms: the self-description WaveTreeInfo and the common writer
// dkwavetree::WaveTree (see WaveTree.h for its use).
#include "WaveTree.h"
#include "Say.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TH1.h"
#include "TList.h"
#include "TBranch.h"
#include "TTree.h"
#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"
#include "Parallel.h"
#include "TROOT.h"

#include "Compression.h"
#include "ROOT/RError.hxx"
#include "ROOT/RField.hxx"
#include "ROOT/RNTupleModel.hxx"
#include "ROOT/RNTupleWriteOptions.hxx"
#include "ROOT/RNTupleWriter.hxx"

#include <algorithm>
#include <cstdio>

ClassImp(WaveTreeInfo);

WaveTreeInfo::WaveTreeInfo()
    : TNamed("info", "time base and header values of the waveforms"), NSamples(0), T0(0), Dt(0), CommonTimeBase(kTRUE),
      Frequency(0), Date(6), Capacitance(0), AnnealTime(0)
{
}

WaveTreeInfo *WaveTreeInfo::Of(TTree *tree)
{
   dksay::Call call("WaveTreeInfo::Of");
   TObject *o = (tree && tree->GetUserInfo()) ? tree->GetUserInfo()->FindObject("info") : nullptr;
   if (!o || !o->InheritsFrom(WaveTreeInfo::Class())) {
      dksay::Problem("WaveTreeInfo::Of: the tree %s has no waveform info\n", tree ? tree->GetName() : "(null)");
      return nullptr;
   }
   return static_cast<WaveTreeInfo *>(o);
}

void WaveTreeInfo::Print(Option_t *) const
{
   dksay::Call call("WaveTreeInfo::Print");
   printf("Waveforms of %s: %d samples from %g ns every %g ns%s\n", Source.Data(), NSamples, T0, Dt,
          CommonTimeBase ? "" : " (first waveform; the waveforms differ)");
   printf("DATE: %d.%d.%d  TIME: %d:%d:%d  Frequency: %g\n", (int)Date.At(0), (int)Date.At(1), (int)Date.At(2),
          (int)Date.At(3), (int)Date.At(4), (int)Date.At(5), Frequency);
   printf("--- HEADER ------------\n %s \n", Header.Data());
}

namespace dkwavetree {

namespace {
thread_local NTupleScope *gScope = nullptr;

// Clusters of a tree of at most about this many bytes of samples (uncompressed). A
// reader of a tree takes a cluster through the tree cache into the baskets and then
// turns the big-endian floats around: with 2 MB, a cluster's baskets are still in the
// core's caches for the second and the third pass; clusters of 8 MB made an RDataFrame
// pass over the samples slower on one thread and on eight.
constexpr Long64_t kClusterBytes = 2000000;
// ... and of an RNTuple: its reader maps pages straight from each cluster read, and each
// cluster adds to the descriptor that every slot of RDataFrame deserialises before its
// first entry (counting the entries of a 288 MB record on 8 threads took 11-15 ms with
// 2 MB clusters, 6-8 ms with 8 MB).
constexpr Long64_t kNTupleClusterBytes = 8000000;
// ... and at least this many clusters in a table of as many entries or more.
constexpr Long64_t kMinClusters = 16;

std::string ChannelName(const char *stem, Int_t ch, Int_t nch, const char *tail = "")
{
   return nch == 1 ? std::string(stem) + tail : std::string(stem) + std::to_string(ch) + tail;
}
} // namespace

NTupleScope::NTupleScope() : outer_(gScope)
{
   gScope = this;
}

NTupleScope::~NTupleScope()
{
   gScope = outer_;
}

NTupleScope *NTupleScope::Take()
{
   NTupleScope *s = gScope;
   if (!s || s->taken_)
      return nullptr;
   s->taken_ = kTRUE;
   return s;
}

Bool_t CompressionOrSay(const char *who, Int_t &compression)
{
   if (compression == -1) {
      compression = kDefaultCompression;
      return kTRUE;
   }
   const Int_t algorithm = compression / 100, level = compression % 100;
   if (compression < 0 || level > 9 || (level > 0 && algorithm >= ROOT::RCompressionSetting::EAlgorithm::kUndefined)) {
      dksay::Problem("%s: compression %d is not a ROOT setting (algorithm * 100 + level, level 0 ... 9; -1: the "
             "default %d)\n",
             who, compression, kDefaultCompression);
      return kFALSE;
   }
   return kTRUE;
}

Long64_t WaveTree::ClusterEntries(Long64_t n, Long64_t entryBytes, Bool_t ntuple)
{
   Long64_t e = (ntuple ? kNTupleClusterBytes : kClusterBytes) / (entryBytes > 0 ? entryBytes : 1);
   if (n >= kMinClusters)
      e = std::min(e, (n + kMinClusters - 1) / kMinClusters);
   return std::max<Long64_t>(e, 1);
}

WaveTree::WaveTree(TDirectory *dir, const char *name, const char *title, Int_t nChannels, Int_t nSamples,
                   Bool_t fixedLength, const PulseMeter &meter)
    : dir_(dir), nch_(nChannels < 1 ? 1 : nChannels), nsamples_(nSamples < 1 ? 1 : nSamples),
      fixed_(fixedLength && nSamples >= 1), meter_(meter)
{
   // an RNTuple goes into a file; without one the request falls back to a tree
   scope_ = NTupleScope::Take();
   if (scope_ && !(dir_ && dir_->GetFile())) {
      dksay::Problem("WaveTree %s: an RNTuple needs a file to be written into, no RNTuple\n", name);
      scope_ = nullptr;
      failed_ = kTRUE;
   }
   {
      TDirectory::TContext keep(dir_);
      tree_ = new TTree(name, title);
   }
   // an RNTuple writer keeps the tree only as the holder of its name and title
   tree_->SetDirectory(scope_ ? nullptr : dir_);
   ExpectEntries(0);
   info_.NSamples = nSamples < 0 ? 0 : nSamples;
   info_.Meter = meter;
   samples_.assign(nch_, std::vector<Float_t>(nsamples_, 0.f));
   counts_.assign(nch_, 0);
   features_.resize(nch_);
   t0_.assign(nch_, 0);
   dt_.assign(nch_, 0);
   deferred_.assign(nch_, kFALSE);
   parallel_ = ROOT::IsImplicitMTEnabled();
   featurePtr_.resize(nch_);
   for (Int_t ch = 0; ch < nch_; ch++)
      featurePtr_[ch] = &features_[ch];
}

WaveTree::~WaveTree()
{
   if (scope_ && !finished_) {
      // unfinished: the writer still commits what it holds
      try {
         entry_.reset();
         writer_.reset();
      } catch (const std::exception &e) {
         dksay::Problem("WaveTree: writing the RNTuple failed: %s\n", e.what());
      }
      delete tree_;
      return;
   }
   if (!finished_ && !dir_)
      delete tree_;
}

void WaveTree::ExpectEntries(Long64_t n)
{
   const Long64_t entryBytes = 4 * Long64_t(nch_) * nsamples_ + Long64_t(nch_) * sizeof(PulseFeatures);
   clusterEntries_ = ClusterEntries(n, entryBytes, IsNTuple());
   // a tree in memory keeps ROOT's flushing by bytes (clusters of about 4 MB): its
   // basket optimisation at the first cluster of a count of entries fails without a file
   if (dir_ && dir_->GetFile())
      tree_->SetAutoFlush(clusterEntries_);
   else
      tree_->SetAutoFlush(-4000000);
}

Float_t &WaveTree::FloatColumn(const char *name)
{
   floats_.push_back(0);
   floatNames_.push_back(name);
   if (!scope_)
      tree_->Branch(name, &floats_.back(), (std::string(name) + "/F").c_str());
   return floats_.back();
}

Int_t &WaveTree::IntColumn(const char *name)
{
   ints_.push_back(0);
   intNames_.push_back(name);
   if (!scope_)
      tree_->Branch(name, &ints_.back(), (std::string(name) + "/I").c_str());
   return ints_.back();
}

void WaveTree::Fail(const char *what)
{
   dksay::Problem("WaveTree %s: writing the RNTuple failed: %s\n", tree_->GetName(), what);
   failed_ = kTRUE;
   entry_.reset();
   writer_.reset();
}

Bool_t WaveTree::StartNTuple()
{
   if (writer_ || failed_)
      return writer_ != nullptr;
   try {
      // Under LZ4 the samples are written as the floats they are: split into their
      // bytes (ROOT's default) they shrink by 15 %, but a reader then pays the
      // decompression and the joining of the bytes, 3.5 times the read of plain floats;
      // as they are, noisy samples do not compress and their pages are kept whole.
      const Int_t compression = dir_->GetFile()->GetCompressionSettings();
      const bool unsplitSamples = compression / 100 == ROOT::RCompressionSetting::EAlgorithm::kLZ4;
      auto model = ROOT::RNTupleModel::Create();
      for (const std::string &n : intNames_)
         model->MakeField<Int_t>(n);
      for (const std::string &n : floatNames_)
         model->MakeField<Float_t>(n);
      const std::string arrayType = "std::array<float," + std::to_string(nsamples_) + ">";
      for (Int_t ch = 0; ch < nch_; ch++) {
         if (!fixed_)
            model->MakeField<Int_t>(ChannelName("nsamples", ch, nch_));
         const std::string s = ChannelName("samples", ch, nch_);
         auto field = ROOT::RFieldBase::Create(s, fixed_ ? arrayType : "std::vector<float>").Unwrap();
         if (unsplitSamples)
            for (ROOT::RFieldBase *item : field->GetMutableSubfields())
               item->SetColumnRepresentatives({{ROOT::ENTupleColumnType::kReal32}});
         model->AddField(std::move(field));
         model->AddField(ROOT::RFieldBase::Create(ChannelName("features", ch, nch_), "PulseFeatures").Unwrap());
      }
      model->Freeze();
      ROOT::RNTupleWriteOptions opt;
      opt.SetCompression(dir_->GetFile()->GetCompressionSettings());
      TDirectory::TContext keep(dir_);
      writer_ = ROOT::RNTupleWriter::Append(std::move(model), tree_->GetName(), *dir_, opt);
      entry_ = writer_->CreateEntry();
      // the entry reads the writer's own column values: the scalars, samples and features
      for (size_t k = 0; k < intNames_.size(); k++)
         entry_->BindRawPtr(intNames_[k], &ints_[k]);
      for (size_t k = 0; k < floatNames_.size(); k++)
         entry_->BindRawPtr(floatNames_[k], &floats_[k]);
      varSamples_.assign(fixed_ ? 0 : nch_, std::vector<Float_t>());
      for (Int_t ch = 0; ch < nch_; ch++) {
         if (!fixed_)
            entry_->BindRawPtr(ChannelName("nsamples", ch, nch_), &counts_[ch]);
         const std::string s = ChannelName("samples", ch, nch_);
         if (fixed_)
            entry_->BindRawPtr(s, static_cast<void *>(samples_[ch].data()));
         else
            entry_->BindRawPtr(s, &varSamples_[ch]);
         entry_->BindRawPtr(ChannelName("features", ch, nch_), &features_[ch]);
      }
   } catch (const std::exception &e) {
      Fail(e.what());
   }
   return writer_ != nullptr;
}

void WaveTree::FillNTuple()
{
   if (!StartNTuple())
      return;
   try {
      for (size_t ch = 0; ch < varSamples_.size(); ch++)
         varSamples_[ch].assign(samples_[ch].begin(), samples_[ch].begin() + counts_[ch]);
      writer_->Fill(*entry_);
      ntEntries_++;
      // clusters of clusterEntries_ entries, as ExpectEntries chose them
      if (ntEntries_ % clusterEntries_ == 0)
         writer_->CommitCluster();
   } catch (const std::exception &e) {
      Fail(e.what());
   }
}

Bool_t WaveTree::Room(Int_t ch, Int_t n)
{
   if (ch < 0 || ch >= nch_) {
      dksay::Problem("WaveTree: channel %d outside 0 ... %d\n", ch, nch_ - 1);
      return kFALSE;
   }
   if (fixed_ ? n != nsamples_ : n > nsamples_) {
      dksay::Problem("WaveTree %s: %d samples do not fit the tree's %d, stored as zeros\n", tree_->GetName(), n, nsamples_);
      std::fill(samples_[ch].begin(), samples_[ch].end(), 0.f);
      counts_[ch] = fixed_ ? nsamples_ : 0;
      features_[ch] = PulseFeatures();
      features_[ch].Flags = PulseFeatures::kNoSamples;
      return kFALSE;
   }
   counts_[ch] = n;
   return kTRUE;
}

Bool_t WaveTree::SetWave(Int_t ch, const TH1 *h)
{
   const Int_t n = h ? h->GetNbinsX() : 0;
   if (!h || !Room(ch, n)) {
      if (!h && ch >= 0 && ch < nch_) {
         std::fill(samples_[ch].begin(), samples_[ch].end(), 0.f);
         features_[ch] = meter_.Measure((const TH1 *)nullptr);
      }
      return kFALSE;
   }
   for (Int_t k = 0; k < n; k++)
      samples_[ch][k] = h->GetBinContent(k + 1);
   features_[ch] = meter_.Measure(h);
   sampleBytes_ += 4 * Long64_t(n);
   return kTRUE;
}

Bool_t WaveTree::SetSamples(Int_t ch, Int_t n, const Float_t *y, Double_t t0, Double_t dt)
{
   if (!y || !Room(ch, n))
      return kFALSE;
   std::copy(y, y + n, samples_[ch].begin());
   if (parallel_) {
      t0_[ch] = t0;
      dt_[ch] = dt;
      deferred_[ch] = kTRUE;
   } else {
      features_[ch] = meter_.Measure(n, y, t0, dt);
   }
   sampleBytes_ += 4 * Long64_t(n);
   return kTRUE;
}

void WaveTree::MakeWaveColumns(Bool_t fixed)
{
   // one basket of samples per channel and cluster: under implicit multithreading ROOT
   // compresses the baskets of the channels in parallel, and few large baskets cost
   // less to write and to read than many small ones (ROOT's are 32 kB)
   const Int_t basket = Int_t(std::min<Long64_t>(clusterEntries_ * nsamples_ * 4 + 1024, kClusterBytes + 1024));
   for (Int_t ch = 0; ch < nch_; ch++) {
      const std::string s = ChannelName("samples", ch, nch_);
      if (fixed) {
         tree_->Branch(s.c_str(), samples_[ch].data(), (s + "[" + std::to_string(nsamples_) + "]/F").c_str(), basket);
      } else {
         const std::string c = ChannelName("nsamples", ch, nch_);
         tree_->Branch(c.c_str(), &counts_[ch], (c + "/I").c_str());
         tree_->Branch(s.c_str(), samples_[ch].data(), (s + "[" + c + "]/F").c_str(), basket);
      }
      tree_->Branch(ChannelName("features", ch, nch_, ".").c_str(), &featurePtr_[ch], 32000, 99);
   }
}

void WaveTree::Fill()
{
   fills_++;
   if (!parallel_) {
      FillOne();
   } else {
      // hold the entry back; a cluster's worth is measured and filled at once
      if (nPending_ == pending_.size())
         pending_.emplace_back();
      Pending &p = pending_[nPending_++];
      p.floats.assign(floats_.begin(), floats_.end());
      p.ints.assign(ints_.begin(), ints_.end());
      p.samples.resize(nch_);
      for (Int_t ch = 0; ch < nch_; ch++)
         p.samples[ch].assign(samples_[ch].begin(), samples_[ch].end());
      p.counts = counts_;
      p.t0 = t0_;
      p.dt = dt_;
      p.features = features_;
      p.measure = deferred_;
      std::fill(deferred_.begin(), deferred_.end(), kFALSE);
      if (Long64_t(nPending_) >= clusterEntries_)
         Flush();
   }
   if (progressTotal_ > 0) {
      const Long64_t done = Entries();
      const Int_t percent = Int_t(100 * done / progressTotal_);
      if (percent >= progressShown_ + progressStep_ || (done == progressTotal_ && percent > progressShown_)) {
         progressShown_ = percent - percent % progressStep_;
         if (done == progressTotal_)
            progressShown_ = percent;
         printf("%s: %d %% (%lld of %lld entries)\n", tree_->GetName(), progressShown_, done, progressTotal_);
      }
   }
}

void WaveTree::Flush()
{
   if (nPending_ == 0)
      return;
   // the features of every held-back waveform in ROOT's pool, then the entries in order
   const UInt_t jobs = UInt_t(nPending_) * nch_;
   auto measure = [&](UInt_t j) {
      Pending &p = pending_[j / nch_];
      const Int_t ch = Int_t(j % nch_);
      if (p.measure[ch])
         p.features[ch] = meter_.Measure(p.counts[ch], p.samples[ch].data(), p.t0[ch], p.dt[ch]);
   };
   // each task writes the features of its own waveform; the entries are filled after the join
   ROOT::TThreadExecutor pool;
   dkpar::Foreach(pool, measure, ROOT::TSeqU(jobs));
   for (size_t e = 0; e < nPending_; e++) {
      Pending &p = pending_[e];
      std::copy(p.floats.begin(), p.floats.end(), floats_.begin());
      std::copy(p.ints.begin(), p.ints.end(), ints_.begin());
      for (Int_t ch = 0; ch < nch_; ch++) {
         std::copy(p.samples[ch].begin(), p.samples[ch].end(), samples_[ch].begin());
         counts_[ch] = p.counts[ch];
         features_[ch] = p.features[ch];
      }
      FillOne();
   }
   nPending_ = 0;
}

void WaveTree::FillOne()
{
   if (scope_) {
      FillNTuple();
   } else {
      // the waveform columns follow the scalar ones, made at the first entry
      if (tree_->GetNbranches() == Int_t(floats_.size() + ints_.size()))
         MakeWaveColumns(fixed_);
      tree_->Fill();
      if (!samplesChecked_ && tree_->GetEntries() >= clusterEntries_)
         StoreIncompressibleSamplesRaw();
   }
}

void WaveTree::StoreIncompressibleSamplesRaw()
{
   // after the first cluster, whose baskets are in the file: what the setting made of them
   samplesChecked_ = kTRUE;
   if (!dir_ || !dir_->GetFile())
      return;
   for (Int_t ch = 0; ch < nch_; ch++) {
      TBranch *b = tree_->GetBranch(ChannelName("samples", ch, nch_).c_str());
      if (b && b->GetCompressionLevel() > 0 && b->GetTotBytes() > 0 && b->GetZipBytes() >= 0.98 * b->GetTotBytes())
         b->SetCompressionSettings(0);
   }
}

void WaveTree::SetProgress(Long64_t total, Int_t stepPercent)
{
   progressTotal_ = total > 0 ? total : 0;
   progressStep_ = stepPercent < 1 ? 1 : (stepPercent > 100 ? 100 : stepPercent);
   progressShown_ = 0;
}

TTree *WaveTree::Finish()
{
   if (finished_)
      return scope_ ? nullptr : tree_;
   Flush();
   if (scope_) {
      // no entry: the fields still describe the layout
      if (StartNTuple()) {
         try {
            writer_.reset(); // writes the last cluster and the footer
         } catch (const std::exception &e) {
            Fail(e.what());
         }
      }
      entry_.reset();
      if (!failed_) {
         TDirectory::TContext keep(dir_);
         dir_->WriteTObject(&info_, (std::string(tree_->GetName()) + "_info").c_str(), "Overwrite");
      }
      scope_->SetWritten(failed_ ? -1 : ntEntries_);
      delete tree_;
      tree_ = nullptr;
      finished_ = kTRUE;
      return nullptr;
   }
   if (tree_->GetNbranches() == Int_t(floats_.size() + ints_.size()))
      MakeWaveColumns(kTRUE); // no entry: the waveform columns still describe the layout
   tree_->GetUserInfo()->Add(new WaveTreeInfo(info_));
   if (dir_) {
      TDirectory::TContext keep(dir_);
      tree_->Write("", TObject::kOverwrite);
      dir_->WriteTObject(&info_, (std::string(tree_->GetName()) + "_info").c_str(), "Overwrite");
   }
   // the branches point into this writer: detach them before it goes
   tree_->ResetBranchAddresses();
   finished_ = kTRUE;
   return tree_;
}

TFile *OpenForWriting(const char *who, const char *fileName, const char *mode)
{
   const TString m = TString(mode ? mode : "").Strip(TString::kBoth);
   if (!fileName || !*fileName ||
       !(m.EqualTo("RECREATE", TString::kIgnoreCase) || m.EqualTo("UPDATE", TString::kIgnoreCase) ||
         m.EqualTo("NEW", TString::kIgnoreCase) || m.EqualTo("CREATE", TString::kIgnoreCase))) {
      dksay::Problem("%s: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"%s\")\n", who, m.Data());
      return nullptr;
   }
   TFile *f = TFile::Open(fileName, m.Data());
   if (!f || f->IsZombie() || !f->IsWritable()) {
      dksay::Problem("%s: cannot open %s for writing\n", who, fileName);
      delete f;
      return nullptr;
   }
   return f;
}

std::unique_ptr<TFile> OpenTableFile(const char *who, const char *fileName, const char *mode, Int_t compression)
{
   if (!CompressionOrSay(who, compression))
      return nullptr;
   std::unique_ptr<TFile> f(OpenForWriting(who, fileName, mode));
   if (f)
      f->SetCompressionSettings(compression);
   return f;
}

Long64_t CloseTableFile(TFile &f, const char *who, const char *fileName, Long64_t n)
{
   bool failed = f.TestBit(TFile::kWriteError);
   f.Close();
   failed = failed || f.TestBit(TFile::kWriteError);
   if (n >= 0 && failed) {
      dksay::Error(who, "writing %s failed, the file is incomplete", fileName);
      return -1;
   }
   return n;
}

} // namespace dkwavetree

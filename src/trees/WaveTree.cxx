// Trees of waveforms: the self-description WaveTreeInfo and the common writer
// dkwavetree::WaveTree (see WaveTree.h for its use).
#include "WaveTree.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TH1.h"
#include "TList.h"
#include "TTree.h"

#include <cstdio>

ClassImp(WaveTreeInfo);

WaveTreeInfo::WaveTreeInfo()
    : TNamed("info", "time base and header values of the waveforms"), NSamples(0), T0(0), Dt(0), CommonTimeBase(kTRUE),
      Frequency(0), Date(6), Capacitance(0), AnnealTime(0)
{
}

WaveTreeInfo *WaveTreeInfo::Of(TTree *tree)
{
   TObject *o = (tree && tree->GetUserInfo()) ? tree->GetUserInfo()->FindObject("info") : nullptr;
   if (!o || !o->InheritsFrom(WaveTreeInfo::Class())) {
      printf("WaveTreeInfo::Of: the tree %s has no waveform info\n", tree ? tree->GetName() : "(null)");
      return nullptr;
   }
   return static_cast<WaveTreeInfo *>(o);
}

void WaveTreeInfo::Print(Option_t *) const
{
   printf("Waveforms of %s: %d samples from %g ns every %g ns%s\n", Source.Data(), NSamples, T0, Dt,
          CommonTimeBase ? "" : " (first waveform; the waveforms differ)");
   printf("DATE: %d.%d.%d  TIME: %d:%d:%d  Frequency: %g\n", (int)Date.At(0), (int)Date.At(1), (int)Date.At(2),
          (int)Date.At(3), (int)Date.At(4), (int)Date.At(5), Frequency);
   printf("--- HEADER ------------\n %s \n", Header.Data());
}

namespace dkwavetree {

namespace {
std::string ChannelName(const char *stem, Int_t ch, Int_t nch, const char *tail = "")
{
   return nch == 1 ? std::string(stem) + tail : std::string(stem) + std::to_string(ch) + tail;
}
} // namespace

WaveTree::WaveTree(TDirectory *dir, const char *name, const char *title, Int_t nChannels, Int_t nSamples,
                   Bool_t fixedLength, const PulseMeter &meter)
    : dir_(dir), nch_(nChannels < 1 ? 1 : nChannels), nsamples_(nSamples < 1 ? 1 : nSamples),
      fixed_(fixedLength && nSamples >= 1), meter_(meter)
{
   {
      TDirectory::TContext keep(dir_);
      tree_ = new TTree(name, title);
   }
   tree_->SetDirectory(dir_);
   // clusters of about 4 MB of samples (ROOT's default is 30 MB): RDataFrame on several
   // cores and on a cluster shares out whole clusters, so a record of 100 MB gives work
   // for 25 of them
   tree_->SetAutoFlush(-4000000);
   info_.NSamples = nSamples < 0 ? 0 : nSamples;
   info_.Meter = meter;
   samples_.assign(nch_, std::vector<Float_t>(nsamples_, 0.f));
   counts_.assign(nch_, 0);
   features_.resize(nch_);
   featurePtr_.resize(nch_);
   for (Int_t ch = 0; ch < nch_; ch++)
      featurePtr_[ch] = &features_[ch];
}

WaveTree::~WaveTree()
{
   if (!finished_ && !dir_)
      delete tree_;
}

Float_t &WaveTree::FloatColumn(const char *name)
{
   floats_.push_back(0);
   tree_->Branch(name, &floats_.back(), (std::string(name) + "/F").c_str());
   return floats_.back();
}

Int_t &WaveTree::IntColumn(const char *name)
{
   ints_.push_back(0);
   tree_->Branch(name, &ints_.back(), (std::string(name) + "/I").c_str());
   return ints_.back();
}

Bool_t WaveTree::Room(Int_t ch, Int_t n)
{
   if (ch < 0 || ch >= nch_) {
      printf("WaveTree: channel %d outside 0 ... %d\n", ch, nch_ - 1);
      return kFALSE;
   }
   if (fixed_ ? n != nsamples_ : n > nsamples_) {
      printf("WaveTree %s: %d samples do not fit the tree's %d, stored as zeros\n", tree_->GetName(), n, nsamples_);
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
   features_[ch] = meter_.Measure(n, y, t0, dt);
   sampleBytes_ += 4 * Long64_t(n);
   return kTRUE;
}

void WaveTree::Fill()
{
   if (tree_->GetNbranches() == Int_t(floats_.size() + ints_.size())) {
      // the waveform columns follow the scalar ones, made at the first entry
      for (Int_t ch = 0; ch < nch_; ch++) {
         const std::string s = ChannelName("samples", ch, nch_);
         if (fixed_) {
            tree_->Branch(s.c_str(), samples_[ch].data(), (s + "[" + std::to_string(nsamples_) + "]/F").c_str());
         } else {
            const std::string c = ChannelName("nsamples", ch, nch_);
            tree_->Branch(c.c_str(), &counts_[ch], (c + "/I").c_str());
            tree_->Branch(s.c_str(), samples_[ch].data(), (s + "[" + c + "]/F").c_str());
         }
         tree_->Branch(ChannelName("features", ch, nch_, ".").c_str(), &featurePtr_[ch], 32000, 99);
      }
   }
   tree_->Fill();
   if (progressTotal_ > 0) {
      const Long64_t done = tree_->GetEntries();
      const Int_t percent = Int_t(100 * done / progressTotal_);
      if (percent >= progressShown_ + progressStep_ || (done == progressTotal_ && percent > progressShown_)) {
         progressShown_ = percent - percent % progressStep_;
         if (done == progressTotal_)
            progressShown_ = percent;
         printf("%s: %d %% (%lld of %lld entries)\n", tree_->GetName(), progressShown_, done, progressTotal_);
      }
   }
}

void WaveTree::SetProgress(Long64_t total, Int_t stepPercent)
{
   progressTotal_ = total > 0 ? total : 0;
   progressStep_ = stepPercent < 1 ? 1 : (stepPercent > 100 ? 100 : stepPercent);
   progressShown_ = 0;
}

Long64_t WaveTree::Entries() const
{
   return tree_->GetEntries();
}

TTree *WaveTree::Finish()
{
   if (finished_)
      return tree_;
   if (tree_->GetNbranches() == Int_t(floats_.size() + ints_.size())) {
      // no entry: the waveform columns still describe the layout
      for (Int_t ch = 0; ch < nch_; ch++) {
         const std::string s = ChannelName("samples", ch, nch_);
         tree_->Branch(s.c_str(), samples_[ch].data(), (s + "[" + std::to_string(nsamples_) + "]/F").c_str());
         tree_->Branch(ChannelName("features", ch, nch_, ".").c_str(), &featurePtr_[ch], 32000, 99);
      }
   }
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
      printf("%s: give a file name and a mode RECREATE, UPDATE, NEW or CREATE (not \"%s\")\n", who, m.Data());
      return nullptr;
   }
   TFile *f = TFile::Open(fileName, m.Data());
   if (!f || f->IsZombie() || !f->IsWritable()) {
      printf("%s: cannot open %s for writing\n", who, fileName);
      delete f;
      return nullptr;
   }
   return f;
}

} // namespace dkwavetree

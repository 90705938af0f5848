// MeasureWF: readers of the measurement text files, the numbered
// single-waveform files (one file per bias voltage) and the TCT file (all
// voltages in columns after a six-line header).
//
// Each file is read in chunks of a few MB and parsed before the set is changed,
// so a malformed file leaves a consistent set. The waveforms belong to the set and
// are detached from ROOT's current directory (a TFile closed later must not
// delete them under the set).
#include "MeasureWF.h"
#include "TCTFormat.h"
#include "TextScan.h"
#include "Scratch.h"

#include "TH1.h"
#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"
#include "TROOT.h"
#include "Parallel.h"
#include "Say.h"
#include "PlotStyle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using dktct::PrintDateLine;
using dktct::PrintFormatError;
using dktct::PrintTimeBaseLine;
using TCTHead = dktct::Head;

void PrintFrequencyLine(const TCTHead &h)
{
   dksay::Info("Frequnecy=%5.2f GeneralVar=%5.2f\n", h.freq, h.general);
}

void ReportOpenError(const std::string &why)
{
   dksay::Fail(nullptr, "\n Error opening file for reading\n");
   if (!why.empty())
      dksay::Fail(nullptr, "MeasureWF: %s\n", why.c_str());
}

// The message of a parse that stopped: the read's own failure (a read error,
// a file grown beyond the limit) or what is wrong with the text.
void ReportParseError(const dkio::Stream &text, const char *name, const std::string &what)
{
   if (text.Failed())
      ReportOpenError(text.Why());
   else
      PrintFormatError(name, what.c_str());
}

// Opens the TCT file; false, with the reader's message and the reason when
// there is one (a directory, a device, a file over the size limit).
bool OpenTCT(const char *name, dkio::Stream &text)
{
   std::string why;
   if (name && text.Open(name, &why))
      return true;
   ReportOpenError(why);
   return false;
}

// "MWF_12_5_2009_10_30_0": the waveform names of one file share the date.
std::string NameStem(const float *date)
{
   std::string stem = "MWF";
   char buf[64];
   for (int i = 0; i < 6; i++) {
      snprintf(buf, sizeof buf, "%.17g", (double)date[i]);
      stem += "_";
      stem += buf;
   }
   return stem;
}

// Three characters of the integer part of |U|: hundreds, tens, units (the
// hundreds character goes past '9' from 1000 V on).
std::string VoltageCode(float U)
{
   const float a = std::fabs(U);
   const long v = (a == a && a < 1e9f) ? (long)a : 0;
   std::string s(3, '0');
   s[0] = (char)('0' + v / 100);
   s[1] = (char)('0' + (v % 100) / 10);
   s[2] = (char)('0' + v % 10);
   return s;
}

// Adds the samples to waveform j at the times k*dt + start (single precision),
// with the same result as ROOT's weighted TH1::Fill(t, amplitude) sample by
// sample: contents, squared weights, statistics and entries. The samples come
// in batches in file order and are added row by row, so the sample buffer is
// walked as it lies in memory; every waveform still takes its samples in time
// order. All waveforms share the axis, so the bin of each sample time is
// looked up once. With ROOT's implicit multithreading on, the waveforms of a
// batch are filled in parallel, each by one task. A task fills waveforms j0 ... j1-1 only:
// their contents, squared weights and accumulators (acc_[j], one cache line
// each); the bins, times and samples of the batch are only read. Each Foreach
// returns after all its tasks have ended, and only then are the waveforms or the
// next batch touched (dkpar::Foreach, Parallel.h: the executor's join, also
// shown to ThreadSanitizer).
class SampleFill {
public:
   SampleFill(const std::vector<TH1F *> &waves, int P, float dt, float start) : waves_(waves), N_((int)waves.size())
   {
      bins_.resize(P);
      times_.resize(P);
      const TAxis *axis = waves[0]->GetXaxis();
      const Int_t nbins = axis->GetNbins();
      for (int k = 0; k < P; k++) {
         const Float_t kt = k * dt;
         const Float_t t = kt + start;
         times_[k] = t;
         bins_[k] = axis->FindFixBin(t);
         inside_ = inside_ && bins_[k] >= 1 && bins_[k] <= nbins;
      }
      acc_.resize(N_);
      auto prepare = [&](int j) {
         Acc &a = acc_[j];
         a.hadSumw2 = waves[j]->GetSumw2N() > 0;
         // squared weights are kept from the start and dropped at the end when every weight was 1
         if (inside_ && !a.hadSumw2)
            waves[j]->Sumw2();
         a.content = waves[j]->GetArray();
         a.sumw2 = inside_ ? waves[j]->GetSumw2()->GetArray() : nullptr;
      };
      // the arrays of squared weights are cleared (and their pages first touched) in parallel
      // when ROOT's implicit multithreading is on and they are large
      if (ROOT::IsImplicitMTEnabled() && N_ > 1 && (long long)N_ * P >= (1 << 20)) {
         ROOT::TThreadExecutor ex;
         dkpar::Foreach(ex, prepare, ROOT::TSeqI(N_));
      } else {
         for (int j = 0; j < N_; j++)
            prepare(j);
      }
   }

   void Add(const float *v, unsigned long long first, size_t n)
   {
      if (ROOT::IsImplicitMTEnabled() && N_ > 1 && n >= 4096) {
         ROOT::TThreadExecutor ex;
         const int tasks = std::min<int>(N_, std::max(1u, ex.GetPoolSize()));
         dkpar::Foreach(
             ex, [&](int t) { AddGroups(v, first, n, N_ * t / tasks, N_ * (t + 1) / tasks); }, ROOT::TSeqI(tasks));
      } else {
         AddGroups(v, first, n, 0, N_);
      }
   }

   void Finish(int P)
   {
      if (!inside_)
         return; // TH1::Fill kept them
      for (int j = 0; j < N_; j++) {
         TH1F *w = waves_[j];
         if (!acc_[j].weighted && !acc_[j].hadSumw2)
            w->Sumw2(kFALSE);
         w->PutStats(acc_[j].stats);
         w->SetEntries(P);
      }
   }

private:
   // The batch (in cache) waveform by waveform, each in time order; with
   // samples outside the axis, row by row for a few waveforms at a time
   // through TH1::Fill. Bins and squared weights are written in a few
   // sequential streams that the processor's prefetch follows.
   void AddGroups(const float *v, unsigned long long first, size_t n, int j0, int j1)
   {
      if (inside_) {
         for (int j = j0; j < j1; j++)
            AddColumn(v, first, n, j);
         return;
      }
      constexpr int kGroup = 8;
      for (int g = j0; g < j1; g += kGroup)
         AddRange(v, first, n, g, std::min(j1, g + kGroup));
   }

   // The samples of waveform j in the batch (a column of it, read from the
   // cache), with its sums kept in registers; every sample time in the axis.
   void AddColumn(const float *v, unsigned long long first, size_t n, int j)
   {
      const int r = (int)(first % N_);
      size_t i = (size_t)(j >= r ? j - r : j - r + N_); // the first sample of voltage j in the batch
      if (i >= n)
         return;
      size_t k = (size_t)((first + i) / N_);
      Acc &a = acc_[j];
      Float_t *const content = a.content;
      Double_t *const sumw2 = a.sumw2;
      Double_t s0 = a.stats[0], s1 = a.stats[1], s2 = a.stats[2], s3 = a.stats[3];
      bool weighted = a.weighted;
      for (; i < n; i += N_, k++) {
         const Double_t z = v[i];
         const Double_t x = times_[k];
         const Int_t b = bins_[k];
         sumw2[b] += z * z;
         content[b] += z; // as TH1F::AddBinContent: the sum in double, stored in single precision
         weighted |= z != 1.0;
         s0 += z;
         s1 += z * z;
         s2 += z * x;
         s3 += z * x * x;
      }
      a.stats[0] = s0;
      a.stats[1] = s1;
      a.stats[2] = s2;
      a.stats[3] = s3;
      a.weighted = weighted;
   }

   // samples first .. first+n-1 of waveforms j0 .. j1-1; sample i is row i / N of voltage i % N
   void AddRange(const float *v, unsigned long long first, size_t n, int j0, int j1)
   {
      size_t k = (size_t)(first / N_);
      int jb = (int)(first % N_);
      for (size_t o = 0; o < n; k++, jb = 0) {
         const int je = (int)std::min<unsigned long long>(N_, jb + (n - o));
         const float *row = v + o;
         const int lo = std::max(j0, jb), hi = std::min(j1, je);
         if (!inside_) {
            for (int j = lo; j < hi; j++)
               waves_[j]->Fill(times_[k], row[j - jb]);
         } else {
            const Double_t x = times_[k];
            const Int_t b = bins_[k];
            for (int j = lo; j < hi; j++) {
               const Double_t z = row[j - jb];
               Acc &a = acc_[j];
               a.sumw2[b] += z * z;
               a.content[b] += z; // as TH1F::AddBinContent: the sum in double, stored in single precision
               a.weighted |= z != 1.0;
               Double_t *st = a.stats;
               st[0] += z;
               st[1] += z * z;
               st[2] += z * x;
               st[3] += z * x * x;
            }
         }
         o += je - jb;
      }
   }

   const std::vector<TH1F *> &waves_;
   const int N_;
   std::vector<Int_t> bins_;
   std::vector<Double_t> times_;
   bool inside_ = true; // whether under- and overflow count in the statistics is ROOT's business
   // one cache line each, so that the tasks filling neighbouring waveforms do not share one
   struct alignas(64) Acc {
      Float_t *content = nullptr;
      Double_t *sumw2 = nullptr;
      Double_t stats[4] = {0, 0, 0, 0}; // sums of w, w^2, w*t, w*t^2 over the samples in range
      bool weighted = false, hadSumw2 = false;
   };
   std::vector<Acc> acc_;
};

} // namespace

// --------------------------------------------------------------- TCT file

MeasureWF::MeasureWF(const Char_t *FileName, Int_t Bins, Float_t Start) : histo(nullptr), pt(nullptr)
{
   dksay::Call call("MeasureWF");
   InitEmpty(0); // a set without slots until the file has been read
   dksay::Begin("MeasureWF");
   // the set gets its N slots once the whole file has been checked
   if (ParseTCT(FileName, Bins, Start, -1111, 0, kTRUE))
      Frequencies.Set(0); // a TCT file has no per-voltage frequencies
}

void MeasureWF::ReadTCTForm(TString FileName, Int_t Bins, Float_t StartBin, Float_t EndBin, Int_t show)
{
   dksay::Begin("MeasureWF::ReadTCTForm");
   ParseTCT(FileName.Data(), Bins, StartBin, EndBin, show, show != 0);
}

Bool_t MeasureWF::ParseTCT(const char *name, Int_t Bins, Float_t StartBin, Float_t EndBin, Int_t show, Bool_t timeBase)
{
   dkio::Stream c;
   if (!OpenTCT(name, c))
      return kFALSE;
   TCTHead h;
   std::string what;
   if (!dktct::ParseTimeBase(c, h, what)) {
      ReportParseError(c, name, what);
      return kFALSE;
   }
   if (timeBase) {
      PrintDateLine(h);
      PrintFrequencyLine(h);
      PrintTimeBaseLine(h);
   }
   if (!dktct::ParseLists(c, h, what)) {
      ReportParseError(c, name, what);
      return kFALSE;
   }
   if (show)
      dktct::PrintLists(h);

   dktct::TimeBaseToNs(h);
   // Bins = 0: one bin per sample, centred on the file's own sample times
   // t0 + k*dt, so that no bin stays empty or holds two samples
   const bool perSample = Bins == 0;
   if (perSample) {
      Bins = h.P;
      StartBin = h.t0 - 0.5f * h.dt;
      EndBin = StartBin + h.P * h.dt;
   }
   if (StartBin == -1111)
      StartBin = h.t0;
   if (EndBin == -1111)
      EndBin = h.P * h.dt + StartBin;
   if (show)
      dktct::PrintAxisLine(StartBin, EndBin, Bins);
   if (Bins < 1) {
      PrintFormatError(name, "the number of bins must be at least 1");
      return kFALSE;
   }
   // refused before anything is allocated: ROOT makes no contents for 2^31-1 bins
   if (Bins > dkio::kMaxBins || (long long)h.N * (Bins + 2) > dkio::kMaxTotalBins) {
      char msg[200];
      snprintf(msg, sizeof msg,
               "%d waveforms of %d bins are beyond the limit of %lld bins per waveform and %lld in all", h.N, Bins,
               dkio::kMaxBins, dkio::kMaxTotalBins);
      PrintFormatError(name, msg);
      return kFALSE;
   }
   if (!(EndBin > StartBin)) {
      PrintFormatError(name, "the time axis has no length (time step 0, or end before start)");
      return kFALSE;
   }
   // the announced samples against the file before the waveforms and the table
   // of sample bins (P entries) are made
   if (!dktct::SamplesFit(c, h, 1, what)) {
      ReportParseError(c, name, what);
      return kFALSE;
   }

   // the waveforms, filled batch by batch while the samples are parsed, in an
   // array of their own; the set takes the whole array once every sample has
   // been read (it replaces all N slots), so the bins are never copied
   const std::string stem = NameStem(h.date);
   auto fresh = std::make_unique<TClonesArray>("TH1F", h.N);
   fresh->BypassStreamer(kFALSE); // each waveform streams itself, as in every set
   std::vector<TH1F *> waves(h.N);
   {
      dkscratch::NoDirectoryGuard guard;
      for (int j = 0; j < h.N; j++) {
         const std::string vvv = VoltageCode(h.volts[j]);
         TH1F *w =
             new ((*fresh)[j]) TH1F((stem + vvv).c_str(), ("Measured Waveform_" + vvv).c_str(), Bins, StartBin, EndBin);
         w->SetDirectory(nullptr);
         dkplot::WaveDefaults(w);
         waves[j] = w;
      }
   }
   SampleFill fill(waves, h.P, h.dt, perSample ? h.t0 : StartBin);
   if (!dktct::StreamSamples(c, h, 1, what,
                             [&](const float *v, unsigned long long first, size_t n) { fill.Add(v, first, n); })) {
      ReportParseError(c, name, what);
      return kFALSE;
   }
   fill.Finish(h.P);
   // the free text after the samples goes to the terminal as it is, chunk by chunk
   c.SkipSpace();
   c.Rest([](const char *t, size_t n) { dksay::Write(t, n); });
   if (c.Failed()) {
      ReportOpenError(c.Why());
      return kFALSE;
   }

   // the file is good: store it
   if (h.N != Multiple)
      InitEmpty(h.N);
   for (int i = 0; i < 6; i++)
      Date[i] = h.date[i];
   Frequency = h.freq;
   for (int j = 0; j < h.N; j++) {
      Temperature[j] = h.temps[j];
      Voltages[j] = h.volts[j];
      Current[j] = h.currents[j];
   }
   delete histo;
   histo = fresh.release();
   if (show)
      dksay::Info("File:: %s read! \n", name);
   return kTRUE;
}

// ------------------------------------------------- numbered single files

namespace {

struct NumberedFile {
   float voltage = 0, temperature = 0;
   bool hasVoltage = false, hasTemperature = false;
   int date[3] = {0, 0, 0};
   bool hasDate = false;
};

// The date token "dd/mm/yyyy": numbers at positions 0, 3 and 6 of its first
// ten characters once every '/' is cut.
void ParseDate(std::string_view tok, int *date)
{
   char buf[11] = {0};
   memcpy(buf, tok.data(), tok.size() < 10 ? tok.size() : 10);
   for (char &ch : buf)
      if (ch == '/')
         ch = 0;
   for (int i = 0; i < 3; i++)
      date[i] = (int)strtol(buf + 3 * i, nullptr, 10);
}

} // namespace

MeasureWF::MeasureWF(Int_t NumOfFiles, const Char_t *FileName, Float_t offset) : histo(nullptr), pt(nullptr)
{
   dksay::Call call("MeasureWF");
   dksay::Begin("MeasureWF");
   InitEmpty(NumOfFiles);
   Int_t points = 0;   // samples per waveform, kept for the following files
   Float_t period = 0; // sampling period [ns], kept for the following files
   Int_t read = 0;
   long long total = 0; // bins of the waveforms read so far
   const std::string stem = FileName ? FileName : "";
   for (Int_t k = 0; k < Multiple; k++) {
      const std::string name = stem + std::to_string(k + 1) + ".txt";
      dksay::Info("Reading File Name=%s ::: ", name.c_str());
      std::string why;
      if (name.size() > 199) {
         dksay::Fail(nullptr, "\nthe file name is longer than 199 characters\n");
         dksay::FailPuts(nullptr, "Can not read the file");
         break;
      }
      dkio::Stream c;
      if (!c.Open(name.c_str(), &why)) {
         dksay::FailPuts(nullptr, "Can not read the file");
         if (!why.empty())
            dksay::Fail(nullptr, "MeasureWF: %s\n", why.c_str());
         break;
      }
      dksay::Puts("\nChecking the format");
      NumberedFile nf;
      std::string error;
      bool begun = false;
      while (error.empty()) {
         const std::string tok(c.Token()); // copies: the next word may refill the buffer
         if (tok.empty()) {
            error = "the header has no BEGIN";
            break;
         }
         if (tok == "BEGIN") {
            begun = true;
            break;
         }
         if (tok[0] != ':')
            continue; // ordinary word of the header
         const std::string val(c.Token());
         if (val.empty()) {
            error = "the header has no BEGIN";
            break;
         }
         if (val == "BEGIN") {
            begun = true;
            break;
         }
         if (val[0] == ':')
            continue; // a key cannot be the value of another key
         // keys followed by a word and then their value
         auto value = [&](float &v) {
            const std::string num(c.Token());
            if (num == "BEGIN" || num.empty()) {
               begun = !num.empty();
               error = begun ? "" : "the header has no BEGIN";
               return false;
            }
            if (!dkio::LeadingFloat(num, v)) {
               error = "the value of " + std::string(tok) + " " + std::string(val) +
                       " is not a number: " + std::string(num);
               return false;
            }
            return true;
         };
         float v = 0;
         if (tok == ":start") {
            ParseDate(val, nf.date);
            nf.hasDate = true;
         } else if (tok == ":Bias" && val == "Volatge:") {
            if (!value(v))
               break;
            Voltages[k] = v;
            dksay::Info("Napetost = %f\n", Voltages[k]);
         } else if (tok == ":Points") {
            int n = 0;
            dkio::Cursor vc(val);
            if (!vc.Int(n) || n < 1) {
               error = "the number of points must be a whole number of at least 1: " + std::string(val);
               break;
            }
            if (n > dkio::kMaxBins) {
               error = std::to_string(n) + " points are beyond the limit of " + std::to_string(dkio::kMaxBins) +
                       " per waveform";
               break;
            }
            points = n;
            dksay::Info("Points = %d\n", points);
         } else if (tok == ":Detla" && val == "t[ns]") {
            if (!value(v))
               break;
            period = v < 1e-6 ? v * 1e9f : v;
            dksay::Info("Delta t[ns] = %f\n", period);
         } else if (tok == ":desired" && val == "temperature[C]") {
            if (!value(v))
               break;
            Temperature[k] = v;
            dksay::Info("T = %f", Temperature[k]);
         }
      }
      if (error.empty() && begun) {
         if (points < 1)
            error = "no :Points given for the number of samples";
         else if (!(period > 0))
            error = "no positive :Detla t[ns] given for the sampling period";
         else if (total + points + 2 > dkio::kMaxTotalBins) // with under- and overflow, as the TCT reader counts
            error = std::to_string(points) + " points are beyond the limit of " + std::to_string(dkio::kMaxTotalBins) +
                    " bins in all";
         else if ((unsigned long long)points * 4 > c.Remaining() + 1)
            error = "the file holds fewer than the " + std::to_string(points) + " samples it announces";
      }
      std::vector<float> samples;
      if (error.empty()) {
         samples.resize(points);
         for (Int_t i = 0; i < points && error.empty(); i++) {
            float t;
            if (!c.Float(t) || !c.Float(samples[i]))
               error = "sample " + std::to_string(i + 1) + " of " + std::to_string(points) + " cannot be read";
         }
      }
      if (c.Failed()) {
         // a read error or a file grown beyond the limit while it was read
         dksay::FailPuts(nullptr, "Can not read the file");
         dksay::Fail(nullptr, "MeasureWF: %s\n", c.Why().c_str());
         break;
      }
      if (!error.empty()) {
         dksay::Fail(nullptr, "\n Error reading file %s: %s\n", name.c_str(), error.c_str());
         break;
      }
      if (nf.hasDate)
         for (int i = 0; i < 3; i++)
            Date[i] = nf.date[i];
      char title[64];
      snprintf(title, sizeof title, "Measured WF %5.2f V", Voltages[k]);
      const Float_t high = offset + points * period;
      histo->RemoveAt(k);
      TH1F *w = new ((*histo)[k]) TH1F(title, title, points, offset, high);
      w->SetDirectory(nullptr);
      dkplot::WaveDefaults(w);
      // sample i goes to bin i: the first into the underflow bin, the last bin stays 0
      // as SetBinContent sample by sample: P entries, statistics worked out from the bins when asked for
      std::copy(samples.begin(), samples.end(), w->GetArray());
      Double_t none[4] = {0, 0, 0, 0};
      w->PutStats(none);
      w->SetEntries(points);
      dksay::Info(" O.K.\n");
      total += points + 2;
      read++;
   }
   Frequency = -1;
   if (read < Multiple) {
      // keep the waveforms that were read: the set shrinks to them
      dksay::Fail(nullptr, "MeasureWF: %d of %d files read\n", read, Multiple);
      Multiple = read;
      Voltages.Set(read);
      Temperature.Set(read);
      Current.Set(read);
      Frequencies.Set(read);
   }
}

// TCTScan: the reader of the multi-channel TCT file, one waveform set per
// oscilloscope channel.
//
// The file has the six header lines of the single-channel TCT file (line 2
// holds the number of channels and the type of generation) and then one block
// of P rows of N amplitudes per channel. The whole file is read (in chunks) and
// checked before the series is built, so a malformed file leaves an empty series.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "Scratch.h"
#include "TCTFormat.h"
#include "TextScan.h"

#include "TH1.h"
#include "TPaveText.h"
#include "Say.h"
#include "PlotStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A number of line 2 as an integer; false when it is not finite or beyond the
// integer range.
bool ToInt(float v, int &out)
{
   if (!std::isfinite(v) || v >= 2147483648.f || v < -2147483648.f)
      return false;
   out = (int)v;
   return true;
}

void ReportOpenError(const std::string &why)
{
   dksay::Fail(nullptr, "\n Error opening file for reading\n");
   if (!why.empty())
      dksay::Fail(nullptr, "TCTScan: %s\n", why.c_str());
}

// The message of a parse that stopped: the read's own failure (a read error,
// a file grown beyond the limit) or what is wrong with the text.
void ReportParseError(const dkio::Stream &text, const char *name, const std::string &what)
{
   if (text.Failed())
      ReportOpenError(text.Why());
   else
      dktct::PrintFormatError(name, what.c_str());
}

} // namespace

void TCTScan::ReadMultiChannel(const Char_t *FileName, Float_t Start)
{
   dksay::Begin("TCTScan");
   std::string why;
   dkio::Stream c;
   if (!FileName || !c.Open(FileName, &why)) {
      ReportOpenError(why);
      return;
   }
   dktct::Head h;
   std::string what;
   int nch = 0, type = 0;
   if (!dktct::ParseTimeBase(c, h, what, "the line of channels and type of generation")) {
      ReportParseError(c, FileName, what);
      return;
   }
   if (!ToInt(h.freq, nch) || !ToInt(h.general, type) || nch < 1) {
      char msg[160];
      snprintf(msg, sizeof msg,
               "the number of channels must be at least 1 and the type of generation a whole "
               "number, the file gives %g and %g",
               h.freq, h.general);
      dktct::PrintFormatError(FileName, msg);
      return;
   }
   dktct::PrintDateLine(h);
   dksay::Info("Number of Channels =%d , Type of Generation=%d\n", nch, type);
   dktct::PrintTimeBaseLine(h);
   if (!dktct::ParseLists(c, h, what)) {
      ReportParseError(c, FileName, what);
      return;
   }
   dktct::PrintLists(h);

   dktct::TimeBaseToNs(h);
   const Float_t low = h.t0 + Start;
   const Float_t high = h.P * h.dt + low;
   dktct::PrintAxisLine(low, high, h.P);
   if (!(high > low)) {
      dktct::PrintFormatError(FileName, "the time axis has no length (time step 0)");
      return;
   }
   // every channel's waveforms, filled while the samples are parsed and handed
   // to the series once the whole file has been read; the size is checked
   // against the file before they are made
   if (!dktct::SamplesFit(c, h, nch, what)) {
      ReportParseError(c, FileName, what);
      return;
   }
   const int N = h.N, P = h.P;
   // per channel an array of its waveforms, as a set holds them
   std::vector<std::unique_ptr<TClonesArray>> waves(nch);
   std::vector<Float_t *> contents((size_t)nch * N);
   {
      dkscratch::NoDirectoryGuard guard;
      char name[64], title[96];
      for (int ch = 0; ch < nch; ch++) {
         waves[ch].reset(new TClonesArray("TH1F", N));
         waves[ch]->BypassStreamer(kFALSE); // each waveform streams itself, as in every set
         for (int j = 0; j < N; j++) {
            snprintf(name, sizeof name, "MWF : Vbias=%f(%d)", h.volts[j], j);
            snprintf(title, sizeof title, "Ch=%d : MWF : Vbias=%5.2f(%d)", ch, h.volts[j], j);
            TH1F *w = new ((*waves[ch])[j]) TH1F(name, title, P, low, high);
            w->SetDirectory(nullptr);
            dkplot::WaveDefaults(w);
            contents[(size_t)ch * N + j] = w->GetArray();
         }
      }
   }
   // sample k of a column goes to bin k: the first into the underflow bin, the last bin stays 0
   const unsigned long long perBlock = (unsigned long long)P * N;
   auto sink = [&](const float *v, unsigned long long first, size_t n) {
      for (size_t o = 0; o < n;) { // row by row, as the samples lie in the file
         const unsigned long long ch = (first + o) / perBlock, inBlock = (first + o) % perBlock;
         const int k = (int)(inBlock / N), j0 = (int)(inBlock % N);
         const int m = (int)std::min<unsigned long long>(N - j0, n - o);
         Float_t *const *col = contents.data() + ch * N + j0;
         for (int j = 0; j < m; j++)
            col[j][k] = v[o + j];
         o += m;
      }
   };
   if (!dktct::StreamSamples(c, h, nch, what, sink)) {
      ReportParseError(c, FileName, what);
      return;
   }
   // the free text after the last block, kept with every channel's set as it is
   c.SkipSpace();
   TString tail;
   c.Rest([&](const char *t, size_t n) { tail.Append(t, (Ssiz_t)n); });
   if (c.Failed()) {
      ReportOpenError(c.Why());
      return;
   }

   // the file is good: one set per channel
   Num = 0;
   TypeOfGeneration = type;
   dksay::Info("Defining histograms \n");
   MakeEmpty(nch);
   for (int ch = 0; ch < nch; ch++) {
      dksay::Info("channel = %d\n", ch);
      MeasureWF *m = new ((*vf)[ch]) MeasureWF(N);
      m->SetCurrents(h.currents.data());
      m->SetTemperatures(h.temps.data());
      m->SetVoltages(h.volts.data());
      m->SetDate(h.date);
      dksay::Info("vectors filled\n");
      dksay::Info("Adopting histograms \n");
      for (int j = 0; j < N; j++) {
         TH1F *w = (TH1F *)waves[ch]->UncheckedAt(j);
         // as after SetBinContent: the statistics are worked out from the bins when asked for
         Double_t none[4] = {0, 0, 0, 0};
         w->PutStats(none);
         w->SetEntries(P);
      }
      if (m->Multiple == N) {
         // the set takes the channel's waveforms as they are
         delete m->histo;
         m->histo = waves[ch].release();
      } else {
         for (int j = 0; j < N; j++) // a set without slots for them says so
            m->AddHisto(j, h.volts[j], (TH1F *)waves[ch]->UncheckedAt(j));
      }
      m->Header = tail; // the free text after the last block, as it is
   }
   dksay::Info("File %s read and closed!\n", FileName);
}

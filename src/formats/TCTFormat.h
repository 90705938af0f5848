// The TCT measurement file (internal header): its six header lines (date, line 2,
// time base, temperatures, voltages, currents) and the blocks of samples, parsed
// and checked from the text as it is read. Shared by the single-channel
// reader of a waveform set and the multi-channel reader of a series.
#ifndef DRIFTKIT_TCTFORMAT_H
#define DRIFTKIT_TCTFORMAT_H

#include "TextScan.h"
#include "Parallel.h"
#include "Say.h"

#include "ROOT/TSeq.hxx"
#include "ROOT/TThreadExecutor.hxx"
#include "TROOT.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dktct {

// Header of a TCT file: lines 1 to 6.
struct Head {
   float date[6] = {0, 0, 0, 0, 0, 0};
   float freq = 0, general = 0; // line 2: frequency (channels) and general variable (type of generation)
   float t0 = 0, dt = 0;        // start time and time step, as written (s or ns)
   int P = 0, N = 0;            // samples per waveform, voltages
   std::vector<float> temps, volts, currents;
};

inline void PrintDateLine(const Head &h)
{
   dksay::Info("DATE= %4.0f %4.0f %4.0f %4.0f %4.0f %4.0f\n", h.date[0], h.date[1], h.date[2], h.date[3], h.date[4],
          h.date[5]);
}

inline void PrintTimeBaseLine(const Head &h)
{
   dksay::Info("Start Time=%5.2e, TimeStep=%5.2e, Points=%d, NumVoltages=%d\n", h.t0, h.dt, h.P, h.N);
}

// Lines 4 to 6 as they are read: temperatures, voltages, currents.
inline void PrintLists(const Head &h)
{
   for (int j = 0; j < h.N; j++)
      dksay::Info(j + 1 < h.N ? "%5.1f " : "%5.1f\n", h.temps[j]);
   for (int j = 0; j < h.N; j++)
      dksay::Info(j + 1 < h.N ? "%5.2f " : "%5.2f \n", h.volts[j]);
   for (int j = 0; j < h.N; j++)
      dksay::Info(j + 1 < h.N ? "%5.2e " : "%5.2e\n", h.currents[j]);
}

inline void PrintAxisLine(float start, float end, int bins)
{
   dksay::Info("Start Bin=%5.2e, End Bin=%5.2e, Bins=%d\n", start, end, bins);
}

inline void PrintFormatError(const char *file, const char *what)
{
   dksay::Fail(nullptr, "\n Error reading file %s: %s\n", file, what);
}

// Lines 1 to 3: date, line 2 (named `line2` in messages), time base; `what`
// says what is wrong.
inline bool ParseTimeBase(dkio::Stream &c, Head &h, std::string &what, const char *line2 = "the frequency line")
{
   for (float &d : h.date)
      if (!c.Float(d)) {
         what = "the date line (6 numbers) cannot be read";
         return false;
      }
   if (!c.Float(h.freq) || !c.Float(h.general)) {
      what = std::string(line2) + " (2 numbers) cannot be read";
      return false;
   }
   if (!c.Float(h.t0) || !c.Float(h.dt) || !c.Int(h.P) || !c.Int(h.N)) {
      what = "the time-base line (start time, time step, points, voltages) cannot be read";
      return false;
   }
   if (h.N < 1 || h.P < 1) {
      what = "the number of voltages and of points must be at least 1, the file gives " + std::to_string(h.N) +
             " and " + std::to_string(h.P);
      return false;
   }
   return true;
}

// Lines 4 to 6: N temperatures, voltages, currents.
inline bool ParseLists(dkio::Stream &c, Head &h, std::string &what)
{
   // every number takes at least two characters of the file
   if ((unsigned long long)h.N * 6 > c.Remaining() + 1) {
      what = "the file is too short for " + std::to_string(h.N) + " voltages";
      return false;
   }
   const char *names[3] = {"temperatures", "voltages", "currents"};
   std::vector<float> *lists[3] = {&h.temps, &h.volts, &h.currents};
   for (int l = 0; l < 3; l++) {
      lists[l]->resize(h.N);
      for (int j = 0; j < h.N; j++)
         if (!c.Float((*lists[l])[j])) {
            what = std::string("the line of ") + names[l] + " holds fewer than " + std::to_string(h.N) + " numbers";
            return false;
         }
   }
   return true;
}

// Message for sample i (counted over all blocks) that cannot be read.
inline std::string SampleError(const Head &h, int blocks, unsigned long long i)
{
   const unsigned long long perBlock = (unsigned long long)h.P * h.N;
   const unsigned long long inBlock = i % perBlock;
   char msg[240];
   if (blocks == 1)
      snprintf(msg, sizeof msg, "sample %llu of row %llu cannot be read (the file announces %d x %d samples)",
               inBlock % h.N + 1, inBlock / h.N + 1, h.P, h.N);
   else
      snprintf(msg, sizeof msg,
               "sample %llu of row %llu of channel %llu cannot be read (the file announces %d channels of %d x "
               "%d samples)",
               inBlock % h.N + 1, inBlock / h.N + 1, i / perBlock, blocks, h.P, h.N);
   return msg;
}

// Samples in one batch of the single-threaded parse, and the parallel parse.
constexpr size_t kSerialBatch = 1 << 16;      // samples per batch of the single-threaded parse (256 kB)
constexpr size_t kMinPieceBytes = 1 << 16;    // smallest piece of text of a task of the parallel parse
constexpr size_t kParallelMinBytes = 1 << 20; // smaller files are parsed on one thread

// Parallel parse of the samples with ROOT's thread executor: the text held by
// the stream (one chunk) is cut at white space into a few pieces per thread,
// each parsed on its own; the pieces are then joined in file order, so the
// numbers, the sample that cannot be read and the position after the last
// sample are those of the serial parse.
//
// Threads: within one Foreach, task q < n writes only pieces[q] and reads only
// the text [b, e) of the stream's current buffer; task n (ReadAhead) writes only
// the stream's second buffer and its count and flag, and reads the file. The
// stream itself (Window, Advance, Refill, which takes the second buffer) and the
// pieces are used by the calling thread only before the loop starts and after
// it has returned, which is after every task has ended: the executor's join
// orders the tasks' writes before what follows (dkpar::Foreach, Parallel.h,
// which also shows that order to ThreadSanitizer).
template <class Sink>
bool StreamSamplesMT(dkio::Stream &c, const Head &h, int blocks, unsigned long long count, std::string &what,
                     Sink &sink)
{
   c.PreferChunk(4 << 20);
   ROOT::TThreadExecutor ex;
   const unsigned maxPieces = 4 * std::max(1u, ex.GetPoolSize());
   struct Piece {
      const char *b = nullptr, *e = nullptr;
      std::vector<float> v;
      bool stopped = false; // a token that is not a number ends the piece's parse
   };
   std::vector<Piece> pieces(maxPieces);
   std::vector<float> batch;
   unsigned long long done = 0;
   while (done < count) {
      const std::string_view all = c.Window();
      if (all.empty()) {
         what = SampleError(h, blocks, done);
         return false;
      }
      const char *p = all.data(), *const end = all.data() + all.size();
      const size_t pieceBytes = std::max(kMinPieceBytes, all.size() / maxPieces + 1);
      unsigned n = 0;
      for (; n < maxPieces && p < end; n++) {
         const char *e = p + std::min<size_t>(pieceBytes, end - p);
         while (e < end && !dkio::IsSpace(*e))
            ++e;
         pieces[n].b = p;
         pieces[n].e = e;
         p = e;
      }
      // one more task reads the next chunk meanwhile
      dkpar::Foreach(
          ex,
          [&](unsigned q) {
             if (q == n) {
                c.ReadAhead();
                return;
             }
             Piece &pc = pieces[q];
             pc.v.clear();
             pc.v.reserve((pc.e - pc.b) / 2 + 1);
             dkio::Cursor cur(std::string_view(pc.b, pc.e - pc.b));
             float x;
             while (cur.Float(x))
                pc.v.push_back(x);
             pc.stopped = !cur.AtEnd();
          },
          ROOT::TSeqU(n + 1));
      batch.clear();
      size_t parsed = 0;
      for (unsigned q = 0; q < n; q++)
         parsed += pieces[q].v.size();
      batch.reserve((size_t)std::min<unsigned long long>(parsed, count - done));
      const unsigned long long first = done;
      for (unsigned q = 0; q < n && done < count; q++) {
         Piece &pc = pieces[q];
         const size_t take = (size_t)std::min<unsigned long long>(pc.v.size(), count - done);
         batch.insert(batch.end(), pc.v.begin(), pc.v.begin() + take);
         done += take;
         if (done == count) {
            // the text after the last sample: parsed again up to it
            dkio::Cursor cur(std::string_view(pc.b, end - pc.b));
            float x;
            for (size_t i = 0; i < take; i++)
               cur.Float(x);
            c.Advance(end - cur.Remaining());
         } else if (pc.stopped) {
            if (!batch.empty())
               sink(batch.data(), first, batch.size());
            what = SampleError(h, blocks, done);
            return false;
         }
      }
      if (done < count)
         c.Advance(end);
      if (!batch.empty())
         sink(batch.data(), first, batch.size());
   }
   return true;
}

// Whether `blocks` blocks (one per channel) of P rows of N amplitudes can be in
// the rest of the file (every number takes at least two characters) and stay
// within the sample limit; false with the reason in `what`. Checked before
// anything is allocated for the samples.
inline bool SamplesFit(const dkio::Stream &c, const Head &h, int blocks, std::string &what)
{
   const unsigned long long perBlock = (unsigned long long)h.P * h.N; // below 2^62
   char msg[240];
   if (blocks < 1 || (long double)perBlock * blocks * 2 > (long double)c.Remaining() + 1) {
      if (blocks == 1)
         snprintf(msg, sizeof msg, "the file holds fewer than the %d x %d samples it announces", h.P, h.N);
      else
         snprintf(msg, sizeof msg, "the file holds fewer than the %d channels of %d x %d samples it announces",
                  blocks, h.P, h.N);
      what = msg;
      return false;
   }
   // a file large enough for them: refused all the same before anything is allocated
   if ((long double)perBlock * blocks > (long double)dkio::kMaxTotalBins) {
      snprintf(msg, sizeof msg, "%d x %d samples%s are beyond the limit of %lld samples", h.P, h.N,
               blocks > 1 ? " in each channel" : "", dkio::kMaxTotalBins);
      what = msg;
      return false;
   }
   return true;
}

// The samples: `blocks` blocks (one per channel) of P rows of N amplitudes, in
// file order, handed to `sink(values, first, n)` in bounded batches (`first`:
// index of values[0] among all samples). The size is checked against the file
// before anything is allocated; every number takes at least two characters.
// With ROOT's implicit multithreading on, large files are parsed in parallel.
template <class Sink>
bool StreamSamples(dkio::Stream &c, const Head &h, int blocks, std::string &what, Sink &&sink)
{
   if (!SamplesFit(c, h, blocks, what))
      return false;
   const unsigned long long perBlock = (unsigned long long)h.P * h.N;
   const unsigned long long count = perBlock * blocks;
   if (ROOT::IsImplicitMTEnabled() && c.Remaining() >= kParallelMinBytes)
      return StreamSamplesMT(c, h, blocks, count, what, sink);
   std::vector<float> buf((size_t)std::min<unsigned long long>(count, kSerialBatch));
   for (unsigned long long first = 0; first < count;) {
      const size_t n = (size_t)std::min<unsigned long long>(count - first, kSerialBatch);
      for (size_t i = 0; i < n;) {
         // the numbers of the text held, then the next chunk
         const std::string_view w = c.Window();
         dkio::Cursor cur(w);
         while (i < n && cur.Float(buf[i]))
            i++;
         c.Advance(w.data() + (w.size() - cur.Remaining()));
         if (i < n && (w.empty() || !cur.AtEnd())) {
            if (i > 0)
               sink(buf.data(), first, i);
            what = SampleError(h, blocks, first + i);
            return false;
         }
      }
      sink(buf.data(), first, n);
      first += n;
   }
   return true;
}

// Time step and start time in ns: a step below 1e-6 means both are in s.
inline void TimeBaseToNs(Head &h)
{
   if (h.dt < 1e-6) {
      h.dt *= 1e9;
      h.t0 *= 1e9;
   }
}

} // namespace dktct

#endif

// A multi-event record as a tree and as an RNTuple, and RDataFrame on both over
// several cores.
//   - conversion: MultiWF::MakeTree (in memory), WriteTree and WriteNTuple (to a file)
//     with each compression setting, on 1 and 8 threads (ROOT::EnableImplicitMT),
//     beside the plain walk of the same record (GetNextEvent over every event, every
//     sample touched) and a plain fread of the file; all in MB/s of samples (4 bytes
//     each); the counter "MB" is the size of the file written;
//   - analysis: RDataFrame passes (BM_RDF, the queries listed there) on the tree and on
//     the RNTuple written with the defaults, on 1, 2, 4 and 8 cores; the speed-up is the
//     time on one core over the time on n. BM_BaselineStream is their ceiling on this
//     machine: the same bytes read from the page cache (pread) or copied in memory
//     (memcpy) on 1 and 8 threads, with nothing else done.
// Where a pass over the samples goes (perf, one core): for the tree, a third in ROOT's
// conversion of the big-endian floats (TBufferFile::ReadFastArray), 15 % in the
// kernel's copy from the page cache into the tree cache, 10 % in memcpy (the tree cache
// into the baskets), 5 % in query 0; for the RNTuple, 30-40 % in the kernel's copy (on
// the cluster pool's own reading thread: the RNTuple's pass "on one core" keeps a
// second core busy), 14 % in memcpy (each entry's std::array into the RVec), 12-15 % in
// the checksum of each page (XXH3), 6 % in query 0.
// On 8 cores (timeline of a pass of query 0 over the 288 MB tree, per slot): ROOT makes
// 10 tasks per slot of about 2 clusters each (TTreeProcessorMT); each task opens the
// file and deserialises the tree's description again, 0.5-0.7 ms before its first
// entry against 1.1 ms for its 480 entries; the first entry comes 6-7 ms after the
// start (the file opened for the RDataFrame and again for the list of clusters), the
// result 3 ms after the last (the slots' results merged, the files closed). The
// RNTuple's source gives each slot one range of the table, opens 8 readers (each with
// its reading thread) and deserialises the descriptor in each before the first entry.
// The record: 36000 events of 2 channels x 1000 samples (0.1 ns), 4 voltages, negative
// pulses with a Landau spread, 1 mV noise: 288 MB of samples (DK_BENCH_EVENTS=n for
// another count; 125000 for 1 GB).
#include "MultiSim.h"
#include "MultiWF.h"

#include "ROOT/RDataFrame.hxx"
#include "TFile.h"
#include "TH1.h"
#include "TROOT.h"
#include "TSystem.h"
#include "TTree.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kPoints = 1000, kChannels = 2;

int Events()
{
   const char *e = std::getenv("DK_BENCH_EVENTS");
   return e && std::atoi(e) > 0 ? std::atoi(e) : 36000;
}

int64_t Bytes()
{
   return int64_t(Events()) * kPoints * kChannels * 4;
}

double FileMB(const std::string &path)
{
   struct stat st;
   return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

// The record and its tree and RNTuple files (default arguments) in a scratch
// directory, made once per run.
struct Fixture {
   std::string dir, record, tree, ntuple, treeRaw, ntupleRaw; // default compression and none
   Fixture()
   {
      char tmpl[] = "/tmp/dk_bench_multi_XXXXXX";
      dir = mkdtemp(tmpl);
      record = dir + "/rec.dat";
      tree = dir + "/rec.root";
      ntuple = dir + "/rec_nt.root";
      treeRaw = dir + "/rec_raw.root";
      ntupleRaw = dir + "/rec_nt_raw.root";
      driftsim::MultiModel m;
      m.type = 4;
      m.channels = kChannels;
      m.points = kPoints;
      m.voltages = {-100, -150, -200, -250};
      m.amplitudes = {-0.02, -0.03, -0.04, -0.05};
      m.events_per_voltage = Events() / 4;
      m.landau_width = 0.003;
      m.noise_rms = 0.001;
      m.jitter_ns = 0.1;
      driftsim::WriteMulti(record, m, false);
      MultiWF w(record.c_str(), -1111, 4);
      w.WriteTree(tree.c_str(), "ev", "RECREATE", nullptr, 0);
      w.WriteNTuple(ntuple.c_str(), "ev", "RECREATE", nullptr, 0);
      w.WriteTree(treeRaw.c_str(), "ev", "RECREATE", nullptr, 0, 0);
      w.WriteNTuple(ntupleRaw.c_str(), "ev", "RECREATE", nullptr, 0, 0);
   }
   ~Fixture()
   {
      for (const char *f : {"/rec.dat", "/rec.root", "/rec_nt.root", "/rec_raw.root", "/rec_nt_raw.root", "/out.root"})
         unlink((dir + f).c_str());
      rmdir(dir.c_str());
   }
};

Fixture &Data()
{
   static Fixture f;
   return f;
}

// The reader of the record (it prints the record's summary once).
MultiWF &Record()
{
   static MultiWF m(Data().record.c_str(), -1111, 4);
   return m;
}

// ROOT's implicit multithreading on n threads for the life of the object (1: off).
struct Threads {
   explicit Threads(int n)
   {
      if (n > 1)
         ROOT::EnableImplicitMT(n);
   }
   ~Threads()
   {
      if (ROOT::IsImplicitMTEnabled())
         ROOT::DisableImplicitMT();
   }
};

void BM_BaselineFread(benchmark::State &state)
{
   std::vector<char> buf(1 << 20);
   const std::string path = Data().record; // made before the timing
   for (auto _ : state) {
      FILE *f = fopen(path.c_str(), "rb");
      size_t n, total = 0;
      while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
         total += n;
      fclose(f);
      benchmark::DoNotOptimize(total);
   }
   state.SetBytesProcessed(state.iterations() * Bytes());
}

// The ceiling of a streaming pass on range(0) threads: the bytes of the samples of one
// channel (range 1: 0) or of both (1), read from the page cache with pread (range 2: 0)
// or copied in memory with memcpy (1), each thread a contiguous share in blocks of 1 MB
// into its own buffer. Every reader of a file does at least the pread; a reader of a
// tree copies the same bytes twice more (the tree cache into the baskets, the baskets
// into the columns with their byte order turned), one of an RNTuple once more.
void BM_BaselineStream(benchmark::State &state)
{
   const int n = (int)state.range(0);
   const bool memory = state.range(2) == 1;
   const int64_t bytes = state.range(1) == 1 ? Bytes() : Bytes() / kChannels;
   const std::string path = Data().record;
   std::vector<char> all;
   if (memory) {
      all.resize(bytes);
      FILE *f = fopen(path.c_str(), "rb");
      const size_t got = f ? fread(all.data(), 1, all.size(), f) : 0;
      if (f)
         fclose(f);
      if (got != all.size())
         state.SkipWithError("the record could not be read");
   }
   const int64_t block = 1 << 20;
   std::vector<std::vector<char>> buffers(n, std::vector<char>(block));
   for (auto _ : state) {
      std::vector<std::thread> threads;
      for (int t = 0; t < n; t++)
         threads.emplace_back([&, t] {
            const int64_t from = bytes / n * t, to = t == n - 1 ? bytes : bytes / n * (t + 1);
            char *buf = buffers[t].data();
            const int fd = memory ? -1 : open(path.c_str(), O_RDONLY);
            for (int64_t o = from; o < to; o += block) {
               const int64_t len = std::min(block, to - o);
               if (memory)
                  std::memcpy(buf, all.data() + o, len);
               else if (pread(fd, buf, len, o) != len)
                  break;
            }
            if (fd >= 0)
               close(fd);
            benchmark::DoNotOptimize(buf[0]);
         });
      for (std::thread &th : threads)
         th.join();
   }
   state.SetBytesProcessed(state.iterations() * bytes);
   state.counters["cores"] = n;
}

void BM_BaselineEventWalk(benchmark::State &state)
{
   MultiWF &m = Record();
   const int events = Events();
   for (auto _ : state) {
      m.Rewind(2); // event 1 loaded
      double sum = 0;
      for (int k = 1; k <= events; k++) {
         if (k > 1)
            m.GetNextEvent();
         for (int c = 0; c < kChannels; c++) {
            const Float_t *y = m.Ebuf[c];
            for (int i = 0; i < kPoints; i++)
               sum += y[i];
         }
      }
      benchmark::DoNotOptimize(sum);
   }
   state.SetBytesProcessed(state.iterations() * Bytes());
}

void BM_TreeInMemory(benchmark::State &state)
{
   MultiWF &m = Record();
   for (auto _ : state) {
      std::unique_ptr<TTree> t(m.MakeTree("bench", nullptr, nullptr, 0));
      benchmark::DoNotOptimize(t->GetEntries());
   }
   state.SetBytesProcessed(state.iterations() * Bytes());
}

// WriteTree (range 0: 0) or WriteNTuple (1) with compression range(1) on range(2) threads.
void BM_Write(benchmark::State &state)
{
   MultiWF &m = Record();
   const bool ntuple = state.range(0) == 1;
   const int compression = (int)state.range(1);
   Threads mt((int)state.range(2));
   const std::string out = Data().dir + "/out.root";
   for (auto _ : state) {
      const Long64_t n = ntuple ? m.WriteNTuple(out.c_str(), "ev", "RECREATE", nullptr, 0, compression)
                                : m.WriteTree(out.c_str(), "ev", "RECREATE", nullptr, 0, compression);
      if (n != Events())
         state.SkipWithError("the table was not written");
   }
   state.SetBytesProcessed(state.iterations() * Bytes());
   state.counters["MB"] = FileMB(out);
   state.counters["threads"] = (double)state.range(2);
   state.counters["compression"] = compression;
}

// Tree (range 0: 0) or RNTuple (1) of WriteTree / WriteNTuple with the default
// compression (range 3: 0) or none (1); range(1) threads; range(2) the query:
//   0: the pulse-height spectrum of channel 0 (every event's largest -sample from 0 to
//      20 ns, 201 of its 1000 samples);
//   1: a histogram of one feature (the amplitudes of channel 0);
//   2: query 0 on both channels;
//   3: the pulse of channel 0 measured over all its samples: the baseline (the mean
//      before t = 0), the amplitude (the largest baseline - sample from t = 0 on) and
//      the charge (the sum of baseline - sample times 0.1 ns from t = 0 on) of every
//      event, as histograms of the amplitude and of the charge;
//   4: only counts the entries: the fixed costs of a pass (the files opened, the
//      descriptions read, the tasks made and their results merged).
// MB/s of the samples of the channels read (query 4: of channel 0, for comparison).
void BM_RDF(benchmark::State &state)
{
   const bool ntuple = state.range(0) == 1, feature = state.range(2) == 1, both = state.range(2) == 2,
              pulse = state.range(2) == 3, count = state.range(2) == 4, raw = state.range(3) == 1;
   const int n = (int)state.range(1);
   const Fixture &d = Data();
   const std::string path = ntuple ? (raw ? d.ntupleRaw : d.ntuple) : (raw ? d.treeRaw : d.tree);
   Threads mt(n);
   // samples at -50 + (j + 0.5) * 0.1 ns: 0 ... 20 ns are j = 500 ... 700
   auto height = [](const ROOT::RVecF &s) {
      Float_t v = -1e6;
      for (int j = 500; j <= 700; j++)
         v = std::max(v, -s[j]);
      return v * 10.f;
   };
   // baseline, amplitude [V] and charge [V ns] of one event's samples
   auto measure = [](const ROOT::RVecF &s) {
      const size_t start = 500; // t = 0
      Float_t base = 0;
      for (size_t j = 0; j < start; j++)
         base += s[j];
      base /= start;
      Float_t top = -1e6, sum = 0;
      for (size_t j = start; j < s.size(); j++) {
         const Float_t v = base - s[j];
         top = std::max(top, v);
         sum += v;
      }
      return std::make_pair(top, sum * 0.1f);
   };
   auto pass = [&] {
      ROOT::RDataFrame df("ev", path);
      if (count)
         return double(*df.Count());
      if (pulse) {
         auto d = df.Define("pulse", measure, {"samples0"})
                     .Define("amplitude", [](const std::pair<Float_t, Float_t> &p) { return p.first; }, {"pulse"})
                     .Define("charge", [](const std::pair<Float_t, Float_t> &p) { return p.second; }, {"pulse"});
         auto a = d.Histo1D<Float_t>({"Amplitude", "Amplitude", 180, 0, 0.1}, "amplitude");
         auto q = d.Histo1D<Float_t>({"Charge", "Charge", 180, -1, 5}, "charge");
         return a->GetEntries() + q->GetEntries();
      }
      if (feature)
         return df.Histo1D<Float_t>({"a", "a", 180, 0, 0.1}, "features0.Amplitude")->GetEntries();
      auto d = df.Define("ph", height, {"samples0"});
      auto h = d.Histo1D<Float_t>({"Spectrum", "Spectrum", 180, 0, 6}, "ph");
      if (!both)
         return h->GetEntries();
      auto h1 = d.Define("ph1", height, {"samples1"}).Histo1D<Float_t>({"Spectrum1", "Spectrum", 180, 0, 6}, "ph1");
      return h->GetEntries() + h1->GetEntries();
   };
   pass(); // the file in the page cache and the thread pool started, untimed
   for (auto _ : state)
      benchmark::DoNotOptimize(pass());
   state.SetBytesProcessed(state.iterations() * (both ? Bytes() : Bytes() / kChannels));
   state.counters["cores"] = n;
}

} // namespace

BENCHMARK(BM_BaselineFread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineStream)
   ->ArgNames({"cores", "both", "memcpy"})
   ->ArgsProduct({{1, 8}, {0, 1}, {0, 1}})
   ->Unit(benchmark::kMillisecond)
   ->UseRealTime()
   ->MinTime(1);
BENCHMARK(BM_BaselineEventWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
// the compression settings: none, zlib 1 and ROOT's general-purpose ZSTD 5, LZ4 1 (the
// library's default, -1) and 4, ZSTD 1; on 1 and 8 threads
BENCHMARK(BM_Write)
   ->ArgNames({"ntuple", "compression", "threads"})
   ->ArgsProduct({{0, 1}, {-1, 0, 101, 404, 501, 505}, {1, 8}})
   ->Unit(benchmark::kMillisecond)
   ->UseRealTime()
   ->Iterations(1);
BENCHMARK(BM_RDF)
   ->ArgNames({"ntuple", "cores", "query", "uncompressed"})
   ->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {0, 1, 2}, {0, 1}})
   ->Unit(benchmark::kMillisecond)
   ->UseRealTime()
   ->MinTime(1);
// the pulses over all samples and the count alone, on the files of the defaults
BENCHMARK(BM_RDF)
   ->ArgNames({"ntuple", "cores", "query", "uncompressed"})
   ->ArgsProduct({{0, 1}, {1, 2, 4, 8}, {3, 4}, {0}})
   ->Unit(benchmark::kMillisecond)
   ->UseRealTime()
   ->MinTime(1);

BENCHMARK_MAIN();

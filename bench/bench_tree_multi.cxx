// A multi-event record as a tree and as an RNTuple, and RDataFrame on both over
// several cores.
//   - conversion: MultiWF::MakeTree (in memory), WriteTree and WriteNTuple (to a file)
//     with each compression setting, on 1 and 8 threads (ROOT::EnableImplicitMT),
//     beside the plain walk of the same record (GetNextEvent over every event, every
//     sample touched) and a plain fread of the file; all in MB/s of samples (4 bytes
//     each); the counter "MB" is the size of the file written;
//   - analysis: a pass over the samples of channel 0 (the pulse-height spectrum:
//     every event's largest -sample from 0 to 20 ns), over those of both channels,
//     and a pass over one feature
//     (a histogram of the amplitudes), on the tree and on the RNTuple written with the
//     defaults, with RDataFrame on 1, 2, 4 and 8 cores; the speed-up is the time on
//     one core over the time on n.
// Where a pass over the samples goes (perf, one core): a third in ROOT's conversion of
// the big-endian floats (TBufferFile::ReadFastArray), an eighth each in the kernel's
// copy from the page cache and in memcpy (the tree cache into the basket, and once
// more for baskets of a column flagged compressed that were stored as they are, which
// the writer now avoids), 5 % in the query itself. On 8 cores each of ROOT's slots
// opens the file and reads the tree's description again (0.6-0.8 ms each, partly
// under ROOT's locks): a pass that only counts the entries costs 3-6 ms there.
// The record: 36000 events of 2 channels x 1000 samples (0.1 ns), 4 voltages, negative
// pulses with a Landau spread, 1 mV noise: 288 MB of samples (DK_BENCH_EVENTS=n for
// another count).
#include "MultiSim.h"
#include "MultiWF.h"

#include "ROOT/RDataFrame.hxx"
#include "TFile.h"
#include "TH1.h"
#include "TROOT.h"
#include "TSystem.h"
#include "TTree.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
// compression (range 3: 0) or none (1); range(1) threads; range(2) 0: the pass over
// the samples of channel 0, 1: over one feature, 2: over the samples of both channels
// (the spectra of both; MB/s of the samples read).
void BM_RDF(benchmark::State &state)
{
   const bool ntuple = state.range(0) == 1, feature = state.range(2) == 1, both = state.range(2) == 2,
              raw = state.range(3) == 1;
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
   auto pass = [&] {
      ROOT::RDataFrame df("ev", path);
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

BENCHMARK_MAIN();

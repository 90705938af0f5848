// A multi-event record as a tree, and RDataFrame on it over several cores.
//   - conversion: MultiWF::MakeTree (in memory) and WriteTree (to a file) beside the
//     plain walk of the same record (GetNextEvent over every event, every sample
//     touched) and a plain fread of the file; all in MB/s of samples (4 bytes each);
//   - analysis: the pulse-height spectrum of the tree's file with RDataFrame on 1, 2,
//     4 and all cores (ROOT::EnableImplicitMT(n)); the speed-up is the time on one
//     core over the time on n.
// The record: 16000 events of 1000 samples (0.1 ns), 4 voltages, negative pulses with
// a Landau spread, 1 mV noise: 64 MB of samples.
#include "MultiSim.h"
#include "MultiWF.h"

#include "ROOT/RDataFrame.hxx"
#include "TFile.h"
#include "TH1.h"
#include "TROOT.h"
#include "TSystem.h"
#include "TTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kEvents = 16000, kPoints = 1000;
const int64_t kBytes = int64_t(kEvents) * kPoints * 4;

// The record and its tree file in a scratch directory, made once per run.
struct Fixture {
   std::string dir, record, tree;
   Fixture()
   {
      char tmpl[] = "/tmp/dk_bench_multi_XXXXXX";
      dir = mkdtemp(tmpl);
      record = dir + "/rec.dat";
      tree = dir + "/rec.root";
      driftsim::MultiModel m;
      m.type = 4;
      m.points = kPoints;
      m.voltages = {-100, -150, -200, -250};
      m.amplitudes = {-0.02, -0.03, -0.04, -0.05};
      m.events_per_voltage = kEvents / 4;
      m.landau_width = 0.003;
      m.noise_rms = 0.001;
      m.jitter_ns = 0.1;
      driftsim::WriteMulti(record, m, false);
      MultiWF w(record.c_str(), -1111, 4);
      w.WriteTree(tree.c_str(), "ev", "RECREATE", nullptr, 0);
   }
   ~Fixture()
   {
      unlink(record.c_str());
      unlink(tree.c_str());
      unlink((dir + "/out.root").c_str());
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
   state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_BaselineEventWalk(benchmark::State &state)
{
   MultiWF &m = Record();
   for (auto _ : state) {
      m.Rewind(2); // event 1 loaded
      double sum = 0;
      for (int k = 1; k <= kEvents; k++) {
         if (k > 1)
            m.GetNextEvent();
         const Float_t *y = m.Ebuf[0];
         for (int i = 0; i < kPoints; i++)
            sum += y[i];
      }
      benchmark::DoNotOptimize(sum);
   }
   state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_TreeInMemory(benchmark::State &state)
{
   MultiWF &m = Record();
   for (auto _ : state) {
      std::unique_ptr<TTree> t(m.MakeTree("bench", nullptr, nullptr, 0));
      benchmark::DoNotOptimize(t->GetEntries());
   }
   state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_TreeToFile(benchmark::State &state)
{
   MultiWF &m = Record();
   const std::string out = Data().dir + "/out.root";
   for (auto _ : state)
      benchmark::DoNotOptimize(m.WriteTree(out.c_str(), "ev", "RECREATE", nullptr, 0));
   state.SetBytesProcessed(state.iterations() * kBytes);
}

// The spectrum of 10 x the pulse height (largest -sample from 0 to 20 ns) with RDataFrame.
void BM_RDFSpectrum(benchmark::State &state)
{
   const int n = (int)state.range(0);
   if (n > 1)
      ROOT::EnableImplicitMT(n);
   // samples at -50 + (j + 0.5) * 0.1 ns: 0 ... 20 ns are j = 500 ... 700
   auto spectrum = [] {
      ROOT::RDataFrame df("ev", Data().tree);
      auto h = df.Define("ph",
                         [](const ROOT::RVecF &s) {
                            Float_t v = -1e6;
                            for (int j = 500; j <= 700; j++)
                               v = std::max(v, -s[j]);
                            return v * 10.f;
                         },
                         {"samples"})
                   .Histo1D<Float_t>({"Spectrum", "Spectrum", 180, 0, 6}, "ph");
      return h->GetEntries();
   };
   spectrum(); // the file in the page cache and the thread pool started, untimed
   for (auto _ : state)
      benchmark::DoNotOptimize(spectrum());
   if (n > 1)
      ROOT::DisableImplicitMT();
   state.SetBytesProcessed(state.iterations() * kBytes);
   state.counters["cores"] = n;
}

const int kAll = (int)std::max(1u, std::thread::hardware_concurrency());

} // namespace

BENCHMARK(BM_BaselineFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineEventWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RDFSpectrum)->Arg(1)->Arg(2)->Arg(4)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();

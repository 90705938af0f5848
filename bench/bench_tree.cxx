// Converting a waveform set into a tree (samples and pulse features), beside a
// plain walk that reads every sample of the same set once. All report bytes of
// samples (4 per sample) per second; the ratio is the cost of the conversion
// (feature measurement, tree filling, compression) over touching the data.
#include "DriftSim.h"
#include "MeasureWF.h"
#include "PulseFeatures.h"

#include "TFile.h"
#include "TH1.h"
#include "TTree.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const int kWaves = 200, kSamples = 5000;

// 200 noisy diode pulses of 5000 samples (0.01 ns from -5 ns), 20 ... 4000 V.
MeasureWF &BenchSet()
{
   static std::unique_ptr<MeasureWF> m;
   if (!m) {
      TH1::AddDirectory(kFALSE);
      m.reset(new MeasureWF(kWaves));
      driftsim::Diode d;
      d.noise = 1e-3;
      for (int i = 0; i < kWaves; i++) {
         const double U = 20 * (i + 1);
         const std::vector<double> y = driftsim::Pulse(d, U, -5, 0.01, kSamples);
         TH1F h(Form("b%d", i), "", kSamples, -5.005, -5.005 + kSamples * 0.01);
         for (int k = 0; k < kSamples; k++)
            h.SetBinContent(k + 1, y[k]);
         m->AddHisto(i, U, &h);
      }
   }
   return *m;
}

const int64_t kBytes = int64_t(kWaves) * kSamples * 4;

void BM_BaselinePlainWalk(benchmark::State &state)
{
   MeasureWF &m = BenchSet();
   for (auto _ : state) {
      double sum = 0;
      for (int i = 0; i < kWaves; i++) {
         TH1F *h = m.GetHA(i);
         for (int k = 1; k <= kSamples; k++)
            sum += h->GetBinContent(k);
      }
      benchmark::DoNotOptimize(sum);
   }
   state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_FeaturesOnly(benchmark::State &state)
{
   MeasureWF &m = BenchSet();
   PulseMeter meter;
   for (auto _ : state)
      for (int i = 0; i < kWaves; i++)
         benchmark::DoNotOptimize(meter.Measure(m.GetHA(i)));
   state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_TreeInMemory(benchmark::State &state)
{
   MeasureWF &m = BenchSet();
   for (auto _ : state) {
      std::unique_ptr<TTree> t(m.MakeTree("bench"));
      benchmark::DoNotOptimize(t->GetEntries());
   }
   state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_TreeToFile(benchmark::State &state)
{
   MeasureWF &m = BenchSet();
   const std::string path = "/tmp/driftkit_bench_tree_" + std::to_string(getpid()) + ".root";
   for (auto _ : state)
      benchmark::DoNotOptimize(m.WriteTree(path.c_str()));
   state.SetBytesProcessed(state.iterations() * kBytes);
   std::remove(path.c_str());
}

// The same into a file opened with LZ4 (ROOT's fast compression), given as the
// tree's directory.
void BM_TreeToFileLZ4(benchmark::State &state)
{
   MeasureWF &m = BenchSet();
   const std::string path = "/tmp/driftkit_bench_tree_lz4_" + std::to_string(getpid()) + ".root";
   for (auto _ : state) {
      std::unique_ptr<TFile> f(TFile::Open(path.c_str(), "RECREATE", "", 404));
      benchmark::DoNotOptimize(m.MakeTree("wf", nullptr, f.get()));
      f->Close();
   }
   state.SetBytesProcessed(state.iterations() * kBytes);
   std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_BaselinePlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeaturesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeToFileLZ4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

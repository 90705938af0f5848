// Reading TCT files of 60 voltages (4 MB: 5000 samples, 80 MB: 95000 samples
// per voltage) into a waveform set, single-threaded and with ROOT's implicit
// multithreading, beside a baseline that only reads the file with fread and
// parses every number with std::from_chars; and the same for 60 numbered files
// (one per voltage, 4 MB and 80 MB in all). All report bytes of the files per
// second; their ratio is the cost of the reader over a bare parse.
// The interleaved pairs give that ratio with both under the same load; the fresh
// waveform memory is the part of the reader's time that is the kernel's (page faults).
#include "Baselines.h"
#include "DriftSim.h"
#include "MeasureWF.h"

#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> &Written()
{
   static std::vector<std::string> files;
   return files;
}

// The simulated diode (1 mV noise) and its scan at 60 voltages, 5 ... 300 V,
// of `points` samples 10 ps apart.
driftsim::Diode BenchDiode()
{
   driftsim::Diode d;
   d.noise = 1e-3;
   return d;
}

driftsim::Scan BenchScan(int points)
{
   driftsim::Scan s;
   s.voltages.clear();
   for (int i = 0; i < 60; i++)
      s.voltages.push_back(5 * (i + 1));
   s.points = points;
   s.dt_s = 1e-11;
   return s;
}

// The simulated scan of 60 voltages with `points` samples each, written once.
const std::string &BenchFile(int points)
{
   static std::map<int, std::string> paths;
   std::string &path = paths[points];
   if (path.empty()) {
      path = "/tmp/driftkit_bench_" + std::to_string(getpid()) + "_" + std::to_string(points) + ".tct";
      driftsim::WriteTCT(path, BenchDiode(), BenchScan(points));
      Written().push_back(path);
   }
   return path;
}

long long FileSize(const std::string &p)
{
   struct stat st = {};
   stat(p.c_str(), &st);
   return st.st_size;
}

void BM_BaselineFreadFromChars(benchmark::State &state)
{
   const std::string &path = BenchFile((int)state.range(0));
   std::string text;
   for (auto _ : state) {
      double sum = 0;
      long n = 0;
      dkbench::FreadWhole(path, text);
      dkbench::ParseNumbers(text, sum, n);
      benchmark::DoNotOptimize(sum);
      benchmark::DoNotOptimize(n);
   }
   state.SetBytesProcessed((int64_t)state.iterations() * FileSize(path));
}

void ReadTCT(benchmark::State &state, bool imt)
{
   const int points = (int)state.range(0);
   const std::string &path = BenchFile(points);
   if (imt)
      ROOT::EnableImplicitMT();
   for (auto _ : state) {
      MeasureWF m(path.c_str(), points, -1111);
      benchmark::DoNotOptimize(m.GetHA(59));
   }
   if (imt) {
      state.counters["threads"] = ROOT::GetThreadPoolSize();
      ROOT::DisableImplicitMT();
   }
   state.SetBytesProcessed((int64_t)state.iterations() * FileSize(path));
}

void BM_ReadTCT(benchmark::State &state)
{
   ReadTCT(state, false);
}
void BM_ReadTCT_IMT(benchmark::State &state)
{
   ReadTCT(state, true);
}

// 60 numbered files (one per voltage) of `points` lines of time and amplitude, written once.
const std::string &NumberedStem(int points)
{
   static std::map<int, std::string> stems;
   std::string &stem = stems[points];
   if (stem.empty()) {
      stem = "/tmp/driftkit_bench_" + std::to_string(getpid()) + "_num" + std::to_string(points) + "_";
      driftsim::WriteNumbered(stem, BenchDiode(), BenchScan(points));
      for (int i = 1; i <= 60; i++)
         Written().push_back(stem + std::to_string(i) + ".txt");
   }
   return stem;
}

long long NumberedBytes(int points)
{
   long long n = 0;
   for (int i = 1; i <= 60; i++)
      n += FileSize(NumberedStem(points) + std::to_string(i) + ".txt");
   return n;
}

// fread of each numbered file and std::from_chars of every number in it (the
// header words are skipped).
void BM_BaselineNumbered(benchmark::State &state)
{
   const int points = (int)state.range(0);
   const std::string &stem = NumberedStem(points);
   std::string text;
   for (auto _ : state) {
      double sum = 0;
      long n = 0;
      for (int i = 1; i <= 60; i++) {
         dkbench::FreadWhole(stem + std::to_string(i) + ".txt", text);
         dkbench::ParseNumbers(text, sum, n);
      }
      benchmark::DoNotOptimize(sum);
      benchmark::DoNotOptimize(n);
   }
   state.SetBytesProcessed((int64_t)state.iterations() * NumberedBytes(points));
}

void BM_ReadNumbered(benchmark::State &state)
{
   const int points = (int)state.range(0);
   const std::string &stem = NumberedStem(points);
   for (auto _ : state) {
      MeasureWF m(60, stem.c_str());
      benchmark::DoNotOptimize(m.GetHA(59));
   }
   state.SetBytesProcessed((int64_t)state.iterations() * NumberedBytes(points));
}

// What a reader of the same file must ask of the system beyond the parse: the
// fresh, zeroed arrays of 60 waveforms of `points` + 2 bins (contents as float,
// squared weights as double). Their first touch is page faults of the kernel.
void BM_FreshWaveformMemory(benchmark::State &state)
{
   const size_t cells = (size_t)state.range(0) + 2;
   for (auto _ : state) {
      std::vector<std::unique_ptr<float[]>> contents;
      std::vector<std::unique_ptr<double[]>> weights;
      for (int i = 0; i < 60; i++) {
         contents.emplace_back(new float[cells]());
         weights.emplace_back(new double[cells]());
      }
      benchmark::DoNotOptimize(contents.back()[cells / 2]);
      benchmark::DoNotOptimize(weights.back()[cells / 2]);
   }
   state.SetBytesProcessed((int64_t)state.iterations() * FileSize(BenchFile((int)state.range(0))));
}

// The bare parse and the reader of the same TCT file in alternation, each
// timed on its own, so that both see the same load of the machine: "ratio" is
// the median over the pairs of reader time / bare parse time (single thread).
void BM_InterleavedRatio(benchmark::State &state)
{
   const std::string &path = BenchFile((int)state.range(0));
   using Clock = std::chrono::steady_clock;
   std::string text;
   std::vector<double> ratios;
   for (auto _ : state) {
      const auto a = Clock::now();
      double sum = 0;
      long n = 0;
      dkbench::FreadWhole(path, text);
      dkbench::ParseNumbers(text, sum, n);
      benchmark::DoNotOptimize(sum);
      const auto b = Clock::now();
      {
         MeasureWF m(path.c_str(), (Int_t)state.range(0), -1111);
         benchmark::DoNotOptimize(m.GetHA(59));
      }
      const auto c = Clock::now();
      ratios.push_back(std::chrono::duration<double>(c - b).count() / std::chrono::duration<double>(b - a).count());
   }
   std::sort(ratios.begin(), ratios.end());
   state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
   state.SetBytesProcessed((int64_t)state.iterations() * FileSize(path));
}

} // namespace

BENCHMARK(BM_BaselineNumbered)->Arg(2400)->Arg(47600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNumbered)->Arg(2400)->Arg(47600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFreadFromChars)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTCT)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTCT_IMT)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshWaveformMemory)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedRatio)->Arg(5000)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedRatio)->Arg(95000)->Iterations(12)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   // results go to stderr so that the reader's progress on stdout can be dropped
   FILE *devnull = freopen("/dev/null", "w", stdout);
   (void)devnull;
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   // the files that were written (none for a benchmark left out by a filter)
   for (const auto &f : Written())
      std::remove(f.c_str());
   return 0;
}

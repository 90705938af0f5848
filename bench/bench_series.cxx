// The multi-channel TCT reader on files of 4 channels x 60 voltages x 1250 and
// x 25000 samples (4 MB and 80 MB), beside a baseline that only parses the same bytes with
// std::from_chars from memory (both in bytes of the file per second), and a
// series of 20 TCT files of 60 voltages x 5000 samples read by pattern and
// reduced to the full depletion voltage of every file.
#include "Baselines.h"
#include "SeriesSim.h"
#include "TCTScan.h"
#include "MeasureWF.h"

#include "TGraphErrors.h"
#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kDir = "/tmp/driftkit_bench_series_" + std::to_string(getpid());
constexpr int kFiles = 20;

driftsim::Scan BenchScan()
{
   driftsim::Scan s;
   s.voltages.clear();
   for (int i = 0; i < 60; i++)
      s.voltages.push_back(5 * (i + 1)); // 5 ... 300 V
   s.points = 5000;
   s.t0_s = -1e-8;
   s.dt_s = 2e-11; // -10 ... 90 ns
   return s;
}

// 4 channels of 60 voltages x `points` samples (1250: 4 MB, 25000: 80 MB), written once.
const std::string &MultiFile(int points)
{
   static std::map<int, std::string> paths;
   std::string &path = paths[points];
   if (path.empty()) {
      path = kDir + "/multi" + std::to_string(points) + ".tct";
      driftsim::Diode d;
      d.noise = 1e-3;
      driftsim::SeriesOptions o;
      o.model = driftsim::PulseModel::ChargeScaled;
      driftsim::Scan s = BenchScan();
      s.points = points;
      s.dt_s = 1e-10 / points * 1000; // -10 ... 90 ns
      driftsim::WriteMultiTCT(path, d, s, {1, 0.8, 0.6, 0.4}, 1, o);
   }
   return path;
}

// Vfd 80 ... 120 V, one file every 6 h.
const std::string &SeriesPattern()
{
   static std::string pattern;
   if (pattern.empty()) {
      pattern = kDir + "/anneal_@h.tct";
      std::vector<driftsim::SeriesStep> steps;
      for (int k = 0; k < kFiles; k++)
         steps.push_back({6 * k, 100 + 20 * ((k % 5) - 2) / 2.0, 6.0 * k, 20, 1});
      driftsim::Diode d;
      d.noise = 1e-3;
      driftsim::SeriesOptions o;
      o.model = driftsim::PulseModel::ChargeScaled;
      driftsim::WriteSeries(pattern, d, BenchScan(), steps, o);
   }
   return pattern;
}

std::string Slurp(const std::string &p)
{
   std::ifstream f(p, std::ios::binary);
   std::stringstream ss;
   ss << f.rdbuf();
   return ss.str();
}

void BM_BaselineFromChars(benchmark::State &state)
{
   const std::string text = Slurp(MultiFile((int)state.range(0)));
   for (auto _ : state) {
      double sum = 0;
      long n = 0;
      dkbench::ParseNumbers(text, sum, n);
      benchmark::DoNotOptimize(sum);
      benchmark::DoNotOptimize(n);
   }
   state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void ReadMultiChannel(benchmark::State &state, bool imt)
{
   const std::string &path = MultiFile((int)state.range(0));
   const size_t bytes = Slurp(path).size();
   if (imt)
      ROOT::EnableImplicitMT();
   for (auto _ : state) {
      TCTScan s(path.c_str());
      benchmark::DoNotOptimize(s.Get(3));
   }
   if (imt) {
      state.counters["threads"] = ROOT::GetThreadPoolSize();
      ROOT::DisableImplicitMT();
   }
   state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

void BM_ReadMultiChannel(benchmark::State &state)
{
   ReadMultiChannel(state, false);
}
void BM_ReadMultiChannel_IMT(benchmark::State &state)
{
   ReadMultiChannel(state, true);
}

void BM_Series20ReadAndFDV(benchmark::State &state)
{
   const std::string &pattern = SeriesPattern();
   std::vector<Int_t> steps;
   for (int k = 0; k < kFiles; k++)
      steps.push_back(6 * k);
   for (auto _ : state) {
      TCTScan s(kFiles);
      s.ReadFile(pattern.c_str(), steps.data(), kFiles, 0, 4998);
      TGraphErrors *g = s.FDV(-1111, -1111, 3, 8, 12.2, 17, 1);
      benchmark::DoNotOptimize(g);
      delete g;
   }
   state.counters["files"] = kFiles;
}

} // namespace

BENCHMARK(BM_BaselineFromChars)->Arg(1250)->Arg(25000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMultiChannel)->Arg(1250)->Arg(25000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMultiChannel_IMT)->Arg(1250)->Arg(25000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Series20ReadAndFDV)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   std::system(("mkdir -p " + kDir).c_str());
   // results go to stderr; the readers' progress on stdout is dropped
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   FILE *devnull = freopen("/dev/null", "w", stdout);
   (void)devnull;
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   std::system(("rm -rf " + kDir).c_str());
   return 0;
}

// Reading TCT files of 60 voltages (4 MB: 5000 samples, 80 MB: 95000 samples
// per voltage) into a waveform set, single-threaded and with ROOT's implicit
// multithreading, beside a baseline that only reads the file with fread and
// parses every number with std::from_chars. All report bytes of the file per
// second; their ratio is the cost of the reader over a bare parse.
#include "DriftSim.h"
#include "MeasureWF.h"

#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The simulated scan of 60 voltages with `points` samples each, written once.
const std::string &BenchFile(int points)
{
   static std::map<int, std::string> paths;
   std::string &path = paths[points];
   if (path.empty()) {
      path = "/tmp/driftkit_bench_" + std::to_string(getpid()) + "_" + std::to_string(points) + ".tct";
      driftsim::Diode d;
      d.noise = 1e-3;
      driftsim::Scan s;
      s.voltages.clear();
      for (int i = 0; i < 60; i++)
         s.voltages.push_back(5 * (i + 1));
      s.points = points;
      s.dt_s = 1e-11;
      driftsim::WriteTCT(path, d, s);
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
      FILE *f = fopen(path.c_str(), "rb");
      text.resize((size_t)FileSize(path));
      text.resize(fread(&text[0], 1, text.size(), f));
      fclose(f);
      const char *p = text.data(), *end = p + text.size();
      double sum = 0;
      long n = 0;
      while (p < end) {
         while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
         float v;
         auto r = std::from_chars(p, end, v);
         if (r.ec != std::errc()) {
            while (p < end && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
               ++p; // the free text at the end
            continue;
         }
         sum += v;
         ++n;
         p = r.ptr;
      }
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

} // namespace

BENCHMARK(BM_BaselineFreadFromChars)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTCT)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTCT_IMT)->Arg(5000)->Arg(95000)->Unit(benchmark::kMillisecond);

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
   std::remove(BenchFile(5000).c_str());
   std::remove(BenchFile(95000).c_str());
   return 0;
}

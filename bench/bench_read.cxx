// Reading a TCT file of 60 voltages x 5000 samples into a waveform set, beside
// a baseline that only parses the same numbers with std::from_chars from
// memory. Both report bytes of the file per second; their ratio is the cost of
// the reader over a bare parse.
#include "DriftSim.h"
#include "MeasureWF.h"

#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::string &BenchFile()
{
   static std::string path;
   if (path.empty()) {
      path = "/tmp/driftkit_bench_" + std::to_string(getpid()) + ".tct";
      driftsim::Diode d;
      d.noise = 1e-3;
      driftsim::Scan s;
      s.voltages.clear();
      for (int i = 0; i < 60; i++)
         s.voltages.push_back(5 * (i + 1));
      s.points = 5000;
      s.dt_s = 1e-11;
      driftsim::WriteTCT(path, d, s);
   }
   return path;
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
   const std::string text = Slurp(BenchFile());
   for (auto _ : state) {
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
   state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void BM_ReadTCT(benchmark::State &state)
{
   const std::string &path = BenchFile();
   const std::string text = Slurp(path);
   FILE *devnull = freopen("/dev/null", "w", stdout); // the reader prints its progress
   for (auto _ : state) {
      MeasureWF m(path.c_str(), 5000, -1111);
      benchmark::DoNotOptimize(m.GetHA(59));
   }
   (void)devnull;
   state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

} // namespace

BENCHMARK(BM_BaselineFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTCT)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   // results go to stderr so that the reader's progress on stdout can be dropped
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   std::remove(BenchFile().c_str());
   return 0;
}

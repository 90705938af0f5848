// Reading position-sensitive scans: a binary scan of 2x10^4 waveforms x 1000
// samples beside a plain fread plus byte swap of the same file, a text scan
// beside a bare std::from_chars parse of the same file, and a 100 x 100 map.
// The readers report bytes of the file per second; the memory of the read scan
// is reported per byte of sample data (counter mem_per_sample_byte).
// Where the binary read's time went (perf, 3.5x the baseline): a quarter in small
// reads (three per waveform, 4 kB at a time), a third in TH1F's constructor (its
// style look-ups, TStyle::AxisChoice, and its allocations), the rest in the byte
// swaps and the zeroing of the bins. The reader now reads the section in blocks of
// 4 MB, swaps a block at a time and makes the waveforms after the first from the
// first one's attributes: 1.6 ... 1.9x the baseline.
#include "PSTCT.h"
#include "ScanSim.h"

#include "TH2.h"
#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Scan files in a directory of their own, removed at exit.
struct Files {
   std::string dir, bin, text, map;
   Files()
   {
      char tmpl[] = "/tmp/driftkit_bench_pstct_XXXXXX";
      dir = mkdtemp(tmpl);
      scansim::Model big; // 200 x 100 positions, one channel, 1000 samples: 80 MB of samples
      big.nx = 200, big.ny = 100, big.np = 1000, big.noise = 1e-3;
      bin = dir + "/scan.bin";
      scansim::WriteBinary(bin, big, true);
      scansim::Model small = big; // 2000 waveforms in the text form
      small.ny = 10;
      text = dir + "/scan.txt";
      scansim::WriteText(text, small);
      scansim::Model grid; // 100 x 100 positions of 200 samples for the map
      grid.nx = 100, grid.ny = 100, grid.np = 200, grid.noise = 1e-3;
      map = dir + "/map.bin";
      scansim::WriteBinary(map, grid, true);
   }
   ~Files()
   {
      for (const std::string *f : {&bin, &text, &map})
         std::remove(f->c_str());
      rmdir(dir.c_str());
   }
};
Files &Bench()
{
   static Files f;
   return f;
}

std::string Slurp(const std::string &p)
{
   std::ifstream f(p, std::ios::binary);
   std::stringstream ss;
   ss << f.rdbuf();
   return ss.str();
}
long long Size(const std::string &p)
{
   std::ifstream f(p, std::ios::binary | std::ios::ate);
   return (long long)f.tellg();
}

void BM_BaselineFreadByteswap(benchmark::State &state)
{
   const std::string &path = Bench().bin;
   const long long size = Size(path);
   std::vector<uint32_t> buf(size / 4);
   for (auto _ : state) {
      FILE *f = fopen(path.c_str(), "rb");
      const size_t n = fread(buf.data(), 4, buf.size(), f);
      fclose(f);
      for (size_t k = 0; k < n; k++)
         buf[k] = __builtin_bswap32(buf[k]);
      benchmark::DoNotOptimize(buf.data());
   }
   state.SetBytesProcessed((int64_t)state.iterations() * size);
}

void BM_ReadBinaryScan(benchmark::State &state)
{
   const std::string &path = Bench().bin;
   const long long size = Size(path);
   FILE *devnull = freopen("/dev/null", "w", stdout); // the reader prints the file type
   double mem = 0;
   for (auto _ : state) {
      const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
      PSTCT *s = new PSTCT(path.c_str(), 0, 1);
      const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
      mem = (double)(after - before) / (4.0 * s->NumWF * s->NP);
      benchmark::DoNotOptimize(s->GetHA(0, 19999));
      state.PauseTiming(); // releasing the scan is not part of reading it
      delete s;
      state.ResumeTiming();
   }
   (void)devnull;
   state.counters["mem_per_sample_byte"] = mem;
   state.SetBytesProcessed((int64_t)state.iterations() * size);
}

void BM_BaselineFromChars(benchmark::State &state)
{
   const std::string text = Slurp(Bench().text);
   for (auto _ : state) {
      const char *p = text.data(), *end = p + text.size();
      double sum = 0;
      while (p < end) {
         while (p < end && (*p == ' ' || *p == '\n'))
            ++p;
         float v;
         auto r = std::from_chars(p, end, v);
         if (r.ec != std::errc())
            break;
         sum += v;
         p = r.ptr;
      }
      benchmark::DoNotOptimize(sum);
   }
   state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void BM_ReadTextScan(benchmark::State &state)
{
   const std::string &path = Bench().text;
   const long long size = Size(path);
   for (auto _ : state) {
      PSTCT *s = new PSTCT(path.c_str());
      benchmark::DoNotOptimize(s->GetHA(0, 1999));
      state.PauseTiming();
      delete s;
      state.ResumeTiming();
   }
   state.SetBytesProcessed((int64_t)state.iterations() * size);
}

void BM_Map100x100(benchmark::State &state)
{
   FILE *devnull = freopen("/dev/null", "w", stdout);
   PSTCT s(Bench().map.c_str(), 0, 1);
   (void)devnull;
   for (auto _ : state) {
      TH2F *m = s.Draw(0, 0, 0, 0, 0, 0, 0, 10);
      benchmark::DoNotOptimize(m->GetBinContent(50, 50));
      delete m;
   }
}

} // namespace

BENCHMARK(BM_BaselineFreadByteswap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinaryScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map100x100)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   Bench();
   // results go to stderr so that the readers' messages on stdout can be dropped
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}

// Pulse-height spectra (maximum in the window and level of the window) and the
// waveform set of one average per voltage over a multi-event record of 268 MB
// (type 4, 2 channels x 1000 points, 2 voltages x 16800 events, page-cached),
// beside a baseline that only freads the same file in 1 MB pieces and reverses
// the byte order of every word, in the same run. All report bytes of the file
// per second; the ratios are printed at the end (medians of three runs).
#include "Baselines.h"
#include "BenchRecord.h"
#include "MeasureWF.h"
#include "MultiWF.h"

#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string gDir, gPath;
long long gBytes = 0;
const int kEvents = 33600;

void WriteRecord()
{
   const dkbench::Record r = dkbench::WriteRecord("spectra", {-100, -200}, kEvents);
   gDir = r.dir;
   gPath = r.path;
   gBytes = r.bytes;
}

void BM_FreadByteswap(benchmark::State &state)
{
   for (auto _ : state)
      benchmark::DoNotOptimize(dkbench::FreadByteswap(gPath));
   state.SetBytesProcessed((int64_t)state.iterations() * gBytes);
}

// mode 0: the largest sample of the pulse window; mode 1: the mean of the
// window before the pulse (the baseline level)
void BM_PHSpecter(benchmark::State &state)
{
   MultiWF m(gPath.c_str(), -1111, 4);
   const Int_t mode = (Int_t)state.range(0);
   m.Weight = -1; // negative pulses
   for (auto _ : state) {
      TH1F *h = mode == 0 ? m.PHSpecter(1000, 200, 0, 200, 0, 30, 0) : m.PHSpecter(1000, 200, -10, 10, -45, -5, 1);
      benchmark::DoNotOptimize(h->GetMean());
      delete h;
   }
   state.SetBytesProcessed((int64_t)state.iterations() * gBytes);
}

void BM_GetWF(benchmark::State &state)
{
   MultiWF m(gPath.c_str(), -1111, 4);
   for (auto _ : state) {
      MeasureWF *w = m.GetWF();
      benchmark::DoNotOptimize(w->GetHA(1)->GetMinimum());
      delete w;
   }
   state.SetBytesProcessed((int64_t)state.iterations() * gBytes);
}

// Keeps the rates so that their ratio can be printed after the run.
class RateReporter : public benchmark::ConsoleReporter {
public:
   std::map<std::string, double> rate;
   void ReportRuns(const std::vector<Run> &runs) override
   {
      for (const Run &r : runs) {
         if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
            continue;
         auto it = r.counters.find("bytes_per_second");
         if (it != r.counters.end())
            rate[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = it->second.value;
      }
      ConsoleReporter::ReportRuns(runs);
   }
};

} // namespace

// the median of three runs of each: the machine may be shared
BENCHMARK(BM_FreadByteswap)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_PHSpecter)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_GetWF)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly();

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   WriteRecord();
   fprintf(stderr, "record of %lld bytes (%d events of 2 x 1000 samples, 2 voltages) in %s\n", gBytes, kEvents,
           gDir.c_str());
   // results go to stderr so that the reader's summary on stdout can be dropped
   FILE *devnull = freopen("/dev/null", "w", stdout);
   (void)devnull;
   RateReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   const double base = reporter.rate["BM_FreadByteswap"];
   for (const auto &kv : reporter.rate)
      if (base > 0 && kv.first != "BM_FreadByteswap")
         fprintf(stderr, "%s / fread+byteswap = %.2f (%.0f MB/s / %.0f MB/s)\n", kv.first.c_str(), kv.second / base,
                 kv.second / 1e6, base / 1e6);
   std::remove(gPath.c_str());
   rmdir(gDir.c_str());
   return 0;
}

// Walking a multi-event record of 268 MB (type 4, 2 channels x 1000 points,
// 33600 events, page-cached) with the pulse height of every event taken from
// the event histogram, beside a baseline that only freads the same file in
// 1 MB pieces and reverses the byte order of every word. Both report bytes of
// the file per second; the ratio and the growth of the peak resident memory
// during the walk are printed at the end (medians of three runs).
#include "Baselines.h"
#include "BenchRecord.h"
#include "MultiWF.h"

#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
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
   const dkbench::Record r = dkbench::WriteRecord("multi", {-200}, kEvents);
   gDir = r.dir;
   gPath = r.path;
   gBytes = r.bytes;
}

long MaxRssKB()
{
   rusage u;
   getrusage(RUSAGE_SELF, &u);
   return u.ru_maxrss;
}

void BM_FreadByteswap(benchmark::State &state)
{
   for (auto _ : state)
      benchmark::DoNotOptimize(dkbench::FreadByteswap(gPath));
   state.SetBytesProcessed((int64_t)state.iterations() * gBytes);
}

void BM_WalkPulseHeight(benchmark::State &state)
{
   MultiWF m(gPath.c_str(), -1111, 4);
   const Int_t n = m.GetEvents(), points = m.GetPoints();
   const long rss0 = MaxRssKB();
   for (auto _ : state) {
      double sum = 0;
      m.Rewind(0); // event 1 loaded
      for (Int_t k = 1; k <= n; k++) {
         if (k > 1)
            m.GetNextEvent();
         // the pulse height: the minimum of the event (negative pulses), in
         // eight independent lanes
         const Float_t *c = m.chis->GetArray() + 1;
         Float_t lane[8] = {c[0], c[0], c[0], c[0], c[0], c[0], c[0], c[0]};
         Int_t i = 0;
         for (; i + 8 <= points; i += 8)
            for (Int_t j = 0; j < 8; j++)
               lane[j] = c[i + j] < lane[j] ? c[i + j] : lane[j];
         Float_t h = lane[0];
         for (Int_t j = 1; j < 8; j++)
            h = lane[j] < h ? lane[j] : h;
         for (; i < points; i++)
            h = c[i] < h ? c[i] : h;
         sum += h;
      }
      benchmark::DoNotOptimize(sum);
   }
   state.SetBytesProcessed((int64_t)state.iterations() * gBytes);
   state.counters["rss_growth_kB"] = (double)(MaxRssKB() - rss0);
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
            rate[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = it->second.value;
      }
      ConsoleReporter::ReportRuns(runs);
   }
};

} // namespace

// the median of three runs of each: the machine may be shared
BENCHMARK(BM_FreadByteswap)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_WalkPulseHeight)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(3)->ReportAggregatesOnly();

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   WriteRecord();
   fprintf(stderr, "record of %lld bytes (%d events of 2 x 1000 samples) in %s\n", gBytes, kEvents, gDir.c_str());
   // results go to stderr so that the reader's summary on stdout can be dropped
   FILE *devnull = freopen("/dev/null", "w", stdout);
   (void)devnull;
   RateReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   const double base = reporter.rate["BM_FreadByteswap"], walk = reporter.rate["BM_WalkPulseHeight"];
   if (base > 0 && walk > 0)
      fprintf(stderr, "walk / fread+byteswap = %.2f (%.0f MB/s / %.0f MB/s)\n", walk / base, walk / 1e6, base / 1e6);
   std::remove(gPath.c_str());
   rmdir(gDir.c_str());
   return 0;
}

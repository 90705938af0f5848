// `driftkit analyse` of a 1 GB multi-event record beside the PHSpecter walk of the
// same file, each a program started afresh, so that both pay their start-up (ROOT's
// libraries, the interpreter): the walk is this program run as
// `bench_record_analyse --walk FILE` (MultiWF opened, PHSpecter over every event,
// nothing written), the analysis `driftkit analyse -q -o DIR FILE` (both channels'
// mean pulses, spectra and Landau-Gauss fits, the plots, the report and the input's
// SHA-256). They run in the order W A A W, DK_BENCH_RUNS times (3), and the table
// gives each pair's times, their ratio and the medians.
// The record: 131072 events of 2 channels x 1000 samples (0.1 ns, 500 before 0 ns),
// 1.05 GB in /tmp, deleted at the end (DK_BENCH_EVENTS=n for another count).
#include "BenchRecord.h"
#include "MultiWF.h"

#include "TH1.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string gSelf;                      // this program, for the walk
std::vector<double> gWalk, gAnalyse;    // seconds of each run
dkbench::Record gRecord;

int Events()
{
   const char *e = std::getenv("DK_BENCH_EVENTS");
   return e && std::atoi(e) > 0 ? std::atoi(e) : 131072;
}

int Runs()
{
   const char *e = std::getenv("DK_BENCH_RUNS");
   return e && std::atoi(e) > 0 ? std::atoi(e) : 3;
}

// Seconds of a program run to its end; aborts when it fails.
double Seconds(std::vector<std::string> args)
{
   std::vector<char *> argv;
   for (std::string &a : args)
      argv.push_back(&a[0]);
   argv.push_back(nullptr);
   const auto t0 = std::chrono::steady_clock::now();
   pid_t pid = 0;
   int status = -1;
   if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
       !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "bench_record_analyse: %s %s failed (status %d)\n", args[0].c_str(), args[1].c_str(), status);
      std::system(("rm -rf " + gRecord.dir).c_str()); // the 1 GB record goes with the run
      std::abort();
   }
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Walk()
{
   return Seconds({gSelf, "--walk", gRecord.path});
}

double Analyse()
{
   return Seconds({DK_DRIFTKIT_PROGRAM, "analyse", "-q", "-o", gRecord.dir + "/out", gRecord.path});
}

double Median(std::vector<double> v)
{
   std::sort(v.begin(), v.end());
   return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// W A A W per run: a load of the machine that drifts during the run weighs on both alike.
void BM_AnalyseAgainstWalk(benchmark::State &state)
{
   for (auto _ : state) {
      double walk = 0, analyse = 0;
      walk += Walk();
      analyse += Analyse();
      analyse += Analyse();
      walk += Walk();
      gWalk.push_back(walk / 2);
      gAnalyse.push_back(analyse / 2);
      state.SetIterationTime(analyse / 2);
   }
   state.counters["walk_s"] = Median(gWalk);
   state.counters["ratio"] = Median(gAnalyse) / Median(gWalk);
}

// The baseline: the record's pulse-height spectrum from its event walk, as a user's
// program would take it (every event read whole, channel 0, 0 ... 20 ns).
int WalkMain(const char *path)
{
   MultiWF m(path, -1111, 4);
   TH1F *h = m.PHSpecter(10, 180, 0, 6, 0, 20);
   return h && h->GetEntries() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
   if (argc == 3 && std::strcmp(argv[1], "--walk") == 0)
      return WalkMain(argv[2]);
   gSelf = argv[0];
   if (gSelf.find('/') == std::string::npos)
      gSelf = "/proc/self/exe";
   gRecord = dkbench::WriteRecord("analyse", {-100, -200}, Events());
   if (gRecord.bytes <= 0) {
      fprintf(stderr, "bench_record_analyse: the record could not be written into /tmp\n");
      return 1;
   }
   benchmark::Initialize(&argc, argv);
   BENCHMARK(BM_AnalyseAgainstWalk)->Unit(benchmark::kSecond)->Iterations(Runs())->UseManualTime();
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   if (!gWalk.empty()) {
      printf("%.2f GB record, %d events: PHSpecter walk | driftkit analyse | ratio (each a program started afresh)\n",
             gRecord.bytes / 1e9, Events());
      for (size_t k = 0; k < gWalk.size(); k++)
         printf("  run %zu: %.2f s | %.2f s | %.2fx\n", k + 1, gWalk[k], gAnalyse[k], gAnalyse[k] / gWalk[k]);
      printf("  median: %.2f s | %.2f s | %.2fx\n", Median(gWalk), Median(gAnalyse),
             Median(gAnalyse) / Median(gWalk));
   }
   std::system(("rm -rf " + gRecord.dir).c_str());
   return 0;
}

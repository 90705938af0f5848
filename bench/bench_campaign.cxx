// A campaign of 100 small bias scans (10 voltages x 500 samples each) analysed
// by the driftkit program: `driftkit analyse -j 8` (8 processes at once) beside
// `driftkit analyse -j 1` (one file after another in one process, the baseline),
// interleaved in one run on the same files, each with its summary; then the
// summary of the 100 result documents alone.
#include "Campaign.h"
#include "DriftSim.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const std::string kDir = "/tmp/driftkit_bench_campaign_" + std::to_string(getpid());
constexpr int kFiles = 100;
double gSeconds[2] = {0, 0}; // one after another, 8 at once (two runs each)

const std::vector<std::string> &Files()
{
   static std::vector<std::string> files;
   if (files.empty()) {
      mkdir(kDir.c_str(), 0755);
      mkdir((kDir + "/in").c_str(), 0755);
      for (int k = 0; k < kFiles; k++) {
         driftsim::Diode d;
         d.vfd = 60 + k;
         d.noise = 2e-4;
         d.seed = k + 1;
         driftsim::Scan s;
         files.push_back(kDir + "/in/scan" + std::to_string(k) + ".tct");
         if (!driftsim::WriteTCT(files.back(), d, s))
            std::abort();
      }
   }
   return files;
}

dkcampaign::RunOptions Options(int jobs)
{
   dkcampaign::RunOptions o;
   o.program = DK_DRIFTKIT_PROGRAM;
   o.args = {"analyse", "-q"};
   o.out = kDir + "/out" + std::to_string(jobs);
   o.jobs = jobs;
   o.progress = 0;
   return o;
}

// Seconds of `driftkit analyse -q -j JOBS --thickness 300 -o DIR FILE...`; aborts when it fails.
double Seconds(int jobs)
{
   std::vector<std::string> args = {DK_DRIFTKIT_PROGRAM, "analyse", "-q", "-j", std::to_string(jobs), "--thickness",
                                    "300", "-o", kDir + "/analyse" + std::to_string(jobs)};
   args.insert(args.end(), Files().begin(), Files().end());
   std::vector<char *> argv;
   for (std::string &a : args)
      argv.push_back(&a[0]);
   argv.push_back(nullptr);
   const auto t0 = std::chrono::steady_clock::now();
   pid_t pid = 0;
   int status = -1;
   if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
       !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "bench_campaign: driftkit analyse -j %d failed (status %d)\n", jobs, status);
      std::abort();
   }
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// -j 1 (the baseline) and -j 8 in the order S P P S, so that a load of the
// machine that drifts during the run weighs on both alike.
void BM_Campaign(benchmark::State &state)
{
   for (auto _ : state) {
      gSeconds[0] = gSeconds[1] = 0;
      for (int k : {0, 1, 1, 0})
         gSeconds[k] += Seconds(k == 0 ? 1 : 8);
      state.SetIterationTime(gSeconds[0] + gSeconds[1]);
   }
   state.counters["j1_files_per_s"] = 2 * kFiles / gSeconds[0];
   state.counters["j8_files_per_s"] = 2 * kFiles / gSeconds[1];
   state.counters["speedup"] = gSeconds[0] / gSeconds[1];
}

void BM_Summary100(benchmark::State &state)
{
   bool ok = false;
   std::string reason;
   const auto jobs = dkcampaign::RunFiles(Files(), Options(8), ok, reason);
   dkcampaign::SummaryOptions so;
   so.thickness_um = 300;
   for (auto _ : state) {
      dkcampaign::Summary s;
      if (!dkcampaign::WriteSummary(jobs, kDir + "/out8", so, s, reason))
         state.SkipWithError(reason.c_str());
   }
}

BENCHMARK(BM_Campaign)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Summary100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   if (gSeconds[0] > 0 && gSeconds[1] > 0)
      printf("driftkit analyse of %d files, twice each (S P P S): %.2f s with -j 1, %.2f s with -j 8: "
             "%.2fx faster\n",
             kFiles, gSeconds[0] / 2, gSeconds[1] / 2, gSeconds[0] / gSeconds[1]);
   std::system(("rm -rf " + kDir).c_str());
   return 0;
}

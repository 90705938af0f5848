// A campaign of 100 small bias scans (10 voltages x 500 samples each) analysed
// by the driftkit program, four ways in one run on the same files:
//   -j 1       `driftkit analyse -j 1 FILE...`: one process, one file after
//              another (the baseline: the same program and the same summary);
//   -j 8       `driftkit analyse -j 8 FILE...`: 8 workers forked by the program;
//   separate   `driftkit analyse -o OUT FILE` once per file, one after another
//              (what a user's shell loop does; no summary);
//   separate 8 the same, 8 programs at once (the campaign runner's posix_spawn).
// The rounds go -j 1, -j 8, separate, separate 8, -j 8, -j 1 (DK_BENCH_ROUNDS
// times), so that a load of the machine that drifts during the run weighs on
// the baseline and on -j 8 alike; the table gives each way's median wall time
// (a run slowed by another program's burst weighs less than in a mean), its
// speed-up over the median of -j 1, and the machine's load average before and
// after. DK_BENCH_SEPARATE=0 leaves out the two separate ways (about 90 s of a
// round on a loaded machine) for rounds of -j 1 against -j 8 alone. Then the
// summary of the 100 result documents alone.
#include "Campaign.h"
#include "DriftSim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

enum Way { kSerial, kWorkers, kSeparate, kSeparate8, kWays };
const char *kWayName[kWays] = {"driftkit analyse -j 1 (one process)", "driftkit analyse -j 8 (8 workers)",
                               "a program per file, one after another", "a program per file, 8 at once"};
const int kProcesses[kWays] = {1, 8, 1, 8};
std::vector<double> gSeconds[kWays]; // the wall time of each run
int gRuns[kWays] = {0, 0, 0, 0};
double gLoad[2] = {-1, -1}; // the load average over one minute, before and after

double Median(std::vector<double> v)
{
   if (v.empty())
      return 0;
   std::sort(v.begin(), v.end());
   const size_t n = v.size();
   return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double LoadAverage()
{
   double load[1] = {-1};
   return getloadavg(load, 1) == 1 ? load[0] : -1;
}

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

dkcampaign::RunOptions Options(int jobs, const std::string &out)
{
   dkcampaign::RunOptions o;
   o.program = DK_DRIFTKIT_PROGRAM;
   o.args = {"analyse", "-q"};
   o.out = out;
   o.jobs = jobs;
   o.progress = 0;
   return o;
}

// Runs the program with these arguments; aborts when it fails.
void Run(std::vector<std::string> args)
{
   args.insert(args.begin(), DK_DRIFTKIT_PROGRAM);
   std::vector<char *> argv;
   for (std::string &a : args)
      argv.push_back(&a[0]);
   argv.push_back(nullptr);
   pid_t pid = 0;
   int status = -1;
   if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
       !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "bench_campaign: %s %s ... failed (status %d)\n", args[1].c_str(), args[2].c_str(), status);
      std::abort();
   }
}

// Seconds of one way over the 100 files, each run into a directory of its own.
double Seconds(Way way)
{
   const std::string out = kDir + "/out" + std::to_string(way) + "-" + std::to_string(gRuns[way]++);
   const auto t0 = std::chrono::steady_clock::now();
   if (way == kSerial || way == kWorkers) {
      std::vector<std::string> args = {"analyse", "-q", "-j", way == kSerial ? "1" : "8", "--thickness", "300",
                                       "-o", out};
      args.insert(args.end(), Files().begin(), Files().end());
      Run(args);
   } else if (way == kSeparate) {
      for (const std::string &f : Files())
         Run({"analyse", "-q", "-o", out, f});
   } else {
      bool ok = false;
      std::string reason;
      for (const auto &j : dkcampaign::RunFiles(Files(), Options(8, out), ok, reason))
         if (!ok || j.exitCode != 0)
            std::abort();
   }
   const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
   std::system(("rm -rf " + out).c_str());
   return s;
}

void BM_Campaign(benchmark::State &state)
{
   const char *env = std::getenv("DK_BENCH_ROUNDS");
   const int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 1;
   const char *sep = std::getenv("DK_BENCH_SEPARATE");
   const bool separate = !(sep && std::string(sep) == "0");
   Files();
   gLoad[0] = LoadAverage();
   for (auto _ : state) {
      double total = 0;
      for (int r = 0; r < rounds; r++)
         for (Way w : {kSerial, kWorkers, kSeparate, kSeparate8, kWorkers, kSerial}) {
            if (!separate && (w == kSeparate || w == kSeparate8))
               continue;
            const double s = Seconds(w);
            gSeconds[w].push_back(s);
            total += s;
         }
      state.SetIterationTime(total);
   }
   gLoad[1] = LoadAverage();
   state.counters["speedup_j8"] = Median(gSeconds[kSerial]) / Median(gSeconds[kWorkers]);
}

void BM_Summary100(benchmark::State &state)
{
   bool ok = false;
   std::string reason;
   const auto jobs = dkcampaign::RunFiles(Files(), Options(8, kDir + "/summary"), ok, reason);
   dkcampaign::SummaryOptions so;
   so.thickness_um = 300;
   for (auto _ : state) {
      dkcampaign::Summary s;
      if (!dkcampaign::WriteSummary(jobs, kDir + "/summary", so, s, reason))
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
   if (gRuns[kSerial] > 0) {
      printf("\n%d small bias scans, wall time (median of %d runs of -j 1 and -j 8, %d of the others; load "
             "average %.1f before, %.1f after on %ld cores):\n",
             kFiles, gRuns[kSerial], gRuns[kSeparate], gLoad[0], gLoad[1], sysconf(_SC_NPROCESSORS_ONLN));
      printf("| %-40s | processes | wall time | speed-up over -j 1 |\n|---|--:|--:|--:|\n", "way");
      for (int w = 0; w < kWays; w++) {
         if (gSeconds[w].empty())
            continue;
         const double median = Median(gSeconds[w]);
         printf("| %-40s | %9d | %7.2f s | %17.2fx |\n", kWayName[w], kProcesses[w], median,
                Median(gSeconds[kSerial]) / median);
      }
   }
   std::system(("rm -rf " + kDir).c_str());
   return 0;
}

// Deconvolving a batch of 10^4 diode pulses (2000 fine points of 0.1 ns) with
// one transfer function, beside a baseline of bare TVirtualFFT forward plus
// backward transforms of the same size on the same number of signals, with
// plans made once at the planning level TCTConv uses (FFTW's estimate). Both
// report pulses per second; their ratio, printed at the end, is the cost of
// TCTConv::GetIndCur (spline resampling, the division, the progress text) over
// the two transforms alone. A third run makes the two transform objects per
// pulse, to show what re-planning for every pulse would cost.
#include "DriftSim.h"
#include "TCTConv.h"

#include "TH1.h"
#include "TROOT.h"
#include "TString.h"
#include "TVirtualFFT.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace {

const int kFine = 2000;   // fine points
const double kStep = 0.1; // fine spacing [ns]
const int kBatch = 10000; // pulses per batch
const int kBins = 2100;   // samples of each recorded pulse, 0.1 ns apart

// Recorded pulses of a 300 um diode at 20 bias voltages, with noise.
const std::vector<std::unique_ptr<TH1F>> &Pulses()
{
   static std::vector<std::unique_ptr<TH1F>> pulses;
   if (pulses.empty()) {
      driftsim::Diode d;
      d.noise = 2e-4;
      for (int v = 0; v < 20; v++) {
         d.seed = v + 1;
         const double U = 110 + 10 * v;
         std::vector<double> p = driftsim::Pulse(d, U, -5.0, kStep, kBins);
         auto h = std::make_unique<TH1F>(Form("pulse%d", v), "", kBins, -5.0 - kStep / 2, -5.0 + (kBins - 0.5) * kStep);
         h->SetDirectory(nullptr);
         for (int i = 0; i < kBins; i++)
            h->SetBinContent(i + 1, p[i]);
         pulses.push_back(std::move(h));
      }
   }
   return pulses;
}

// A deconvolver with the unit-area response of a 1 ns CR-RC amplifier.
TCTConv &Deconvolver()
{
   static TCTConv conv(kFine, kStep);
   static bool ready = false;
   if (!ready) {
      for (int i = 0; i < kFine; i++) {
         const double t = i * kStep;
         conv.TranF[i] = kStep * t * std::exp(-t);
      }
      conv.FFTtf = 0;
      conv.GetIndCur(Pulses()[0].get(), -1, -1); // plans both transforms of this size
      ready = true;
   }
   return conv;
}

void BM_GetIndCur(benchmark::State &state)
{
   TCTConv &conv = Deconvolver();
   const auto &pulses = Pulses();
   for (auto _ : state) {
      for (int n = 0; n < kBatch; n++) {
         conv.GetIndCur(pulses[n % pulses.size()].get(), -1, -1);
         benchmark::DoNotOptimize(conv.indcI[100]);
      }
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations() * kBatch);
   state.counters["pulses_per_batch"] = kBatch;
}

// Forward and backward transforms of the resampled pulses; the transform
// objects are made once (keep_plans) or per pulse.
void BareTransforms(benchmark::State &state, bool keep_plans)
{
   TCTConv &conv = Deconvolver(); // same planning state as the deconvolution
   std::vector<std::vector<double>> signals;
   for (const auto &h : Pulses()) {
      signals.emplace_back(kFine);
      conv.SplineIt(signals.back().data(), h.get(), -1, -1);
   }
   std::vector<double> re(kFine), im(kFine), out(kFine);
   Int_t n = kFine;
   std::unique_ptr<TVirtualFFT> fwd, bwd;
   if (keep_plans) {
      fwd.reset(TVirtualFFT::FFT(1, &n, "R2C ES K"));
      bwd.reset(TVirtualFFT::FFT(1, &n, "C2R ES K"));
   }
   for (auto _ : state) {
      for (int k = 0; k < kBatch; k++) {
         if (!keep_plans) {
            fwd.reset(TVirtualFFT::FFT(1, &n, "R2C ES K"));
            bwd.reset(TVirtualFFT::FFT(1, &n, "C2R ES K"));
         }
         fwd->SetPoints(signals[k % signals.size()].data());
         fwd->Transform();
         fwd->GetPointsComplex(re.data(), im.data());
         bwd->SetPointsComplex(re.data(), im.data());
         bwd->Transform();
         bwd->GetPoints(out.data());
         benchmark::DoNotOptimize(out[100]);
      }
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations() * kBatch);
   state.counters["pulses_per_batch"] = kBatch;
}

// The same two workloads in alternating chunks of 50 pulses, each timed on
// its own, so that both see the same load of the machine: the ratio of their
// times per pulse is the "cost over the bare pair" of the closing figure.
void BM_InterleavedRatio(benchmark::State &state)
{
   TCTConv &conv = Deconvolver();
   const auto &pulses = Pulses();
   std::vector<std::vector<double>> signals;
   for (const auto &h : pulses) {
      signals.emplace_back(kFine);
      conv.SplineIt(signals.back().data(), h.get(), -1, -1);
   }
   std::vector<double> re(kFine), im(kFine), out(kFine);
   Int_t n = kFine;
   std::unique_ptr<TVirtualFFT> fwd(TVirtualFFT::FFT(1, &n, "R2C ES K"));
   std::unique_ptr<TVirtualFFT> bwd(TVirtualFFT::FFT(1, &n, "C2R ES K"));
   using Clock = std::chrono::steady_clock;
   double tbare = 0, tconv = 0; // [s]
   for (auto _ : state) {
      for (int k0 = 0; k0 < kBatch; k0 += 50) {
         auto a = Clock::now();
         for (int k = k0; k < k0 + 50; k++) {
            fwd->SetPoints(signals[k % signals.size()].data());
            fwd->Transform();
            fwd->GetPointsComplex(re.data(), im.data());
            bwd->SetPointsComplex(re.data(), im.data());
            bwd->Transform();
            bwd->GetPoints(out.data());
            benchmark::DoNotOptimize(out[100]);
         }
         auto b = Clock::now();
         for (int k = k0; k < k0 + 50; k++) {
            conv.GetIndCur(pulses[k % pulses.size()].get(), -1, -1);
            benchmark::DoNotOptimize(conv.indcI[100]);
         }
         auto c = Clock::now();
         tbare += std::chrono::duration<double>(b - a).count();
         tconv += std::chrono::duration<double>(c - b).count();
      }
      benchmark::ClobberMemory();
   }
   const double pulses_done = (double)state.iterations() * kBatch;
   state.counters["bare_pulses_per_s"] = pulses_done / tbare;
   state.counters["conv_pulses_per_s"] = pulses_done / tconv;
   state.counters["ratio"] = tconv / tbare;
}

void BM_BareFFTPair(benchmark::State &state)
{
   BareTransforms(state, true);
}
void BM_BareFFTPairNewPlans(benchmark::State &state)
{
   BareTransforms(state, false);
}

// Console output plus the best pulse rate of each benchmark over its
// repetitions (the run least disturbed by other work on the machine), for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
   std::map<std::string, double> rate; // pulses per second by benchmark function
   double interleaved = 0;             // time ratio of the interleaved run
   void ReportRuns(const std::vector<Run> &runs) override
   {
      ConsoleReporter::ReportRuns(runs);
      for (const Run &r : runs) {
         if (r.run_type == Run::RT_Aggregate)
            continue;
         auto rt = r.counters.find("ratio");
         if (rt != r.counters.end())
            interleaved = rt->second;
         auto it = r.counters.find("items_per_second");
         if (it != r.counters.end()) {
            double &best = rate[r.run_name.function_name];
            best = std::max(best, (double)it->second);
         }
      }
   }
};

} // namespace

// one iteration is one batch of 10^4 pulses; items/s are pulses/s
BENCHMARK(BM_BareFFTPair)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_BareFFTPairNewPlans)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetIndCur)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(BM_InterleavedRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   // results go to stderr; the deconvolver's progress on stdout is dropped
   RatioReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   if (!freopen("/dev/null", "w", stdout))
      return 1;
   Deconvolver();
   benchmark::RunSpecifiedBenchmarks(&reporter);
   const double bare = reporter.rate["BM_BareFFTPair"];
   const double conv = reporter.rate["BM_GetIndCur"];
   if (bare > 0 && conv > 0)
      std::cerr << "GetIndCur costs " << bare / conv << " times the bare transform pair per pulse (best runs)"
                << std::endl;
   if (reporter.interleaved > 0)
      std::cerr << "GetIndCur costs " << reporter.interleaved
                << " times the bare transform pair per pulse (interleaved chunks)" << std::endl;
   benchmark::Shutdown();
   return 0;
}

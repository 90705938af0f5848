// Deconvolving a batch of 10^4 diode pulses (2000 fine points of 0.1 ns) with
// one transfer function, beside a baseline of bare TVirtualFFT forward plus
// backward transforms of the same size on the same number of signals. Both
// report pulses per second; their ratio is the cost of TCTConv::GetIndCur
// (spline resampling, a transform object made per call, the division) over
// the two transforms alone. A third run makes the two transform objects per
// pulse, as GetIndCur does, to show how much of the gap that is.
//
// Exhaustive FFTW planning of a new size takes tens of seconds once per
// process; it is done before any timing, later plans of that size come from
// FFTW's wisdom.
#include "DriftSim.h"
#include "TCTConv.h"

#include "TH1.h"
#include "TROOT.h"
#include "TString.h"
#include "TVirtualFFT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iostream>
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
      conv.GetIndCur(Pulses()[0].get(), -1, -1); // plans both transforms once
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
      fwd.reset(TVirtualFFT::FFT(1, &n, "R2C EX K"));
      bwd.reset(TVirtualFFT::FFT(1, &n, "C2R EX K"));
   }
   for (auto _ : state) {
      for (int k = 0; k < kBatch; k++) {
         if (!keep_plans) {
            fwd.reset(TVirtualFFT::FFT(1, &n, "R2C EX K"));
            bwd.reset(TVirtualFFT::FFT(1, &n, "C2R EX K"));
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

void BM_BareFFTPair(benchmark::State &state)
{
   BareTransforms(state, true);
}
void BM_BareFFTPairNewPlans(benchmark::State &state)
{
   BareTransforms(state, false);
}

} // namespace

// one iteration is one batch of 10^4 pulses; items/s are pulses/s
BENCHMARK(BM_BareFFTPair)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareFFTPairNewPlans)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetIndCur)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   // results go to stderr; the deconvolver's progress on stdout is dropped
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   if (!freopen("/dev/null", "w", stdout))
      return 1;
   std::cerr << "planning the transforms of " << kFine << " points (exhaustive, once) ..." << std::endl;
   Deconvolver();
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}

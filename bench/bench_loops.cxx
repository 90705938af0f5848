// The analyses' loops over the bins of a 60-voltage set of the simulated pad
// diode (red laser, trapping time 12 ns, 5001 samples of 0.1 ns from -5 ns,
// 2 mV of noise on a 1 mV offset), each beside a plain loop over the same
// contents arrays measured in the same run:
//  - VoltTau over 5 ... 30 ns in 1 ns steps (26 trial trapping times, each the
//    corrected charge of every pulse in 0 ... 50 ns and a line fit), beside a
//    loop that sums the same window bins of every pulse with and without the
//    factor exp((t - t0)/tau) for each trial; the same scan on the pulses
//    deconvolved by the preamplifier's inverse (model -1);
//  - the charges of every pulse (GetIntegral, 0 ... 50 ns) beside the sum of
//    the same window bins;
//  - the baseline correction of every pulse (CorrectBaseLine(1)) beside a loop
//    that averages the bins before t = 0 and subtracts the mean;
//  - the slopes of a 1001-bin pulse from a parabola fitted around every bin
//    (Derivation, option 1), without a baseline (each fit first checks whether
//    the pulse's errors are real, a pass over all its bins).
// Each reports bins per second.
#include "DriftSim.h"
#include "MeasureWF.h"

#include "TAxis.h"
#include "TGraph.h"
#include "TH1.h"
#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const int kVolts = 60, kBins = 5001;
const double kT0 = -5, kStep = 0.1; // ns
const float kMint = 0, kMaxt = 50;  // charge window [ns]
const float kTaus = 5, kTaue = 30;  // trial trapping times [ns]

std::unique_ptr<MeasureWF> MakeSet()
{
   driftsim::Diode d;
   d.infrared = false;
   d.tau_eff_ns = 12;
   d.noise = 2e-3;
   auto m = std::make_unique<MeasureWF>(kVolts);
   for (int i = 0; i < kVolts; i++) {
      const double U = 110 + 5 * i;
      d.seed = 1 + i;
      const std::vector<double> p = driftsim::Pulse(d, U, kT0, kStep, kBins);
      TH1F h(Form("u%d", i), "", kBins, kT0 - kStep / 2, kT0 - kStep / 2 + kBins * kStep);
      h.SetDirectory(nullptr);
      for (int k = 0; k < kBins; k++)
         h.SetBinContent(k + 1, 1e-3 + p[k]);
      m->AddHisto(i, (float)U, &h);
   }
   m->SetTemperatures(20.f);
   return m;
}

MeasureWF &Set()
{
   static std::unique_ptr<MeasureWF> m = MakeSet();
   return *m;
}

struct Window {
   int lo, hi;
};

Window WindowOf(TH1F *h)
{
   return {h->GetXaxis()->FindBin(kMint), h->GetXaxis()->FindBin(kMaxt)};
}

int64_t WindowBins()
{
   const Window w = WindowOf(Set().GetHA(0));
   return (int64_t)kVolts * (w.hi - w.lo + 1);
}

const int kTrials = (int)(kTaue - kTaus) + 1;

void BM_VoltTau(benchmark::State &state)
{
   MeasureWF &m = Set();
   for (auto _ : state) {
      // Show = 2: the trials' graphs are not drawn, only the slopes at the end
      std::unique_ptr<TGraph> g(m.VoltTau(kTaus, kTaue, 0, kVolts - 1, kMint, kMaxt, 2));
      benchmark::DoNotOptimize(m.GetLastVoltTau());
   }
   state.SetItemsProcessed(state.iterations() * kTrials * WindowBins());
}

// the same scan on the pulses deconvolved by the preamplifier's inverse (model -1)
void BM_VoltTauDeconvolved(benchmark::State &state)
{
   MeasureWF &m = Set();
   for (auto _ : state) {
      std::unique_ptr<TGraph> g(m.VoltTau(kTaus, kTaue, 0, kVolts - 1, kMint, kMaxt, 2, -1));
      benchmark::DoNotOptimize(m.GetLastVoltTau());
   }
   state.SetItemsProcessed(state.iterations() * kTrials * WindowBins());
}

void BM_PlainCorrectedSums(benchmark::State &state)
{
   MeasureWF &m = Set();
   for (auto _ : state) {
      double total = 0;
      for (float tau = kTaue; tau >= kTaus; tau -= 1) {
         for (int i = 0; i < kVolts; i++) {
            TH1F *h = m.GetHA(i);
            const Window w = WindowOf(h);
            const Float_t *c = h->GetArray();
            double plain = 0, corrected = 0;
            for (int j = w.lo; j <= w.hi; j++) {
               plain += c[j];
               corrected += c[j] * std::exp((j - w.lo) * kStep / tau); // t - t0, t0 the first window bin
            }
            total += plain + corrected;
         }
      }
      benchmark::DoNotOptimize(total);
   }
   state.SetItemsProcessed(state.iterations() * kTrials * WindowBins());
}

void BM_Charges(benchmark::State &state)
{
   MeasureWF &m = Set();
   std::vector<Float_t> x(kVolts), y(kVolts);
   for (auto _ : state) {
      m.GetIntegral(x.data(), y.data(), 1, kMint, kMaxt);
      benchmark::DoNotOptimize(y.data());
   }
   state.SetItemsProcessed(state.iterations() * WindowBins());
}

void BM_PlainSums(benchmark::State &state)
{
   MeasureWF &m = Set();
   std::vector<Float_t> y(kVolts);
   for (auto _ : state) {
      for (int i = 0; i < kVolts; i++) {
         TH1F *h = m.GetHA(i);
         const Window w = WindowOf(h);
         const Float_t *c = h->GetArray();
         double s = 0;
         for (int j = w.lo; j <= w.hi; j++)
            s += c[j];
         y[i] = (Float_t)(s * kStep);
      }
      benchmark::DoNotOptimize(y.data());
   }
   state.SetItemsProcessed(state.iterations() * WindowBins());
}

void BM_CorrectBaseLine(benchmark::State &state)
{
   MeasureWF &m = Set();
   for (auto _ : state)
      m.CorrectBaseLine(1);
   state.SetItemsProcessed(state.iterations() * (int64_t)kVolts * kBins);
}

void BM_PlainBaseLine(benchmark::State &state)
{
   MeasureWF &m = Set();
   for (auto _ : state) {
      for (int i = 0; i < kVolts; i++) {
         TH1F *h = m.GetHA(i);
         Float_t *c = h->GetArray();
         const int b = h->GetXaxis()->FindBin(0.);
         double s = 0;
         for (int j = 1; j <= b; j++)
            s += c[j];
         const Float_t base = (Float_t)(s / (b - 1));
         for (int j = 1; j < kBins; j++)
            c[j] -= base;
      }
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations() * (int64_t)kVolts * kBins);
}

// the slope of one pulse from a parabola fitted around each bin (6 bins each
// side), first 1001 bins of the record
void BM_Derivation(benchmark::State &state)
{
   static std::unique_ptr<MeasureWF> one = [] {
      auto m = std::make_unique<MeasureWF>(1);
      TH1F *w = Set().GetHA(30);
      TH1F h("d", "", 1001, w->GetXaxis()->GetXmin(), w->GetXaxis()->GetBinUpEdge(1001));
      h.SetDirectory(nullptr);
      for (int k = 1; k <= 1001; k++)
         h.Fill(h.GetBinCenter(k), w->GetBinContent(k));
      m->AddHisto(0, Set().GetVoltage(30), &h);
      return m;
   }();
   for (auto _ : state) {
      std::unique_ptr<TH1F> d(one->Derivation(one->GetVoltage(0), 6, 1));
      benchmark::DoNotOptimize(d->GetBinContent(100));
   }
   state.SetItemsProcessed(state.iterations() * 1000);
}

} // namespace

BENCHMARK(BM_VoltTau)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VoltTauDeconvolved)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainCorrectedSums)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Charges)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PlainSums)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Derivation)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CorrectBaseLine)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_PlainBaseLine)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   benchmark::Initialize(&argc, argv);
   // results go to stderr; the analyses' printed lines on stdout are dropped
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   if (!freopen("/dev/null", "w", stdout))
      return 1;
   Set();
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}

// The field profile of one 500-bin pulse (holes drifting 301 um through
// 1500 ... 4510 V/cm with a trapping time of 20 ns, 0.1 ns samples, a pulse
// window of 26.5 ns: 185 normalisation candidates each search the field of
// 265 samples) beside a baseline that runs the same bisections as a plain loop
// on the same velocities: three evaluations of MeasureWF::Mobility per halving
// step (the two ends and the midpoint), the temperature terms worked out in
// every evaluation. Both report field searches per second; their ratio is the
// cost of ElField (one mobility evaluation per step with the temperature terms
// hoisted, plus the deconvolution and the per-candidate parabola fits) beside
// that plain search.
#include "MeasureWF.h"
#include "PulseSim.h"

#include "TAxis.h"
#include "TH1.h"
#include "TROOT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const int kBins = 500;
const double kStep = 0.1, kT0 = -5; // ns

struct Fixture {
   std::unique_ptr<MeasureWF> set;
   float ts = 0, te = 0;
   std::vector<double> velocities; // every velocity [cm/s] ElField searches, in its order
};

Fixture &Data()
{
   static Fixture f;
   if (f.set)
      return f;
   driftsim::SingleCarrier c;
   c.hole = true;
   c.E0 = 1500;
   c.slope = 10;
   c.tau_ns = 20;
   const std::vector<double> p = driftsim::SingleCarrierPulse(c, kT0, kStep, kBins);
   TH1F h("pulse", "", kBins, kT0 - kStep / 2, kT0 + (kBins - 0.5) * kStep);
   h.SetDirectory(nullptr);
   for (int k = 0; k < kBins; k++)
      h.SetBinContent(k + 1, p[k]);
   f.set = std::make_unique<MeasureWF>(1);
   const double U = (1500 * 301 + 5 * 301 * 301) * 1e-4;
   f.set->AddHisto(0, (float)-U, &h);
   f.set->SetTemperatures(20.f);
   f.ts = 0;
   f.te = (float)driftsim::TransitTime(c);

   // the velocities of ElField's normalisation scan, from the same deconvolved pulse
   TH1F *w = f.set->GetHA(0);
   std::unique_ptr<TH1F> d((TH1F *)w->Clone("deconvolved"));
   d->SetDirectory(nullptr);
   const double rc = f.set->CAP * 50 * 1e9; // ns
   for (int i = 2; i <= kBins - 2; i++)
      d->SetBinContent(i, w->GetBinContent(i) + rc * (w->GetBinContent(i + 1) - w->GetBinContent(i - 1)) / (2 * kStep));
   TAxis *ax = d->GetXaxis();
   const int mint = ax->FindBin(f.ts), maxt = ax->FindBin(f.te);
   auto corrected = [&](int i) { return d->GetBinContent(i) * std::exp((ax->GetBinCenter(i) - f.ts) / c.tau_ns); };
   for (int m = ax->FindBin(0.7 * f.te); m < ax->FindBin(1.4 * f.te); m++) {
      double sum1 = 0;
      for (int j = mint; j < m; j++)
         sum1 += corrected(j) * ax->GetBinWidth(j);
      for (int i = mint; i < maxt; i++)
         f.velocities.push_back(corrected(i) * 301 / sum1 * 1e5);
   }
   return f;
}

void BM_ElField(benchmark::State &state)
{
   Fixture &f = Data();
   for (auto _ : state) {
      TH1F *prof = f.set->ElField(0, 20, f.ts, f.te, 1, 4);
      benchmark::DoNotOptimize(prof->GetBinContent(150));
      delete prof;
   }
   state.SetItemsProcessed(state.iterations() * (int64_t)f.velocities.size());
   state.counters["bisections"] = (double)f.velocities.size();
}

// The search as a plain loop: [0, |U| 1e4] V/cm halved until 0.01 V/cm, each
// step evaluating the velocity at both ends and at the midpoint.
void BM_PlainBisections(benchmark::State &state)
{
   Fixture &f = Data();
   MeasureWF &m = *f.set;
   const float T = 293, U = std::fabs(m.GetVoltage(0));
   auto v = [&](double E) { return m.Mobility((float)E, T, 1, 1e12, 0) * E; };
   for (auto _ : state) {
      double total = 0;
      for (double vel : f.velocities) {
         double a = 0, b = U * 1e4;
         if ((vel - v(a)) * (vel - v(b)) > 0)
            continue;
         for (int step = 0; step < 100000 && std::fabs(a - b) > 0.01; step++) {
            const double y1 = vel - v(a), c = (float)((a + b) / 2), y3 = vel - v(c);
            (void)(vel - v(b));
            if (y1 * y3 < 0)
               b = c;
            else
               a = c;
         }
         total += a;
      }
      benchmark::DoNotOptimize(total);
   }
   state.SetItemsProcessed(state.iterations() * (int64_t)f.velocities.size());
   state.counters["bisections"] = (double)f.velocities.size();
}

} // namespace

BENCHMARK(BM_ElField)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainBisections)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
   gROOT->SetBatch(kTRUE);
   TH1::AddDirectory(kFALSE); // the profiles of every iteration are not kept by name
   benchmark::Initialize(&argc, argv);
   // results go to stderr; the analysis' printed lines on stdout are dropped
   benchmark::ConsoleReporter reporter;
   reporter.SetOutputStream(&std::cerr);
   reporter.SetErrorStream(&std::cerr);
   if (!freopen("/dev/null", "w", stdout))
      return 1;
   Data();
   std::cerr << "pulse window " << Data().ts << " ... " << Data().te << " ns, " << Data().velocities.size()
             << " field searches per profile" << std::endl;
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}

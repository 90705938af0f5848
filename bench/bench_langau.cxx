// The Landau-Gauss fit of a charge spectrum: langaufun's TF1 (300 Landau and Gauss
// terms per bin and call; the baseline) beside LangauFunction (the convolution on
// all bins at once per parameter set), in the same run on the same spectrum and with
// the same start values. The spectrum: 36000 charges drawn from a Landau (most
// probable value 1.2, width 0.08) smeared by a Gaussian of 0.1, in 180 bins from 0 to
// 6, fitted by likelihood ("QNRL", as the program's spectra). Also one evaluation of
// all 180 bins. Counters: the fitted most probable value and Landau width, and the
// largest difference of the two functions over the bins at the fitted parameters, in
// units of the peak density.
#include "MultiWF.h"

#include "TF1.h"
#include "TH1.h"
#include "TRandom3.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const Double_t kStart[4] = {0.06, 1.1, 36000 * 6. / 180, 0.15};

TH1F &Spectrum()
{
   static std::unique_ptr<TH1F> h;
   if (!h) {
      TH1::AddDirectory(kFALSE);
      h.reset(new TH1F("q", "charge", 180, 0, 6));
      TRandom3 rng(7);
      for (int i = 0; i < 36000; i++)
         h->Fill(rng.Landau(1.2, 0.08) + rng.Gaus(0, 0.1));
   }
   return *h;
}

// Largest |direct - table| over the bins for par, over the peak of the direct sum.
double Agreement(const Double_t *par)
{
   TH1F &h = Spectrum();
   LangauBins bins(&h);
   std::vector<Double_t> table(h.GetNbinsX());
   bins.Evaluate(par, table.data());
   Double_t p[4] = {par[0], par[1], par[2], par[3]}, peak = 0, worst = 0;
   for (int i = 1; i <= h.GetNbinsX(); i++) {
      Double_t x = h.GetBinCenter(i);
      const Double_t d = langaufun(&x, p);
      peak = std::max(peak, d);
      worst = std::max(worst, std::fabs(d - table[i - 1]));
   }
   return worst / peak;
}

void Fit(benchmark::State &state, TF1 &f)
{
   TH1F &h = Spectrum();
   for (auto _ : state) {
      f.SetParameters(kStart);
      benchmark::DoNotOptimize(h.Fit(&f, "QNRL"));
   }
   state.counters["MPV"] = f.GetParameter(1);
   state.counters["width"] = f.GetParameter(0);
   state.counters["agreement"] = Agreement(f.GetParameters());
}

void BM_BaselineFitDirectSum(benchmark::State &state)
{
   TF1 f("direct", langaufun, 0, 6, 4);
   Fit(state, f);
}

void BM_FitLangauFunction(benchmark::State &state)
{
   std::unique_ptr<TF1> f(LangauFunction(&Spectrum(), "fast"));
   Fit(state, *f);
}

void BM_BaselineBinsDirectSum(benchmark::State &state)
{
   TH1F &h = Spectrum();
   Double_t par[4] = {kStart[0], kStart[1], kStart[2], kStart[3]};
   for (auto _ : state) {
      double s = 0;
      for (int i = 1; i <= h.GetNbinsX(); i++) {
         Double_t x = h.GetBinCenter(i);
         s += langaufun(&x, par);
      }
      benchmark::DoNotOptimize(s);
   }
}

void BM_BinsEvaluate(benchmark::State &state)
{
   TH1F &h = Spectrum();
   LangauBins bins(&h);
   std::vector<Double_t> out(h.GetNbinsX());
   for (auto _ : state) {
      bins.Evaluate(kStart, out.data());
      benchmark::DoNotOptimize(out.data());
   }
}

} // namespace

BENCHMARK(BM_BaselineFitDirectSum)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FitLangauFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineBinsDirectSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BinsEvaluate)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

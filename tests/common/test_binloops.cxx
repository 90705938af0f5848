// The analyses' loops over bins give exactly what ROOT's per-bin accessors give
// (GetBinContent, GetBinCenter, SetBinContent, Integral): charges, trapping-
// corrected charges and the baseline correction, worked out here bin by bin
// on the simulated pad diode with noise, an offset before t = 0, negative
// pulses, long records and odd bin counts, and on variable bins.
#include "DriftSim.h"
#include "Elec.h"
#include "MeasureWF.h"
#include "TestUtil.h"
#include "../../src/common/BinArrays.h"

#include "TBufferFile.h"
#include "TCanvas.h"
#include "TGraph.h"
#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;

namespace {

struct Shape {
   int n;         // bins
   double t0, dt; // first sample and sampling period [ns]
   double sign;   // +1: positive pulses, -1: negative bias and pulses
   bool variable; // variable bin edges (a stretched time axis)
};

const Shape kShapes[] = {
    {5001, -5, 0.1, -1, false},
    {777, -3.3, 0.13, 1, false},
    {1203, -7, 0.07, -1, true},
};

// The simulated diode at four biases with 3 mV rms noise on a 2 mV offset.
std::unique_ptr<MeasureWF> Recorded(const Shape &s)
{
   driftsim::Diode d;
   d.infrared = false;
   d.tau_eff_ns = 9;
   d.noise = 3e-3;
   const std::vector<float> volts = {150, 180, 210, 260};
   auto m = std::make_unique<MeasureWF>((int)volts.size());
   std::vector<double> edges(s.n + 1);
   for (int k = 0; k <= s.n; k++)
      edges[k] = s.t0 - s.dt / 2 + k * s.dt * (s.variable ? 1 + 0.3 * k / s.n : 1);
   for (int i = 0; i < (int)volts.size(); i++) {
      d.seed = 7 + i;
      const std::vector<double> p = driftsim::Pulse(d, volts[i], s.t0, s.dt, s.n);
      std::unique_ptr<TH1F> h(s.variable ? new TH1F(Form("w%d", i), "", s.n, edges.data())
                                         : new TH1F(Form("w%d", i), "", s.n, edges[0], edges[0] + s.n * s.dt));
      h->SetDirectory(nullptr);
      for (int k = 0; k < s.n; k++)
         h->Fill(h->GetBinCenter(k + 1), s.sign * (p[k] + 2e-3));
      m->AddHisto(i, (float)(s.sign * volts[i]), h.get());
   }
   m->SetTemperatures(20.f);
   return m;
}

// Charge [V ns] of bins lo..hi of h by its accessors; a trapping time tau [ns]
// multiplies bins lo ... hi-1 by exp((t - t0)/tau), t0 the centre of bin lo,
// stored in single precision.
double AccessorCharge(TH1F *h, int lo, int hi, double tau = 0)
{
   if (hi < lo)
      return 0;
   std::unique_ptr<TH1F> c((TH1F *)h->Clone());
   c->SetDirectory(nullptr);
   const double t0 = c->GetBinCenter(lo);
   if (tau != 0)
      for (int j = lo; j < hi; j++)
         c->SetBinContent(j, c->GetBinContent(j) * std::exp((c->GetBinCenter(j) - t0) / tau));
   return (float)(c->Integral(lo, hi) * c->GetBinWidth(1));
}

std::string Bytes(TH1F *h)
{
   TBufferFile b(TBuffer::kWrite);
   h->Streamer(b);
   return std::string(b.Buffer(), b.Length());
}

} // namespace

TEST(BinLoops, CentresAndSumsEqualTheAccessors)
{
   // sampling grids of recorders (odd counts, offsets before t = 0, periods
   // that are not binary fractions) and a few extreme ones
   struct Grid {
      int n;
      double lo, hi;
   } grids[] = {{5001, -5.05, 495.05}, {777, -3.365, 97.645}, {95002, -20.0125, 2355.0375}, {3, -1e-9, 2e-9}, {1, 0, 1},
                {101, -123456.7, -0.3}};
   for (const Grid &g : grids) {
      TAxis ax(g.n, g.lo, g.hi);
      const dkbins::Centres centre(&ax);
      long differ = 0;
      for (int i = 0; i <= g.n + 1; i++)
         differ += centre(i) != ax.GetBinCenter(i);
      EXPECT_EQ(differ, 0) << g.n << " bins " << g.lo << " ... " << g.hi;
   }
   std::vector<double> edges = {-2, -1.5, -0.25, 0, 0.7, 3};
   TAxis var(5, edges.data());
   const dkbins::Centres vcentre(&var);
   for (int i = 0; i <= 6; i++)
      EXPECT_EQ(vcentre(i), var.GetBinCenter(i));

   auto m = Recorded(kShapes[0]);
   TH1F *h = m->GetHA(2);
   const int n = h->GetNbinsX();
   const int ranges[][2] = {{1, n - 1}, {0, n + 1}, {-4, 17}, {40, n + 9}, {300, 299}, {0, 0}, {n + 1, n + 1}};
   for (const auto &r : ranges)
      EXPECT_EQ(dkbins::SumContents(h, r[0], r[1]), h->Integral(r[0], r[1])) << r[0] << " ... " << r[1];
   // contents and errors (the squared weights of the weighted fill), bins past either end included
   const dkbins::Contents content(h);
   const dkbins::Errors error(h);
   for (int j = -2; j <= n + 3; j++) {
      ASSERT_EQ(content(j), h->GetBinContent(j)) << j;
      ASSERT_EQ(error(j), h->GetBinError(j)) << j;
   }
   // without squared weights, and with Poisson errors, the accessor decides
   TH1F plain("p", "", 7, 0, 7);
   plain.SetDirectory(nullptr);
   plain.SetBinContent(3, -4);
   TH1F poisson("q", "", 7, 0, 7);
   poisson.SetDirectory(nullptr);
   poisson.SetBinContent(3, 4);
   poisson.SetBinErrorOption(TH1::kPoisson);
   for (TH1F *x : {&plain, &poisson})
      for (int j = 0; j <= 8; j++)
         EXPECT_EQ(dkbins::Errors(x)(j), x->GetBinError(j)) << x->GetName() << " " << j;
   // other classes and buffered fills go through the accessors
   TH1D d("d", "", 10, 0, 1);
   d.SetDirectory(nullptr);
   TH1F buffered("b", "", 10, 0, 1);
   buffered.SetDirectory(nullptr);
   buffered.SetBuffer(100);
   buffered.Fill(0.33, 2);
   EXPECT_EQ(dkbins::ContentsOf(&d), nullptr);
   EXPECT_EQ(dkbins::ContentsOf(&buffered), nullptr);
   EXPECT_EQ(dkbins::SumContents(&buffered, 1, 10), 2);
   EXPECT_NE(dkbins::ContentsOf(h), nullptr);
}

TEST(BinLoops, ChargesEqualTheAccessorSums)
{
   for (const Shape &s : kShapes) {
      SCOPED_TRACE(s.n);
      auto m = Recorded(s);
      TH1F *h = m->GetHA(1);
      const int n = s.n;
      // windows inside, reaching past either end, empty, and the whole record
      const float windows[][2] = {{0, 50}, {-1e3f, 20}, {10, 1e4f}, {30, 5}, {-1111, -1111}, {0, -1111}};
      for (const auto &w : windows) {
         const int lo = w[0] == -1111 ? 1 : h->FindBin(w[0]);
         const int hi = w[1] == -1111 ? n - 1 : h->FindBin(w[1]);
         const float expect = hi < lo ? 0 : (float)(h->Integral(lo, hi) * h->GetBinWidth(1));
         EXPECT_EQ(m->Integral(1, w[0], w[1]), expect) << w[0] << " ... " << w[1];
         double byBin = 0;
         for (int j = std::max(lo, 0); j <= std::min(hi, n + 1); j++)
            byBin += h->GetBinContent(j);
         EXPECT_EQ(expect, hi < lo ? 0.f : (float)(byBin * h->GetBinWidth(1)));
      }
      std::vector<Float_t> y(4);
      m->GetIntegral(y.data(), 2, 0, 40);
      for (int i = 0; i < 4; i++)
         EXPECT_EQ(y[i], (float)((double)AccessorCharge(m->GetHA(i), h->FindBin(0.), h->FindBin(40.)) / 2));
   }
}

TEST(BinLoops, TrappingCorrectedChargesEqualTheAccessorProducts)
{
   gROOT->SetBatch(kTRUE);
   for (const Shape &s : kShapes) {
      SCOPED_TRACE(s.n);
      auto m = Recorded(s);
      // the pulses as recorded, and deconvolved by the preamplifier's inverse (13 pF x 50 Ohm)
      Elec el(13e-12, 50, 1e-7, 1e-12, 200, 200, 1e-12, 200, 200, 25e-9, 0);
      for (Elec *deconvolve : {(Elec *)nullptr, &el}) {
         std::vector<std::unique_ptr<TH1F>> pulses;
         for (int i = 0; i < 4; i++) {
            pulses.emplace_back((TH1F *)m->GetHA(i)->Clone());
            pulses.back()->SetDirectory(nullptr);
            if (deconvolve)
               deconvolve->Revpreamp(pulses.back().get(), 1e9);
         }
         for (float tau : {4.f, 9.f, -25.f}) {
            // Show = 2 works on the waveforms' bins, Show = 1 on a drawn corrected copy
            for (int show : {2, 1}) {
               auto pad = dktest::NewPad();
               std::unique_ptr<TGraph> g(deconvolve ? m->Tau(deconvolve, tau, 0, 3, -1.5f, 40.f, show)
                                                    : m->Tau(tau, 0, 3, -1.5f, 40.f, show));
               ASSERT_TRUE(g);
               for (int i = 0; i < 4; i++) {
                  TH1F *h = pulses[i].get();
                  const int lo = h->FindBin(-1.5), hi = h->FindBin(40.);
                  EXPECT_EQ(g->GetY()[i], (float)AccessorCharge(h, lo, hi, tau))
                      << tau << " show " << show << (deconvolve ? " deconvolved" : "");
               }
            }
         }
      }
   }
}

TEST(BinLoops, BaselineCorrectionEqualsSetBinContentPerBin)
{
   for (const Shape &s : kShapes) {
      for (int method : {0, 1}) {
         SCOPED_TRACE(std::to_string(s.n) + " method " + std::to_string(method));
         auto m = Recorded(s);
         std::vector<std::unique_ptr<TH1F>> ref;
         double total = 0;
         int b = 0;
         for (int i = 0; i < 4; i++) {
            ref.emplace_back((TH1F *)m->GetHA(i)->Clone());
            ref.back()->SetDirectory(nullptr);
            b = ref.back()->FindBin(0.);
            total += ref.back()->Integral(1, b);
         }
         const Float_t mean = total / (4 * (b - 1));
         for (auto &h : ref) {
            const Float_t base = method == 0 ? mean : (Float_t)(h->Integral(1, b) / (b - 1));
            for (int j = 1; j < h->GetNbinsX(); j++)
               h->SetBinContent(j, h->GetBinContent(j) - base);
         }
         CaptureStdout([&] { m->CorrectBaseLine(method); });
         for (int i = 0; i < 4; i++) {
            TH1F *h = m->GetHA(i);
            EXPECT_EQ(h->GetEntries(), ref[i]->GetEntries());
            double a[4], r[4];
            h->GetStats(a);
            ref[i]->GetStats(r);
            for (int k = 0; k < 4; k++)
               EXPECT_EQ(a[k], r[k]);
            // contents, squared weights and every stored field
            EXPECT_TRUE(Bytes(h) == Bytes(ref[i].get())) << "waveform " << i;
         }
      }
   }
}

TEST(BinLoops, ShapeResultsEqualThePerBinWrites)
{
   for (const Shape &s : kShapes) {
      SCOPED_TRACE(s.n);
      auto m = Recorded(s);
      TH1F *w = m->GetHA(2);
      const int n = w->GetNbinsX();
      // the running charge from the underflow bin on, bin by bin
      std::unique_ptr<TH1F> shape(m->ChargeShape(m->GetVoltage(2)));
      std::unique_ptr<TH1F> ref((TH1F *)w->Clone());
      ref->SetDirectory(nullptr);
      Float_t q = 0;
      for (int j = 0; j < n; j++) {
         q = (Float_t)(q + w->GetBinContent(j) * w->GetBinWidth(j));
         ref->SetBinContent(j, q);
      }
      EXPECT_EQ(shape->GetEntries(), ref->GetEntries());
      for (int j = 0; j <= n + 1; j++)
         ASSERT_EQ(shape->GetBinContent(j), ref->GetBinContent(j)) << j;
      // the derivative's slopes (three-point parabolas) written into a copy of the waveform bin by bin
      std::unique_ptr<TH1F> slope(m->Derivation(m->GetVoltage(2), 6, 0));
      std::unique_ptr<TH1F> byBin((TH1F *)w->Clone());
      byBin->SetDirectory(nullptr);
      for (int b = 1; b < n; b++)
         byBin->SetBinContent(b, slope->GetBinContent(b));
      EXPECT_EQ(slope->GetEntries(), byBin->GetEntries());
      double a[4], r[4];
      slope->GetStats(a);
      byBin->GetStats(r);
      for (int k = 0; k < 4; k++)
         EXPECT_EQ(a[k], r[k]);
   }
}

TEST(BinLoops, PreamplifierInversionEqualsThePerBinDifferences)
{
   // C R = 13 pF x 50 Ohm in ns; records down to one bin, where bin 1 takes its
   // forward difference to the overflow bin
   const double C = 13e-12, R = 50, tau = C * R * 1e9, taus = (float)tau;
   auto m = Recorded(kShapes[0]);
   TH1F *w = m->GetHA(0); // 5001 noisy negative samples
   for (int n : {1, 2, 3, 777, 5001}) {
      SCOPED_TRACE(n);
      // the first n + 2 samples of the record, under- and overflow bins included
      std::unique_ptr<TH1F> h(new TH1F("h", "", n, -5.05, -5.05 + 0.1 * n));
      h->SetDirectory(nullptr);
      for (int j = 0; j <= n + 1; j++)
         h->Fill(h->GetBinCenter(j), w->GetBinContent(j));
      std::unique_ptr<TH1F> ref((TH1F *)h->Clone());
      ref->SetDirectory(nullptr);
      double prev = ref->GetBinContent(1);
      ref->SetBinContent(1, (float)((prev / tau + (ref->GetBinContent(2) - prev) / ref->GetBinWidth(1)) * taus));
      for (int i = 2; i <= n - 2; i++) {
         const double y = ref->GetBinContent(i);
         ref->SetBinContent(i,
                            (float)((y / tau + (ref->GetBinContent(i + 1) - prev) / (2 * ref->GetBinWidth(i))) * taus));
         prev = y;
      }
      Elec().Revpreamp(C, R, h.get(), 1e9);
      EXPECT_EQ(h->GetEntries(), ref->GetEntries());
      EXPECT_TRUE(Bytes(h.get()) == Bytes(ref.get()));
   }
}

// FFT deconvolution with a transfer function.
#include "TCTConv.h"
#include "TestUtil.h"
#include "../../tools/DriftSim.h"

#include "TFile.h"
#include "TGraph.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {
// Exhaustive FFTW planning of a new size takes seconds in every test process:
// most tests use a short grid.
const int kN = 200;      // fine points of most tests
const double kDt = 0.25; // fine spacing [ns]

// A histogram whose bin centres 1 ... n fall on the fine grid (bin width kDt,
// first centre at 0), so that the spline returns the samples themselves.
std::unique_ptr<TH1F> OnGrid(const char *name, int nbins, const std::function<double(double)> &f)
{
   return std::unique_ptr<TH1F>(MakeHist(name, nbins, -kDt / 2, (nbins - 0.5) * kDt, f));
}

// Histogram holding samples y[0 ...] in bins 1 ... of the fine-grid binning.
std::unique_ptr<TH1F> FromSamples(const char *name, int nbins, const double *y, int n)
{
   auto h = OnGrid(name, nbins, [](double) { return 0.0; });
   for (int i = 0; i < n; i++)
      h->SetBinContent(i + 1, y[i]);
   return h;
}

// Impulse response of a CR-RC-like amplifier with unit area: dt/tau^2 t exp(-t/tau).
std::vector<double> Response(int n, double tau_ns)
{
   std::vector<double> r(n);
   for (int i = 0; i < n; i++)
      r[i] = kDt / (tau_ns * tau_ns) * i * kDt * std::exp(-i * kDt / tau_ns);
   return r;
}

// Induced current of a 300 um pad diode at 200 V, laser at 5 ns [V/50 Ohm].
std::unique_ptr<TH1F> DiodePulse(int nbins)
{
   driftsim::Diode d;
   std::vector<double> p = driftsim::Pulse(d, 200, -5.0, kDt, nbins);
   return FromSamples("pulse", nbins, p.data(), nbins);
}

double Peak(const TH1F &h)
{
   return std::max(std::fabs(h.GetMaximum()), std::fabs(h.GetMinimum()));
}
} // namespace

TEST(Conv, ConstructionDefinesTimeAxis)
{
   TCTConv c;
   EXPECT_EQ(c.Nfine, 2000);
   EXPECT_DOUBLE_EQ(c.timestep, 0.1);
   EXPECT_EQ(c.FFTtf, 0);
   TCTConv s(10, 0.25);
   for (int i = 0; i < 10; i++) {
      EXPECT_DOUBLE_EQ(s.time[i], i * 0.25);
      EXPECT_EQ(s.TranF[i], 0);
   }
   std::unique_ptr<TGraph> g(s.Draw(0));
   ASSERT_NE(g.get(), nullptr);
   EXPECT_EQ(g->GetN(), 10);
   EXPECT_DOUBLE_EQ(g->GetX()[9], 2.25);
   EXPECT_EQ(s.Draw(2), nullptr);
   EXPECT_EQ(s.Draw(-1), nullptr);
}

// An object without points is safe to use and to destroy.
TEST(Conv, NoPoints)
{
   std::string out = CaptureStdout([] {
      TCTConv c(0);
      auto h = OnGrid("h", 50, [](double t) { return t; });
      c.GetIndCur(h.get(), -1, -1);
      c.GetTransferFuntion(h.get(), h.get());
      std::unique_ptr<TGraph> g(c.Convolute(h.get(), true));
      EXPECT_EQ(g->GetN(), 0);
      std::unique_ptr<TGraph> d(c.Draw(1));
      EXPECT_EQ(d->GetN(), 0);
      c.Reset();
      TCTConv copy(c);
      copy = c;
   });
   EXPECT_EQ(out.rfind("TCTConv: number of fine points 0 is not positive, no points made\n", 0), 0u) << out;
   EXPECT_EQ(CaptureStdout([] { TCTConv c(-5); }),
             "TCTConv: number of fine points -5 is not positive, no points made\n");
}

// Knots outside lo < bin < hi are zero: lo 10, hi 20 keeps bins 11 ... 19.
TEST(Conv, SplineKeepsBinsBetweenLimits)
{
   TCTConv c(kN, kDt);
   auto h = OnGrid("h", 100, [](double t) { return 1 + t; });
   std::vector<double> v(kN, -7);
   c.SplineIt(v.data(), h.get(), 10, 20);
   // fine point i sits on the centre of bin i+1; the knots end at bin 99
   for (int i = 0; i < 98; i++) {
      const int bin = i + 1;
      const double expected = (bin > 10 && bin < 20) ? h->GetBinContent(bin) : 0.0;
      EXPECT_NEAR(v[i], expected, 1e-9) << "bin " << bin;
   }
   // without limits every regular bin but the last is a knot
   c.SplineIt(v.data(), h.get());
   for (int i = 0; i < 98; i++)
      EXPECT_NEAR(v[i], h->GetBinContent(i + 1), 1e-9) << "bin " << i + 1;
}

// Between the bin centres the quintic spline follows a smooth pulse closely.
TEST(Conv, SplineResamplesOntoFineGrid)
{
   TCTConv c(100, 0.2);
   auto gauss = [](double t) { return std::exp(-0.5 * (t - 10) * (t - 10) / 4); };
   std::unique_ptr<TH1F> h(MakeHist("g", 100, 0, 50, gauss)); // 0.5 ns bins
   std::vector<double> v(100);
   c.SplineIt(v.data(), h.get());
   for (int i = 0; i < 100; i++)
      EXPECT_NEAR(v[i], gauss(0.25 + i * 0.2), 2e-4) << "point " << i;
}

TEST(Conv, TransformsAreUnnormalised)
{
   const int n = 16;
   TCTConv c(n, kDt);
   std::vector<double> x(n), re(n, 9), im(n, 9), back(n);
   for (int i = 0; i < n; i++)
      x[i] = std::cos(2 * M_PI * 3 * i / n) + 0.5;
   c.FFT(x.data(), re.data(), im.data());
   for (int k = 0; k < n; k++) {
      const double expect = k == 0 ? 0.5 * n : (k == 3 ? 0.5 * n : 0.0);
      EXPECT_NEAR(re[k], expect, 1e-12) << k; // only 0 ... n/2 are filled, the rest are 0
      EXPECT_NEAR(im[k], 0, 1e-12) << k;
   }
   c.IFFT(back.data(), re.data(), im.data());
   for (int i = 0; i < n; i++)
      EXPECT_NEAR(back[i], n * x[i], 1e-12) << i;
}

TEST(Conv, DivideFFT)
{
   TCTConv c(3, kDt);
   double rem[] = {1, 5, 2}, imm[] = {2, 1, -3};
   double req[] = {3, 0, 0}, imq[] = {4, 0, 2};
   double re[3], im[3];
   c.DivideFFT(re, im, req, imq, rem, imm);
   EXPECT_DOUBLE_EQ(re[0], 11.0 / 25); // (1+2i)/(3+4i) = (11+2i)/25
   EXPECT_DOUBLE_EQ(im[0], 2.0 / 25);
   EXPECT_EQ(re[1], 0); // zero divisor: zero quotient
   EXPECT_EQ(im[1], 0);
   EXPECT_DOUBLE_EQ(re[2], -1.5); // (2-3i)/(2i)
   EXPECT_DOUBLE_EQ(im[2], -1.0);
}

// A unit impulse as response: deconvolution returns the resampled pulse times
// Nfine, convolution the resampled pulse itself. The response spectrum is
// computed once for both calls.
TEST(Conv, UnitImpulseResponse)
{
   TCTConv c(kN, kDt);
   c.TranF[0] = 1;
   auto h = DiodePulse(kN + 50);
   std::vector<double> resampled(kN);
   c.SplineIt(resampled.data(), h.get(), -1, -1);

   EXPECT_EQ(CaptureStdout([&] { c.GetIndCur(h.get(), -1, -1); }),
             "Splining ... FFT meas ... FTT transf ...divide FT ... inverse FFT \n ");
   EXPECT_EQ(c.FFTtf, 1);
   const double peak = Peak(*h);
   ASSERT_GT(peak, 0.01);
   for (int i = 0; i < kN; i++) {
      EXPECT_NEAR(c.measI[i], resampled[i], 1e-15) << i;
      EXPECT_NEAR(c.indcI[i], kN * resampled[i], 1e-9 * kN * peak) << i;
   }
   EXPECT_EQ(CaptureStdout([&] { c.GetIndCur(h.get(), -1, -1); }),
             "Splining ... FFT meas ... divide FT ... inverse FFT \n ");

   std::unique_ptr<TGraph> g(c.Convolute(h.get(), true));
   ASSERT_EQ(g->GetN(), kN);
   for (int i = 0; i < kN; i++) {
      EXPECT_DOUBLE_EQ(g->GetX()[i], i * kDt);
      EXPECT_DOUBLE_EQ(g->GetY()[i], resampled[i]);
   }
   std::unique_ptr<TGraph> d(c.Draw(1));
   for (int i = 0; i < kN; i++)
      EXPECT_EQ(d->GetY()[i], c.indcI[i]);
}

// The diode pulse seen through a 1 ns amplifier and deconvolved again.
TEST(Conv, ConvolveThenDeconvolveGivesPulseBack)
{
   TCTConv c(kN, kDt);
   const std::vector<double> r = Response(kN, 1.0);
   std::copy(r.begin(), r.end(), c.TranF);
   auto h = DiodePulse(kN + 50);
   std::unique_ptr<TGraph> shaped(c.Convolute(h.get(), true));
   // the amplifier delays the pulse
   const double peak = Peak(*h);
   const double *y = shaped->GetY();
   EXPECT_GT(std::max_element(y, y + kN) - y, h->GetMaximumBin() - 1);

   auto measured = FromSamples("measured", kN + 50, y, kN);
   CaptureStdout([&] { c.GetIndCur(measured.get(), -1, -1); });
   for (int i = 0; i < kN; i++)
      EXPECT_NEAR(c.indcI[i] / kN, h->GetBinContent(i + 1), 1e-4 * peak) << i;

   // Convolute without mode gives the resampled pulse unchanged
   std::unique_ptr<TGraph> plain(c.Convolute(h.get(), false));
   for (int i = 0; i < kN; i++)
      EXPECT_NEAR(plain->GetY()[i], h->GetBinContent(i + 1), 1e-12);
}

// A measured pulse made from an ideal current (instant rise, 3 ns decay) by a
// known amplifier: the computed transfer function is that amplifier's
// response times Nfine, and deconvolving the measured pulse returns the ideal one.
TEST(Conv, TransferFunctionFromPulsePair)
{
   TCTConv c(kN, kDt);
   auto ideal = OnGrid("ideal", kN + 50, [](double t) { return t > 5 ? 0.04 * std::exp(-(t - 5) / 3) : 0.0; });
   const std::vector<double> r = Response(kN, 1.5);
   std::copy(r.begin(), r.end(), c.TranF);
   std::unique_ptr<TGraph> shaped(c.Convolute(ideal.get(), true));
   auto measured = FromSamples("measured", kN + 50, shaped->GetY(), kN);

   c.FFTtf = 1;
   EXPECT_EQ(CaptureStdout([&] { c.GetTransferFuntion(measured.get(), ideal.get()); }),
             "Splining ... FFT meas ... FFT sim ... Divide FT ...inverse FFT \n ");
   EXPECT_EQ(c.FFTtf, 0);
   const double rmax = *std::max_element(r.begin(), r.end());
   for (int i = 0; i < kN; i++)
      EXPECT_NEAR(c.TranF[i] / kN, r[i], 1e-4 * rmax) << i;

   std::string out = CaptureStdout([&] { c.GetIndCur(measured.get(), -1, -1); });
   EXPECT_NE(out.find("FTT transf ..."), std::string::npos);
   for (int i = 0; i < kN; i++)
      EXPECT_NEAR(c.indcI[i], ideal->GetBinContent(i + 1), 1e-4 * 0.04) << i;
}

TEST(Conv, SaveThenLoad)
{
   dktest::TempDir dir;
   const std::string path = dir.File("tf.txt");
   TCTConv a(kN, kDt);
   for (int i = 0; i < kN; i++)
      a.TranF[i] = 3.7 * std::exp(-i * 0.01) * std::sin(i * 0.05) - 0.25;
   a.Save(path.c_str());
   const std::string text = dktest::ReadFile(path);
   EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kN);
   EXPECT_EQ(text.substr(0, 10), "-0.250000\n");

   TCTConv b(kN, 0.2);
   b.FFTtf = 1;
   b.Load(path.c_str());
   EXPECT_EQ(b.FFTtf, 0);
   for (int i = 0; i < kN; i++) {
      EXPECT_NEAR(b.TranF[i], a.TranF[i], 1e-6) << i;
      EXPECT_DOUBLE_EQ(b.time[i], i * 0.2);
   }
   // saving again truncates the file
   TCTConv small(5, kDt);
   small.Save(path.c_str());
   EXPECT_EQ(dktest::ReadFile(path), "0.000000\n0.000000\n0.000000\n0.000000\n0.000000\n");
}

TEST(Conv, LoadOfMissingOrShortFileKeepsResponse)
{
   dktest::TempDir dir;
   TCTConv c(4, kDt);
   for (int i = 0; i < 4; i++)
      c.TranF[i] = i + 1;
   c.FFTtf = 1;
   const std::string missing = dir.File("none.txt");
   EXPECT_EQ(CaptureStdout([&] { c.Load(missing.c_str()); }),
             "Load: cannot open transfer-function file " + missing + ", transfer function unchanged\n");
   const std::string shortfile = dir.File("short.txt");
   dktest::WriteFile(shortfile, "0.5\n1.5e-1\n");
   EXPECT_EQ(CaptureStdout([&] { c.Load(shortfile.c_str()); }),
             "Load: transfer-function file " + shortfile + " holds 2 of 4 values, transfer function unchanged\n");
   const std::string bad = dir.File("bad.txt");
   dktest::WriteFile(bad, "0.5\nabc\n1\n2\n");
   EXPECT_EQ(CaptureStdout([&] { c.Load(bad.c_str()); }),
             "Load: transfer-function file " + bad + " holds 1 of 4 values, transfer function unchanged\n");
   for (int i = 0; i < 4; i++)
      EXPECT_EQ(c.TranF[i], i + 1);
   EXPECT_EQ(c.FFTtf, 1);
   EXPECT_EQ(CaptureStdout([&] { c.Save(dir.File("no/such/dir.txt").c_str()); }),
             "Save: cannot write transfer-function file " + dir.File("no/such/dir.txt") + "\n");
}

TEST(Conv, ResetClearsWorkingArrays)
{
   TCTConv c(kN, kDt);
   c.TranF[0] = 1;
   auto h = DiodePulse(kN + 50);
   CaptureStdout([&] { c.GetIndCur(h.get(), -1, -1); });
   ASSERT_EQ(c.FFTtf, 1);
   c.Reset(1);
   for (double *a : {c.measI, c.indcI, c.remI, c.immI, c.reendI, c.imendI})
      for (int i = 0; i < kN; i++)
         ASSERT_EQ(a[i], 0);
   EXPECT_EQ(c.TranF[0], 1);
   EXPECT_EQ(c.reqI[0], 1);
   EXPECT_EQ(c.FFTtf, 1);
   c.Reset();
   for (double *a : {c.TranF, c.reqI, c.imqI})
      for (int i = 0; i < kN; i++)
         ASSERT_EQ(a[i], 0);
   EXPECT_EQ(c.FFTtf, 0);
   EXPECT_DOUBLE_EQ(c.time[5], 5 * kDt);
}

TEST(Conv, NullArguments)
{
   TCTConv c(8, kDt);
   std::vector<double> v(8);
   EXPECT_EQ(CaptureStdout([&] { c.GetIndCur(nullptr, -1, -1); }), "GetIndCur: no waveform given\n");
   EXPECT_EQ(CaptureStdout([&] { c.GetTransferFuntion(nullptr, nullptr); }),
             "GetTransferFuntion: measured or simulated waveform missing, transfer function unchanged\n");
   TGraph *g = nullptr;
   EXPECT_EQ(CaptureStdout([&] { g = c.Convolute(nullptr, true); }), "Convolute: no waveform given\n");
   EXPECT_EQ(g, nullptr);
   EXPECT_EQ(CaptureStdout([&] { c.SplineIt(v.data(), nullptr); }),
             "SplineIt: no waveform given, resampled pulse set to zero\n");
   std::unique_ptr<TH1F> one(MakeHist("one", 1, 0, 1, [](double) { return 1.0; }));
   EXPECT_EQ(CaptureStdout([&] { c.SplineIt(v.data(), one.get()); }),
             "SplineIt: waveform one has 1 bins, too few for a spline; resampled pulse set to zero\n");
   EXPECT_EQ(CaptureStdout([&] { c.FFT(nullptr, v.data(), v.data()); }), "FFT: missing input or output array\n");
   EXPECT_EQ(CaptureStdout([&] { c.IFFT(v.data(), nullptr, v.data()); }), "IFFT: missing input or output array\n");
   EXPECT_EQ(CaptureStdout([&] { c.DivideFFT(v.data(), v.data(), v.data(), v.data(), nullptr, v.data()); }),
             "DivideFFT: missing input or output array\n");
   EXPECT_EQ(CaptureStdout([&] { c.Load(nullptr); }),
             "Load: cannot open transfer-function file (null), transfer function unchanged\n");
}

TEST(Conv, CopiesAreDeep)
{
   TCTConv a(50, 0.3);
   for (int i = 0; i < 50; i++)
      a.TranF[i] = a.measI[i] = a.imendI[i] = i;
   a.FFTtf = 1;
   TCTConv b(a);
   TCTConv d(7);
   d = a;
   a.TranF[3] = a.measI[3] = a.imendI[3] = -1;
   for (const TCTConv *x : {&b, &d}) {
      EXPECT_EQ(x->Nfine, 50);
      EXPECT_DOUBLE_EQ(x->timestep, 0.3);
      EXPECT_EQ(x->FFTtf, 1);
      EXPECT_EQ(x->TranF[3], 3);
      EXPECT_EQ(x->measI[3], 3);
      EXPECT_EQ(x->imendI[3], 3);
      EXPECT_DOUBLE_EQ(x->time[49], 49 * 0.3);
   }
   d = d;
   EXPECT_EQ(d.TranF[3], 3);
}

// The arrays carry their length for ROOT's streamer: an object of another size
// than the default reads back whole.
TEST(Conv, FileRoundTrip)
{
   dktest::TempDir dir;
   const std::string path = dir.File("conv.root");
   const int n = 100;
   {
      TCTConv c(n, 0.05);
      double **arrays[] = {&c.TranF, &c.measI, &c.indcI, &c.remI, &c.immI, &c.reqI, &c.imqI, &c.reendI, &c.imendI};
      for (int k = 0; k < 9; k++)
         for (int i = 0; i < n; i++)
            (*arrays[k])[i] = 1000 * k + i + 0.125;
      c.FFTtf = 1;
      TFile f(path.c_str(), "RECREATE");
      ASSERT_FALSE(f.IsZombie());
      f.WriteObject(&c, "conv");
      f.Close();
   }
   TFile f(path.c_str());
   ASSERT_FALSE(f.IsZombie());
   TCTConv *c = f.Get<TCTConv>("conv");
   ASSERT_NE(c, nullptr);
   EXPECT_EQ(c->Nfine, n);
   EXPECT_DOUBLE_EQ(c->timestep, 0.05);
   EXPECT_EQ(c->FFTtf, 1);
   const double *arrays[] = {c->TranF, c->measI, c->indcI, c->remI, c->immI, c->reqI, c->imqI, c->reendI, c->imendI};
   for (int k = 0; k < 9; k++)
      for (int i = 0; i < n; i++)
         ASSERT_EQ(arrays[k][i], 1000 * k + i + 0.125) << "array " << k << " point " << i;
   for (int i = 0; i < n; i++)
      EXPECT_DOUBLE_EQ(c->time[i], i * 0.05);
   // and it works: a unit impulse deconvolves to Nfine times the pulse
   c->Reset();
   c->TranF[0] = 1;
   auto h = OnGrid("h", n + 10, [](double t) { return std::exp(-t); });
   CaptureStdout([&] { c->GetIndCur(h.get(), -1, -1); });
   EXPECT_NEAR(c->indcI[10] / n, std::exp(-0.5), 1e-6); // 0.5 ns is the centre of bin 3
   TCTConv::Class()->Destructor(c);
   f.Close();
}

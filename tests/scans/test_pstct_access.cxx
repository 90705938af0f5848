// Scan indexing and waveform access: the numbering, waveforms handed out with
// the corrections applied once, the reference position, averages, and the
// in-place baseline and BM corrections.
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "ScanSim.h"
#include "TestUtil.h"

#include "TGraph.h"
#include "TH1.h"
#include "TH2.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dktest;

namespace {
scansim::Model Grid(int nx, int ny, int nz, std::vector<float> u1, std::vector<float> u2, int np = 50)
{
   scansim::Model m;
   m.nx = nx, m.ny = ny, m.nz = nz;
   m.u1 = u1, m.u2 = u2;
   m.np = np;
   m.edge = false;
   return m;
}
TH1F *Stored(PSTCT &s, int ch, int ii)
{
   TClonesArray *t[4] = {s.histo1, s.histo2, s.histo3, s.histo4};
   return (TH1F *)t[ch]->At(ii);
}
} // namespace

TEST(PSTCTAccess, IndexingAndCoordinates)
{
   TempDir dir;
   auto s = Simulate(dir, Grid(3, 2, 1, {10, 20}, {0, 5}));
   EXPECT_EQ(s->indx(2, 1, 0, 1, 0), 17);
   struct Case {
      int x, y, z, nu1, nu2;
      const char *message;
   };
   const Case cases[] = {
       {3, 0, 0, 0, 0, "index x: out of range\n"},   {-1, 0, 0, 0, 0, "index x: out of range\n"},
       {0, 2, 0, 0, 0, "index y: out of range\n"},   {0, 0, 1, 0, 0, "index z: out of range\n"},
       {0, 0, 0, 2, 0, "index nu1: out of range\n"}, {0, 0, 0, 0, 2, "index nu2: out of range\n"},
       {5, 5, 5, 5, 5, "index x: out of range\n"}, // the first index outside its range is named
   };
   for (const Case &c : cases) {
      int r = -1;
      EXPECT_EQ(CaptureStdout([&] { r = s->indx(c.x, c.y, c.z, c.nu1, c.nu2); }), c.message);
      EXPECT_EQ(r, 0);
   }
   const std::string out = CaptureStdout([&] { s->cords(1, 1, 0, 1, 1); });
   const int ix = 1 + 3 + 6 * (1 + 2);
   EXPECT_EQ(out, Form("X(%d)=2.000000, Y(%d)=1.000000, Z(%d)=0.000000 :: %d-> U1=20.000000, U2=5.000000, I1=%f, "
                       "I2=%f ::    1\n",
                       ix, ix, ix, ix, s->xyz[5][ix], s->xyz[6][ix]));
   EXPECT_EQ(s->GetBMdata(1, 1, 0, 1, 1), s->xyz[7][ix]);
   EXPECT_TRUE(s->IsBMused());
   s->xyz[7][0] = 0;
   EXPECT_FALSE(s->IsBMused()); // only the first BM value counts
}

TEST(PSTCTAccess, CurrentOfEachFirstVoltage)
{
   TempDir dir;
   scansim::Model m = Grid(1, 1, 1, {50, 100, 150}, {0, 10});
   auto s = Simulate(dir, m);
   std::unique_ptr<TGraph> g(s->GetIV());
   ASSERT_EQ(g->GetN(), 3);
   for (int i = 0; i < 3; i++) {
      EXPECT_EQ(g->GetX()[i], m.u1[i]);
      EXPECT_FLOAT_EQ(g->GetY()[i], scansim::Current1(m, i, 0)); // not a current of another pair
   }
}

TEST(PSTCTAccess, WaveformsHandedOutWithChannelLookAndChecks)
{
   TempDir dir;
   scansim::Model m = Grid(2, 1, 1, {100}, {0});
   m.flags[0] = m.flags[1] = m.flags[2] = m.flags[3] = 1;
   auto s = Simulate(dir, m);
   const int colour[4] = {1, 2, 4, 5};
   for (int ch = 0; ch < 4; ch++) {
      TH1F *h = s->GetHA(ch, 1);
      EXPECT_EQ(h, Stored(*s, ch, 1)); // no correction: the stored waveform itself
      EXPECT_EQ(h->GetLineColor(), colour[ch]);
      EXPECT_STREQ(h->GetXaxis()->GetTitle(), "t [ns]");
      EXPECT_STREQ(h->GetYaxis()->GetTitle(), "I [arb.]");
   }
   EXPECT_EQ(s->GetHA(0, 1, 0, 0), Stored(*s, 0, 1));
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->GetHA(4, 0), nullptr); }), "GetHA: channel 4 holds no waveforms\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->GetHA(0, 2), nullptr); }),
             "GetHA: waveform 2 is outside the scan (0 ... 1)\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->GetHABM(-1, 0), nullptr); }), "GetHABM: channel -1 holds no waveforms\n");
}

// The reference waveform and the BM division reach a stored waveform at most
// once, however often it is handed out, and follow changes of either.
TEST(PSTCTAccess, CorrectionsAppliedOnce)
{
   TempDir dir;
   scansim::Model m = Grid(6, 1, 1, {100}, {0});
   m.bm_spread = 0.5;
   m.noise = 1e-3;
   auto s = Simulate(dir, m);
   const std::vector<float> raw = scansim::Waveform(m, 0, 5, 0, 0, 0, 0);
   auto ref = std::unique_ptr<TH1F>(MakeHist("ref", 50, -5, 0, [](double t) { return 0.001 * (t + 6); }));
   auto ref2 = std::unique_ptr<TH1F>(MakeHist("ref2", 50, -5, 0, [](double) { return -0.002; }));
   const int b = 23;
   const float bm = scansim::BM(m, 5);
   s->SetSubRefWF(ref.get());
   for (int k = 0; k < 3; k++)
      EXPECT_NEAR(s->GetHA(0, 5)->GetBinContent(b), raw[b - 1] - ref->GetBinContent(b), 1e-8) << "call " << k;
   EXPECT_EQ(s->GetHA(0, 5), Stored(*s, 0, 5));
   for (int k = 0; k < 3; k++)
      EXPECT_NEAR(s->GetHABM(0, 5)->GetBinContent(b), (raw[b - 1] - ref->GetBinContent(b)) / bm, 1e-8);
   // a new reference and new BM values: still the right result
   s->SetSubRefWF(ref2.get());
   s->xyz[7][5] = 2;
   EXPECT_NEAR(s->GetHABM(0, 5)->GetBinContent(b), (raw[b - 1] + 0.002) / 2, 1e-8);
   EXPECT_NEAR(s->GetHA(0, 5)->GetBinContent(b), raw[b - 1] + 0.002, 1e-8);
   // subtracting from a copy leaves the stored waveform as read
   s->SubHisCopy = 1;
   TH1F *c = s->GetHA(0, 5);
   EXPECT_NE(c, Stored(*s, 0, 5));
   EXPECT_NEAR(c->GetBinContent(b), raw[b - 1] + 0.002, 1e-8);
   EXPECT_NEAR(Stored(*s, 0, 5)->GetBinContent(b), raw[b - 1], 1e-8);
   EXPECT_EQ(c->GetDirectory(), nullptr);
   delete c;
   std::unique_ptr<TH1F> cb(s->GetHABM(0, 5));
   EXPECT_NEAR(cb->GetBinContent(b), (raw[b - 1] + 0.002) / 2, 1e-8);
   // without a reference the stored waveform comes back as read
   delete s->SubHis;
   s->SubHis = nullptr;
   EXPECT_NEAR(s->GetHA(0, 5)->GetBinContent(b), raw[b - 1], 1e-8);
   // a BM value of 0 leaves the waveform undivided, with a message
   s->xyz[7][4] = 0;
   const float before = Stored(*s, 0, 4)->GetBinContent(b);
   EXPECT_EQ(CaptureStdout([&] { s->GetHABM(0, 4); }), "GetHABM: BM value 0 of waveform 4; waveform not divided\n");
   EXPECT_EQ(Stored(*s, 0, 4)->GetBinContent(b), before);
   // a reference of another binning is not subtracted
   auto odd = std::unique_ptr<TH1F>(MakeHist("odd", 20, 0, 1, [](double) { return 1; }));
   s->SetSubRefWF(odd.get());
   EXPECT_NE(CaptureStdout([&] { s->GetHA(0, 3); }).find("not subtracted"), std::string::npos);
}

TEST(PSTCTAccess, ReflectionCorrectionGivesCopy)
{
   TempDir dir;
   auto s = Simulate(dir, Grid(2, 1, 1, {100}, {0}));
   s->RefC = 0.5, s->RefTs = 5, s->RefTe = 10;
   std::unique_ptr<TH1F> c(s->GetHA(0, 1));
   TH1F *stored = Stored(*s, 0, 1);
   ASSERT_NE(c.get(), stored);
   const int lb = stored->FindBin(5.), k = stored->FindBin(12.);
   EXPECT_NEAR(c->GetBinContent(k),
               stored->GetBinContent(k) - 0.5 * stored->GetBinContent(k - (stored->FindBin(10.) - lb)), 1e-9);
   EXPECT_STREQ(c->GetName(), stored->GetName());
}

TEST(PSTCTAccess, ReferencePosition)
{
   TempDir dir;
   scansim::Model m = Grid(4, 1, 1, {100}, {0});
   m.noise = 1e-3;
   auto s = Simulate(dir, m);
   TH1F *h2 = Stored(*s, 0, 2), *h0 = Stored(*s, 0, 0);
   h2->SetBinContent(0, 7);                      // underflow
   {
      // RefInd -1: what GetHA gives, as a new waveform of the caller's (deleting
      // it once freed the stored waveform, which ~PSTCT freed again)
      std::unique_ptr<TH1F> same(s->ModGetHA(0, 2));
      ASSERT_NE(same, nullptr);
      EXPECT_NE(same.get(), s->GetHA(0, 2));
      dktest::ExpectSameWave(same.get(), s->GetHA(0, 2), "RefInd -1");
   }
   s->RefInd = 2;
   std::unique_ptr<TH1F> z(s->ModGetHA(0, 2));
   ASSERT_EQ(z->GetNbinsX(), 50);
   // the waveform's own binning: same edges, same times
   EXPECT_EQ(z->GetXaxis()->GetXmin(), h2->GetXaxis()->GetXmin());
   EXPECT_EQ(z->GetXaxis()->GetXmax(), h2->GetXaxis()->GetXmax());
   EXPECT_STREQ(z->GetName(), "txt");
   EXPECT_EQ(z->GetDirectory(), nullptr);
   EXPECT_EQ(z->GetBinContent(0), 7);
   for (int b = 1; b <= 50; b++)
      EXPECT_EQ(z->GetBinContent(b), 0) << b;
   // inside a window only: bins of 0.1 ns, centres at -4.95 + 0.1 (b-1) ns; -2.02 ns lies
   // between the centres of bins 30 and 31, -1.48 ns between those of 35 and 36
   s->RefInd = 0;
   std::unique_ptr<TH1F> w(s->ModGetHA(0, 2, -2.02f, -1.48f));
   for (int b = 1; b <= 50; b++) {
      const float expect = (b >= 30 && b <= 35) ? h2->GetBinContent(b) - h0->GetBinContent(b) : h2->GetBinContent(b);
      EXPECT_FLOAT_EQ(w->GetBinContent(b), expect) << b;
   }
   s->RefInd = 4; // not a waveform number
   std::unique_ptr<TH1F> plain(s->ModGetHA(0, 1));
   ASSERT_NE(plain, nullptr);
   EXPECT_NE(plain.get(), Stored(*s, 0, 1));
   dktest::ExpectSameWave(plain.get(), Stored(*s, 0, 1), "RefInd 4");
}

TEST(PSTCTAccess, AverageAlongADirection)
{
   TempDir dir;
   scansim::Model m = Grid(4, 2, 1, {100, 200}, {0});
   m.noise = 1e-3;
   auto s = Simulate(dir, m);
   auto mean = [&](std::vector<int> ii, int b) {
      double sum = 0;
      for (int i : ii)
         sum += Stored(*s, 0, i)->GetBinContent(b);
      return sum / ii.size();
   };
   std::unique_ptr<TH1F> a(s->AverageGetHA(0, 0, 4, 0, 1, 0, 0, 0));  // x = 0 ... 3 at y = 1
   std::unique_ptr<TH1F> c(s->AverageGetHA(0, 0, 10, 0, 1, 0, 0, 0)); // stop beyond Nx
   std::unique_ptr<TH1F> d(s->AverageGetHA(0, -1111, -1111, 0, 1));   // the whole direction
   std::unique_ptr<TH1F> v(s->AverageGetHA(0, 0, 2, 3, 2, 1, 0, 0));  // both first voltages at x 2, y 1
   for (int b : {5, 20, 33}) {
      EXPECT_NEAR(a->GetBinContent(b), mean({4, 5, 6, 7}, b), 1e-8);
      EXPECT_NEAR(c->GetBinContent(b), mean({4, 5, 6, 7}, b), 1e-8);
      EXPECT_NEAR(d->GetBinContent(b), mean({4, 5, 6, 7}, b), 1e-8);
      EXPECT_NEAR(v->GetBinContent(b), mean({6, 14}, b), 1e-8);
   }
   EXPECT_EQ(a->GetNbinsX(), 50);
   EXPECT_EQ(a->GetDirectory(), nullptr);
   std::unique_ptr<TH1F> e;
   EXPECT_EQ(CaptureStdout([&] { e.reset(s->AverageGetHA(0, 0, 0)); }),
             "AverageGetHA: no waveform from index 0 to 0; the average is empty\n");
   EXPECT_EQ(e->Integral(), 0);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->AverageGetHA(0, 0, 4, 7), nullptr); }),
             "AverageGetHA: direction 7 is none of 0 (x), 1 (y), 2 (z), 3 (U1), 4 (U2)\n");
}

// A baseline offset c before t = 0 (bin b holds t = 0): the baseline is the mean
// of bins 1 ... b, subtracted from every bin 1 ... N. Regression: the sum was
// divided by b-1 (three bins: 1.5 times the offset) and bin N kept its content.
TEST(PSTCTAccess, BaselineCorrection)
{
   TempDir dir;
   scansim::Model m = Grid(25, 10, 1, {100}, {0}, 73);
   m.baseline = -0.004; // negative bias: negative offset and pulses
   m.gain[0] = -1;
   auto s = Simulate(dir, m);
   TH1F *h = Stored(*s, 0, 130);
   const int b = h->FindBin(0.);
   std::vector<float> before(75);
   for (int k = 0; k <= 74; k++)
      before[k] = h->GetBinContent(k);
   double pre = 0;
   for (int k = 1; k <= b; k++)
      pre += before[k];
   const std::string out = CaptureStdout([&] { s->CorrectBaseLine(); });
   EXPECT_EQ(out, "Baseline correction (250 waveforms) :: ... finished\n");
   for (int k = 1; k <= 73; k++)
      EXPECT_NEAR(h->GetBinContent(k), before[k] - pre / b, 1e-7) << k;
   double after = 0;
   for (int k = 1; k <= b; k++)
      after += h->GetBinContent(k);
   EXPECT_NEAR(after / b, 0, 1e-7) << "no offset is left before t = 0";

   // an offset of exactly c = -4 mV in the first bins is removed exactly from
   // every bin, the last one included, for a window of 1, 3 or all bins
   for (int bins : {1, 3, 73}) {
      TH1F *w = Stored(*s, 0, 7);
      for (int k = 1; k <= 73; k++)
         w->SetBinContent(k, k <= bins ? -0.004f : 0.01f * k);
      const Float_t xc = (Float_t)w->GetBinCenter(bins);
      CaptureStdout([&] { s->CorrectBaseLine(xc); });
      for (int k = 1; k <= 73; k++)
         ASSERT_NEAR(w->GetBinContent(k), k <= bins ? 0.f : 0.01f * k + 0.004f, 1e-7)
             << "window of " << bins << " bins, bin " << k;
   }
   // a time before the first bin gives no baseline
   EXPECT_EQ(CaptureStdout([&] { s->CorrectBaseLine(-5.5); }),
             "CorrectBaseLine: -5.5 ns lies before the first bin; no baseline, waveforms unchanged\n");
}

TEST(PSTCTAccess, SmoothingTheBMValues)
{
   TempDir dir;
   auto s = Simulate(dir, Grid(5, 1, 1, {100}, {0}));
   for (int i = 0; i < 5; i++)
      s->xyz[7][i] = i + 1;
   EXPECT_EQ(CaptureStdout([&] { s->SmoothBM(4); }), "Smoothing BM data...\n");
   const float expect[5] = {1.5, 2, 2.5, 3, 3.5};
   for (int i = 0; i < 5; i++)
      EXPECT_FLOAT_EQ(s->xyz[7][i], expect[i]) << i;
   EXPECT_EQ(CaptureStdout([&] { s->SmoothBM(1); }),
             "SmoothBM: a window of 1 values averages nothing; BM values unchanged\n");
   EXPECT_FLOAT_EQ(s->xyz[7][0], 1.5);
   EXPECT_EQ(s->clip(-3, 0, 4), 0);
   EXPECT_EQ(s->clip(4, 0, 4), 4);
   EXPECT_EQ(s->clip(2, 0, 4), 2);
}

// Waveforms proportional to their BM value: divided by it they are all alike,
// and so is the map of their charge.
TEST(PSTCTAccess, BMScaledWaveformsFlatAfterGetHABM)
{
   TempDir dir;
   scansim::Model m = Grid(8, 5, 1, {100}, {0}, 200);
   m.bm_spread = 0.4;
   auto s = Simulate(dir, m);
   const double q = s->GetHABM(0, 0)->Integral();
   for (int round = 0; round < 2; round++)
      for (int ii = 0; ii < 40; ii++)
         EXPECT_NEAR(s->GetHABM(0, ii)->Integral(), q, 1e-5 * q) << ii;
   std::unique_ptr<TH2F> flat(s->DrawBM(0, 0, 0, 0, 0, 0, -5, 15)), raw(s->Draw(0, 0, 0, 0, 0, 0, -5, 15));
   double lo = 1e9, hi = -1e9, rlo = 1e9, rhi = -1e9;
   for (int x = 1; x <= 8; x++)
      for (int y = 1; y <= 5; y++) {
         lo = std::min(lo, flat->GetBinContent(x, y)), hi = std::max(hi, flat->GetBinContent(x, y));
         rlo = std::min(rlo, raw->GetBinContent(x, y)), rhi = std::max(rhi, raw->GetBinContent(x, y));
      }
   EXPECT_LT(hi - lo, 1e-5 * hi);
   EXPECT_GT(rhi - rlo, 0.2 * rhi); // the BM values spread by +-40 %
}

// Scan maps and projections: the edge of a strip and the beam width from a map,
// map axes and bin order, value-table graphs, overlays on the pad, projections
// into waveform sets (the full depletion voltage of a voltage scan) and the
// pulse width.
#include "MeasureWF.h"
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "ScanSim.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TF1.h"
#include "TGraph.h"
#include "TFile.h"
#include "TH1.h"
#include "TH2.h"
#include "TMath.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dktest;

namespace {
scansim::Model Grid(int nx, int ny, std::vector<float> u1, int np = 60)
{
   scansim::Model m;
   m.nx = nx, m.ny = ny;
   m.u1 = u1;
   m.np = np;
   m.edge = false;
   return m;
}
TH1F *Stored(PSTCT &s, int ii)
{
   return (TH1F *)s.histo1->At(ii);
}
// A step smeared by a Gaussian beam: a*erfc((x-edge)/(sqrt2 sigma))/2 + c.
struct EdgeFit {
   double edge, sigma;
};
EdgeFit FitEdge(TGraph &g, double a0)
{
   TF1 f("pstct_edge", "[0]*0.5*TMath::Erfc((x-[1])/(sqrt(2.)*[2]))+[3]", -1e3, 1e3);
   // start from the level beyond the edge, where no pulse reaches
   f.SetParameters(a0, 45, 5, g.GetPointY(g.GetN() - 1));
   g.Fit(&f, "Q0N");
   return {f.GetParameter(1), std::fabs(f.GetParameter(2))};
}
} // namespace

// The strip edge at 41.3 um, a beam of 6 um rms: the charge map (positive
// pulses) and the minimum map of the negative pulses of channel 2, fitted with
// an error function at the scan positions, give both back. Noise and a baseline
// offset before the pulse, removed by the baseline correction, make it real.
TEST(PSTCTMaps, EdgeAndBeamWidthFromTheMap)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 61, m.x0 = 10, m.dx = 1; // 10 ... 70 um
   m.ny = 1, m.dy = 0;             // a line scan
   m.flags[1] = 1;                 // channel 2: negative pulses
   m.np = 250;
   m.noise = 4e-4;
   m.baseline = 0.002;
   for (int f = 0; f < 3; f++) {
      auto s = Simulate(dir, m, f, Form("edge%d", f));
      CaptureStdout([&] { s->CorrectBaseLine(); });
      std::unique_ptr<TH2F> q(s->Draw(0, 0, 0, 0, 0, 0, 0, 20));
      std::unique_ptr<TH2F> mn(s->Draw(1, 0, 2, 0, 0, 0, 0, 20));
      ASSERT_TRUE(q && mn);
      ASSERT_EQ(q->GetNbinsX(), 61);
      ASSERT_EQ(q->GetNbinsY(), 1);
      // the map's bin k covers [x_k, x_k + dx): its low edge is the scan position
      EXPECT_FLOAT_EQ(q->GetXaxis()->GetBinLowEdge(1), 10);
      EXPECT_LT(q->GetYaxis()->GetXmin(), q->GetYaxis()->GetXmax()); // line scan: an axis of one step
      TGraph gq, gm;
      for (int k = 1; k <= 61; k++) {
         gq.SetPoint(k - 1, q->GetXaxis()->GetBinLowEdge(k), q->GetBinContent(k, 1));
         gm.SetPoint(k - 1, mn->GetXaxis()->GetBinLowEdge(k), mn->GetBinContent(k, 1));
      }
      const EdgeFit eq = FitEdge(gq, q->GetMaximum()), em = FitEdge(gm, mn->GetMinimum());
      EXPECT_NEAR(eq.edge, m.edge_um, 1.0) << "form " << f;
      EXPECT_NEAR(eq.sigma, m.beam_sigma_um, 0.05 * m.beam_sigma_um) << "form " << f;
      EXPECT_NEAR(em.edge, m.edge_um, 1.0) << "form " << f;
      // The minimum of a noisy waveform lies below its pulse by more where the
      // pulse is small (beyond the edge it is the noise's own minimum, about 3
      // rms down), which widens the fitted edge of the minimum map by about 7 %
      // at this noise.
      EXPECT_NEAR(em.sigma, m.beam_sigma_um, 0.1 * m.beam_sigma_um) << "form " << f;
   }
}

// Nx = 3, dx = 10 and Ny = 2, dy = -5: the bins follow increasing coordinate.
TEST(PSTCTMaps, AxesAndBinOrder)
{
   TempDir dir;
   scansim::Model m = Grid(3, 2, {100}, 300); // -5 ... 25 ns
   m.dx = 10, m.dy = -5;
   m.bm_spread = 0.3;
   auto s = Simulate(dir, m);
   // give every waveform its own charge: waveform ii holds ii+1 in one bin
   for (int ii = 0; ii < 6; ii++) {
      Stored(*s, ii)->Reset();
      Stored(*s, ii)->SetBinContent(Stored(*s, ii)->FindBin(3.), ii + 1);
   }
   std::unique_ptr<TH2F> map(s->Draw(0, 0));
   EXPECT_STREQ(map->GetName(), "2d his (Z[0]=0.000000 U1[0]=100.000000 U2[0]=0.000000)");
   // registered in the current directory under its title, as any new histogram;
   // a second map of that title replaces it there (regression: none was registered)
   EXPECT_EQ(map->GetDirectory(), gDirectory);
   EXPECT_EQ(gDirectory->FindObject(map->GetName()), map.get());
   std::unique_ptr<TH2F> second(s->DrawBM(0, 0));
   EXPECT_STREQ(second->GetName(), map->GetName());
   EXPECT_EQ(gDirectory->FindObject(map->GetName()), second.get());
   EXPECT_EQ(map->GetDirectory(), nullptr);
   {
      TFile f(dir.File("maps.root").c_str(), "RECREATE");
      s->Draw(0, 0, 1); // the maximum map, owned by the file from here on
      EXPECT_GT(f.Write(), 0);
   }
   TFile back(dir.File("maps.root").c_str());
   // owned here whether or not histograms join the file's directory as they are read
   std::unique_ptr<TH2F> stored(back.Get<TH2F>(map->GetName()));
   ASSERT_NE(stored, nullptr);
   stored->SetDirectory(nullptr);
   EXPECT_EQ(stored->GetBinContent(1, 2), 1); // waveform 0 holds 1 in one bin
   EXPECT_EQ(map->GetNbinsX(), 3);
   EXPECT_FLOAT_EQ(map->GetXaxis()->GetXmin(), 0);
   EXPECT_FLOAT_EQ(map->GetXaxis()->GetXmax(), 30);
   EXPECT_FLOAT_EQ(map->GetYaxis()->GetXmin(), -10);
   EXPECT_FLOAT_EQ(map->GetYaxis()->GetXmax(), 0);
   EXPECT_EQ(map->GetBinContent(1, 2), 1); // x index 0, y index 0
   EXPECT_EQ(map->GetBinContent(3, 1), 6); // x index 2, y index 1
   std::unique_ptr<TH2F> bm(s->DrawBM(0, 0));
   for (int ii = 0; ii < 6; ii++)
      EXPECT_FLOAT_EQ(bm->GetBinContent(ii % 3 + 1, 2 - ii / 3), (ii + 1) / scansim::BM(m, ii));
   // the title names the fixed quantities with their stored values
   std::unique_ptr<TH2F> yz(s->Draw(0, 4, 0, 2));
   EXPECT_STREQ(yz->GetTitle(), "2d his (X[2]=20.000000 U1[0]=100.000000 U2[0]=0.000000)");
   EXPECT_EQ(yz->GetNbinsY(), 1);
   EXPECT_LT(yz->GetYaxis()->GetXmin(), yz->GetYaxis()->GetXmax());
   // one voltage: an axis of one volt instead of ROOT's automatic range
   std::unique_ptr<TH2F> xu(s->Draw(0, 2));
   EXPECT_FLOAT_EQ(xu->GetYaxis()->GetXmin(), 100);
   EXPECT_FLOAT_EQ(xu->GetYaxis()->GetXmax(), 101);
   EXPECT_EQ(xu->GetBinContent(3, 1), 3); // x index 2, y index 0
   // mode 0: tlow and thi in one bin give that bin; a reversed window gives 0
   std::unique_ptr<TH2F> one(s->Draw(0, 0, 0, 0, 0, 0, 3.01, 3.09)), rev(s->Draw(0, 0, 0, 0, 0, 0, 20, 0));
   EXPECT_EQ(one->GetBinContent(1, 2), 1);
   EXPECT_EQ(rev->GetBinContent(1, 2), 0);
   EXPECT_EQ(rev->GetEntries(), 6);
   // modes 1 and 2: maximum and minimum inside the window
   std::unique_ptr<TH2F> mx(s->Draw(0, 0, 1, 0, 0, 0, 0, 25)), mi(s->Draw(0, 0, 2, 0, 0, 0, 4, 25));
   EXPECT_EQ(mx->GetBinContent(3, 1), 6);
   EXPECT_EQ(mi->GetBinContent(3, 1), 0);
   // bad map types and modes
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->Draw(0, 10), nullptr); }), "Draw: map type 10 is none of 0 ... 9\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->DrawBM(0, 0, 4), nullptr); }),
             "DrawBM: mode 4 is none of 0 (charge), 1 (maximum), 2 (minimum), 3 (width)\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->Draw(2), nullptr); }), "Draw: channel 2 holds no waveforms\n");
}

TEST(PSTCTMaps, VoltageAxes)
{
   TempDir dir;
   scansim::Model m = Grid(2, 1, {100, 50});
   m.u2 = {0, 10};
   auto s = Simulate(dir, m);
   Stored(*s, s->indx(0, 0, 0, 0, 0))->SetBinContent(30, 5);
   std::unique_ptr<TH2F> map(s->Draw(0, 9));
   EXPECT_STREQ(map->GetName(), "2d his (X[0]=0.000000 Y[0]=0.000000 Z[0]=0.000000)");
   EXPECT_FLOAT_EQ(map->GetXaxis()->GetXmin(), 50);
   EXPECT_FLOAT_EQ(map->GetXaxis()->GetXmax(), 100);
   EXPECT_FLOAT_EQ(map->GetYaxis()->GetXmin(), 0);
   EXPECT_FLOAT_EQ(map->GetYaxis()->GetXmax(), 10);
   // U1 index 0 (100 V) fills the second x bin
   EXPECT_NEAR(map->GetBinContent(2, 1),
               Stored(*s, 0)->Integral(Stored(*s, 0)->FindBin(0.), Stored(*s, 0)->FindBin(25.)), 1e-6);
   m.u1 = {10.7f, 55, 99.6f};
   m.u2 = {0};
   auto t = Simulate(dir, m, kBigEndianForm, "trunc");
   std::unique_ptr<TH2F> tv(t->Draw(0, 2));
   EXPECT_FLOAT_EQ(tv->GetYaxis()->GetXmin(), 10);
   EXPECT_FLOAT_EQ(tv->GetYaxis()->GetXmax(), 99);
}

TEST(PSTCTMaps, GraphsOfValueTables)
{
   TempDir dir;
   scansim::Model m = Grid(4, 2, {100, 200});
   m.bm_spread = 0.2;
   auto s = Simulate(dir, m);
   std::unique_ptr<TGraph> g(s->DrawArray(0, 7));
   ASSERT_EQ(g->GetN(), 8); // the positions at the first voltage pair
   for (int k = 0; k < 8; k++) {
      EXPECT_EQ(g->GetX()[k], scansim::X(m, k % 4));
      EXPECT_EQ(g->GetY()[k], scansim::BM(m, k));
   }
   EXPECT_EQ(g->GetMarkerStyle(), 20);
   EXPECT_EQ(g->GetMarkerColor(), 1);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->DrawArray(9, 0), nullptr); }), "Indexes out of range!");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->DrawArray(0, -1), nullptr); }), "Indexes out of range!");
}

TEST(PSTCTMaps, OverlaysOnThePad)
{
   TempDir dir;
   scansim::Model m = Grid(4, 1, {100});
   auto s = Simulate(dir, m);
   auto pad = NewPad();
   int list[18] = {0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
   s->DrawList(3, list);
   auto drawn = OnPad<TH1F>(pad.get());
   ASSERT_EQ(drawn.size(), 3u);
   EXPECT_NE(drawn[0], Stored(*s, 1)); // copies
   EXPECT_EQ(drawn[0]->GetBinContent(20), Stored(*s, 1)->GetBinContent(20));
   EXPECT_EQ(drawn[2]->GetBinContent(20), Stored(*s, 2)->GetBinContent(20));
   // the first replaces what is on the pad
   s->DrawList(1, list);
   EXPECT_EQ(OnPad<TH1F>(pad.get()).size(), 1u);

   int ch[2] = {0, 0}, wf[2] = {3, 0};
   s->DrawList(2, ch, wf);
   auto own = OnPad<TH1F>(pad.get());
   ASSERT_EQ(own.size(), 2u);
   EXPECT_EQ(own[0], Stored(*s, 3)); // the waveforms themselves
   EXPECT_EQ(own[1], Stored(*s, 0));
   // with the reflection correction the pad owns the corrected copies
   s->RefC = 0.2, s->RefTs = 0, s->RefTe = 2;
   s->DrawList(2, ch, wf);
   auto corr = OnPad<TH1F>(pad.get());
   ASSERT_EQ(corr.size(), 2u);
   EXPECT_NE(corr[0], Stored(*s, 3));
   EXPECT_TRUE(corr[0]->TestBit(kCanDelete));
   s->DrawList(3, list); // copies of copies: the intermediate ones are released
   EXPECT_EQ(OnPad<TH1F>(pad.get()).size(), 3u);
}

TEST(PSTCTMaps, ProjectionsIntoWaveformSets)
{
   TempDir dir;
   scansim::Model m = Grid(6, 1, {50, 100, 150});
   m.dx = 2.5;
   m.noise = 1e-3;
   auto s = Simulate(dir, m);
   std::unique_ptr<MeasureWF> px(s->Projection(0, 0, 2, 0, 0, 0, 0, 3));
   ASSERT_TRUE(px);
   EXPECT_EQ(px->GetEntries(), 3);
   for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(px->GetVoltage(i), i * 2.5f);
      EXPECT_EQ(px->GetHA(i)->GetBinContent(17), Stored(*s, 2 + i)->GetBinContent(17));
      EXPECT_NE(px->GetHA(i), Stored(*s, 2 + i));
   }
   EXPECT_STREQ(px->prefix, "x=");
   EXPECT_STREQ(px->suffix, " #mum");
   EXPECT_FALSE(px->DrawMode);
   std::unique_ptr<MeasureWF> pu(s->Projection(0, 3, 0, 0, 0, 1, 0, 2));
   EXPECT_FLOAT_EQ(pu->GetVoltage(0), 100);
   EXPECT_FLOAT_EQ(pu->GetVoltage(1), 150);
   EXPECT_EQ(pu->GetHA(1)->GetBinContent(17), Stored(*s, s->indx(0, 0, 0, 2, 0))->GetBinContent(17));
   EXPECT_STREQ(pu->prefix, "U1=");
   EXPECT_STREQ(pu->suffix, " V");
   int list[12] = {0, 5, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0};
   std::unique_ptr<MeasureWF> pl(s->Projection(2, list));
   EXPECT_FLOAT_EQ(pl->GetVoltage(1), 1);
   EXPECT_EQ(pl->GetHA(0)->GetBinContent(17), Stored(*s, s->indx(5, 0, 0, 2, 0))->GetBinContent(17));
   EXPECT_STREQ(pl->prefix, "wf=");
   EXPECT_STREQ(pl->suffix, "");
   // beyond the grid: indx names it and waveform 0 is taken
   std::unique_ptr<MeasureWF> far;
   EXPECT_EQ(CaptureStdout([&] { far.reset(s->Projection(0, 0, 5, 0, 0, 0, 0, 2)); }), "index x: out of range\n");
   EXPECT_EQ(far->GetHA(1)->GetBinContent(17), Stored(*s, 0)->GetBinContent(17));
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->Projection(0, 0, 0, 0, 0, 0, 0, 0), nullptr); }),
             "Projection: no waveforms asked for (num=0)\n");
   // with corrections that copy, the copies are released and the set holds its own
   s->RefC = 0.3, s->RefTs = 0, s->RefTe = 3;
   std::unique_ptr<MeasureWF> pc(s->Projection(0, 0, 0, 0, 0, 0, 0, 6));
   EXPECT_EQ(pc->GetEntries(), 6);
}

// A voltage scan at one position, pulses of the simulated diode (infrared,
// Vfd = 100 V): its projection along U1 gives the depletion voltage back.
TEST(PSTCTMaps, ProjectionOfVoltageScanGivesFullDepletionVoltage)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 1, m.ny = 1;
   m.edge = false;
   m.drift = true;
   m.np = 500;
   m.u1.clear();
   for (int u = 10; u <= 200; u += 10)
      m.u1.push_back((float)u);
   m.amplitude = m.diode.amplitude;
   for (int f = 0; f < 3; f += 2) {
      auto s = Simulate(dir, m, f, Form("volt%d", f));
      std::unique_ptr<MeasureWF> p(s->Projection(0, 3, 0, 0, 0, 0, 0, 20));
      ASSERT_TRUE(p);
      p->SetTemperatures(20.f);
      // rising part 10 ... 64 V, plateau 121 ... 200 V, x in sqrt(V)
      const float fdv = p->GetFDV(-1111, -1111, 3, 8, 11, 14.2f, 1);
      EXPECT_NEAR(fdv, m.diode.vfd, 0.5) << "form " << f;
   }
}

TEST(PSTCTMaps, PulseWidth)
{
   PSTCT s;
   Int_t l = -7, h = -7;
   // bins 1 ... 7 of contents 0 1 3 4 3 1 0: maximum 4, threshold 2, crossings
   // at the centres of bins 2 and 5
   const float c[7] = {0, 1, 3, 4, 3, 1, 0};
   auto w = std::unique_ptr<TH1F>(MakeHist("w", 10, 0, 10, [&](double t) { return t < 7 ? c[(int)t] : 0; }));
   EXPECT_FLOAT_EQ(s.GetWidth(w.get(), l, h, 0.5, 7.5), 3);
   EXPECT_EQ(l, 2);
   EXPECT_EQ(h, 5);
   l = h = -7;
   auto flat = std::unique_ptr<TH1F>(MakeHist("flat", 10, 0, 10, [](double) { return 1; }));
   EXPECT_EQ(s.GetWidth(flat.get(), l, h, 0.5, 9.5), -53);
   auto neg = std::unique_ptr<TH1F>(MakeHist("neg", 10, 0, 10, [](double t) { return -t; }));
   EXPECT_EQ(s.GetWidth(neg.get(), l, h, 0.5, 9.5), -53);
   EXPECT_EQ(l, -7);
   // three crossings: -3 without a width range; with one, the widest pair inside it
   // contents 0 4 0 0 4 4 ...: crossings at the centres of bins 1, 2 and 4
   auto three = std::unique_ptr<TH1F>(
       MakeHist("three", 12, 0, 12, [](double t) { return (t < 1 || (t > 2 && t < 4)) ? 0 : 4; }));
   EXPECT_EQ(s.GetWidth(three.get(), l, h, 0.5, 11.5), -3);
   EXPECT_EQ(l, -7);
   EXPECT_FLOAT_EQ(s.GetWidth(three.get(), l, h, 0.5, 11.5, 1, 5), 3); // bins 1 and 4
   EXPECT_EQ(l, 1);
   EXPECT_EQ(h, 4);
   EXPECT_FLOAT_EQ(s.GetWidth(three.get(), l, h, 0.5, 11.5, 0.5, 2.5), 2); // bins 2 and 4
   EXPECT_EQ(l, 2);
   // 150 crossings are all counted, though only 100 are kept
   auto comb = std::unique_ptr<TH1F>(MakeHist("comb", 400, 0, 400, [](double t) { return ((int)t / 2) % 2; }));
   EXPECT_EQ(s.GetWidth(comb.get(), l, h, 0.5, 300.5), -150);
   EXPECT_FLOAT_EQ(s.GetWidth(comb.get(), l, h, 0.5, 300.5, 1, 500), 198); // widest of the 100 kept
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.GetWidth(nullptr, l, h), -53); }), "GetWidth: no waveform given\n");
}

// Gaussian pulses of known rms width: the width at half maximum is 2.3548
// sigma, as a map (mode 3, searched in 30 ... 60 ns) and directly. Each edge is
// found to within a bin (0.1 ns), the noise moves it by up to 0.05 ns more.
TEST(PSTCTMaps, WidthOfGaussianPulses)
{
   TempDir dir;
   scansim::Model m = Grid(5, 3, {100}, 700);
   m.pulse_t_ns = 41.7, m.pulse_sigma_ns = 1.7; // FWHM 4.003 ns
   m.noise = 1e-4;
   m.gain[0] = 1;
   auto s = Simulate(dir, m);
   const double fwhm = 2 * std::sqrt(2 * std::log(2.)) * m.pulse_sigma_ns;
   std::unique_ptr<TH2F> map(s->Draw(0, 0, 3));
   for (int x = 1; x <= 5; x++)
      for (int y = 1; y <= 3; y++)
         EXPECT_NEAR(map->GetBinContent(x, y), fwhm, 0.2) << x << " " << y;
   for (double sigma : {0.8, 2.5, 6.0}) {
      scansim::Model g = m;
      g.pulse_sigma_ns = sigma;
      g.nx = 1, g.ny = 1;
      auto t = Simulate(dir, g, kLittleEndianForm, Form("g%g", sigma));
      Int_t l, h;
      const float wd = t->GetWidth(t->GetHA(0, 0), l, h, 20, 65);
      EXPECT_NEAR(wd, 2 * std::sqrt(2 * std::log(2.)) * sigma, 0.2) << sigma;
      EXPECT_NEAR(Stored(*t, 0)->GetBinCenter(l), 41.7 - wd / 2, 0.2);
   }
}

// Time derivative of a pulse (local parabolas), its running integral (the
// charge collected up to each time) and the overlays of both over a voltage range.
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TDirectory.h"
#include "TH1.h"
#include "TList.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {

using H = std::unique_ptr<TH1F>;

// A set of one waveform at 100 V.
struct OneWave {
   MeasureWF m{1};
   explicit OneWave(TH1F *w)
   {
      m.AddHisto(0, 100, w);
      delete w;
   }
};

// Curves on the current pad, in drawing order, with their drawing options.
struct Drawn {
   TH1 *h;
   std::string option;
};
std::vector<Drawn> HistogramsOnPad()
{
   std::vector<Drawn> out;
   TIter next(gPad->GetListOfPrimitives());
   while (TObject *o = next())
      if (o->InheritsFrom(TH1::Class()))
         out.push_back({(TH1 *)o, next.GetOption()});
   return out;
}

// Ten voltages 10 ... 100 V; waveform i is the constant i + 1 on 10 bins of 1 ns.
struct TenVoltages {
   MeasureWF m{10};
   TenVoltages()
   {
      for (int i = 0; i < 10; i++) {
         H w(MakeHist("wave", 10, 0, 10, [i](double) { return i + 1; }));
         m.AddHisto(i, 10.f * (i + 1), w.get());
      }
   }
};

} // namespace

// ------------------------------------------------------------- derivative

TEST(Shape, ParabolaDerivativeOfSquare)
{
   // t^2 on bins of 0.1 ns around t = 0, where the neighbours are symmetric (0.05 and -0.05 ns)
   OneWave s(MakeHist("sq", 200, -5, 15, [](double t) { return t * t; }));
   H d(s.m.Derivation(100.f, 6, 0));
   const int n = d->GetNbinsX();
   for (int b = 2; b < n; b++) {
      const double t = d->GetBinCenter(b);
      EXPECT_NEAR(d->GetBinContent(b), 2 * t, 2e-3 * (1 + std::fabs(t))) << "bin " << b;
   }
   // the last bin keeps the waveform's value
   EXPECT_FLOAT_EQ(d->GetBinContent(n), 14.95 * 14.95);
}

TEST(Shape, FittedDerivativeOfStraightLine)
{
   OneWave s(MakeHist("line", 100, 0, 50, [](double t) { return 3 * t + 1; }));
   H d(s.m.Derivation(100.f)); // 6 bins either side, fitted
   const int n = d->GetNbinsX();
   for (int b = 7; b <= n - 6; b++)
      EXPECT_NEAR(d->GetBinContent(b), 3, 1e-3) << "bin " << b;
   // the fit window may pass the ends of the axis: fewer bins, the same line
   for (int b : {1, 3, n - 1})
      EXPECT_NEAR(d->GetBinContent(b), 3, 1e-3) << "bin " << b;
   EXPECT_FLOAT_EQ(d->GetBinContent(n), 3 * 49.75 + 1);
   // the waveform is left as it was, with no function attached
   EXPECT_FLOAT_EQ(s.m.GetHA(0)->GetBinContent(10), 3 * 4.75 + 1);
   EXPECT_EQ(s.m.GetHA(0)->GetListOfFunctions()->GetSize(), 0);
}

TEST(Shape, DerivativeIsACopyOfTheWaveform)
{
   OneWave s(MakeHist("pulse12", 20, 0, 10, [](double t) { return std::sin(t); }));
   TH1F *other = new TH1F("pulse12", "the user's own", 5, 0, 1); // registered in gDirectory
   H d(s.m.Derivation(100.f, 6, 0));
   EXPECT_STREQ(d->GetName(), "pulse12");
   EXPECT_EQ(d->GetDirectory(), nullptr);
   EXPECT_EQ(gDirectory->FindObject("pulse12"), other);
   EXPECT_STREQ(d->GetTitle(), "Derivative of pulse shape");
   EXPECT_STREQ(d->GetXaxis()->GetTitle(), "t[ns]");
   EXPECT_STREQ(d->GetYaxis()->GetTitle(), "Charge [arb.]");
   EXPECT_FLOAT_EQ(d->GetXaxis()->GetLabelSize(), 0.04);
   EXPECT_FLOAT_EQ(d->GetYaxis()->GetLabelSize(), 0.04);
   EXPECT_EQ(d->GetNbinsX(), 20);
   // sin' = cos to the accuracy of a parabola over 0.5 ns
   EXPECT_NEAR(d->GetBinContent(10), std::cos(d->GetBinCenter(10)), 0.02);
   delete other;
}

TEST(Shape, DerivativeWithOtherOptionsAndOneBin)
{
   OneWave s(MakeHist("w", 10, 0, 10, [](double t) { return t; }));
   H d(s.m.Derivation(100.f, 6, 2));
   for (int b = 1; b < 10; b++)
      EXPECT_EQ(d->GetBinContent(b), 0) << "bin " << b;
   EXPECT_FLOAT_EQ(d->GetBinContent(10), 9.5);
   EXPECT_FLOAT_EQ(d->GetBinContent(0), -0.5);

   OneWave one(MakeHist("one", 1, 0, 1, [](double) { return 7; }));
   for (int option : {0, 1}) {
      H d1(one.m.Derivation(100.f, 6, option));
      for (int b = 0; b <= 2; b++)
         EXPECT_EQ(d1->GetBinContent(b), 7);
   }
}

TEST(Shape, UnknownVoltageGivesAnEmptyHistogram)
{
   OneWave s(MakeHist("w", 10, 0, 10, [](double t) { return t; }));
   for (int which = 0; which < 2; which++) {
      TH1F *h = nullptr;
      EXPECT_EQ(CaptureStdout([&] { h = which ? s.m.ChargeShape(99.f) : s.m.Derivation(99.f); }),
                "No such measurement!\n");
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->GetEntries(), 0);
      EXPECT_EQ(h->GetSum(), 0);
      delete h;
   }
}

TEST(Shape, EmptySlotGivesAnEmptyHistogram)
{
   MeasureWF m(2);
   m.SetVoltage(1, 50);
   TH1F *h = nullptr;
   EXPECT_EQ(CaptureStdout([&] { h = m.ChargeShape(50.f); }), "No waveform in slot 1!\n");
   ASSERT_NE(h, nullptr);
   EXPECT_EQ(h->GetSum(), 0);
   delete h;
}

// ------------------------------------------------------------- charge shape

TEST(Shape, RunningChargeFromTheUnderflowBin)
{
   OneWave s(MakeHist("ones", 8, 0, 4, [](double) { return 1; })); // width 0.5 ns, under- and overflow 1
   H q(s.m.ChargeShape(100.f));
   for (int j = 0; j < 8; j++)
      EXPECT_FLOAT_EQ(q->GetBinContent(j), 0.5 * (j + 1)) << "bin " << j;
   EXPECT_EQ(q->GetBinContent(8), 1);
   EXPECT_EQ(q->GetBinContent(9), 1);
   EXPECT_STREQ(q->GetTitle(), "Pulse Shape Integral");
   EXPECT_STREQ(q->GetName(), "ones");
   EXPECT_STREQ(q->GetYaxis()->GetTitle(), "Charge [arb.]");
   EXPECT_EQ(q->GetDirectory(), nullptr);
}

TEST(Shape, ChargeOfAPulseIsItsIntegral)
{
   // a triangle of height 0.02 V over 10 ns carries 0.1 V ns, half of it by 5 ns
   // (the end of the bin centred at 4.95 ns)
   OneWave s(MakeHist("tri", 400, -5, 35,
                      [](double t) { return t < 0 || t > 10 ? 0 : 0.02 * (t < 5 ? t / 5 : (10 - t) / 5); }));
   H q(s.m.ChargeShape(100.f));
   EXPECT_NEAR(q->GetBinContent(300), 0.1, 1e-5);
   EXPECT_NEAR(q->GetBinContent(q->FindBin(4.95)), 0.05, 1e-5);
}

// ------------------------------------------------------------- overlays

TEST(Shape, ChargeShapeOverlayIndicesAndColours)
{
   TenVoltages s;
   TCanvas c("c", "c", 400, 300);
   const int before = gDirectory->GetList()->GetSize();

   struct Case {
      int start, end, step;
      std::vector<int> indices;
   } cases[] = {
       {0, 3, 1, {0, 1, 2}},
       {0, 20, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, // beyond the set: the last voltage is not drawn
       {0, 10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       {-4, 7, 3, {0, 3, 6}},
   };
   const int colours[] = {1, 2, 3, 4, 6, 7, 13, 28, 30, 34};
   for (const Case &k : cases) {
      c.Clear();
      c.cd();
      s.m.ChargeShape(k.start, k.end, k.step);
      const std::vector<Drawn> drawn = HistogramsOnPad();
      ASSERT_EQ(drawn.size(), k.indices.size()) << "start " << k.start << " end " << k.end;
      for (size_t j = 0; j < drawn.size(); j++) {
         // waveform i is the constant i+1: the charge of bin 1 (two bins of 1 ns) is 2(i+1)
         EXPECT_FLOAT_EQ(drawn[j].h->GetBinContent(1), 2 * (k.indices[j] + 1)) << "curve " << j;
         EXPECT_EQ(drawn[j].h->GetLineColor(), colours[j]) << "curve " << j;
         EXPECT_STREQ(drawn[j].h->GetTitle(), "Pulse Shape Integral");
         EXPECT_EQ(drawn[j].option, j == 0 ? "" : "SAME") << "curve " << j;
      }
   }
   // the single-voltage results are not kept
   EXPECT_EQ(gDirectory->GetList()->GetSize(), before);
}

TEST(Shape, DerivationOverlay)
{
   MeasureWF m(4);
   for (int i = 0; i < 4; i++) {
      H w(MakeHist("w", 30, 0, 30, [i](double t) { return (i + 1) * t + 5; }));
      m.AddHisto(i, -50.f * i, w.get());
   }
   TCanvas c("c", "c", 400, 300);
   m.Derivation(1, 4);
   const std::vector<Drawn> drawn = HistogramsOnPad();
   ASSERT_EQ(drawn.size(), 3u);
   const int colours[] = {1, 2, 3};
   for (size_t j = 0; j < 3; j++) {
      EXPECT_NEAR(drawn[j].h->GetBinContent(15), j + 2, 1e-3) << "curve " << j;
      EXPECT_EQ(drawn[j].h->GetLineColor(), colours[j]);
      EXPECT_STREQ(drawn[j].h->GetTitle(), "Derivative of pulse shape");
   }
}

TEST(Shape, OverlaySkipsEmptySlotsAndRejectsAZeroStep)
{
   MeasureWF m(3);
   H w(MakeHist("w", 10, 0, 10, [](double) { return 1; }));
   m.AddHisto(0, 10, w.get());
   m.AddHisto(2, 30, w.get());
   m.SetVoltage(1, 20);
   TCanvas c("c", "c", 400, 300);
   EXPECT_EQ(CaptureStdout([&] { m.ChargeShape(0, 3); }), "No waveform in slot 1!\n");
   const std::vector<Drawn> drawn = HistogramsOnPad();
   ASSERT_EQ(drawn.size(), 2u);
   EXPECT_EQ(drawn[1].h->GetLineColor(), 2);

   c.Clear();
   EXPECT_EQ(CaptureStdout([&] { m.Derivation(0, 3, 0); }), "Derivation: the step must be at least 1 (0)\n");
   EXPECT_EQ(CaptureStdout([&] { m.ChargeShape(0, 3, -1); }), "ChargeShape: the step must be at least 1 (-1)\n");
   EXPECT_TRUE(HistogramsOnPad().empty());
}

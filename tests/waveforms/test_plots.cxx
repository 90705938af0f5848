// Plots of the waveform set, checked by what ends up on the pad: the drawn
// copies and their style, the legend box and its lines, the I-V and T-V graphs.
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {

// Ten pulses at 20 ... 200 V on an axis from -5 to 45 ns, amplitude growing with the voltage.
std::unique_ptr<MeasureWF> Scan()
{
   auto m = std::make_unique<MeasureWF>(10);
   for (int i = 0; i < 10; i++) {
      const double amp = 0.01 * (i + 1);
      std::unique_ptr<TH1F> h(
          MakeHist(Form("wf%d", i), 500, -5, 45, [&](double t) { return amp * std::exp(-0.5 * (t - 5) * (t - 5)); }));
      h->SetTitle(Form("pulse %d", i));
      h->SetLineColor(2);
      m->AddHisto(i, 20.f * (i + 1), h.get());
   }
   return m;
}

void ExpectWaveStyle(TH1 *h)
{
   EXPECT_EQ(h->GetLineColor(), 1);
   EXPECT_STREQ(h->GetXaxis()->GetTitle(), "t[ns]");
   EXPECT_STREQ(h->GetYaxis()->GetTitle(), "I [V/50#Omega]");
   EXPECT_FLOAT_EQ(h->GetXaxis()->GetLabelSize(), 0.045);
   EXPECT_FLOAT_EQ(h->GetYaxis()->GetLabelSize(), 0.045);
}

class Plots : public ::testing::Test {
protected:
   void SetUp() override { c = std::make_unique<TCanvas>("c", "c", 600, 400); }
   std::unique_ptr<TCanvas> c;
};

} // namespace

// ------------------------------------------------------------------ Draw

TEST_F(Plots, DrawShowsAStyledCopyAndKeepsTheRange)
{
   auto m = Scan();
   TH1F *w = m->GetHA(0);
   m->Draw(0, "", 10, 20);
   auto drawn = dktest::OnPad<TH1>();
   ASSERT_EQ(drawn.size(), 1u);
   EXPECT_NE(drawn[0], w); // a copy is drawn
   ExpectWaveStyle(drawn[0]);
   EXPECT_STREQ(drawn[0]->GetTitle(), "pulse 0");
   EXPECT_EQ(drawn[0]->GetXaxis()->GetFirst(), w->GetXaxis()->FindBin(10.));
   EXPECT_EQ(drawn[0]->GetXaxis()->GetLast(), w->GetXaxis()->FindBin(20.));
   EXPECT_EQ(w->GetLineColor(), 2); // the set's waveform keeps its own style

   // the restriction stays on the set's waveform
   c->Clear();
   m->Draw(0, "");
   drawn = dktest::OnPad<TH1>();
   ASSERT_EQ(drawn.size(), 1u);
   EXPECT_EQ(drawn[0]->GetXaxis()->GetFirst(), w->GetXaxis()->FindBin(10.));
   EXPECT_EQ(drawn[0]->GetXaxis()->GetLast(), w->GetXaxis()->FindBin(20.));

   // by voltage, with the option passed on
   c->Clear();
   m->Draw(60.f, "HIST");
   drawn = dktest::OnPad<TH1>();
   ASSERT_EQ(drawn.size(), 1u);
   EXPECT_STREQ(drawn[0]->GetTitle(), "pulse 2");
   EXPECT_STREQ(drawn[0]->GetDrawOption(), "HIST");
   ExpectWaveStyle(drawn[0]);
}

TEST_F(Plots, DrawOutsideTheSetDrawsNothing)
{
   auto m = Scan();
   for (int index : {-1, 10})
      EXPECT_EQ(CaptureStdout([&] { m->Draw(index, ""); }), "No such measurment!!\n");
   // the voltage lookup reports the missing voltage, then the index -1 is refused
   EXPECT_EQ(CaptureStdout([&] { m->Draw(55.f, ""); }), "No such measurement!\nNo such measurment!!\n");
   EXPECT_EQ(gPad->GetListOfPrimitives()->GetSize(), 0);

   MeasureWF empty(3);
   EXPECT_EQ(CaptureStdout([&] { empty.Draw(1, ""); }), "No waveform in slot 1!\n");
   EXPECT_EQ(gPad->GetListOfPrimitives()->GetSize(), 0);
}

TEST_F(Plots, DrawTestStylesTheSetsWaveform)
{
   auto m = Scan();
   m->DrawTest(3);
   auto drawn = dktest::OnPad<TH1>();
   ASSERT_EQ(drawn.size(), 1u);
   EXPECT_NE(drawn[0], m->GetHA(3));
   EXPECT_EQ(drawn[0]->GetLineColor(), 2); // the copy was drawn before the styling
   ExpectWaveStyle(m->GetHA(3));
}

// ---------------------------------------------------------- CompareHisto

TEST_F(Plots, CompareHistoScalesTheWaveformToTheHistogram)
{
   auto m = Scan();
   std::unique_ptr<TH1F> his(
       MakeHist("his", 500, -5, 45, [](double t) { return 0.7 * std::exp(-0.5 * (t - 6) * (t - 6)); }));
   his->SetLineColor(4);
   const double own = m->GetHA(4)->GetMaximum();
   m->CompareHisto(his.get(), 100.f);
   auto drawn = dktest::OnPad<TH1>();
   ASSERT_EQ(drawn.size(), 2u);
   EXPECT_NE(drawn[0], his.get());
   EXPECT_EQ(drawn[0]->GetLineColor(), 4);
   EXPECT_DOUBLE_EQ(drawn[0]->GetMaximum(), his->GetMaximum());
   EXPECT_STREQ(drawn[1]->GetDrawOption(), "SAME");
   EXPECT_EQ(drawn[1]->GetLineColor(), 1);
   EXPECT_STREQ(drawn[1]->GetTitle(), "pulse 4");
   EXPECT_NEAR(drawn[1]->GetMaximum(), his->GetMaximum(), 1e-6);
   EXPECT_EQ(m->GetHA(4)->GetMaximum(), own); // the set's waveform is not scaled
}

TEST_F(Plots, CompareHistoWithoutMatchDrawsOnlyTheHistogram)
{
   auto m = Scan();
   std::unique_ptr<TH1F> his(MakeHist("his", 50, 0, 50, [](double t) { return t; }));
   EXPECT_EQ(CaptureStdout([&] { m->CompareHisto(his.get(), 99.f); }), "No such measurement!\n");
   auto drawn = dktest::OnPad<TH1>();
   ASSERT_EQ(drawn.size(), 1u);
   EXPECT_DOUBLE_EQ(drawn[0]->GetMaximum(), his->GetMaximum());
}

// --------------------------------------------------------------- Legend

TEST_F(Plots, LegendLinesColoursAndBox)
{
   auto m = Scan();
   // frame: 100 bins over 0 ... 100, contents from -1 to 3
   std::unique_ptr<TH1F> frame(MakeHist("frame", 100, 0, 100, [](double t) { return -1 + 4 * t / 99.5; }));
   frame->SetBinContent(1, -1);
   frame->SetBinContent(100, 3);
   frame->Draw();
   m->Legend(frame.get(), 0, 9, 3);

   auto boxes = dktest::OnPad<TPaveText>();
   ASSERT_EQ(boxes.size(), 1u);
   TPaveText *pt = boxes[0];
   EXPECT_EQ(pt, m->pt);
   EXPECT_STREQ(pt->GetOption(), "br");
   // corners inside the displayed range: bin centres 0.5 ... 99.5, contents -1 ... 3
   EXPECT_FLOAT_EQ(pt->GetX1(), 0.5f + 0.6f * 99);
   EXPECT_FLOAT_EQ(pt->GetX2(), 0.5f + 0.9f * 99);
   EXPECT_FLOAT_EQ(pt->GetY1(), -1 + 0.35f * 4);
   EXPECT_FLOAT_EQ(pt->GetY2(), -1 + 0.95f * 4);

   const char *texts[] = {"U= 20  V", "U= 80  V", "U= 140  V", "U= 200  V"};
   const int colours[] = {1, 2, 3, 4};
   TList *lines = pt->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 4);
   for (int k = 0; k < 4; k++) {
      auto *t = static_cast<TText *>(lines->At(k));
      EXPECT_STREQ(t->GetTitle(), texts[k]);
      EXPECT_EQ(t->GetTextColor(), colours[k]);
      EXPECT_FLOAT_EQ(t->GetTextSize(), 0.05);
   }

   // a zoom moves the box, and the new legend replaces the old one on the pad
   frame->GetXaxis()->SetRange(11, 60);
   m->Legend(frame.get(), 2, 3);
   boxes = dktest::OnPad<TPaveText>();
   ASSERT_EQ(boxes.size(), 1u);
   EXPECT_EQ(boxes[0], m->pt);
   const float ya = frame->GetMinimum(), yb = frame->GetMaximum();
   EXPECT_FLOAT_EQ(boxes[0]->GetX1(), 10.5f + 0.6f * 49);
   EXPECT_FLOAT_EQ(boxes[0]->GetX2(), 10.5f + 0.9f * 49);
   EXPECT_FLOAT_EQ(boxes[0]->GetY1(), ya + 0.35f * (yb - ya));
   EXPECT_FLOAT_EQ(boxes[0]->GetY2(), ya + 0.95f * (yb - ya));
   ASSERT_EQ(boxes[0]->GetListOfLines()->GetSize(), 2);
   EXPECT_STREQ(boxes[0]->GetListOfLines()->At(0)->GetTitle(), "U= 60  V");
}

TEST_F(Plots, LegendPrefixSuffixAndNegativeBias)
{
   MeasureWF m(3);
   Float_t v[3] = {-50.7f, -100, 0.4f};
   m.SetVoltages(v);
   std::unique_ptr<TH1F> frame(MakeHist("frame", 10, 0, 10, [](double t) { return t; }));
   m.Legend(frame.get(), 0, 2, 1, 1); // absolute values
   TList *lines = m.pt->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 3);
   EXPECT_STREQ(lines->At(0)->GetTitle(), "U= 50  V");
   EXPECT_STREQ(lines->At(1)->GetTitle(), "U= 100  V");
   EXPECT_STREQ(lines->At(2)->GetTitle(), "U= 0  V");
   m.Legend(frame.get(), 0, 1); // signed
   EXPECT_STREQ(m.pt->GetListOfLines()->At(0)->GetTitle(), "U= -50  V");

   strcpy(m.prefix, "x=");
   strcpy(m.suffix, " #mum");
   m.Legend(frame.get(), 1, 1);
   EXPECT_STREQ(m.pt->GetListOfLines()->At(0)->GetTitle(), "x= -100  #mum");
   strcpy(m.suffix, "");
   m.Legend(frame.get(), 1, 1);
   EXPECT_STREQ(m.pt->GetListOfLines()->At(0)->GetTitle(), "x= -100 ");
}

// Beyond the 66 colours the sequence starts again; labels that fill their
// arrays completely (no terminating NUL) are read no further than the array.
TEST_F(Plots, LegendBeyondItsSizes)
{
   MeasureWF m(80);
   m.SetVoltages(1, 1);
   std::unique_ptr<TH1F> frame(MakeHist("frame", 10, 0, 10, [](double t) { return t; }));
   m.Legend(frame.get(), 0, 79);
   TList *lines = m.pt->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 80);
   EXPECT_EQ(static_cast<TText *>(lines->At(65))->GetTextColor(), 7);
   EXPECT_EQ(static_cast<TText *>(lines->At(66))->GetTextColor(), 1);
   EXPECT_EQ(static_cast<TText *>(lines->At(67))->GetTextColor(), 2);
   EXPECT_STREQ(lines->At(79)->GetTitle(), "U= 80  V");

   memset(m.prefix, 'p', sizeof m.prefix);
   memset(m.suffix, 's', sizeof m.suffix);
   m.Legend(frame.get(), 9, 9);
   EXPECT_STREQ(m.pt->GetListOfLines()->At(0)->GetTitle(), "pppppppppp 10 ssssssssss");
}

TEST_F(Plots, LegendBadArguments)
{
   auto m = Scan();
   EXPECT_EQ(CaptureStdout([&] { m->Legend(nullptr, 0, 3); }), "Legend: no frame histogram given\n");
   std::unique_ptr<TH1F> frame(MakeHist("frame", 10, 0, 10, [](double t) { return t; }));
   EXPECT_EQ(CaptureStdout([&] { m->Legend(frame.get(), 0, 3, 0); }), "Legend: the step must be at least 1 (0)\n");
   EXPECT_EQ(m->pt, nullptr);
   EXPECT_EQ(gPad->GetListOfPrimitives()->GetSize(), 0);
   // a range beyond the set is capped to it with one message (it once gave one
   // bounds message and a line of slot 0's voltage per index beyond)
   dktest::RootMessages msgs;
   EXPECT_EQ(CaptureStdout([&] { m->Legend(frame.get(), 9, 10); }),
             "Legend: voltage indices 9 ... 10 capped to the set (9 ... 9)\n");
   EXPECT_EQ(msgs.ErrorCount(), 0);
   ASSERT_EQ(m->pt->GetListOfLines()->GetSize(), 1);
   EXPECT_STREQ(m->pt->GetListOfLines()->At(0)->GetTitle(), "U= 200  V");
   // the whole integer range: the ten slots, at once; a negative start keeps the step
   EXPECT_EQ(CaptureStdout([&] { m->Legend(frame.get(), -4, 2147483647, 3); }),
             "Legend: voltage indices -4 ... 2147483647 capped to the set (2 ... 9)\n");
   ASSERT_EQ(m->pt->GetListOfLines()->GetSize(), 3);
   EXPECT_STREQ(m->pt->GetListOfLines()->At(0)->GetTitle(), "U= 60  V");
   EXPECT_STREQ(m->pt->GetListOfLines()->At(2)->GetTitle(), "U= 180  V");
   EXPECT_EQ(msgs.ErrorCount(), 0);
}

// ------------------------------------------------------------ I-V and T-V

namespace {

void ExpectGraphOnPad(TGraph *g, const char *title, const char *xt, const char *yt)
{
   EXPECT_STREQ(g->GetTitle(), title);
   EXPECT_EQ(g->GetLineWidth(), 4);
   EXPECT_EQ(g->GetMarkerStyle(), 21);
   EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), xt);
   EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), yt);
   // the last draw with the axis option cleared the pad: the graph alone, its
   // frame carrying the axis titles
   TList *prim = gPad->GetListOfPrimitives();
   ASSERT_EQ(prim->GetSize(), 1);
   EXPECT_EQ(prim->At(0), g);
}

} // namespace

TEST_F(Plots, IVGraph)
{
   MeasureWF m(2);
   Float_t v[2] = {-100, -200}, i[2] = {-2e-6f, -3e-6f}, T[2] = {-19.6f, -20.6f};
   m.SetVoltages(v);
   m.SetCurrents(i);
   m.SetTemperatures(T);
   std::unique_ptr<TGraph> g(m.DrawIV(1)); // negative bias drawn positive
   ASSERT_EQ(g->GetN(), 2);
   EXPECT_DOUBLE_EQ(g->GetX()[0], 100);
   EXPECT_NEAR(g->GetY()[0], 2, 1e-6);
   EXPECT_DOUBLE_EQ(g->GetX()[1], 200);
   EXPECT_NEAR(g->GetY()[1], 3, 1e-6);
   ExpectGraphOnPad(g.get(), "I-V @ T=-20 C", "U[V]", "I[#mu A]");

   c->Clear();
   g.reset(m.DrawIV());
   EXPECT_DOUBLE_EQ(g->GetX()[0], -100);
   EXPECT_NEAR(g->GetY()[0], -2, 1e-6);
   ExpectGraphOnPad(g.get(), "I-V @ T=-20 C", "U[V]", "I[#mu A]");
}

TEST_F(Plots, TVGraph)
{
   MeasureWF m(3);
   Float_t v[3] = {-10, -20, -30}, T[3] = {21, 22.5f, -3};
   m.SetVoltages(v);
   m.SetTemperatures(T);
   std::unique_ptr<TGraph> g(m.DrawTV(1)); // only the voltage changes sign
   ASSERT_EQ(g->GetN(), 3);
   EXPECT_DOUBLE_EQ(g->GetX()[1], 20);
   EXPECT_DOUBLE_EQ(g->GetY()[1], 22.5);
   EXPECT_DOUBLE_EQ(g->GetY()[2], -3);
   ExpectGraphOnPad(g.get(), "T-V", "U[V]", "T[C]");
}

TEST_F(Plots, GraphsOfASetWithoutVoltages)
{
   MeasureWF m(0);
   TGraph *g = nullptr;
   EXPECT_EQ(CaptureStdout([&] { g = m.DrawIV(); }), "DrawIV: the set has no voltages, nothing drawn\n");
   ASSERT_NE(g, nullptr);
   EXPECT_EQ(g->GetN(), 0);
   delete g;
   EXPECT_EQ(CaptureStdout([&] { g = m.DrawTV(); }), "DrawTV: the set has no voltages, nothing drawn\n");
   delete g;
   EXPECT_EQ(gPad->GetListOfPrimitives()->GetSize(), 0);
}

// -------------------------------------------------------------- int2ascii

TEST(Int2Ascii, TableOfCases)
{
   struct Case {
      float vol;
      int sign;
      const char *text;
   } cases[] = {
       {20.7f, 1, "+20"}, {-3.2f, 1, "-03"},    {0, 1, "-00"},       {150, 0, "150"},
       {5, 0, "05"},      {-150.9f, 1, "-150"}, {-150.9f, 0, "150"}, {99.99f, 1, "+99"},
       {100, 1, "+100"},  {-0.5f, 0, "00"},     {1234, 0, "<34"}, // the hundreds character counts on past '9'
       {NAN, 1, "-00"},   {NAN, 0, "00"},                         // not a number counts as 0

   };
   MeasureWF m(1);
   for (const Case &c : cases) {
      char buf[8];
      memset(buf, 'x', sizeof buf);
      const int n = m.int2ascii(buf, c.vol, c.sign);
      EXPECT_STREQ(buf, c.text) << c.vol << " sign " << c.sign;
      EXPECT_EQ(n, (int)strlen(c.text)) << c.vol << " sign " << c.sign;
   }
   // values beyond the integer range still write at most four characters
   char buf[6];
   EXPECT_EQ(m.int2ascii(buf, -1e12f, 1), 4);
   EXPECT_EQ(strlen(buf), 4u);
}

// -------------------------------------------------------------- painting

// The stack of waveforms with its legend, and the I-V graph, paint into a
// picture without a ROOT error.
TEST_F(Plots, ScanAndGraphPaint)
{
   auto m = Scan();
   Float_t cur[10], T[10];
   for (int i = 0; i < 10; i++)
      cur[i] = 1e-7f * (i + 1), T[i] = 20;
   m->SetCurrents(cur);
   m->SetTemperatures(T);
   dktest::TempDir dir;
   dktest::RootMessages msgs;
   m->Draw(9, "");
   for (int i = 0; i < 9; i++)
      m->Draw(i, "SAME");
   m->Legend(static_cast<TH1 *>(gPad->GetListOfPrimitives()->At(0)), 0, 9);
   c->Print(dir.File("scan.png").c_str());
   c->Clear();
   std::unique_ptr<TGraph> g(m->DrawIV());
   c->Print(dir.File("iv.png").c_str());
   EXPECT_EQ(msgs.ErrorCount(), 0);
   for (const char *f : {"scan.png", "iv.png"})
      EXPECT_GT(dktest::ReadFile(dir.File(f)).size(), 1000u) << f;
}

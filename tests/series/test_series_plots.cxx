// Series graphs and overlays, checked by what ends up on the pad: titles, draw
// options, axis titles, the measurement-time axis, the values against
// hand-worked cases, the overlay colours and the temperature legend.
#include "TCTScan.h"
#include "Elec.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TGraphErrors.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {

// Gaussian pulses of amplitude amp*(1, 2, 3) at 50, 100, 150 V on 0.25 ns bins
// from -5 to 45 ns (200 bins), mean temperature T, the given date.
std::unique_ptr<MeasureWF> PulseSet(double amp, float T, std::vector<float> date = {12, 5, 2009, 10, 30, 0},
                                    std::vector<float> volts = {50, 100, 150})
{
   // The set's size is fixed by volts, and the loop below then fills one slot per voltage, in the
   // order given.
   auto m = std::make_unique<MeasureWF>((Int_t)volts.size());
   for (size_t i = 0; i < volts.size(); i++) {
      // The amplitude follows the index, not the voltage: with {50, 120, 150} the 120 V pulse
      // still gets 2 x amp. This gives tests known ratios of 1 : 2 : 3 whatever voltages they
      // choose.
      const double a = amp * (i + 1);
      // The pulse is centred at 5 ns with a sigma of 1 ns, so it starts from almost nothing and
      // dies away well inside the -5 ... 45 ns window. The histogram is freed at the end of each
      // pass, while the set lives on.
      std::unique_ptr<TH1F> h(
          MakeHist(Form("p%zu", i), 200, -5, 45, [a](double t) { return a * std::exp(-0.5 * (t - 5) * (t - 5)); }));
      m->AddHisto((Int_t)i, volts[i], h.get());
   }
   m->SetTemperatures(T);
   std::vector<float> cur;
   // Currents are in ampere and grow like the pulses: amp 5 at the third voltage gives 3 x 5 x
   // 1e-6 = 15e-6 A, which the current graph shows as 15 uA.
   for (size_t i = 0; i < volts.size(); i++)
      cur.push_back(1e-6f * (i + 1) * (float)amp);
   // Both setters get a bare pointer without a length: cur holds one entry per voltage, and date
   // must hold six values in the order day, month, year, hour, minute, second.
   m->SetCurrents(cur.data());
   m->SetDate(date.data());
   return m;
}

// A series borrowing the sets.
struct Series {
   // The sets own the measurements and the scan holds plain pointers to them. Members are
   // destroyed in reverse order, so the scan goes before the sets it points to; keep this order of
   // declaration. Moving a Series is fine, because the measurements themselves stay where they are
   // on the heap.
   std::vector<std::unique_ptr<MeasureWF>> sets;
   std::unique_ptr<TCTScan> scan;
   void Build()
   {
      // The number of slots is taken from the sets present now, so Build has to come after the
      // last push_back. A set added later would not be in the scan.
      scan = std::make_unique<TCTScan>((Int_t)sets.size());
      for (size_t i = 0; i < sets.size(); i++)
         scan->AddMeasureWF((Int_t)i, sets[i].get());
   }
};

// Five sets, amplitudes 1, 3, 2, 5, 4 (set 3 highest), temperatures 20, 10, 0, -10, -20 C, a day apart.
Series FiveSets()
{
   // The highest set is neither the first nor the last, and the amplitudes are not in order, so a
   // frame chosen by position instead of by height shows up in the overlay tests.
   Series s;
   const double amps[5] = {1, 3, 2, 5, 4};
   for (int i = 0; i < 5; i++)
      s.sets.push_back(PulseSet(amps[i], 20.f - 10 * i, {(float)(10 + i), 5, 2009, 10, 30, 0}));
   s.Build();
   return s;
}

// Walks the links of the pad's list rather than its objects, because ROOT keeps the draw option in
// the link. The first link to the object wins. An object that is not found gives a text of its
// own, since an empty string is a valid option, as for the frame of DrawMulti.
std::string DrawOption(TObject *o, TVirtualPad *pad = gPad)
{
   for (TObjLink *l = pad->GetListOfPrimitives()->FirstLink(); l; l = l->Next())
      if (l->GetObject() == o) {
         TString opt = l->GetOption(); // the graphs keep their option in lower case
         opt.ToUpper();
         return opt.Data();
      }
   return "(not on the pad)";
}

// Checks the style, the axis titles and the draw option shared by the series graphs. The axis
// titles are read from the graph's own frame histogram, and the option from the current pad, so
// the pad drawn on must still be the current one.
void ExpectSeriesGraph(TGraph *g, const char *title, const char *opt, const char *xt, const char *yt)
{
   ASSERT_NE(g, nullptr) << title;
   EXPECT_STREQ(g->GetTitle(), title);
   EXPECT_EQ(g->GetLineWidth(), 4);
   EXPECT_EQ(g->GetMarkerStyle(), 21);
   EXPECT_STREQ(g->GetHistogram()->GetXaxis()->GetTitle(), xt) << title;
   EXPECT_STREQ(g->GetHistogram()->GetYaxis()->GetTitle(), yt) << title;
   EXPECT_EQ(DrawOption(g), opt) << title;
}

// Hours on the scale of GetTime (a year of 365 days, the leap day of the year
// from March on), worked out here independently.
double ScaleHours(const std::vector<float> &d)
{
   // Days before the first of each month in a year without a leap day; the month counts from 1,
   // hence m - 1 below.
   static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
   const int m = (int)d[1], y = (int)d[2];
   const int days = before[m - 1] + (y % 4 == 0 && m >= 3 ? 1 : 0);
   // Example: 31 December 2008, 22:00 has 334 + 1 + 31 = 366 days, so the result is 2008 x 8760 +
   // 8784 + 22 = 17598886 h. As every year counts 8760 h, the difference of two results is not the
   // elapsed time across the end of a leap year; use it for a single point of the scale.
   return y * 8760.0 + (days + d[0]) * 24.0 + d[3] + d[4] / 60.0 + d[5] / 3600.0;
}

} // namespace

// ------------------------------------------------------------ series graphs

TEST(SeriesGraphs, TitlesOptionsAndAxesOfEveryGraph)
{
   auto pad = dktest::NewPad();
   Series s = FiveSets();
   TCTScan &t = *s.scan;
   Elec el(1e-11, 50, 1e-7, 1e-11, 200, 200, 1e-11, 200, 200);
   const char *neff = "N_{eff}/#Phi_{eq} [10^{-2} cm^{-1}]";
   // The graphs are made through stored calls, not in the table itself, so that each one is drawn
   // on a freshly cleared pad and its output can be captured.
   struct Case {
      std::function<TGraph *()> make;
      const char *title, *opt, *xt, *yt;
   };
   // The option numbers differ between the two FDV overloads: temperature is option 1 for the one
   // with an integration window, but option 2 for the one taking the electronics. Time graphs join
   // their points with a line (APL), temperature graphs show the markers alone (AP).
   const Case cases[] = {
       {[&] { return t.FDV(0, 20, 5, 11, 9, 13, 1, 0); }, "FDV vs. Time", "APL", "time[h]", "FDV [V]"},
       {[&] { return t.FDV(0, 20, 5, 11, 9, 13, 1, 1); }, "FDV vs. Temperature", "AP", "T[C]", "FDV [V]"},
       {[&] { return t.FDV(0, 20, 5, 11, 9, 13, 1, 2); }, "Neff vs. Time", "APL", "time[h]", neff},
       {[&] { return t.FDV(0, 20, 5, 11, 9, 13, 1, 3); }, "Neff vs. Temperature", "AP", "T[C]", neff},
       {[&] { return t.FDV(&el, 5, 11, 9, 13, 1, 0); }, "FDV vs. Time", "APL", "time[h]", "FDv[V]"},
       {[&] { return t.FDV(&el, 5, 11, 9, 13, 1, 2); }, "FDV vs. Temperature", "AP", "T[C]", "FDv[V]"},
       {[&] { return t.CCE(100); }, "CCE vs. Time", "APL", "time[h]", "CCE"},
       {[&] { return t.CCE(100, 1); }, "CCE vs. Temperature", "AP", "T[C]", "CCE"},
       {[&] { return t.CCEE(&el, 100); }, "CCE vs. Time", "APL", "time[h]", "Charge [arb.]"},
       {[&] { return t.CCEE(&el, 100, 1); }, "CCE (electronics) vs. Temperature", "AP", "T[C]", "Charge [arb.]"},
       {[&] { return t.DrawIT(100); }, "Current vs. Time", "APL", "time[h]", "I[uA]"},
       {[&] { return t.DrawIT(100, 1); }, "Current vs. Temperature", "AP", "T[C]", "I[uA]"},
   };
   for (const Case &c : cases) {
      // Cleared before the graph is made, as the size check at the end of the loop counts
      // everything on the pad.
      pad->Clear();
      std::unique_ptr<TGraph> g;
      EXPECT_EQ(CaptureStdout([&] { g.reset(c.make()); }), "") << c.title;
      ExpectSeriesGraph(g.get(), c.title, c.opt, c.xt, c.yt);
      ASSERT_EQ(g->GetN(), 5);
      // time plots: a day apart; temperature plots: 20, 10, ... C
      EXPECT_NEAR(g->GetX()[4], std::string(c.opt) == "APL" ? 96 : -20, 1e-9) << c.title;
      // the graph alone on the pad, its frame carrying the titles
      EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 1);
   }
   // values: the current in uA, the charge of the 100 V pulse
   std::unique_ptr<TGraph> g(t.DrawIT(150));
   EXPECT_NEAR(g->GetY()[3], 15, 1e-4); // 3 x 5 x 1e-6 A
   // With both window limits at -1111 the charge is that of the whole waveform, so it must equal
   // the plain integral of waveform 2, the one at 150 V. The ratio to set 0 is then the ratio of
   // the amplitudes, 3 : 1.
   g.reset(t.CCE(150, 0, -1111, -1111));
   EXPECT_NEAR(g->GetY()[1], s.sets[1]->Integral(2), 1e-6);
   EXPECT_NEAR(g->GetY()[1] / g->GetY()[0], 3, 1e-5);
}

TEST(SeriesGraphs, FDVErrorsOptionsAndFluence)
{
   auto pad = dktest::NewPad();
   Series s = FiveSets();
   // The intervals are in sqrt(V): 5 ... 11 takes in 50 and 100 V (7.07 and 10), 9 ... 13 takes in
   // 100 and 150 V (10 and 12.25). Each line thus has two points, and both share the one at 100 V.
   // The last two arguments are the errors in x and y.
   std::unique_ptr<TGraphErrors> g(s.scan->FDV(0, 20, 5, 11, 9, 13, 1, 0, -1111, 1, 0.5, 2));
   ASSERT_TRUE(g);
   for (int i = 0; i < 5; i++) {
      EXPECT_DOUBLE_EQ(g->GetEX()[i], 0.5);
      EXPECT_DOUBLE_EQ(g->GetEY()[i], 2); // set for every option
   }
   // Same fit as above, so each value is the voltage from g times 100 / (2.5 x 69.3) = 0.577. The
   // errors are left out here and come back as 0, not as the 0.5 and 2 of the call before.
   std::unique_ptr<TGraphErrors> n(s.scan->FDV(0, 20, 5, 11, 9, 13, 1, 2, -1111, 2.5));
   for (int i = 0; i < 5; i++) {
      EXPECT_FLOAT_EQ(n->GetY()[i], (Float_t)(g->GetY()[i] / (2.5 * 69.3) * 100));
      EXPECT_DOUBLE_EQ(n->GetEY()[i], 0);
   }
   // The refused calls below must leave the pad empty, so the graphs drawn above have to go first.
   pad->Clear();
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.scan->FDV(0, 20, 5, 11, 9, 13, 1, 4), nullptr); }),
             "FDV: option 4 is not one of 0 (FDV vs. time), 1 (FDV vs. T), 2 (Neff vs. time), 3 (Neff vs. T)\n");
   // NAN is in the list because it compares false with everything: a test for fl <= 0 would let it
   // through.
   for (float fl : {0.f, -1.f, NAN}) {
      const std::string out =
          CaptureStdout([&] { EXPECT_EQ(s.scan->FDV(0, 20, 5, 11, 9, 13, 1, 3, -1111, fl), nullptr); });
      EXPECT_NE(out.find("FDV: the fluence must be positive"), std::string::npos) << out;
   }
   // A nullptr converts to a pointer but not to a float, so this call selects the overload that
   // takes the electronics.
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.scan->FDV(nullptr, 5, 11, 9, 13), nullptr); }),
             "FDV: no electronics given\n");
   EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0);
   // a fluence that plays no part is not checked
   std::unique_ptr<TGraphErrors> v(s.scan->FDV(0, 20, 5, 11, 9, 13, 1, 0, -1111, 0));
   EXPECT_TRUE(v);
}

TEST(SeriesGraphs, DopingPerFluenceOfAHandWorkedCurve)
{
   // charge = U below 69.3 V and 69.3 above (ten bins of 1 ns): the two lines cross at 69.3 V
   auto pad = dktest::NewPad();
   // No voltage lies between 40 and 100 V, so the bend at 69.3 V falls in the gap and neither line
   // picks up a point from the other side of it.
   const std::vector<float> volts = {10, 20, 30, 40, 100, 110, 120, 130};
   auto m = std::make_unique<MeasureWF>((Int_t)volts.size());
   for (size_t i = 0; i < volts.size(); i++) {
      // Ten bins of 1 ns at a tenth of the charge add up to the charge: 40 V gives 10 x 4 = 40,
      // and 100 V gives 10 x 6.93 = 69.3. The eleventh bin stays at zero.
      const double q = std::min(volts[i], 69.3f) / 10;
      std::unique_ptr<TH1F> h(MakeHist("q", 11, 0, 11, [q](double t) { return t < 10 ? q : 0; }));
      m->AddHisto((Int_t)i, volts[i], h.get());
   }
   TCTScan s(1);
   s.AddMeasureWF(0, m.get());
   // Here the intervals are in volt, not in sqrt(V) as in the tests above: 5 ... 45 covers the
   // four rising points and 95 ... 135 the four on the plateau.
   std::unique_ptr<TGraphErrors> v(s.FDV(-1111, -1111, 5, 45, 95, 135));
   EXPECT_NEAR(v->GetY()[0], 69.3, 1e-3);
   std::unique_ptr<TGraphErrors> n(s.FDV(-1111, -1111, 5, 45, 95, 135, 0, 2));
   EXPECT_NEAR(n->GetY()[0], 100, 1e-3); // 69.3 / (1 x 69.3) x 100
   // A single set is its own time origin, so its time is exactly 0.
   EXPECT_DOUBLE_EQ(n->GetX()[0], 0);
}

TEST(SeriesGraphs, MeasurementTimesAreElapsedHoursInDoublePrecision)
{
   auto pad = dktest::NewPad();
   // ten minutes, across the end of a leap year, into November
   const std::vector<std::vector<float>> dates = {{31, 12, 2008, 22, 0, 0}, {31, 12, 2008, 22, 10, 0},
                                                  {1, 1, 2009, 2, 0, 0},    {31, 10, 2009, 2, 0, 30},
                                                  {1, 11, 2009, 2, 0, 30},  {1, 12, 2009, 2, 0, 30}};
   const double s30 = 30. / 3600;
   // Hours since the first date: from 31 December 22:00 to 31 October 02:00 there are 2 h left of
   // the old year, 303 full days and 2 h, so 2 + 7272 + 2 = 7276. The next two dates add 24 h and
   // then 30 x 24 = 720 h.
   const double expected[6] = {0, 1. / 6, 4, 7276 + s30, 7300 + s30, 8020 + s30};
   Series s;
   for (const auto &d : dates)
      s.sets.push_back(PulseSet(1, 20, d));
   s.Build();
   std::unique_ptr<TGraph> g(s.scan->DrawIT(100));
   for (int i = 0; i < 6; i++)
      EXPECT_NEAR(g->GetX()[i], expected[i], 1e-4) << i;
   // a given start time counts from that point of GetTime's scale
   std::unique_ptr<TGraphErrors> f(s.scan->FDV(0, 20, 5, 11, 9, 13, 1, 0, 10));
   const double first = ScaleHours(dates[0]) - 10;
   // The absolute value is only compared to one part in a thousand, about 17600 h; the next check
   // is the sharp one.
   EXPECT_NEAR(f->GetX()[0], first, 1e-3 * first);
   // Near 1.76e7 h neighbouring float values are 2 h apart, so ten minutes would vanish if the
   // time went through a Float_t anywhere. The difference holds to 1e-6 h only in double
   // precision.
   EXPECT_NEAR(f->GetX()[1] - f->GetX()[0], 1. / 6, 1e-6);
   // a set without a valid date
   Float_t bad[6] = {NAN, 1, 2009, 0, 0, 0};
   // The scan points to this same set, so the new date takes effect without building the series
   // again.
   s.sets[2]->SetDate(bad);
   std::string out = CaptureStdout([&] { g.reset(s.scan->DrawIT(100)); });
   EXPECT_EQ(out, "TCTScan: set 2 has no valid date, its measurement time is taken as 0 h\n");
   EXPECT_DOUBLE_EQ(g->GetX()[2], 0);
   // The set without a date affects its own point only: the others are still counted from set 0.
   EXPECT_NEAR(g->GetX()[4], 7300 + 30. / 3600, 1e-4);
}

TEST(SeriesGraphs, MissingVoltagesAndSlots)
{
   auto pad = dktest::NewPad();
   Series s;
   s.sets.push_back(PulseSet(1, 20));
   // The middle pulse keeps amplitude 2 x 2 but now sits at 120 V, so a request for 100 V finds
   // nothing in this set while its neighbours are complete.
   s.sets.push_back(PulseSet(2, 20, {13, 5, 2009, 10, 30, 0}, {50, 120, 150})); // no 100 V
   s.sets.push_back(PulseSet(4, 20, {14, 5, 2009, 10, 30, 0}));
   s.Build();
   std::unique_ptr<TGraph> g;
   EXPECT_EQ(CaptureStdout([&] { g.reset(s.scan->DrawIT(100)); }), "No such measurement!\n");
   // The missing current appears as -1 A, which is -1e6 on the uA axis. The point stays in the
   // graph, so index 2 still belongs to set 2, with 2 x 4 = 8 uA.
   EXPECT_NEAR(g->GetY()[1], -1e6, 1e-3);
   EXPECT_NEAR(g->GetY()[2], 8, 1e-4);
   // shaped pulse heights of scaled copies: 1 : 4 normalised to the largest, 0 where the voltage is missing
   Elec el(1e-11, 50, 1e-7, 1e-11, 200, 200, 1e-11, 200, 200);
   EXPECT_EQ(CaptureStdout([&] { g.reset(s.scan->CCEE(&el, 100)); }), "No such measurement!\n");
   // At 100 V the pulses are 2 x 1 and 2 x 4, and the linear shaping keeps their ratio: 2 / 8 =
   // 0.25. The missing set gives 0 here, unlike the -1e6 of the current graph.
   EXPECT_NEAR(g->GetY()[0], 0.25, 1e-5);
   EXPECT_DOUBLE_EQ(g->GetY()[1], 0);
   EXPECT_NEAR(g->GetY()[2], 1, 1e-6);
   // No helper histogram of the calls above may stay registered in the current directory.
   EXPECT_EQ(gDirectory->GetList()->GetSize(), 0);

   // an empty slot: a message, no graph, nothing drawn
   TCTScan holes(2);
   holes.AddMeasureWF(0, s.sets[0].get());
   pad->Clear();
   // The 0.f matters in the FDV call: a plain 0 could also be taken as a null pointer to the
   // electronics, while a float literal fits the window overload alone.
   for (auto f : std::vector<std::function<TGraph *()>>{
            [&] { return holes.DrawIT(100); }, [&] { return holes.CCE(100); }, [&] { return holes.CCEE(&el, 100); },
            [&] { return holes.FDV(0.f, 20, 5, 11, 9, 13); }}) {
      TGraph *r = nullptr;
      const std::string out = CaptureStdout([&] { r = f(); });
      EXPECT_EQ(r, nullptr);
      // The search starts at the colon because the text before it is not the same for the four
      // calls.
      EXPECT_NE(out.find(": slot 1 of the series holds no set\n"), std::string::npos) << out;
   }
   EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0);
   TCTScan none(0);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(none.DrawIT(100), nullptr); }), "DrawIT: the series holds no sets\n");
}

// ------------------------------------------------------------------- overlays

TEST(SeriesOverlays, DrawMultiEverySecondSetWithLegend)
{
   auto pad = dktest::NewPad();
   Series s = FiveSets();
   // Remembered before drawing, to show later that colouring the curves did not reach the set's
   // own waveform.
   const Int_t rawColour = s.sets[0]->GetHA(1)->GetLineColor();
   EXPECT_EQ(CaptureStdout([&] { s.scan->DrawMulti(100, -1111, -1111, 0, 4, 2); }), "");
   auto hists = dktest::OnPad<TH1>();
   ASSERT_EQ(hists.size(), 4u); // frame and sets 0, 2, 4
   TH1 *frame = hists[0];
   EXPECT_STREQ(frame->GetTitle(), "TCT Measurement @ U=100 V");
   EXPECT_STREQ(frame->GetXaxis()->GetTitle(), "t[ns]");
   EXPECT_STREQ(frame->GetYaxis()->GetTitle(), "I[V/50#Omega]");
   EXPECT_FLOAT_EQ(frame->GetXaxis()->GetLabelSize(), 0.045);
   EXPECT_FLOAT_EQ(frame->GetYaxis()->GetLabelSize(), 0.045);
   EXPECT_EQ(DrawOption(frame), "");
   // the frame is the highest of the sets shown (set 4), with the preamplifier response removed
   const double tau = 1.3e-11 * 50 * 1e9; // ns
   TH1F *w4 = s.sets[4]->GetHA(1);
   // At 4 ns the pulse is still rising. At its top, 5 ns, the slope is zero and the check could
   // not tell a corrected curve from a raw one.
   const int b = w4->FindBin(4.0);
   // Slope from the two neighbouring bins, which lie two bin widths or 0.5 ns apart; the 0.5 in
   // the loop below is the same distance.
   const double dy = (w4->GetBinContent(b + 1) - w4->GetBinContent(b - 1)) / (2 * w4->GetBinWidth(b));
   EXPECT_NEAR(frame->GetBinContent(b), w4->GetBinContent(b) + tau * dy, 1e-5);
   const int colours[3] = {1, 2, 3};
   // The step of 2 skips set 3, the highest of the series, so the frame has to come from set 4,
   // the highest of those shown. The colours count the curves drawn, not the set numbers.
   const int shown[3] = {0, 2, 4};
   for (int c = 0; c < 3; c++) {
      EXPECT_EQ(hists[c + 1]->GetLineColor(), colours[c]);
      EXPECT_EQ(DrawOption(hists[c + 1]), "SAME");
      TH1F *w = s.sets[shown[c]]->GetHA(1);
      EXPECT_NEAR(hists[c + 1]->GetBinContent(b),
                  w->GetBinContent(b) + tau * (w->GetBinContent(b + 1) - w->GetBinContent(b - 1)) / 0.5, 1e-5);
   }
   // the sets' own waveforms are not touched, and no scratch histogram is left behind
   EXPECT_EQ(s.sets[0]->GetHA(1)->GetLineColor(), rawColour);
   EXPECT_EQ(gROOT->FindObject("Deconvoluted"), nullptr);
   EXPECT_EQ(gROOT->FindObject("Deconvolution"), nullptr);
   // the legend: one line per set shown, in the curves' colours
   ASSERT_NE(s.scan->pt, nullptr);
   EXPECT_EQ(dktest::OnPad<TPaveText>().size(), 1u);
   TList *lines = s.scan->pt->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 3);
   // The text of 0 C carries a minus sign: a plus is given to temperatures above zero only.
   const char *texts[3] = {"T=+20 C", "T=-00 C", "T=-20 C"};
   for (int c = 0; c < 3; c++) {
      TText *t = (TText *)lines->At(c);
      EXPECT_STREQ(t->GetTitle(), texts[c]);
      EXPECT_EQ(t->GetTextColor(), colours[c]);
      EXPECT_FLOAT_EQ(t->GetTextSize(), 0.05);
   }
}

// With the last argument 0 no corrected copies are made and the sets' own histograms go on the
// pad. Title, zoom and line colour therefore stay on the waveforms after the call, the opposite of
// what the test before checks.
TEST(SeriesOverlays, DrawMultiWithoutDeconvolutionColoursTheSetsWaveforms)
{
   auto pad = dktest::NewPad();
   Series s = FiveSets();
   s.scan->DrawMulti(150, 0, 10, 1, 3, 1, 0);
   auto hists = dktest::OnPad<TH1>();
   ASSERT_EQ(hists.size(), 4u);
   // the frame is set 3's own waveform, styled and zoomed to 0 ... 10 ns
   TH1F *w3 = s.sets[3]->GetHA(2);
   EXPECT_STREQ(w3->GetTitle(), "TCT Measurement @ U=150 V");
   EXPECT_EQ(w3->GetXaxis()->GetFirst(), w3->FindBin(0.));
   EXPECT_EQ(w3->GetXaxis()->GetLast(), w3->FindBin(10.));
   EXPECT_EQ(hists[0]->GetXaxis()->GetFirst(), w3->FindBin(0.));
   EXPECT_DOUBLE_EQ(hists[0]->GetMaximum(), w3->GetMaximum());
   // Set 3 is both the frame and the third curve, and it ends up with the colour of the curve.
   for (int c = 0; c < 3; c++)
      EXPECT_EQ(s.sets[1 + c]->GetHA(2)->GetLineColor(), c + 1);
   // a voltage of 1200 V: the hundreds place holds '0' + 12
   pad->Clear();
   Series h;
   h.sets.push_back(PulseSet(1, 20, {12, 5, 2009, 10, 30, 0}, {1200, 1300}));
   h.Build();
   h.scan->DrawMulti(1200);
   EXPECT_STREQ(dktest::OnPad<TH1>()[0]->GetTitle(), "TCT Measurement @ U=<00 V");
}

TEST(SeriesOverlays, BadRangesDrawNothing)
{
   auto pad = dktest::NewPad();
   Series s = FiveSets();
   struct Case {
      std::function<void()> call;
      const char *message;
   };
   // The hole sits between two filled slots, so looking at the first and last set of the range
   // would not find it.
   TCTScan holes(3);
   holes.AddMeasureWF(0, s.sets[0].get());
   holes.AddMeasureWF(2, s.sets[2].get());
   TCTScan none(0);
   const Case cases[] = {
       {[&] { s.scan->DrawMulti(100, -1111, -1111, 0, 4, 0); }, "DrawMulti: the step must be at least 1 (0)\n"},
       {[&] { s.scan->DrawMulti(100, -1111, -1111, 0, 4, -2); }, "DrawMulti: the step must be at least 1 (-2)\n"},
       {[&] { s.scan->DrawMulti(100, -1111, -1111, 0, 5); },
        "DrawMulti: sets 0 to 5 are not in the series (sets 0 to 4)\n"},
       {[&] { s.scan->DrawMulti(100, -1111, -1111, -3, 2); },
        "DrawMulti: sets -3 to 2 are not in the series (sets 0 to 4)\n"},
       {[&] { s.scan->DrawMultiCS(100, -1111, -1111, 2, 7); },
        "DrawMultiCS: sets 2 to 7 are not in the series (sets 0 to 4)\n"},
       {[&] { s.scan->DrawMultiCCE(0, 20, 3, 1); }, "DrawMultiCCE: no sets from 3 to 1\n"},
       {[&] { holes.DrawMulti(100); }, "DrawMulti: slot 1 of the series holds no set\n"},
       {[&] { holes.DrawMultiCS(100); }, "DrawMultiCS: slot 1 of the series holds no set\n"},
       {[&] { holes.DrawMultiCCE(0, 20); }, "DrawMultiCCE: slot 1 of the series holds no set\n"},
       {[&] { none.DrawMulti(100); }, "DrawMulti: the series holds no sets\n"},
       {[&] { s.scan->Legend(nullptr, 0, 4); }, "Legend: no frame histogram given\n"},
   };
   // Each call must give exactly its one message and leave the pad empty, which shows that the
   // arguments are checked before anything is drawn.
   for (const Case &c : cases) {
      pad->Clear();
      EXPECT_EQ(CaptureStdout(c.call), c.message);
      EXPECT_EQ(pad->GetListOfPrimitives()->GetSize(), 0) << c.message;
   }
   // None of the refused calls may have made a legend. This has to be checked before the next
   // call, which does make one.
   EXPECT_EQ(s.scan->pt, nullptr);
   // an empty range still shows the frame of set End, with an empty legend
   pad->Clear();
   // DrawMulti accepts a start beyond the end, while DrawMultiCCE refuses the same range 3 to 1 in
   // the table above.
   s.scan->DrawMulti(100, -1111, -1111, 3, 1);
   EXPECT_EQ(dktest::OnPad<TH1>().size(), 1u);
   ASSERT_NE(s.scan->pt, nullptr);
   EXPECT_EQ(s.scan->pt->GetListOfLines()->GetSize(), 0);
}

TEST(SeriesOverlays, DrawMultiCSAndDrawMultiCCE)
{
   auto pad = dktest::NewPad();
   Series s = FiveSets();
   s.scan->DrawMultiCS(100, -2, 20);
   auto hists = dktest::OnPad<TH1>();
   // The frame and five curves: the frame is a histogram of its own, even though set 3 is drawn
   // again as a curve.
   ASSERT_EQ(hists.size(), 6u);
   EXPECT_STREQ(hists[0]->GetTitle(), "TCT Measurement @ U=100 V");
   EXPECT_STREQ(hists[0]->GetYaxis()->GetTitle(), "Charge [arb.]");
   EXPECT_EQ(hists[0]->GetXaxis()->GetFirst(), hists[0]->FindBin(-2.));
   // the frame is the charge shape of the highest set (3): it ends at the pulse's charge
   std::unique_ptr<TH1F> cs(s.sets[3]->ChargeShape(100.f));
   // Bin 150 is at about 32 ns, far behind the pulse at 5 ns, so the running charge has reached
   // its final value there.
   EXPECT_DOUBLE_EQ(hists[0]->GetBinContent(150), cs->GetBinContent(150));
   for (int c = 0; c < 5; c++) {
      EXPECT_EQ(hists[c + 1]->GetLineColor(), c + 1); // colours 1 ... 5
      EXPECT_EQ(DrawOption(hists[c + 1]), "SAME");
   }
   EXPECT_EQ(s.scan->pt->GetListOfLines()->GetSize(), 5);
   EXPECT_EQ(gDirectory->GetList()->GetSize(), 0);

   pad->Clear();
   s.scan->DrawMultiCCE(-1111, -1111, 1, 3, 1);
   auto graphs = dktest::OnPad<TGraph>();
   // Three graphs for three sets: there is no separate frame here. The first graph draws the axes
   // (AL) and the others are added to it (L).
   ASSERT_EQ(graphs.size(), 3u);
   EXPECT_STREQ(graphs[0]->GetTitle(), "Charge vs. Voltage (diff. T)");
   EXPECT_STREQ(graphs[0]->GetHistogram()->GetXaxis()->GetTitle(), "Sqrt U[ Sqrt V]");
   EXPECT_STREQ(graphs[0]->GetHistogram()->GetYaxis()->GetTitle(), "Charge [arb.]");
   EXPECT_EQ(DrawOption(graphs[0]), "AL");
   for (int c = 0; c < 3; c++) {
      EXPECT_EQ(graphs[c]->GetLineColor(), c + 1);
      EXPECT_EQ(graphs[c]->GetLineWidth(), 2);
      if (c > 0) {
         EXPECT_EQ(DrawOption(graphs[c]), "L");
      }
      EXPECT_NEAR(graphs[c]->GetX()[1], 10, 1e-6); // sqrt(100 V)
   }
   ASSERT_NE(s.scan->pt, nullptr);
   EXPECT_STREQ(s.scan->pt->GetListOfLines()->At(0)->GetTitle(), "T=+10 C");
   pad->Clear();
   // Without the last argument the x axis is the voltage itself; the 1 in the call above turned it
   // into the square root.
   s.scan->DrawMultiCCE(-1111, -1111, 0, 0);
   EXPECT_STREQ(dktest::OnPad<TGraph>()[0]->GetHistogram()->GetXaxis()->GetTitle(), "U[V]");
}

TEST(SeriesOverlays, LegendTemperatureTextsColoursAndBox)
{
   auto pad = dktest::NewPad();
   Series s;
   const float temps[6] = {25.7f, -3, 150, -5.5f, 0.4f, 20.6f};
   for (float T : temps)
      s.sets.push_back(PulseSet(1, T));
   // Six sets with chosen temperatures and 18 plain ones make 24, one more than the colour table
   // has entries.
   for (int i = 0; i < 18; i++)
      s.sets.push_back(PulseSet(1, 20));
   s.Build();
   std::unique_ptr<TH1F> frame(MakeHist("frame", 10, 0, 10, [](double x) { return x; }));
   s.scan->Legend(frame.get(), 0, 5);
   TPaveText *first = s.scan->pt;
   ASSERT_NE(first, nullptr);
   // The temperatures are cut toward zero, not rounded: 25.7 gives 25 and -5.5 gives -05. They are
   // padded to two digits but may be longer, as 150 shows, and 0.4 is cut to 0 and gets the minus
   // sign.
   const char *texts[6] = {"T=+25 C", "T=-03 C", "T=+150 C", "T=-05 C", "T=-00 C", "T=+20 C"};
   TList *lines = first->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 6);
   for (int c = 0; c < 6; c++)
      EXPECT_STREQ(lines->At(c)->GetTitle(), texts[c]);
   // corners: 60 % ... 90 % of the bin centres 0.5 ... 9.5, 35 % ... 95 % of the contents 0.5 ... 9.5
   EXPECT_NEAR(first->GetX1(), 0.5 + 0.6 * 9, 1e-5);
   EXPECT_NEAR(first->GetX2(), 0.5 + 0.9 * 9, 1e-5);
   EXPECT_NEAR(std::min(first->GetY1(), first->GetY2()), 0.5 + 0.35 * 9, 1e-5);
   EXPECT_NEAR(std::max(first->GetY1(), first->GetY2()), 0.5 + 0.95 * 9, 1e-5);
   EXPECT_STREQ(first->GetOption(), "br");
   // a new legend replaces the box on the pad; 24 lines: the colour table starts again after 23
   s.scan->Legend(frame.get(), 0, 23);
   EXPECT_EQ(dktest::OnPad<TPaveText>().size(), 1u);
   lines = s.scan->pt->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 24);
   // The first seven colours come back within the table from entry 16 on. The 24th line has c =
   // 23, and 23 % 23 = 0 takes it back to colour 1.
   const int table[23] = {1, 2, 3, 4, 5, 6, 7, 13, 28, 30, 34, 38, 40, 31, 46, 49, 1, 2, 3, 4, 5, 6, 7};
   for (int c = 0; c < 24; c++)
      EXPECT_EQ(((TText *)lines->At(c))->GetTextColor(), table[c % 23]);
   // every second set, and a range beyond the series
   s.scan->Legend(frame.get(), 1, 5, 2);
   EXPECT_EQ(s.scan->pt->GetListOfLines()->GetSize(), 3);
   EXPECT_STREQ(s.scan->pt->GetListOfLines()->At(2)->GetTitle(), "T=+20 C");
   EXPECT_EQ(CaptureStdout([&] { s.scan->Legend(frame.get(), 0, 24); }),
             "Legend: sets 0 to 24 are not in the series (sets 0 to 23)\n");
   EXPECT_EQ(CaptureStdout([&] { s.scan->Legend(frame.get(), 0, 3, 0); }), "Legend: the step must be at least 1 (0)\n");
}

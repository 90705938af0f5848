// MeasureWF: drawing of the waveforms, the legend box that labels a stack of
// waveforms by voltage, and the I-V and T-V graphs. Everything is drawn on the
// current pad.
#include "MeasureWF.h"
#include "PlotStyle.h"
#include "Say.h"

#include "TFrame.h"
#include "TGraph.h"
#include "TH1.h"
#include "TPaveText.h"
#include "TVirtualPad.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Style of a single drawn waveform: time in ns against current in V over 50 Ohm.
void WaveStyle(TH1 *h)
{
   h->SetLineColor(1);
   h->GetXaxis()->SetTitle("t[ns]");
   h->GetYaxis()->SetTitle("I [V/50#Omega]");
   h->GetXaxis()->SetLabelSize(0.045);
   h->GetYaxis()->SetLabelSize(0.045);
}

// Integer part of a voltage for a legend line, safe for any float value.
Int_t Truncated(Float_t v)
{
   if (!(v == v))
      return 0;
   if (v >= 2.1e9f)
      return 2100000000;
   if (v <= -2.1e9f)
      return -2100000000;
   return (Int_t)v;
}

} // namespace

void MeasureWF::Draw(Int_t number, Option_t *option, Float_t low, Float_t high)
{
   dksay::Call call("MeasureWF::Draw");
   if (number < 0 || number > Multiple - 1) {
      dksay::Problem("No such measurment!!\n");
      return;
   }
   TH1F *h = Wave(number);
   if (!h)
      return;
   if ((low != -1111 || high != -1111) && !(low <= high))
      dksay::Error("MeasureWF::Draw", "the time range %g ... %g ns is reversed or not a number; the whole waveform is drawn",
                   low, high);
   if (low != -1111 || high != -1111) {
      // the range stays on the set's waveform for later draws
      TAxis *ax = h->GetXaxis();
      ax->SetRange(ax->FindBin(low), ax->FindBin(high));
   }
   TH1 *c = h->DrawCopy(option);
   WaveStyle(c);
   dkplot::WaveLook(c, option);
   // the slot, for a later Legend to give this curve the colour of its line
   c->SetUniqueID((UInt_t)number + 1);
}

void MeasureWF::Draw(Float_t Volt, Option_t *opt, Float_t low, Float_t high)
{
   dksay::Call call("MeasureWF::Draw");
   Draw(GetIndex(Volt), opt, low, high);
}

void MeasureWF::DrawTest(Int_t number)
{
   dksay::Call call("MeasureWF::DrawTest");
   TH1F *h = Wave(number);
   if (!h)
      return;
   dkplot::WaveLook(h->DrawCopy(""), "");
   WaveStyle(h);
}

void MeasureWF::CompareHisto(TH1F *his, Float_t voltage)
{
   dksay::Call call("MeasureWF::CompareHisto");
   if (!his) {
      dksay::Problem("CompareHisto: no histogram given\n");
      return;
   }
   std::unique_ptr<TH1F> wave;
   for (Int_t i = 0; i < Multiple; i++) {
      if (Elem(Voltages, i) != voltage)
         continue;
      TH1F *h = Wave(i);
      if (!h)
         continue;
      if (!wave) {
         wave = std::make_unique<TH1F>();
         wave->SetDirectory(nullptr);
      }
      h->Copy(*wave);
      wave->SetDirectory(nullptr);
   }
   dkplot::WaveLook(his->DrawCopy(""), "");
   if (!wave) {
      // nothing to overlay: an empty waveform would be scaled by 1/0
      dksay::Problem("No such measurement!\n");
      return;
   }
   const Double_t top = wave->GetMaximum();
   if (top != 0)
      wave->Scale(his->GetMaximum() / top);
   else
      dksay::Problem("CompareHisto: the waveform at %g V has maximum 0, drawn unscaled\n", voltage);
   wave->SetLineColor(1);
   dkplot::WaveLook(wave->DrawCopy("SAME"), "SAME");
}

void MeasureWF::Legend(TH1 *ch, Int_t start, Int_t end, Int_t Step, Int_t model)
{
   dksay::Call call("MeasureWF::Legend");
   if (!ch) {
      dksay::Problem("Legend: no frame histogram given\n");
      return;
   }
   // The pad's TFrame, which a painted pad lists first (at the prompt the pad is
   // painted between two lines), stands for the first histogram drawn on the pad.
   // What was cast to TH1 by the caller is looked at as the TObject it is.
   const TObject *given = reinterpret_cast<const TObject *>(ch);
   if (!given->InheritsFrom(TH1::Class())) {
      TH1 *first = nullptr;
      if (given->InheritsFrom(TFrame::Class()) && gPad)
         for (TObject *o : *gPad->GetListOfPrimitives())
            if (o->InheritsFrom(TH1::Class())) {
               first = static_cast<TH1 *>(o);
               break;
            }
      if (!first) {
         // a graph, or a frame without a histogram, has no bins to place the box in
         dksay::Problem("Legend: the frame must be a histogram, not a %s\n", given->ClassName());
         return;
      }
      ch = first;
   }
   if (Step < 1) {
      dksay::Problem("Legend: the step must be at least 1 (%d)\n", Step);
      return;
   }
   if (end < start) {
      dksay::Error("MeasureWF::Legend", "the voltage indices %d ... %d are reversed, no legend", start, end);
      return;
   }
   // only slots of the set get a line: one message instead of one per index
   if (start < 0 || end > Multiple - 1) {
      // the first index of the sequence start, start+Step, ... that is not negative
      const Int_t s0 = start < 0 ? (Int_t)(start + ((-(Long64_t)start + Step - 1) / Step) * Step) : start;
      const Int_t e0 = end > Multiple - 1 ? Multiple - 1 : end;
      dksay::Problem("Legend: voltage indices %d ... %d capped to the set (%d ... %d)\n", start, end, s0, e0);
      start = s0;
      end = e0;
   }
   delete pt;
   pt = dkplot::NewLegendBox(ch);
   // Beyond 66 lines the colour sequence starts again; line texts have no length limit.
   Int_t k = 0;
   for (Long64_t j = start; j <= end; j += Step, k++) {
      const Float_t v = Elem(Voltages, (Int_t)j);
      const Int_t value = model ? Truncated(std::fabs(v)) : Truncated(v);
      dkplot::AddLegendLine(pt, k, dkplot::LegendLineText(prefix, value, suffix));
   }
   ColourDrawnCurves(start, end, Step);
   pt->Draw("");
}

void MeasureWF::ColourDrawnCurves(Int_t start, Int_t end, Int_t Step)
{
   if (!gPad)
      return;
   // the copies Draw put on the pad carry their slot + 1 and the waveform's name
   for (TObject *o : *gPad->GetListOfPrimitives()) {
      if (!o->InheritsFrom(TH1::Class()) || o->GetUniqueID() == 0)
         continue;
      const Long64_t j = (Long64_t)o->GetUniqueID() - 1;
      if (j < start || j > end || (j - start) % Step != 0 || j >= Multiple)
         continue;
      TH1F *w = (TH1F *)histo->At((Int_t)j);
      if (!w || TString(o->GetName()) != TString(w->GetName()) + "_copy")
         continue;
      ((TH1 *)o)->SetLineColor(dkplot::LegendColour((Int_t)((j - start) / Step)));
   }
}

TGraph *MeasureWF::DrawIV(Int_t model)
{
   dksay::Call call("MeasureWF::DrawIV");
   std::vector<Float_t> x(Multiple > 0 ? Multiple : 0), y(x.size());
   for (Int_t i = 0; i < Multiple; i++) {
      x[i] = Elem(Voltages, i);
      y[i] = Elem(Current, i) * 1e6f; // uA
      if (model == 1) {               // measured at negative bias
         x[i] = -x[i];
         y[i] = -y[i];
      }
   }
   TGraph *g = new TGraph(Multiple > 0 ? Multiple : 0, x.data(), y.data());
   g->SetTitle(("I-V @ T=" + TemperatureText()).Data());
   g->SetLineWidth(4);
   g->SetMarkerStyle(21);
   if (Multiple < 1) {
      dksay::Problem("DrawIV: the set has no voltages, nothing drawn\n");
      return g;
   }
   dkplot::DrawGraphFramed(g, "APL", "U[V]", "I[#mu A]");
   return g;
}

TGraph *MeasureWF::DrawTV(Int_t model)
{
   dksay::Call call("MeasureWF::DrawTV");
   std::vector<Float_t> x(Multiple > 0 ? Multiple : 0), y(x.size());
   for (Int_t i = 0; i < Multiple; i++) {
      x[i] = model == 1 ? -Elem(Voltages, i) : Elem(Voltages, i);
      y[i] = Elem(Temperature, i);
   }
   TGraph *g = new TGraph(Multiple > 0 ? Multiple : 0, x.data(), y.data());
   g->SetTitle("T-V");
   g->SetLineWidth(4);
   g->SetMarkerStyle(21);
   if (Multiple < 1) {
      dksay::Problem("DrawTV: the set has no voltages, nothing drawn\n");
      return g;
   }
   dkplot::DrawGraphFramed(g, "APL", "U[V]", "T[C]");
   return g;
}

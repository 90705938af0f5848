// TCTScan: the series analyses (one number per set against the measurement
// time or the temperature) and the overlays of all sets with a temperature
// legend. All drawing is on the current pad.
#include "TCTScan.h"
#include "Elec.h"
#include "MeasureWF.h"
#include "PlotStyle.h"
#include "Scratch.h"
#include "Say.h"

#include "TAxis.h"
#include "TGraph.h"
#include "TGraphErrors.h"
#include "TH1.h"
#include "TPaveText.h"
#include "TText.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using dkplot::OverlayColour;

// Compared with ==, which works because -1111 is exactly representable in Float_t.
constexpr Float_t kNoValue = -1111;

// The series-graph style and drawing: line width 4, marker style 21, title,
// then drawn with its frame histogram carrying the axis titles.
template <class G> G *SeriesGraph(G *g, const char *title, Option_t *opt, const char *xtitle, const char *ytitle)
{
   g->SetLineWidth(4);
   g->SetMarkerStyle(21);
   g->SetTitle(title);
   dkplot::DrawGraphFramed(g, opt, xtitle, ytitle);
   return g;
}

// Slot of the last waveform of set m whose voltage equals Volt exactly, or -1.
Int_t LastSlotOf(MeasureWF *m, Float_t Volt)
{
   // Starting at -1 keeps "not found" apart from slot 0. A later match overwrites an earlier one:
   // with voltages 100, 200, 100 and Volt 100 the result is 2. NaN equals nothing and gives -1.
   Int_t found = -1;
   for (Int_t i = 0; i < m->GetEntries(); i++)
      if (m->GetVoltage(i) == Volt)
         found = i;
   return found;
}

// The waveform of set m at Volt as the overlays take it: the last slot of that
// voltage, slot 0 when none has it.
TH1F *OverlayWave(MeasureWF *m, Float_t Volt)
{
   // The fallback shows a waveform of another voltage rather than none, so a caller that must have
   // the exact voltage uses LastSlotOf itself, as CCEE does.
   const Int_t i = LastSlotOf(m, Volt);
   return m->GetHA(i < 0 ? 0 : i);
}

// The x range shown: bins of low ... high (ns); a limit of -1111 keeps that end.
void ShowRange(TH1 *h, Float_t low, Float_t high)
{
   // With neither limit given, a range already set on the histogram stays.
   if (low == kNoValue && high == kNoValue)
      return;
   TAxis *ax = h->GetXaxis();
   // A kept end is the first or last regular bin, so under- and overflow stay out. With 100 bins
   // over 0 to 50 ns, low 10 and high -1111 give bins 21 to 100.
   const Int_t first = low == kNoValue ? 1 : ax->FindBin(low);
   const Int_t last = high == kNoValue ? ax->GetNbins() : ax->FindBin(high);
   ax->SetRange(first, last);
}

// Changes the histogram it is given, so it must run before DrawCopyOnPad takes the copy that
// appears on the pad.
void OverlayFrame(TH1 *frame, const char *ytitle, const char *title)
{
   frame->GetXaxis()->SetTitle("t[ns]");
   frame->GetYaxis()->SetTitle(ytitle);
   frame->GetXaxis()->SetLabelSize(0.045);
   frame->GetYaxis()->SetLabelSize(0.045);
   frame->SetTitle(title);
}

// A copy drawn on the pad (the pad owns it), outside any directory.
void DrawCopyOnPad(TH1 *h, Option_t *opt)
{
   // The pad shows an independent copy, so the caller may refill or delete its histogram straight
   // afterwards; the deconvolution loop of DrawMulti relies on this.
   TH1 *copy = h->DrawCopy(opt);
   if (copy)
      copy->SetDirectory(nullptr);
   dkplot::WaveLook(copy, opt);
}

} // namespace

// -------------------------------------------------------------- series graphs

TGraphErrors *TCTScan::FDV(Float_t mint, Float_t maxt, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model,
                           Int_t opt, Float_t StartTime, Float_t fluence, Float_t Errorx, Float_t Errory)
{
   dksay::Call call("TCTScan::FDV");
   // Also guards the index into titles below, which has exactly four entries.
   if (opt < 0 || opt > 3) {
      dksay::Problem("FDV: option %d is not one of 0 (FDV vs. time), 1 (FDV vs. T), 2 (Neff vs. time), 3 (Neff vs. T)\n", opt);
      return nullptr;
   }
   // Written as a negated comparison so that NaN is refused too. Options 0 and 1 never divide by
   // the fluence and accept any value.
   if (opt > 1 && !(fluence > 0)) {
      dksay::Problem("FDV: the fluence must be positive for the doping per fluence (%g)\n", fluence);
      return nullptr;
   }
   // AllSets fails on the first empty slot, so after it sets has Num entries and sets[i] is the
   // set of slot i.
   std::vector<MeasureWF *> sets;
   if (!AllSets("FDV", sets))
      return nullptr;
   const bool vsTime = opt == 0 || opt == 2;
   // Dates are examined only for a plot against time, so sets without a valid date raise no
   // message in a temperature plot. The zeros just keep the vector at length Num.
   const std::vector<Double_t> hours = vsTime ? ElapsedHours(sets, StartTime) : std::vector<Double_t>(Num, 0.);
   // Every point gets the same two errors, as passed in; none is derived from the sets.
   std::vector<Double_t> x(Num), y(Num), ex(Num, Errorx), ey(Num, Errory);
   for (Int_t i = 0; i < Num; i++) {
      Float_t v = sets[i]->GetFDV(mint, maxt, x0, x1, x2, x3, model, 0);
      // Example: 138.6 V at a fluence of 50 gives 138.6 / (50 * 69.3) * 100 = 4, that is 4e-2
      // cm^-1.
      if (opt > 1)
         // doping per fluence [1e-2 cm^-1] of a 300 um diode: Neff [1e12 cm^-3] = Vfd [V] / 69.3,
         // fluence in 1e12 cm^-2
         v = (Float_t)(v / (fluence * 69.3) * 100);
      y[i] = v;
      x[i] = vsTime ? hours[i] : sets[i]->GetT(); // from a given StartTime the hours are large: kept in double
   }
   static const char *titles[4] = {"FDV vs. Time", "FDV vs. Temperature", "Neff vs. Time", "Neff vs. Temperature"};
   // The L in "APL" joins the points in slot order, which is done for time only; against
   // temperature the points stay unconnected.
   return SeriesGraph(new TGraphErrors(Num, x.data(), y.data(), ex.data(), ey.data()), titles[opt],
                      vsTime ? "APL" : "AP", vsTime ? "time[h]" : "T[C]",
                      opt < 2 ? "FDV [V]" : "N_{eff}/#Phi_{eq} [10^{-2} cm^{-1}]");
}

// Same scheme as the other FDV, but each value comes from the GetFDV overload that takes the
// electronics, and there are no error bars. Here any opt other than 0 means temperature.
TGraph *TCTScan::FDV(Elec *el, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model, Int_t opt)
{
   dksay::Call call("TCTScan::FDV");
   if (!el) {
      dksay::Problem("FDV: no electronics given\n");
      return nullptr;
   }
   std::vector<MeasureWF *> sets;
   if (!AllSets("FDV", sets))
      return nullptr;
   const std::vector<Double_t> hours = opt == 0 ? ElapsedHours(sets) : std::vector<Double_t>(Num, 0.);
   std::vector<Float_t> x(Num), y(Num);
   for (Int_t i = 0; i < Num; i++) {
      y[i] = sets[i]->GetFDV(el, x0, x1, x2, x3, model, 0);
      x[i] = opt == 0 ? (Float_t)hours[i] : sets[i]->GetT();
   }
   return SeriesGraph(new TGraph(Num, x.data(), y.data()), opt == 0 ? "FDV vs. Time" : "FDV vs. Temperature",
                      opt == 0 ? "APL" : "AP", opt == 0 ? "time[h]" : "T[C]", "FDv[V]");
}

TGraph *TCTScan::CCE(Float_t Volt, Int_t opt, Float_t mint, Float_t maxt)
{
   dksay::Call call("TCTScan::CCE");
   // NaN would match no stored voltage, so it is refused before any set is asked.
   if (std::isnan(Volt)) {
      dksay::Error("TCTScan::CCE", "the voltage %g V is not a number", Volt);
      return nullptr;
   }
   std::vector<MeasureWF *> sets;
   if (!AllSets("CCE", sets))
      return nullptr;
   const std::vector<Double_t> hours = opt == 0 ? ElapsedHours(sets) : std::vector<Double_t>(Num, 0.);
   std::vector<Float_t> x(Num), y(Num);
   for (Int_t i = 0; i < Num; i++) {
      // The integrals are plotted as they come; unlike CCEE, nothing is scaled to the largest.
      y[i] = sets[i]->Integral(Volt, mint, maxt);
      x[i] = opt == 0 ? (Float_t)hours[i] : sets[i]->GetT(Volt);
   }
   return SeriesGraph(new TGraph(Num, x.data(), y.data()), opt == 0 ? "CCE vs. Time" : "CCE vs. Temperature",
                      opt == 0 ? "APL" : "AP", opt == 0 ? "time[h]" : "T[C]", "CCE");
}

// Sends a copy of each set's waveform at Volt through the simulated electronics, takes the maximum
// of the output as the charge and scales the series so that its largest value is 1.
TGraph *TCTScan::CCEE(Elec *el, Float_t Volt, Int_t opt)
{
   dksay::Call call("TCTScan::CCEE");
   if (!el) {
      dksay::Problem("CCEE: no electronics given\n");
      return nullptr;
   }
   std::vector<MeasureWF *> sets;
   if (!AllSets("CCEE", sets))
      return nullptr;
   const std::vector<Double_t> hours = opt == 0 ? ElapsedHours(sets) : std::vector<Double_t>(Num, 0.);
   std::vector<Float_t> x(Num), y(Num);
   for (Int_t i = 0; i < Num; i++) {
      // Filled before the waveform is looked up, so a set without this voltage still has its
      // point, with y = 0, and the arrays stay aligned with the slots.
      x[i] = opt == 0 ? (Float_t)hours[i] : sets[i]->GetT(Volt);
      y[i] = 0;
      const Int_t slot = LastSlotOf(sets[i], Volt);
      TH1F *w = slot < 0 ? nullptr : sets[i]->GetHA(slot);
      if (!w) {
         dksay::Problem("No such measurement!\n");
         continue;
      }
      // the shaping chain works on a time axis in s
      TH1F h;
      {
         // Keeps the copy from being registered in the current ROOT directory; h is a local object
         // and is gone at the end of this turn.
         dkscratch::NoDirectoryGuard guard;
         w->Copy(h);
      }
      h.SetDirectory(nullptr);
      // Rescales the copy only; the set's own waveform keeps its axis in ns.
      dkscratch::AxisNsToSeconds(&h);
      // Each stage overwrites h with its output, so the order of the calls is the order of the
      // chain, with RCshape applied twice.
      el->preamp(&h);
      el->CRshape(&h);
      el->RCshape(&h);
      el->RCshape(&h);
      y[i] = (Float_t)h.GetMaximum();
   }
   // Example: maxima 2, 4 and 0 become 0.5, 1 and 0.
   NormArray(Num, y.data());
   return SeriesGraph(new TGraph(Num, x.data(), y.data()),
                      opt == 0 ? "CCE vs. Time" : "CCE (electronics) vs. Temperature", opt == 0 ? "APL" : "AP",
                      opt == 0 ? "time[h]" : "T[C]", "Charge [arb.]");
}

TGraph *TCTScan::DrawIT(Float_t Volt, Int_t opt)
{
   dksay::Call call("TCTScan::DrawIT");
   std::vector<MeasureWF *> sets;
   if (!AllSets("DrawIT", sets))
      return nullptr;
   const std::vector<Double_t> hours = opt == 0 ? ElapsedHours(sets) : std::vector<Double_t>(Num, 0.);
   std::vector<Float_t> x(Num), y(Num);
   for (Int_t i = 0; i < Num; i++) {
      y[i] = sets[i]->GetCurrent(Volt) * 1e6f; // A to uA
      x[i] = opt == 0 ? (Float_t)hours[i] : sets[i]->GetT();
   }
   return SeriesGraph(new TGraph(Num, x.data(), y.data()), opt == 0 ? "Current vs. Time" : "Current vs. Temperature",
                      opt == 0 ? "APL" : "AP", opt == 0 ? "time[h]" : "T[C]", "I[uA]");
}

// ------------------------------------------------------------------ overlays

Bool_t TCTScan::OverlayRange(const char *who, Int_t &Start, Int_t &End, Int_t Step)
{
   if (Num < 1) {
      dksay::Problem("%s: the series holds no sets\n", who);
      return kFALSE;
   }
   // Start and End are references: the values put in for -1 reach the caller, whose loops use
   // them. With 5 sets, -1 and -1 become 0 and 4.
   if (Start == -1)
      Start = 0;
   if (End == -1)
      End = Num - 1;
   // A step of 0 would keep the loops over the sets from ending.
   if (Step < 1) {
      dksay::Problem("%s: the step must be at least 1 (%d)\n", who, Step);
      return kFALSE;
   }
   // Only the bounds are tested. A reversed range passes, and each caller decides what to do with
   // it.
   if (Start < 0 || Start >= Num || End < 0 || End >= Num) {
      dksay::Problem("%s: sets %d to %d are not in the series (sets 0 to %d)\n", who, Start, End, Num - 1);
      return kFALSE;
   }
   // every set the overlay visits must be there
   if (!SetAt(End, who))
      return kFALSE;
   // End has its own check because a step can miss it: 0 to 5 in steps of 2 visits 0, 2 and 4, yet
   // the callers start their choice of frame from End.
   for (Int_t i = Start; i <= End; i += Step)
      if (!SetAt(i, who))
         return kFALSE;
   return kTRUE;
}

// Checks all waveforms first, then draws a frame copy that fixes the axes, the curves over it and
// the temperature legend. With a reversed range the curve loops do not run, and the frame, taken
// from set End, is all that is drawn.
void TCTScan::DrawMulti(Float_t volt, Float_t low, Float_t high, Int_t Start, Int_t End, Int_t Step, Int_t Deconv)
{
   dksay::Call call("TCTScan::DrawMulti");
   // A limit of -1111 skips the order test. A NaN limit fails low <= high and is refused unless
   // the other limit is -1111.
   if (std::isnan(volt) || !(low == -1111 || high == -1111 || low <= high)) {
      dksay::Error("TCTScan::DrawMulti", "the voltage %g V is not a number or the time range %g ... %g ns is reversed", volt,
                   low, high);
      return;
   }
   if (!OverlayRange("DrawMulti", Start, End, Step))
      return;
   if (End < Start)
      dksay::Error("TCTScan::DrawMulti", "the sets %d ... %d are reversed; set %d alone is drawn", Start, End, End);
   // Done before anything is drawn, so a missing waveform leaves the pad as it was and the code
   // below can use the pointers without testing them.
   for (Int_t i = Start; i <= End; i += Step)
      if (!OverlayWave(Get(i), volt)) {
         dksay::Problem("DrawMulti: set %d holds no waveform at %g V\n", i, volt);
         return;
      }
   if (!OverlayWave(Get(End), volt)) {
      dksay::Problem("DrawMulti: set %d holds no waveform at %g V\n", End, volt);
      return;
   }
   // the frame: the set whose pulse is highest
   Int_t frameSet = End;
   // Only a maximum above 0 replaces End, and the first of equal maxima wins: 0.2, 0.5, 0.5 picks
   // the second set. The raw waveforms are compared, also when Deconv is set.
   Double_t best = 0;
   for (Int_t i = Start; i <= End; i += Step) {
      const Double_t mx = OverlayWave(Get(i), volt)->GetMaximum();
      if (mx > best) {
         best = mx;
         frameSet = i;
      }
   }
   dkscratch::NoDirectoryGuard guard;
   TH1F *wave = OverlayWave(Get(frameSet), volt);
   std::unique_ptr<TH1F> deconvoluted, scratch;
   TH1F *frame = wave;
   if (Deconv) {
      const Int_t n = wave->GetNbinsX();
      const Double_t lo = wave->GetXaxis()->GetXmin(), hi = wave->GetXaxis()->GetXmax();
      deconvoluted.reset(new TH1F("Deconvoluted", "Deconvoluted", n, lo, hi));
      scratch.reset(new TH1F("Deconvolution", "Deconvoution", n, lo, hi));
      // Revpreamp works in place, so it gets a copy and the set keeps its measured waveform. Copy
      // may attach the target to a directory, hence the detaching after it: the unique_ptr must
      // stay the only owner.
      wave->Copy(*deconvoluted);
      deconvoluted->SetDirectory(nullptr);
      // the preamplifier's input RC (the set's capacitance on 50 Ohm) taken out, axis in ns
      Elec el(1e-11, 50, 1e-7, 1e-12, 200, 200, 1e-12, 200, 200, 2.5e-8, 0);
      el.SetCp(Get(frameSet)->CAP);
      el.Revpreamp(deconvoluted.get(), 1e9);
      frame = deconvoluted.get();
   }
   // Without the sign flag i2a writes the integer part of the magnitude with at least two digits:
   // -5.7 V reads "05".
   Char_t v[8];
   i2a(v, volt, 0);
   OverlayFrame(frame, "I[V/50#Omega]", TString::Format("TCT Measurement @ U=%s V", v));
   // The range has to be set before the copy is drawn, since later "SAME" curves keep the axes of
   // that copy.
   ShowRange(frame, low, high);
   DrawCopyOnPad(frame, "");

   Elec el(1e-11, 50, 1e-7, 1e-12, 200, 200, 1e-12, 200, 200, 2.5e-8, 0);
   Int_t c = 0;
   // c counts the curves, not the slots; Legend counts the same way, so line and curve colours
   // agree. The frame's set is drawn again here in its own colour.
   for (Int_t i = Start; i <= End; i += Step, c++) {
      TH1F *w = OverlayWave(Get(i), volt);
      TH1F *curve = w;
      if (Deconv) {
         w->Copy(*scratch);
         scratch->SetDirectory(nullptr);
         // Each set may have another capacitance, so it is set anew before every Revpreamp.
         el.SetCp(Get(i)->CAP);
         el.Revpreamp(scratch.get(), 1e9);
         curve = scratch.get();
      }
      curve->SetLineColor(OverlayColour(c));
      DrawCopyOnPad(curve, "SAME");
   }
   Legend(frame, Start, End, Step);
}

// Works like DrawMulti without a step, on charge shapes computed here; they are deleted on return,
// which is possible because the pad holds copies.
void TCTScan::DrawMultiCS(Float_t volt, Float_t low, Float_t high, Int_t Start, Int_t End)
{
   dksay::Call call("TCTScan::DrawMultiCS");
   if (std::isnan(volt)) {
      dksay::Error("TCTScan::DrawMultiCS", "the voltage %g V is not a number", volt);
      return;
   }
   if (!OverlayRange("DrawMultiCS", Start, End, 1))
      return;
   if (End < Start)
      dksay::Error("TCTScan::DrawMultiCS", "the sets %d ... %d are reversed; set %d alone is drawn", Start, End, End);
   dkscratch::NoDirectoryGuard guard;
   // charge shapes of the sets Start ... End, and of End for an empty range
   const Int_t first = Start <= End ? Start : End;
   // The shape of set i is at index i - first: for sets 3 to 5, set 4 is shapes[1].
   std::vector<std::unique_ptr<TH1F>> shapes;
   for (Int_t i = first; i <= End; i++) {
      shapes.emplace_back(Get(i)->ChargeShape(volt));
      shapes.back()->SetDirectory(nullptr); // a set without that voltage gives an empty shape
   }
   Int_t frameSet = End;
   Double_t best = 0;
   for (Int_t i = Start; i <= End; i++) {
      const Double_t mx = shapes[i - first]->GetMaximum();
      if (mx > best) {
         best = mx;
         frameSet = i;
      }
   }
   // The frame is a clone, so its titles and shown range do not carry over to the curve of the
   // same set.
   std::unique_ptr<TH1F> frame((TH1F *)shapes[frameSet - first]->Clone());
   frame->SetDirectory(nullptr);
   ShowRange(frame.get(), low, high);
   Char_t v[8];
   i2a(v, volt, 0);
   OverlayFrame(frame.get(), "Charge [arb.]", TString::Format("TCT Measurement @ U=%s V", v));
   DrawCopyOnPad(frame.get(), "");
   Int_t c = 0;
   for (Int_t i = Start; i <= End; i++, c++) {
      TH1F *s = shapes[i - first].get();
      s->SetLineColor(OverlayColour(c));
      DrawCopyOnPad(s, "SAME");
   }
   Legend(frame.get(), Start, End, 1);
}

// Draws the curve that each set's CCE returns. The first one obtained brings the axes and the
// frame for the legend; here the graphs themselves, not copies, go to the pad.
void TCTScan::DrawMultiCCE(Float_t minit, Float_t maxit, Int_t Start, Int_t End, Int_t model)
{
   dksay::Call call("TCTScan::DrawMultiCCE");
   if (!OverlayRange("DrawMultiCCE", Start, End, 1))
      return;
   // There is no fallback to set End here, unlike in the other two overlays.
   if (Start > End) {
      dksay::Problem("DrawMultiCCE: no sets from %d to %d\n", Start, End);
      return;
   }
   TH1F *frame = nullptr;
   Int_t c = 0;
   // c also advances past a set without a curve, because Legend still gives that set a line;
   // otherwise the later colours would shift.
   for (Int_t i = Start; i <= End; i++, c++) {
      TGraph *g = Get(i)->CCE(minit, maxit, model, 0);
      if (!g) {
         dksay::Problem("DrawMultiCCE: set %d has no charge-collection curve\n", i);
         continue;
      }
      g->SetLineColor(OverlayColour(c));
      g->SetLineWidth(2);
      if (!frame) {
         g->SetTitle("Charge vs. Voltage (diff. T)");
         dkplot::DrawGraphFramed(g, "AL", model == 1 ? "Sqrt U[ Sqrt V]" : "U[V]", "Charge [arb.]");
         frame = g->GetHistogram();
      } else {
         // Without "A" in the option the curve is added to the axes already drawn.
         g->Draw("L");
      }
      g->SetBit(kCanDelete); // the pad owns the drawn curves (set after the last clearing draw)
   }
   if (frame)
      Legend(frame, Start, End, 1);
}

// Writes one temperature line per set, in the colours of the overlay; start, end and Step must be
// those of the overlay for the two to agree.
void TCTScan::Legend(TH1F *ch, Int_t start, Int_t end, Int_t Step)
{
   dksay::Call call("TCTScan::Legend");
   if (!ch) {
      dksay::Problem("Legend: no frame histogram given\n");
      return;
   }
   if (Step < 1) {
      dksay::Problem("Legend: the step must be at least 1 (%d)\n", Step);
      return;
   }
   if (start <= end && (start < 0 || end >= Num)) {
      dksay::Problem("Legend: sets %d to %d are not in the series (sets 0 to %d)\n", start, end, Num - 1);
      return;
   }
   if (end < start)
      dksay::Error("TCTScan::Legend", "the sets %d ... %d are reversed, the box has no line", start, end);
   // All sets are checked before the old box is deleted, so a refused call leaves the previous
   // legend in place.
   for (Int_t k = start; k <= end; k += Step)
      if (!SetAt(k, "Legend"))
         return;
   // The series owns one legend box at a time, so a new legend removes the one of the previous
   // overlay, even if that is on another pad.
   delete pt;
   pt = dkplot::NewLegendBox(ch);
   Int_t c = 0;
   for (Int_t k = start; k <= end; k += Step, c++) {
      Char_t t[8];
      // Example: 21.6 gives "+21" and -10.7 gives "-10".
      i2a(t, std::trunc(Get(k)->GetT()), 1); // the integer part, with its sign
      TText *line = pt->AddText(TString::Format("T=%s C", t));
      line->SetTextColor(OverlayColour(c));
      line->SetTextSize(0.05);
   }
   pt->Draw("");
}

// MultiWF: averages, sums and overlays of events, and waveform sets of
// averages. Every event comes through the one event walk (seek to the first
// event of the range, each event read whole and conditioned), so a result over
// events s ... e depends only on those events, not on what was read before.
#include "MultiWF.h"
#include "MeasureWF.h"
#include "PlotStyle.h"
#include "Say.h"
#include "Scratch.h"

#include "TPaveText.h"
#include "TText.h"
#include "TVirtualPad.h"

#include <algorithm>
#include <cmath>
#include <memory>

Bool_t MultiWF::Taken()
{
   if (CCmode == 1) {
      switch (cmcut) {
      case 1:
         if (!(cmcut_low < cmode && cmode < cmcut_hi))
            return kFALSE;
         break;
      case 2:
         if (!(cmode > cmcut_hi || cmode < cmcut_low))
            return kFALSE;
         break;
      default: // 0 and undefined modes: no cut
         break;
      }
   } else if (CCmode != 0) {
      return kFALSE; // the cut is defined only for the switch values 0 and 1
   }
   return !FOnOff || Filter();
}

TH1F *MultiWF::NewLikeEvent(const char *name, const char *title)
{
   // owned by the caller and, as any new histogram, registered in the current directory
   if (!chis)
      return new TH1F(name, title, 1, 0, 1);
   const TAxis *ax = chis->GetXaxis();
   return new TH1F(name, title, ax->GetNbins(), ax->GetXmin(), ax->GetXmax());
}

Int_t MultiWF::SumTaken(Int_t s, Int_t e, const char *where, std::vector<Double_t> &sum)
{
   Int_t taken = 0;
   Walk(s, e, where, [&](Int_t) {
      if (!Taken())
         return kTRUE;
      const Float_t *c = chis->GetArray();
      const Int_t n = std::min<Int_t>((Int_t)sum.size() - 2, chis->GetNbinsX());
      for (Int_t i = 1; i <= n; i++)
         sum[i] += c[i];
      taken++;
      return kTRUE;
   });
   return taken;
}

TH1F *MultiWF::AverageOf(Int_t s, Int_t e, Int_t shownStart, Int_t shownEnd)
{
   TH1F *h = NewLikeEvent("AverHis", "Averaged Histograms");
   Int_t ANum = 0;
   if (chis) {
      std::vector<Double_t> sum(h->GetNbinsX() + 2, 0.);
      ANum = SumTaken(s, e, "Average", sum);
      if (ANum > 0) {
         const Double_t f = 1.0 / ANum;
         for (Int_t i = 1; i <= h->GetNbinsX(); i++)
            h->SetBinContent(i, (Float_t)(sum[i] * f));
         h->SetEntries(ANum);
      }
   } else {
      HasFile("Average");
   }
   dksay::Info("Average events %d (start=%d, end=%d)\n", ANum, shownStart, shownEnd);
   return h;
}

TH1F *MultiWF::Average(Int_t start, Int_t end)
{
   dksay::Call call("MultiWF::Average");
   // events are numbered from 1: a start below 1 begins with the first event
   return AverageOf(std::max(start, 1), end, start, end);
}

TH1F *MultiWF::Add(Int_t start, Int_t end)
{
   dksay::Call call("MultiWF::Add");
   if (end == 0)
      end = Events;
   if (start == 0)
      start = 1;
   TH1F *h = NewLikeEvent("sum", "Cumulative histogram");
   if (chis) {
      std::vector<Double_t> sum(h->GetNbinsX() + 2, 0.);
      const Int_t n = std::min(h->GetNbinsX(), chis->GetNbinsX());
      const Int_t read = Walk(start, end, "Add", [&](Int_t) {
         const Float_t *c = chis->GetArray();
         for (Int_t i = 1; i <= n; i++)
            sum[i] += c[i];
         return kTRUE;
      });
      for (Int_t i = 1; i <= n; i++)
         h->SetBinContent(i, (Float_t)sum[i]);
      h->SetEntries(read);
   } else {
      HasFile("Add");
   }
   dksay::Info("Total entries in the histogram : %d\n", (Int_t)h->Integral());
   return h;
}

TH1F *MultiWF::AverPlot(Int_t num, Int_t mode, Int_t skip, Int_t Start, Int_t Stop)
{
   dksay::Call call("MultiWF::AverPlot");
   if (Start == -1)
      Start = 1;
   if (Stop == -1)
      Stop = Events + 1;
   // "aveplot" is owned by the caller and registered in the current directory
   if (num < 1) {
      dksay::Problem("AverPlot: the number of windows must be at least 1 (%d)\n", num);
      return new TH1F("aveplot", "aveplot", 1, 0, 1);
   }
   if (num > 10000000) {
      // ROOT would need num+2 cells at once
      dksay::Error("MultiWF::AverPlot", "%d windows are more than the %d bins a plot can have", num, 10000000);
      return new TH1F("aveplot", "aveplot", 1, 0, 1);
   }
   if (Stop <= Start) {
      dksay::Problem("AverPlot: the event range %d ... %d is empty\n", Start, Stop - 1);
      return new TH1F("aveplot", "aveplot", 1, 0, 1);
   }
   if (mode != 0 && mode != 1)
      dksay::Error("MultiWF::AverPlot", "mode %d is neither 0 (maximum) nor 1 (integral); the bins stay 0", mode);
   TH1F *plot = new TH1F("aveplot", "aveplot", num, Start, Stop);
   const Long64_t inc = ((Long64_t)Stop - Start) / num;
   const Long64_t w = skip >= 0 ? skip : inc; // events per window
   if (w < 1) {
      dksay::Problem("AverPlot: windows of %lld events over events %d ... %d hold no event\n", w, Start, Stop - 1);
      return plot;
   }
   if (!HasFile("AverPlot"))
      return plot;
   // Window k holds events s_k ... s_k + w - 1 with s_k = Start + (k-1)*inc. The
   // windows start in increasing order, so one pass over the file fills them
   // all: an event is added to every open window that holds it, and a window is
   // reduced to its number once the walk has passed its last event. Windows
   // with the same start are one window given to several bins.
   struct Window {
      Long64_t s, e;
      std::vector<Int_t> bins;
      Int_t taken = 0;
      std::vector<Double_t> sum;
   };
   std::vector<Window> wins;
   for (Int_t k = 1; k <= num; k++) {
      const Long64_t s = Start + (Long64_t)(k - 1) * inc;
      if (wins.empty() || wins.back().s != s)
         wins.push_back(Window{s, s + w - 1, {}, 0, {}});
      wins.back().bins.push_back(k);
   }
   const Int_t nb = chis->GetNbinsX();
   const Int_t upto = std::min(nb, 1024); // the number is taken over the first 1024 bins
   auto finish = [&](Window &win) {
      Double_t v = 0;
      if (mode == 0 || mode == 1) {
         const Double_t f = win.taken > 0 ? 1.0 / win.taken : 0.;
         Float_t mx = -3.4e38f;
         Double_t integral = 0;
         for (Int_t i = 1; i <= upto; i++) {
            const Float_t a = win.sum.empty() ? 0.f : (Float_t)(win.sum[i] * f);
            mx = std::max(mx, a);
            integral += a;
         }
         v = mode == 0 ? mx : integral;
      }
      for (Int_t k : win.bins)
         plot->SetBinContent(k, v);
      std::vector<Double_t>().swap(win.sum);
   };
   size_t opened = 0, closed = 0; // windows [closed, opened) are open
   const Long64_t last = wins.back().e;
   Walk((Int_t)std::max<Long64_t>(Start, 1), (Int_t)std::min<Long64_t>(last, 2147483647LL), "AverPlot", [&](Int_t k) {
      while (opened < wins.size() && wins[opened].s <= k)
         wins[opened++].sum.assign(nb + 2, 0.);
      if (Taken()) {
         const Float_t *c = chis->GetArray();
         for (size_t j = closed; j < opened; j++) {
            Window &win = wins[j];
            if (k < win.s || k > win.e)
               continue;
            for (Int_t i = 1; i <= nb; i++)
               win.sum[i] += c[i];
            win.taken++;
         }
      }
      while (closed < opened && wins[closed].e <= k)
         finish(wins[closed++]);
      return kTRUE;
   });
   // windows the walk did not complete (the file ended) keep what they got
   while (closed < wins.size())
      finish(wins[closed++]);
   return plot;
}

void MultiWF::Persistance(Int_t start, Int_t end, Int_t ShowPlot)
{
   dksay::Call call("MultiWF::Persistance");
   SelectPlot(ShowPlot);
   if (!HasFile("Persistance"))
      return;
   Int_t shown = 0;
   Walk(start, end == -2147483647 - 1 ? end : end - 1, "Persistance", [&](Int_t k) {
      if (k == std::max(start, 1))
         chis->Draw(""); // the frame: the live event histogram, showing the last event read
      chis->SetLineColor((k % 7) + 1);
      if (!FOnOff || Filter()) {
         chis->DrawCopy("SAME");
         shown++;
      }
      return kTRUE;
   });
   dksay::Info("Total events shown = %d\n", shown);
}

void MultiWF::WF(Int_t start, Int_t end, Int_t step, Float_t stime, Float_t etime, Int_t aver)
{
   dksay::Call call("MultiWF::WF");
   if (step < 1) {
      dksay::Problem("WF: the step must be at least 1 (%d)\n", step);
      return;
   }
   if (aver < 0) {
      dksay::Problem("WF: the number of further events to average must not be negative (%d)\n", aver);
      return;
   }
   if (!HasFile("WF"))
      return;
   if (end < start || !(stime < etime)) {
      dksay::Error("MultiWF::WF", "no curves of events %d to %d in %g ... %g ns: a range is reversed or empty", start,
                   end, stime, etime);
      return;
   }
   if (end > Events) {
      // the curves past the last event would be empty averages
      dksay::Error("MultiWF::WF", "the file has %d events; the curves up to event %d are drawn, not up to %d", Events,
                   Events, end);
      end = Events;
   }
   Int_t c = 0;
   // the averages are only drawn as copies: they stay out of the current
   // directory, where they would displace a user's "AverHis"
   dkscratch::NoDirectoryGuard noDir;
   for (Long64_t k = start; k <= end; k += step, c++) {
      std::unique_ptr<TH1F> h(Average((Int_t)k, (Int_t)std::min<Long64_t>(k + aver, 2147483647LL)));
      h->SetLineColor(dkplot::OverlayColour(c));
      h->SetLineWidth(2);
      if (c == 0) {
         TAxis *ax = h->GetXaxis();
         ax->SetRange(ax->FindBin(stime), ax->FindBin(etime));
         h->SetTitle("Current shape dependence on time");
         ax->SetTitle("t[ns]");
         h->GetYaxis()->SetTitle("I [V/50#Omega]");
         h->DrawCopy("");
         Legend(h.get(), start, end, step);
      } else {
         h->DrawCopy("SAME");
      }
   }
}

void MultiWF::Legend(TH1F *ch, Int_t start, Int_t end, Int_t Step)
{
   dksay::Call call("MultiWF::Legend");
   if (!ch) {
      dksay::Problem("Legend: no frame histogram given\n");
      return;
   }
   if (Step < 1) {
      dksay::Problem("Legend: the step must be at least 1 (%d)\n", Step);
      return;
   }
   if (end < start) {
      dksay::Error("MultiWF::Legend", "the events %d ... %d are reversed, no legend", start, end);
      return;
   }
   // one line per shown event: no more lines than the file has events
   const Long64_t lines = end < start ? 0 : ((Long64_t)end - start) / Step + 1;
   const Long64_t most = std::max(Events, 1);
   if (lines > most) {
      end = (Int_t)(start + (most - 1) * Step);
      dksay::Error("MultiWF::Legend", "%lld lines are more than the %lld events; the lines of events %d to %d are made",
                   lines, most, start, end);
   }
   delete pt;
   pt = dkplot::NewLegendBox(ch);
   Int_t c = 0;
   for (Long64_t k = start; k <= end; k += Step, c++) {
      Char_t t[16];
      i2a(t, (Float_t)k, 0);
      TText *line = pt->AddText(TString::Format("t=%s ", t));
      line->SetTextColor(dkplot::OverlayColour(c));
      line->SetTextSize(0.05);
   }
   pt->Draw("");
}

MeasureWF *MultiWF::AverTime(Int_t Steps, Int_t Num)
{
   dksay::Call call("MultiWF::AverTime");
   if (Steps < 1 || Num < 0) {
      dksay::Problem("AverTime: %d slices of %d+1 events each cannot be made\n", Steps, Num);
      return new MeasureWF(0);
   }
   if (in && Steps > Events) {
      // a slice starts at each of its own events at most
      dksay::Error("MultiWF::AverTime", "%d slices of the %d events cannot be made; %d slices are", Steps, Events,
                   Events);
      Steps = Events;
   }
   MeasureWF *set = new MeasureWF(Steps);
   if (!HasFile("AverTime"))
      return set;
   dkscratch::NoDirectoryGuard noDir; // the averages are copied into the set
   for (Int_t i = 0; i < Steps; i++) {
      // slice i is keyed s and averages events s ... s+Num; the first slice
      // (s = 0) begins with the first event, events 1 ... Num+1
      const Int_t s = (Int_t)((Long64_t)i * Events / Steps);
      const Int_t first = std::max(s, 1);
      const Int_t e = (Int_t)std::min<Long64_t>((Long64_t)first + Num, Events);
      std::unique_ptr<TH1F> h(AverageOf(first, e, first, e));
      set->AddHisto(i, (Float_t)s, h.get());
   }
   return set;
}

MeasureWF *MultiWF::GetWF()
{
   dksay::Call call("MultiWF::GetWF");
   if (!HasFile("GetWF"))
      return new MeasureWF(0);
   MeasureWF *set = new MeasureWF(NumU);
   dkscratch::NoDirectoryGuard noDir; // the averages are copied into the set
   if (LittleEndianFile()) {
      // type 3: the entries of the voltage table are the channels, each with
      // its own bias, and every event holds all of them; slot i is the average
      // of channel i over all events, keyed by that channel's voltage
      const Int_t shown = SelPlot;
      for (Int_t i = 0; i < NumU && i < NumCh; i++) {
         SelectPlot(i);
         std::unique_ptr<TH1F> h(AverageOf(1, Events, 1, Events));
         set->AddHisto(i, Voltage[i], h.get());
      }
      SelectPlot(shown);
      return set;
   }
   for (Int_t i = 0; i < NumU; i++) {
      const Long64_t s = (Long64_t)i * NumUAver + 1, e = (Long64_t)(i + 1) * NumUAver;
      std::unique_ptr<TH1F> h(
          Average((Int_t)std::min<Long64_t>(s, 2147483647LL), (Int_t)std::min<Long64_t>(e, 2147483647LL)));
      set->AddHisto(i, Voltage[i], h.get());
   }
   return set;
}

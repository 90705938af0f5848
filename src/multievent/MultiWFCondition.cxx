// MultiWF: conditioning of the current event (channel shown, time alignment,
// common-mode subtraction), the event filter, the event integral and the
// read-out chain applied to the event.
#include "MultiWF.h"
#include "ChargeWindow.h"
#include "BinArrays.h"
#include "Elec.h"
#include "Say.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Switches the shown channel without reading the file: the histogram is refilled from the event
// already in the buffer, so any change made to its bins is lost. A channel outside 0 ... NumCh-1
// leaves the selection and histogram as they were.
void MultiWF::SelectPlot(Int_t x)
{
   dksay::Call call("MultiWF::SelectPlot");
   if (x < 0 || x >= NumCh) {
      dksay::ProblemPuts("Selection out of range ");
      return;
   }
   if (!HasFile("SelectPlot"))
      return;
   SelPlot = x;
   FillHisto();
   // FillHisto has put back the unsubtracted samples, so the common mode must be taken off again.
   if (CCmode)
      CommonMode();
}

// Shifts all channels by the same number of samples, so that the reference channel's crossing
// lands on t = 0 and the channels stay aligned with each other. With the crossing at sample 120
// and t0/deltat = -100, the shift is 20: sample 20 moves to 0 and the last 20 become zero.
void MultiWF::CorrectTime(Int_t wfnum, Float_t level)
{
   dksay::Call call("MultiWF::CorrectTime");
   if (!Ebuf) {
      dksay::ProblemPuts("CorrectTime: no event buffer (no record file is open)");
      return;
   }
   if (wfnum < 0 || wfnum >= NumCh) {
      dksay::Problem("CorrectTime: channel %d is not one of 0 ... %d\n", wfnum, NumCh - 1);
      return;
   }
   if (!std::isfinite(level)) {
      dksay::Error("MultiWF::CorrectTime", "the level %g V is not finite, the event is not aligned", level);
      return;
   }
   const Float_t *ref = Ebuf[wfnum];
   Int_t i = 0;
   // The crossing is the first sample strictly below the level; without one, i ends at Points.
   while (i < Points && !(level > ref[i]))
      i++;
   // Samples between t = 0 and the crossing: i + t0/deltat. t0 is normally a
   // whole number of samples, which single-precision values of t0 and deltat
   // only approximate; snap to it so that the truncation below is exact.
   Double_t off = (Double_t)t0 / deltat;
   const Double_t whole = std::nearbyint(off);
   if (std::fabs(off - whole) < 1e-3)
      off = whole;
   Double_t s = std::trunc(i + off);
   // The limit keeps the count of retained samples from going negative, which memmove would take
   // as a huge size.
   s = std::max<Double_t>(std::min<Double_t>(s, Points), -Points);
   const Int_t shift = (Int_t)s;
   if (shift == 0)
      return;
   const Int_t keep = Points - std::abs(shift);
   for (Int_t c = 0; c < NumCh; c++) {
      Float_t *row = Ebuf[c];
      if (shift > 0) { // the event moves earlier
         std::memmove(row, row + shift, sizeof(Float_t) * keep);
         std::fill(row + keep, row + Points, 0.f);
      } else { // later
         std::memmove(row - shift, row, sizeof(Float_t) * keep);
         std::fill(row, row - shift, 0.f);
      }
   }
}

void MultiWF::CommonMode()
{
   dksay::Call call("MultiWF::CommonMode");
   if (!HasHisto("CommonMode"))
      return;
   const Int_t n = chis->GetNbinsX();
   TAxis *ax = chis->GetXaxis();
   // Clamping to 1 ... n keeps the underflow and overflow cells out of the mean.
   const Int_t left = std::max(ax->FindFixBin(cm_mint), 1);
   const Int_t right = std::min(ax->FindFixBin(cm_maxt), n);
   // The negated comparison also catches a NaN limit.
   if (!(cm_mint <= cm_maxt) || left > right) {
      // reported once per window, not for every event of a walk
      if (!(cm_mint == fWarnMin && cm_maxt == fWarnMax))
         dksay::Problem("CommonMode: the window [%.2f, %.2f] ns holds no bin of the event, level 0 used\n", cm_mint, cm_maxt);
      fWarnMin = cm_mint;
      fWarnMax = cm_maxt;
      cmode = 0;
      return;
   }
   Float_t *bins = chis->GetArray();
   Double_t sum = 0;
   for (Int_t i = left; i <= right; i++)
      sum += bins[i];
   cmode = (Float_t)(sum / (right - left + 1)); // the mean level in the window [V]
   // Only the histogram changes, not the event buffer. A second call without a refill would
   // measure the subtracted bins and overwrite cmode with about 0.
   for (Int_t i = 1; i <= n; i++)
      bins[i] -= cmode;
   HistoChanged();
}

// Fmode is a set of bits, and with none set every event passes. Bits 2 and 4 can only reject,
// while bits 8 and 16 replace the verdict reached before them, so the order of the blocks matters.
Bool_t MultiWF::Filter()
{
   dksay::Call call("MultiWF::Filter");
   if (!HasHisto("Filter"))
      return kFALSE;
   TAxis *ax = chis->GetXaxis();
   const Int_t n = chis->GetNbinsX();
   dkbins::Contents content(chis); // read again after another channel is selected
   auto c = [&](Int_t i) { return (Float_t)content(i); };
   const Int_t blo = ax->FindFixBin(Fxlow), bhi = ax->FindFixBin(Fxhi);
   Bool_t pass = kTRUE;
   if (Fmode & 1) {
      pass = kFALSE;
      // Bin bhi is left out here, whereas bits 8 and 16 include it.
      for (Int_t i = blo; i < bhi; i++)
         if (Fylow < c(i) && c(i) < Fyhi) {
            dksay::Info("Event: %d , Bin=%d  Value%f\n", cevent, i, c(i));
            pass = kTRUE;
            break;
         }
   }
   if (Fmode & 2) {
      Double_t sum = 0;
      for (Int_t i = 1; i <= n; i++)
         sum += c(i);
      const Double_t v = std::fabs(sum * chis->GetBinWidth(10));
      if (v < FIntPass || v > FIntPassHi)
         pass = kFALSE;
   }
   if (Fmode & 4) {
      Int_t imax = 1, imin = 1;
      for (Int_t i = 2; i <= n; i++) {
         if (c(i) > c(imax))
            imax = i;
         if (c(i) < c(imin))
            imin = i;
      }
      // The larger excursion of either sign counts as the peak; at equal size the minimum is used.
      const Double_t t = chis->GetBinCenter(std::fabs(c(imax)) > std::fabs(c(imin)) ? imax : imin);
      if (t < Fmaxlo || t > Fmaxhi)
         pass = kFALSE;
   }
   Float_t m = -1e10;
   if (Fmode & 8) {
      // With this bit FIntPass is a channel number, not an integral limit. If SelectPlot refuses
      // it, the test runs on the channel already shown.
      const Int_t sel = SelPlot;
      // a channel number beyond the integer range counts as no channel (-1)
      const Int_t other = (FIntPass > -2147483648.f && FIntPass < 2147483648.f) ? (Int_t)FIntPass : -1;
      if (other != sel) {
         SelectPlot(other);
         content = dkbins::Contents(chis);
      }
      for (Int_t i = blo; i <= bhi; i++)
         m = std::max(m, c(i));
      pass = m > Fyhi;
      // Going back to the shown channel also recomputes cmode for it when CCmode is set, so
      // callers find the event as before.
      if (SelPlot != sel) {
         SelectPlot(sel);
         content = dkbins::Contents(chis);
      }
   }
   if (Fmode & 16) {
      const Float_t v = c(bhi);
      for (Int_t i = blo; i <= bhi; i++)
         m = std::max(m, c(i));
      // The signal must exceed Fyhi and have dropped below Fylow by the last bin: with limits 0.1
      // and 0.02, a maximum of 0.15 ending at 0.01 passes, ending at 0.03 fails.
      pass = m > Fyhi && v < Fylow;
   }
   return pass;
}

Float_t MultiWF::Integral(Float_t mint, Float_t maxt)
{
   dksay::Call call("MultiWF::Integral");
   if (!HasHisto("Integral"))
      return 0;
   if (!dkmulti::ChargeWindowOk(mint, maxt, "MultiWF::Integral"))
      return 0;
   TAxis *ax = chis->GetXaxis();
   // The value -1111 marks an open side, and each side is decided separately.
   const Int_t left = mint == -1111 ? 1 : ax->FindFixBin(mint);
   const Int_t right = maxt == -1111 ? chis->GetNbinsX() : ax->FindFixBin(maxt);
   const dkbins::Contents content(chis);
   Double_t sum = 0;
   for (Int_t i = left; i <= right; i++)
      sum += content(i);
   // Bins summing to 1 V with deltat = 5e-10 s give 0.5 V ns.
   return (Float_t)(sum * deltat * 1e9); // V ns
}

void MultiWF::EShaping(Elec *el, TH1F *his, Int_t what)
{
   dksay::Call call("MultiWF::EShaping");
   if (!el || !his) {
      dksay::ProblemPuts("EShaping: no electronics model or no histogram given");
      return;
   }
   if (!HasHisto("EShaping"))
      return;
   TDirectory *dir = his->GetDirectory(); // the caller's histogram stays where it was
   chis->Copy(*his);
   his->SetDirectory(dir);
   // Any value other than 0 or 1 leaves his as a plain copy of the event.
   if (what == 0) {
      // the forward chain works in seconds
      TAxis *ax = his->GetXaxis();
      const Double_t xmin = ax->GetXmin(), xmax = ax->GetXmax();
      // Only the axis limits are rescaled; the bin contents stay put, and the limits are restored
      // after the last stage.
      ax->SetLimits(xmin * 1e-9, xmax * 1e-9);
      el->preamp(his);
      el->CRshape(his);
      el->RCshape(his);
      el->RCshape(his);
      ax->SetLimits(xmin, xmax);
   } else if (what == 1) {
      el->Revpreamp(his, 1e9);
   }
}

// Scan indexing and waveform access: waveforms handed out with the scan's
// corrections (reference waveform, BM normalisation, reflection), the reference
// position, averages along a scan direction and the in-place corrections.
//
// A correction applied in place is recorded per stored waveform (which reference
// was subtracted, which BM value it is divided by), so each is applied at most
// once and is redone from the original samples when the reference or BM changes.
#include "PSTCT.h"
#include "PSTCTDetail.h"
#include "Scratch.h"

#include "TGraph.h"
#include "TH1.h"
#include "Say.h"

#include <cmath>
#include <cstring>

using dkpstct::ChannelColour;
using dkpstct::CopyOf;

namespace {
// Same number of bins over the same time range, to a small part of a bin (the
// axes of the scan are computed in single precision).
bool SameBinning(const TH1 *a, const TH1 *b)
{
   const Int_t n = a->GetNbinsX();
   if (n != b->GetNbinsX())
      return false;
   // For 1000 bins over 100 ns a bin is 0.1 ns wide and the axis ends may differ by 1e-5 ns.
   const Double_t tol = 1e-4 * (a->GetXaxis()->GetXmax() - a->GetXaxis()->GetXmin()) / n;
   return std::fabs(a->GetXaxis()->GetXmin() - b->GetXaxis()->GetXmin()) <= tol &&
          std::fabs(a->GetXaxis()->GetXmax() - b->GetXaxis()->GetXmax()) <= tol;
}
bool SameContents(const TH1F *a, const TH1F *b)
{
   // The comparison is exact, down to the bytes of the under- and overflow bins, because it
   // decides whether a kept reference still stands for the current one.
   return a->GetNbinsX() == b->GetNbinsX() && a->GetXaxis()->GetXmin() == b->GetXaxis()->GetXmin() &&
          a->GetXaxis()->GetXmax() == b->GetXaxis()->GetXmax() &&
          std::memcmp(a->GetArray(), b->GetArray(), sizeof(Float_t) * (a->GetNbinsX() + 2)) == 0;
}
// Statistics of a waveform whose bins were written directly are recomputed on demand.
void ContentsChanged(TH1F *h)
{
   Double_t stats[TH1::kNstat] = {0};
   h->PutStats(stats);
}
// h += c*ref bin by bin, under- and overflow included (same number of bins).
// ROOT's Add would refuse axes that differ in the last digits of single precision.
void AddContents(TH1F *h, const TH1F *ref, Float_t c)
{
   Float_t *a = h->GetArray();
   const Float_t *r = ref->GetArray();
   for (Int_t b = 0; b <= h->GetNbinsX() + 1; b++)
      a[b] += c * r[b];
   ContentsChanged(h);
}
} // namespace

// ----------------------------------------------------------------- indexing

Int_t PSTCT::indx(Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2)
{
   const Int_t v[5] = {x, y, z, nu1, nu2};
   const Int_t n[5] = {Nx, Ny, Nz, NU1, NU2};
   static const char *msg[5] = {"index x: out of range", "index y: out of range", "index z: out of range",
                                "index nu1: out of range", "index nu2: out of range"};
   for (int k = 0; k < 5; k++)
      if (v[k] < 0 || v[k] >= n[k]) {
         // The 0 returned after this message is also the index of the first waveform, so callers
         // cannot tell a bad coordinate from the return value.
         dksay::ProblemPuts(msg[k]);
         return 0;
      }
   // x runs fastest, then y, z, nu2 and last nu1. With Nx = 10, Ny = 5, Nz = 1, numxyz = 50 and
   // NU2 = 3, the indices (2, 1, 0, 1, 2) give 2 + 10 + 0 + 50 * (2 + 3) = 262.
   return x + Nx * y + Nx * Ny * z + numxyz * (nu2 + NU2 * nu1);
}

void PSTCT::cords(Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2)
{
   dksay::Call call("PSTCT::cords");
   const Int_t ix = indx(x, y, z, nu1, nu2);
   // In an empty scan indx returns 0 and NumWF is 0, so this test stops the access to position
   // tables that do not exist.
   if (ix >= NumWF) {
      dksay::Problem("cords: the scan holds no positions\n");
      return;
   }
   printf("X(%d)=%f, Y(%d)=%f, Z(%d)=%f :: ", ix, xyz[0][ix], ix, xyz[1][ix], ix, xyz[2][ix]);
   printf("%d-> U1=%f, U2=%f, I1=%f, I2=%f :: %4.0f\n", ix, xyz[3][ix], xyz[4][ix], xyz[5][ix], xyz[6][ix], xyz[7][ix]);
}

bool PSTCT::IsBMused()
{
   // The value of the first waveform stands for the whole scan.
   return NumWF > 0 && xyz[7][0] != 0;
}

Float_t PSTCT::GetBMdata(Int_t x, Int_t y, Int_t z, Int_t u1, Int_t u2)
{
   dksay::Call call("PSTCT::GetBMdata");
   const Int_t ix = indx(x, y, z, u1, u2);
   if (ix >= NumWF) {
      dksay::Problem("GetBMdata: the scan holds no positions\n");
      return 0;
   }
   return xyz[7][ix];
}

// The graph is newly allocated and belongs to the caller.
TGraph *PSTCT::GetIV()
{
   dksay::Call call("PSTCT::GetIV");
   if (NU1 < 1)
      dksay::Error("PSTCT::GetIV", "the scan holds no voltages, the graph is empty");
   // the current of each first voltage, taken with the first second voltage
   TGraph *g = new TGraph(NU1);
   for (Int_t i = 0; i < NU1; i++)
      g->SetPoint(i, U1[i], I1[i * NU2]);
   return g;
}

// ------------------------------------------------------- single waveforms

TH1F *PSTCT::Stored(Int_t ch, Int_t index, const char *where)
{
   // Table gives null for a channel number outside 0 ... 3 as well as for an empty table, so one
   // test covers both.
   TClonesArray *tab = Table(ch);
   if (!tab) {
      dksay::Problem("%s: channel %d holds no waveforms\n", where, ch);
      return nullptr;
   }
   if (index < 0 || index >= NumWF) {
      dksay::Problem("%s: waveform %d is outside the scan (0 ... %d)\n", where, index, NumWF - 1);
      return nullptr;
   }
   // This is the table's own object, not a copy; it must not be deleted by whoever receives it.
   return static_cast<TH1F *>(tab->UncheckedAt(index));
}

// Gives the current reference a number counted from 1, since 0 in the records means that none was
// subtracted. Only the newest kept copy is compared, so going back to an older reference adds
// another entry. SubHis must be set.
Int_t PSTCT::RefGeneration()
{
   const Int_t n = InPlaceRefs.GetEntriesFast();
   if (n > 0 && SameContents(static_cast<TH1F *>(InPlaceRefs.At(n - 1)), SubHis))
      return n;
   // A copy is kept because SubHis may change while stored waveforms still have its old contents
   // subtracted; Settle needs exactly those contents to add them back.
   InPlaceRefs.Add(CopyOf(SubHis));
   return n + 1;
}

// Moves a stored waveform from its recorded state to the wanted one, (samples - reference) / bm.
// Asking for no reference and bm 1 brings back the samples as read, up to rounding. The channel
// must have a table and bm must not be 0.
void PSTCT::Settle(Int_t ch, Int_t index, bool ref, Float_t bm)
{
   // The records are created at the first correction, one slot per channel and waveform, starting
   // at reference 0 and divisor 1, which describe an untouched waveform.
   if (InPlaceRef.GetSize() == 0) {
      if (!ref && bm == 1)
         return; // nothing applied, nothing wanted
      InPlaceRef.Set(4 * NumWF);
      InPlaceRef.Reset(0);
      InPlaceBM.Set(4 * NumWF);
      InPlaceBM.Reset(1.f);
   }
   const size_t k = (size_t)ch * NumWF + index;
   TH1F *h = static_cast<TH1F *>(Table(ch)->UncheckedAt(index));
   const Int_t have = InPlaceRef.At((Int_t)k);
   const Int_t want = ref ? RefGeneration() : 0;
   const Float_t div = InPlaceBM.At((Int_t)k);
   if (have == want) {
      // With the reference unchanged only the divisor needs adjusting: a waveform divided by 2
      // that is wanted divided by 4 is scaled by 0.5.
      if (div != bm)
         h->Scale(div / bm);
   } else {
      // The steps are undone in reverse order, since the reference was subtracted before the
      // division. A sample of 10 with reference 4 and divisor 2 is stored as 3; times 2 gives 6,
      // plus 4 gives 10. Adding the reference first would give 14.
      if (div != 1)
         h->Scale(div); // back to the undivided waveform
      if (have)
         AddContents(h, static_cast<TH1F *>(InPlaceRefs.At(have - 1)), 1);
      // The new reference comes off at full size before the division, so that both are divided by
      // the same BM value.
      if (want)
         AddContents(h, SubHis, -1);
      if (bm != 1)
         h->Scale(1 / bm);
   }
   // The records must change together with the samples: the next call computes its steps from
   // them, and a stale entry would apply or undo a correction twice.
   InPlaceRef.AddAt(want, (Int_t)k);
   InPlaceBM.AddAt(bm, (Int_t)k);
}

// Hand returns either the table's own waveform or a new copy. Comparing the pointer with the table
// slot tells them apart, so this can be called on any such result, null included.
void PSTCT::ReleaseCopy(Int_t ch, Int_t index, TH1F *h)
{
   TClonesArray *tab = Table(ch);
   if (h && !(tab && index >= 0 && index < NumWF && tab->UncheckedAt(index) == h))
      delete h;
}

// Common path of the GetHA and GetHABM variants. The result is the stored waveform, corrected in
// place, unless a reference is subtracted with SubHisCopy set or RefC is not -1; then it is a
// separate histogram that the caller has to release.
TH1F *PSTCT::Hand(Int_t ch, Int_t index, bool bm)
{
   const char *where = bm ? "GetHABM" : "GetHA";
   TH1F *his = Stored(ch, index, where);
   if (!his)
      return nullptr;
   his->SetLineColor(ChannelColour(ch));
   his->GetXaxis()->SetTitle("t [ns]");
   his->GetYaxis()->SetTitle("I [arb.]");
   bool ref = SubHis != nullptr;
   if (ref && !SameBinning(his, SubHis)) {
      dksay::Problem("%s: the reference waveform has %d bins from %g to %g ns, waveform %d has %d from %g to %g ns; not "
             "subtracted\n",
             where, SubHis->GetNbinsX(), SubHis->GetXaxis()->GetXmin(), SubHis->GetXaxis()->GetXmax(), index,
             his->GetNbinsX(), his->GetXaxis()->GetXmin(), his->GetXaxis()->GetXmax());
      ref = false;
   }
   Float_t b = 1;
   if (bm) {
      b = xyz[7][index];
      // Falling back to 1 keeps the factors 1/b and div/bm finite; a zero would also spoil the
      // stored samples, as they could not be scaled back.
      if (b == 0 || !std::isfinite(b)) {
         dksay::Problem("GetHABM: BM value %g of waveform %d; waveform not divided\n", b, index);
         b = 1;
      }
   }
   if (ref && SubHisCopy != 0) {
      // Without this step a reference already subtracted in place would be subtracted from the
      // copy a second time.
      Settle(ch, index, false, 1); // the copy is made from the stored samples as read
      his = CopyOf(his);
      AddContents(his, SubHis, -1);
      if (b != 1)
         his->Scale(1 / b);
   } else {
      // Needed even when no correction is wanted: a plain GetHA after GetHABM takes the division
      // back here.
      Settle(ch, index, ref, b);
   }
   if (RefC != -1) {
      TH1F *c = CorrReflCopy(his);
      // Drops the intermediate copy if the branch above made one and leaves a stored waveform in
      // its table.
      ReleaseCopy(ch, index, his);
      his = c;
   }
   return his;
}

// When corrections are applied in place, earlier results for the same waveform are the same
// object: a pointer obtained from GetHABM loses its BM division when GetHA is called for that
// index.
TH1F *PSTCT::GetHA(int ch, int index)
{
   dksay::Call call("PSTCT::GetHA");
   return Hand(ch, index, false);
}

// A coordinate out of range is reported by indx and then yields waveform 0, not null.
TH1F *PSTCT::GetHA(Int_t ch, Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2)
{
   dksay::Call call("PSTCT::GetHA");
   return Hand(ch, indx(x, y, z, nu1, nu2), false);
}

TH1F *PSTCT::GetHABM(int ch, int index)
{
   dksay::Call call("PSTCT::GetHABM");
   return Hand(ch, index, true);
}

TH1F *PSTCT::GetHABM(Int_t ch, Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2)
{
   dksay::Call call("PSTCT::GetHABM");
   return Hand(ch, indx(x, y, z, nu1, nu2), true);
}

// Subtracts the stored waveform RefInd from waveform index1, but only inside the time window from
// lrange to rrange. The result is a new histogram owned by the caller, whichever branch makes it.
TH1F *PSTCT::ModGetHA(Int_t ch, Int_t index1, Float_t lrange, Float_t rrange)
{
   dksay::Call call("PSTCT::ModGetHA");
   if (RefInd < 0 || RefInd >= NumWF) {
      // without a reference: a copy of what GetHA hands out, so that the
      // result belongs to the caller in every state of the scan
      TH1F *h = GetHA(ch, index1);
      if (!h)
         return nullptr;
      TH1F *res = CopyOf(h);
      ReleaseCopy(ch, index1, h);
      return res;
   }
   TH1F *his = Stored(ch, index1, "ModGetHA");
   TH1F *ref = his ? Stored(ch, RefInd, "ModGetHA") : nullptr;
   if (!ref)
      return nullptr;
   // both as read, without the corrections GetHA applies
   Settle(ch, index1, false, 1);
   // This also takes effect on the stored waveforms: corrections applied to them in place earlier
   // are undone, and GetHA puts them back when next asked.
   Settle(ch, RefInd, false, 1);
   const Int_t n = his->GetNbinsX();
   dkscratch::NoDirectoryGuard noDir;
   const TAxis *ax = his->GetXaxis();
   TH1F *res = ax->GetXbins()->GetSize() > 0 ? new TH1F("txt", "txt", n, ax->GetXbins()->GetArray())
                                             : new TH1F("txt", "txt", n, ax->GetXmin(), ax->GetXmax());
   res->SetLineColor(ChannelColour(ch));
   // window [lbin, rbin]: a time between the centres of bins b and b+1 selects b
   auto find = [&](Float_t t, Int_t open) {
      // -1111 leaves this side of the window open: bin 1 on the left, bin n on the right.
      if (t == -1111)
         return open;
      // A time before or beyond all bin centres selects the underflow bin 0 or the overflow bin n
      // + 1.
      Int_t found = t < his->GetBinCenter(0) ? 0 : n + 1;
      // The last match wins, so a time exactly on a centre selects that bin. With bins 1, 2 and 3
      // centred at 0.5, 1.5 and 2.5, both 1.5 and 1.7 select bin 2.
      for (Int_t b = 0; b <= n; b++)
         if (his->GetBinCenter(b) <= t && t <= his->GetBinCenter(b + 1))
            found = b;
      return found;
   };
   const Int_t lbin = find(lrange, 1), rbin = find(rrange, n);
   for (Int_t b = 0; b <= n + 1; b++) {
      const Float_t a = his->GetBinContent(b);
      res->SetBinContent(b, (b >= lbin && b <= rbin) ? (Float_t)(a - (Float_t)ref->GetBinContent(b)) : a);
   }
   return res;
}

TH1F *PSTCT::ModGetHA(Int_t ch, Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2, Float_t lrange, Float_t rrange)
{
   dksay::Call call("PSTCT::ModGetHA");
   return ModGetHA(ch, indx(x, y, z, nu1, nu2), lrange, rrange);
}

// Averages over the positions start ... stop - 1 along direction avrg, each waveform taken through
// GetHA with its corrections. v1 ... v4 are the fixed indices of the other four directions, in the
// order x, y, z, U1, U2. The returned histogram belongs to the caller.
TH1F *PSTCT::AverageGetHA(Int_t ch, Int_t start, Int_t stop, Int_t avrg, Int_t v1, Int_t v2, Int_t v3, Int_t v4)
{
   dksay::Call call("PSTCT::AverageGetHA");
   if (avrg < 0 || avrg > 4) {
      dksay::Problem("AverageGetHA: direction %d is none of 0 (x), 1 (y), 2 (z), 3 (U1), 4 (U2)\n", avrg);
      return nullptr;
   }
   if (!Table(ch)) {
      dksay::Problem("AverageGetHA: channel %d holds no waveforms\n", ch);
      return nullptr;
   }
   const Int_t count[5] = {Nx, Ny, Nz, NU1, NU2};
   if ((stop != -1111 && stop > count[avrg]) || (start != -1111 && start < 0))
      dksay::Error("PSTCT::AverageGetHA", "the positions %d ... %d reach beyond the %d of direction %d; they are capped",
                   start, stop, count[avrg], avrg);
   if (stop == -1111 || stop > count[avrg])
      stop = count[avrg]; // by default the whole direction
   // This also turns the default -1111 into the first position.
   if (start < 0)
      start = 0;
   const Int_t n = (start == 0 && stop == 0) ? 1 : stop - start;
   auto at = [&](Int_t i) {
      // Puts i into the averaged direction and fills the rest in order: avrg = 1 gives the indices
      // v1, i, v2, v3, v4.
      Int_t idx[5], v[4] = {v1, v2, v3, v4};
      for (int d = 0, k = 0; d < 5; d++)
         idx[d] = d == avrg ? i : v[k++];
      return indx(idx[0], idx[1], idx[2], idx[3], idx[4]);
   };
   const Int_t i0 = at(start);
   TH1F *first = GetHA(ch, i0);
   if (!first)
      return nullptr;
   // The first waveform only lends its binning and style here; its contents are cleared below and
   // added again by the loop.
   TH1F *res = CopyOf(first);
   ReleaseCopy(ch, i0, first);
   res->Reset("");
   if (stop <= start) {
      dksay::Problem("AverageGetHA: no waveform from index %d to %d; the average is empty\n", start, stop);
      return res;
   }
   for (Int_t i = start; i < stop; i++) {
      const Int_t ii = at(i);
      TH1F *h = GetHA(ch, ii);
      if (h)
         res->Add(h, 1);
      // Released in every pass, because GetHA may have made a new copy for each position.
      ReleaseCopy(ch, ii, h);
   }
   res->Scale(1. / n);
   return res;
}

// --------------------------------------------------- in-place corrections

void PSTCT::CorrectBaseLine(Float_t xc)
{
   // Changes the stored samples for good: unlike the reference and BM corrections, the baseline is
   // not recorded and Settle cannot undo it. Later corrections start from the shifted samples.
   dksay::Call call("PSTCT::CorrectBaseLine");
   TH1F *probe = nullptr;
   for (int c = 0; c < 4 && !probe; c++)
      if (WFOnOff[c] == 1 && Table(c) && NumWF > 0)
         probe = static_cast<TH1F *>(Table(c)->UncheckedAt(0));
   if (!probe) {
      dksay::Problem("CorrectBaseLine: the scan holds no waveforms\n");
      return;
   }
   if (!std::isfinite(xc)) {
      dksay::Error("PSTCT::CorrectBaseLine", "the time %g ns is not finite; no baseline, waveforms unchanged", xc);
      return;
   }
   // One waveform is tested before the loop, so a time in the underflow bin is refused before any
   // sample has changed.
   if (probe->FindBin(xc) < 1) {
      dksay::Problem("CorrectBaseLine: %g ns lies before the first bin; no baseline, waveforms unchanged\n", xc);
      return;
   }
   dksay::Info("Baseline correction (%d waveforms) :: ", NumWF);
   for (Int_t j = 0; j < NumWF; j++) {
      if (j % 100 == 0)
         dksay::Info(".");
      for (int c = 0; c < 4; c++) {
         if (WFOnOff[c] != 1 || !Table(c))
            continue;
         Settle(c, j, false, 1); // the baseline belongs to the samples as read
         TH1F *h = static_cast<TH1F *>(Table(c)->UncheckedAt(j));
         const Int_t b = h->FindBin(xc);
         if (b < 1)
            continue;
         // the baseline is the mean of bins 1 ... b, taken off every sample
         const Float_t base = (Float_t)(h->Integral(1, b, "") / b);
         Float_t *a = h->GetArray();
         const Int_t n = h->GetNbinsX();
         // Only the regular bins are shifted; under- and overflow keep their contents.
         for (Int_t k = 1; k <= n; k++)
            a[k] -= base;
         ContentsChanged(h);
      }
   }
   dksay::Info(" finished\n");
}

int PSTCT::clip(int n, int min, int max)
{
   // Both limits can be returned, so with max = tot - 1 the result is a valid index.
   return n < min ? min : (n >= max ? max : n);
}

void PSTCT::SmoothBM(int nstat)
{
   dksay::Call call("PSTCT::SmoothBM");
   if (nstat < 2) {
      dksay::Problem("SmoothBM: a window of %d values averages nothing; BM values unchanged\n", nstat);
      return;
   }
   if (NumWF < 1) {
      dksay::Problem("SmoothBM: the scan holds no BM values\n");
      return;
   }
   if (nstat > NumWF)
      dksay::Error("PSTCT::SmoothBM", "a window of %d values is wider than the %d BM values; each is averaged over all it reaches", nstat,
                   NumWF);
   dksay::Puts("Smoothing BM data...");
   const int tot = NumWF, h = nstat / 2;
   // The averages go to a separate array, so each window reads the original BM values and not
   // neighbours already smoothed.
   std::vector<Float_t> smooth(tot);
   for (int i = 0; i < tot; i++) {
      // The window runs from a up to but not including e: nstat = 4 gives h = 2, and i = 10
      // averages the values 8 ... 11. Near the start it shrinks, so i = 0 averages values 0 and 1.
      const int a = clip(i - h, 0, tot - 1), e = clip(i + h, 0, tot - 1);
      Float_t sum = 0;
      for (int k = a; k < e; k++)
         sum += xyz[7][k];
      // The window is empty only when the scan has a single BM value, which is then kept.
      smooth[i] = e > a ? sum / (e - a) : xyz[7][i];
   }
   // Waveforms already divided in place stay consistent, because Settle keeps the divisor it used
   // and rescales from it at the next GetHABM.
   std::copy(smooth.begin(), smooth.end(), xyz[7]);
}

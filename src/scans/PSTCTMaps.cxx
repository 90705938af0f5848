// Scan maps and projections: two-dimensional maps of one number per waveform
// over two of the scan quantities (x, y, z, U1, U2), graphs of the value tables,
// overlays of chosen waveforms, projections into a waveform set and the pulse
// width at a fraction of the maximum.
#include "MeasureWF.h"
#include "PSTCT.h"
#include "Say.h"
#include "PSTCTDetail.h"
#include "Scratch.h"

#include "TGraph.h"
#include "TH1.h"
#include "TH2.h"
#include "PlotStyle.h"

#include <cmath>
#include <cstring>

using dkpstct::Fmt;

namespace {
// Map x and y quantities (0 x, 1 y, 2 z, 3 U1, 4 U2) and the title of each map type.
struct MapType {
   int qx, qy;
   const char *title;
};
// The map type is the row number. Each title names the three quantities left over in ascending
// order, which is the order Map gives to v1, v2 and v3, so a new row must keep it. Type 3 plots x
// against U2 and leaves Y, Z and U1.
const MapType kMapTypes[10] = {
    {0, 1, "2d his (Z[%d]=%f U1[%d]=%f U2[%d]=%f)"}, {0, 2, "2d his (Y[%d]=%f U1[%d]=%f U2[%d]=%f)"},
    {0, 3, "2d his (Y[%d]=%f Z[%d]=%f U2[%d]=%f)"},  {0, 4, "2d his (Y[%d]=%f Z[%d]=%f U1[%d]=%f)"},
    {1, 2, "2d his (X[%d]=%f U1[%d]=%f U2[%d]=%f)"}, {1, 3, "2d his (X[%d]=%f Z[%d]=%f U2[%d]=%f)"},
    {1, 4, "2d his (X[%d]=%f Z[%d]=%f U1[%d]=%f)"},  {2, 3, "2d his (X[%d]=%f Y[%d]=%f U2[%d]=%f)"},
    {2, 4, "2d his (X[%d]=%f Y[%d]=%f U1[%d]=%f)"},  {3, 4, "2d his (X[%d]=%f Y[%d]=%f Z[%d]=%f)"},
};

struct MapAxis {
   Int_t n;
   // Map uses step for its sign alone: a step that is not positive fills the bins from the upper
   // end down, since lo is kept below hi.
   Float_t lo, hi, step;
};
} // namespace

// Common body of Draw and DrawBM: three indices stay fixed, the two of the map type run over the
// grid, and each waveform is reduced to one number. Returns null for a bad type, mode or channel.
TH2F *PSTCT::Map(Int_t ch, Int_t stype, Int_t mode, Int_t v1, Int_t v2, Int_t v3, Float_t tlow, Float_t thi, bool bm)
{
   const char *where = bm ? "DrawBM" : "Draw";
   if (stype < 0 || stype > 9) {
      dksay::Problem("%s: map type %d is none of 0 ... 9\n", where, stype);
      return nullptr;
   }
   if (mode < 0 || mode > 3) {
      dksay::Problem("%s: mode %d is none of 0 (charge), 1 (maximum), 2 (minimum), 3 (width)\n", where, mode);
      return nullptr;
   }
   if (!Table(ch) || NumWF < 1) {
      dksay::Problem("%s: channel %d holds no waveforms\n", where, ch);
      return nullptr;
   }
   // The negated comparison also catches NaN. The call goes on after this message.
   if (!(tlow <= thi) || !std::isfinite(tlow) || !std::isfinite(thi))
      dksay::Error(TString::Format("PSTCT::%s", where),
                   "the time window %g ... %g ns is reversed or not finite", tlow, thi);
   const MapType &mt = kMapTypes[stype];
   // Collects the quantities that are not map axes. Type 5 (y against U1) gives fixed = {0, 2, 4},
   // so v1 is an x index, v2 a z index and v3 a U2 index.
   Int_t fixed[3], nf = 0;
   for (int q = 0; q < 5; q++)
      if (q != mt.qx && q != mt.qy)
         fixed[nf++] = q;
   Int_t idx[5] = {0, 0, 0, 0, 0};
   const Int_t fv[3] = {v1, v2, v3};
   for (int k = 0; k < 3; k++)
      idx[fixed[k]] = fv[k];
   // Captures idx by reference, so each call sees the indices as they stand at that moment; the
   // loop below relies on this.
   auto at = [&]() { return indx(idx[0], idx[1], idx[2], idx[3], idx[4]); };
   // Both axis indices are still 0 here. The waveform at that corner supplies the values of the
   // fixed quantities for the title.
   const Int_t ii0 = at();
   const std::string title = Fmt(mt.title, v1, xyz[fixed[0]][ii0], v2, xyz[fixed[1]][ii0], v3, xyz[fixed[2]][ii0]);

   auto axis = [&](int q) {
      MapAxis a;
      if (q < 3) {
         const Int_t n[3] = {Nx, Ny, Nz};
         const Float_t o[3] = {x0, y0, z0}, d[3] = {dx, dy, dz};
         a.n = n[q];
         // With origin 0, step -5 and 4 positions, end is -20 and the axis runs from -20 to 0.
         const Float_t end = o[q] + d[q] * n[q];
         a.lo = d[q] > 0 ? o[q] : end;
         a.hi = d[q] > 0 ? end : o[q];
         a.step = d[q];
      } else {
         const TArrayF &u = q == 3 ? U1 : U2;
         a.n = u.GetSize();
         // The bins are equally wide whatever the spacing of the list: 0, 50, 100 V gives three
         // bins over 0 ... 100.
         const Float_t first = std::trunc(u[0]), last = std::trunc(u[a.n - 1]);
         a.lo = std::min(first, last);
         a.hi = std::max(first, last);
         a.step = u[a.n - 1] - u[0];
      }
      // Equal limits would make ROOT choose the axis range itself. A single voltage of 200 V
      // becomes one bin from 200 to 201.
      if (a.hi == a.lo) // a line scan or a single voltage: one unit per bin
         a.hi = a.lo + a.n;
      return a;
   };
   const MapAxis ax = axis(mt.qx), ay = axis(mt.qy);
   // owned by the caller and, as any new histogram, registered in the current
   // directory under its title: a second map of the same title replaces it there
   TH2F *map = new TH2F(title.c_str(), title.c_str(), ax.n, ax.lo, ax.hi, ay.n, ay.lo, ay.hi);
   Int_t zeroBM = 0;
   for (Int_t py = 0; py < ay.n; py++)
      for (Int_t px = 0; px < ax.n; px++) {
         idx[mt.qx] = px;
         idx[mt.qy] = py;
         const Int_t ii = at();
         // May be the table's own waveform or a corrected copy, so each one obtained is handed
         // back through ReleaseCopy. A missing waveform leaves its cell at 0.
         TH1F *w = GetHA(ch, ii);
         if (!w)
            continue;
         Float_t value = 0;
         switch (mode) {
         case 0: {
            const Int_t lo = w->FindBin(tlow), hi = w->FindBin(thi);
            // Sum of the bin contents, both end bins included and not multiplied by the bin width.
            // The test is needed because ROOT's Integral takes an upper bin below the lower one as
            // the end of the axis.
            value = hi < lo ? 0 : w->Integral(lo, hi, "");
            break;
         }
         case 1:
            // GetMaximum and GetMinimum look at the bins inside the axis range, so the window has
            // to be set first.
            w->SetAxisRange(tlow, thi, "X");
            value = w->GetMaximum();
            break;
         case 2:
            w->SetAxisRange(tlow, thi, "X");
            value = w->GetMinimum();
            break;
         default: {
            Int_t l = 0, r = 0;
            // This mode ignores tlow and thi: it searches 30 ... 60 ns at half maximum, for widths
            // of 3 to 5 ns when there are more than two crossings. A result of -53 enters the map
            // like any other value.
            value = GetWidth(w, l, r, 30, 60, 3, 5, 50);
         }
         }
         ReleaseCopy(ch, ii, w);
         if (bm) {
            // Table 7 is filled from the fourth number of a position record and stays 0 for file
            // types without such a record.
            if (xyz[7][ii] == 0)
               zeroBM++;
            else
               value = value / xyz[7][ii];
         }
         // ROOT bins count from 1. With 4 positions and a negative step, index 0 goes to bin 4 and
         // index 3 to bin 1, so the cell lies at its true coordinate.
         map->SetBinContent(ax.step > 0 ? px + 1 : ax.n - px, ay.step > 0 ? py + 1 : ay.n - py, value);
      }
   if (zeroBM)
      dksay::Problem("DrawBM: %d waveforms have a BM value of 0; their cells are not divided\n", zeroBM);
   return map;
}

TH2F *PSTCT::Draw(Int_t ch, Int_t stype, Int_t mode, Int_t v1, Int_t v2, Int_t v3, Float_t tlow, Float_t thi)
{
   dksay::Call call("PSTCT::Draw");
   return Map(ch, stype, mode, v1, v2, v3, tlow, thi, false);
}

TH2F *PSTCT::DrawBM(Int_t ch, Int_t stype, Int_t mode, Int_t v1, Int_t v2, Int_t v3, Float_t tlow, Float_t thi)
{
   dksay::Call call("PSTCT::DrawBM");
   return Map(ch, stype, mode, v1, v2, v3, tlow, thi, true);
}

TGraph *PSTCT::DrawArray(Int_t wh1, Int_t wh2)
{
   dksay::Call call("PSTCT::DrawArray");
   if (wh1 < 0 || wh1 > 8 || wh2 < 0 || wh2 > 8) {
      dksay::Problem("Indexes out of range!");
      return nullptr;
   }
   if (numxyz < 1 || NumWF < numxyz) {
      dksay::Problem("DrawArray: the scan holds no positions\n");
      return nullptr;
   }
   // The first numxyz entries are the positions of the first voltage pair, since waveforms are
   // stored pair by pair. TGraph copies the values, so the graph outlives a new read.
   TGraph *g = new TGraph(numxyz, xyz[wh1], xyz[wh2]);
   g->SetMarkerStyle(20);
   g->SetMarkerColor(1);
   return g;
}

void PSTCT::DrawList(Int_t num, Int_t *List)
{
   dksay::Call call("PSTCT::DrawList");
   if (num < 0)
      dksay::Error("PSTCT::DrawList", "the number of waveforms must not be negative (%d), nothing drawn", num);
   if (num > 0 && !List) {
      dksay::Problem("DrawList: no list of waveforms given\n");
      return;
   }
   bool first = true;
   for (Int_t i = 0; i < num; i++) {
      // Six integers per waveform: channel, then the x, y, z, U1 and U2 indices. Entry 2 starts at
      // List[12].
      const Int_t *r = List + 6 * i;
      const Int_t ii = indx(r[1], r[2], r[3], r[4], r[5]);
      TH1F *h = GetHA(r[0], ii);
      if (!h)
         continue;
      // The pad gets its own copy, so h can be released straight away. The flag drops after a
      // waveform is really drawn, so a missing first entry does not leave the pad without axes.
      dkplot::WaveLook(h->DrawCopy(first ? "" : "SAME"), first ? "" : "SAME");
      first = false;
      ReleaseCopy(r[0], ii, h);
   }
}

// Takes channel and waveform index directly and draws the object GetHA returned instead of a copy,
// so there is no ReleaseCopy here.
void PSTCT::DrawList(Int_t num, Int_t *ListC, Int_t *ListP)
{
   dksay::Call call("PSTCT::DrawList");
   if (num < 0)
      dksay::Error("PSTCT::DrawList", "the number of waveforms must not be negative (%d), nothing drawn", num);
   if (num > 0 && (!ListC || !ListP)) {
      dksay::Problem("DrawList: no list of waveforms given\n");
      return;
   }
   bool first = true;
   for (Int_t i = 0; i < num; i++) {
      TH1F *h = GetHA(ListC[i], ListP[i]);
      if (!h)
         continue;
      TClonesArray *tab = Table(ListC[i]);
      // A pointer other than the table's entry marks a corrected copy. The table's own waveform
      // must not get kCanDelete, or clearing the pad would delete an object the table still owns.
      const bool copy = tab->UncheckedAt(ListP[i]) != h;
      if (copy)
         h->SetBit(kCanDelete); // a corrected copy belongs to the pad
      h->Draw(first ? "" : "SAME");
      if (copy)
         dkplot::WaveLook(h, first ? "" : "SAME");
      first = false;
   }
}

MeasureWF *PSTCT::Projection(int num, int *List)
{
   dksay::Call call("PSTCT::Projection");
   if (num < 1 || !List) {
      dksay::Problem("Projection: no waveforms asked for (num=%d)\n", num);
      return nullptr;
   }
   MeasureWF *m = new MeasureWF(num);
   for (int i = 0; i < num; i++) {
      const int *r = List + 6 * i;
      const Int_t ii = indx(r[1], r[2], r[3], r[4], r[5]);
      TH1F *h = GetHA(r[0], ii);
      // The list position serves as both slot and value of the waveform; a missing one leaves its
      // slot unfilled.
      if (h)
         m->AddHisto(i, (Float_t)i, h);
      ReleaseCopy(r[0], ii, h);
   }
   strcpy(m->suffix, "");
   strcpy(m->prefix, "wf=");
   m->DrawMode = false;
   return m;
}

// Starts at the given indices and moves along dir. With dir 2, z 3 and num 4 it takes z indices 3
// ... 6 with values 0, dz, 2dz and 3dz: distances count from the start, while voltages are the
// listed ones.
MeasureWF *PSTCT::Projection(int ch, int dir, int x, int y, int z, int nu1, int nu2, int num)
{
   dksay::Call call("PSTCT::Projection");
   if (num < 1) {
      dksay::Problem("Projection: no waveforms asked for (num=%d)\n", num);
      return nullptr;
   }
   if (!Table(ch) || NumWF < 1) {
      dksay::Problem("Projection: channel %d holds no waveforms\n", ch);
      return nullptr;
   }
   if (dir < 0 || dir > 4)
      dksay::Error("PSTCT::Projection", "direction %d is none of 0 (x), 1 (y), 2 (z), 3 (U1), 4 (U2); x is used", dir);
   {
      // no more waveforms than the direction has positions
      const Int_t d = (dir >= 0 && dir <= 4) ? dir : 0;
      const Int_t count[5] = {Nx, Ny, Nz, NU1, NU2};
      if (num > count[d]) {
         dksay::Error("PSTCT::Projection", "%d waveforms asked for, direction %d has %d positions; %d are taken", num,
                      d, count[d], count[d]);
         num = count[d];
      }
   }
   MeasureWF *m = new MeasureWF(num);
   for (int i = 0; i < num; i++) {
      Int_t idx[5] = {x, y, z, nu1, nu2};
      // an index past the end of Int_t stays past the grid (indx names it)
      auto step = [i](Int_t from) { return (Int_t)std::min<Long64_t>((Long64_t)from + i, 2147483647); };
      // An invalid direction moves x, matching the default case of the switch below.
      Int_t &moved = idx[(dir >= 0 && dir <= 4) ? dir : 0];
      moved = step(moved);
      Float_t value;
      switch (dir) {
      case 1:
         value = i * dy;
         break;
      case 2:
         value = i * dz;
         break;
      case 3:
         value = U1[step(nu1)];
         break; // ROOT reports an index beyond the list, element 0 is used
      case 4:
         value = U2[step(nu2)];
         break;
      default:
         value = i * dx;
      }
      const Int_t ii = indx(idx[0], idx[1], idx[2], idx[3], idx[4]);
      TH1F *h = GetHA(ch, ii);
      if (h)
         m->AddHisto(i, value, h);
      ReleaseCopy(ch, ii, h);
   }
   static const char *prefix[5] = {"x=", "y=", "z=", "U1=", "U2="};
   static const char *suffix[5] = {" #mum", " #mum", " #mum", " V", " V"};
   if (dir >= 0 && dir <= 4) {
      strcpy(m->prefix, prefix[dir]);
      strcpy(m->suffix, suffix[dir]);
   }
   m->DrawMode = false;
   return m;
}

// Finds where the waveform crosses a percentage of its maximum in the window and returns the
// distance between two crossings. Returns -53 if nothing can be measured, minus the number of
// crossings if there are more than two and no width limits, and 0 if no pair fits. lbin and hbin
// are set when a width is found and otherwise left alone.
Float_t PSTCT::GetWidth(TH1F *his, Int_t &lbin, Int_t &hbin, Float_t tleft, Float_t tright, Float_t minwidth,
                        Float_t maxwidth, Int_t percentage)
{
   dksay::Call call("PSTCT::GetWidth");
   if (!his) {
      dksay::Problem("GetWidth: no waveform given\n");
      return -53;
   }
   if (percentage < 0 || percentage > 100) {
      // a threshold outside the pulse, below zero or above its maximum
      dksay::Error("PSTCT::GetWidth", "the percentage of the maximum must lie between 0 and 100 (%d)", percentage);
      return -53;
   }
   if (!(tleft <= tright) || !std::isfinite(tleft) || !std::isfinite(tright)) {
      dksay::Error("PSTCT::GetWidth", "the time window %g ... %g ns is reversed or not finite", tleft, tright);
      return -53;
   }
   const Int_t lo = his->FindBin(tleft), hi = his->FindBin(tright);
   Float_t max = 0, thr = 0;
   bool set = false;
   for (Int_t j = lo; j < hi; j++) {
      const Float_t a = his->GetBinContent(j);
      if (a > max) {
         max = a;
         // A maximum of 80 at 50 percent puts the threshold at 40.
         thr = percentage * a / 100;
         set = true;
      }
   }
   if (!set)
      return -53; // no positive sample: no threshold, no crossing
   constexpr int kMaxCrossings = 100;
   Float_t q[kMaxCrossings];
   int nc = 0; // all crossings, of which the first kMaxCrossings are kept
   for (Int_t j = lo; j < hi; j++) {
      const Float_t a = his->GetBinContent(j), c = his->GetBinContent(j + 1);
      // One side of each test is strict, so a sample exactly on the threshold counts once: for 0,
      // 40, 80 and threshold 40, the step from 40 to 80 is the crossing.
      if ((a <= thr && thr < c) || (c <= thr && thr < a)) {
         if (nc < kMaxCrossings)
            q[nc] = his->GetBinCenter(j);
         // Counts on past the array's end, so the number returned below stays complete.
         nc++;
      }
   }
   if (nc < 2)
      return -53;
   // With exactly two crossings the width limits are not applied.
   if (nc == 2) {
      lbin = his->FindBin(q[0]);
      hbin = his->FindBin(q[1]);
      return q[1] - q[0];
   }
   if (minwidth == -1111 || maxwidth == -1111 || minwidth == 0 || maxwidth == 0)
      return -nc;
   const int kept = nc < kMaxCrossings ? nc : kMaxCrossings;
   Float_t best = 0;
   // Tries each pair, later minus earlier, and keeps the widest one within the limits. Crossings
   // at 30, 34 and 41 ns with limits 3 and 5 give 4, as 7 and 11 are too wide.
   for (int a = kept - 1; a >= 0; a--)
      for (int b = a - 1; b >= 0; b--) {
         const Float_t w = q[a] - q[b];
         if (w >= minwidth && w <= maxwidth && w > best) {
            best = w;
            lbin = his->FindBin(q[b]);
            hbin = his->FindBin(q[a]);
         }
      }
   return best;
}

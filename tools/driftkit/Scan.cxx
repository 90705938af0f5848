// driftkit: analysis of a position-sensitive scan file (PSTCT), text or binary
// of either byte order.
//
//   map_chN   the pulse amplitude [V] of channel N over the two scan quantities
//             (x, y, z, U1, U2) that have more than one value; the other three at
//             their first index
//   bm_map_chN  the same divided by the beam-monitor (BM) value of each waveform,
//             when the scan has BM values
//   numbers   grid, extent, channels, voltage pairs; per channel the largest and
//             the mean amplitude and, when the map runs over a position, the 50 %
//             point of the first edge of the row with the largest total amplitude,
//             with the 16 ... 84 % width (the beam's 2 sigma for a Gaussian beam over
//             a sharp edge)
#include "Cli.h"
#include "Measured.h"

#include "EdgeFit.h"
#include "Baseline.h"
#include "ScanFormat.h"
#include "StdoutLog.h"

#include "PSTCT.h"

#include "TCanvas.h"
#include "TColor.h"
#include "TF1.h"
#include "TGraph.h"
#include "TLine.h"
#include "TH1.h"
#include "TH2.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace dkcli {

namespace {

const char *kQuantity[5] = {"x", "y", "z", "U1", "U2"};
const char *kUnit[5] = {"um", "um", "um", "V", "V"};

// stype of PSTCT::Draw for the map quantities a < b (0 x, 1 y, 2 z, 3 U1, 4 U2).
int MapType(int a, int b)
{
   static const int table[5][5] = {
       {-1, 0, 1, 2, 3}, {-1, -1, 4, 5, 6}, {-1, -1, -1, 7, 8}, {-1, -1, -1, -1, 9}, {-1, -1, -1, -1, -1}};
   return table[a][b];
}

// Subtracts from every stored waveform the mean of its bins that end at or before
// 0 ns; false when fewer than two bins lie before 0 ns.
bool SubtractBaselines(PSTCT &scan)
{
   TClonesArray *tables[4] = {scan.histo1, scan.histo2, scan.histo3, scan.histo4};
   bool any = false;
   for (TClonesArray *t : tables) {
      for (int i = 0; t && i < t->GetEntriesFast(); i++) {
         TH1F *w = (TH1F *)t->At(i);
         if (!w)
            continue;
         if (!dkbase::SubtractBefore0(*w))
            return false;
         any = true;
      }
   }
   return any;
}

// The noise of one sample [V] of the channel's waveforms: the rms of their bins
// before 0 ns about each one's mean, pooled; `bins` the bins per waveform it
// comes from (0: none before 0 ns).
double NoiseBefore0(TClonesArray *t, int &bins)
{
   double ss = 0;
   long long dof = 0;
   bins = 0;
   for (int i = 0; t && i < t->GetEntriesFast(); i++) {
      TH1F *w = (TH1F *)t->At(i);
      if (!w)
         continue;
      const int m = dkbase::BinsBefore0(*w->GetXaxis());
      if (m < 2)
         continue;
      double mean = 0;
      for (int b = 1; b <= m; b++)
         mean += w->GetBinContent(b);
      mean /= m;
      for (int b = 1; b <= m; b++)
         ss += (w->GetBinContent(b) - mean) * (w->GetBinContent(b) - mean);
      dof += m - 1;
      bins = m;
   }
   return dof > 0 ? std::sqrt(ss / dof) : kNaN;
}

// Largest and smallest sample [V] of the channel's waveforms in [lo, hi] ns.
void Extremes(TClonesArray *t, double lo, double hi, double &mx, double &mn)
{
   mx = -1e300;
   mn = 1e300;
   for (int i = 0; i < t->GetEntriesFast(); i++) {
      TH1F *w = (TH1F *)t->At(i);
      if (!w)
         continue;
      const int b0 = std::max(1, w->GetXaxis()->FindBin(lo)), b1 = std::min(w->GetNbinsX(), w->GetXaxis()->FindBin(hi));
      for (int b = b0; b <= b1; b++) {
         mx = std::max(mx, (double)w->GetBinContent(b));
         mn = std::min(mn, (double)w->GetBinContent(b));
      }
   }
}

std::string Text(const Char_t *s)
{
   return s ? std::string(s) : std::string();
}

} // namespace

namespace {

// A scan file between its steps.
struct ScanRun {
   PSTCT &scan;
   const Options &opt;
   const std::string &prefix;
   Report &r;
   TClonesArray *tables[4];
   int form = 0, channels = 0;
   std::string on = "";                       // the channels on, e.g. "1, 2"
   double t0ns = 0, dtns = 0, lo = 0, hi = 0; // time base, amplitude window [ns]
   int counts[5] = {0, 0, 0, 0, 0};           // positions along x, y, z and voltages U1, U2
   int qa = 0, qb = 1, stype = 0;             // the map's quantities and its PSTCT::Draw type
   double origin[3] = {0, 0, 0}, step[3] = {0, 0, 0};
};

// read: the header values for the report.
void HeaderValues(ScanRun &s)
{
   PSTCT &scan = s.scan;
   Report &r = s.r;
   const int form = s.form;
   std::string &on = s.on;
   const char *forms[3] = {"text", "binary, big-endian words", "binary, little-endian words"};
   char date[64];
   snprintf(date, sizeof date, "%02d.%02d.%04d %02d:%02d:%02d", scan.Date[0], scan.Date[1], scan.Date[2], scan.Date[3],
            scan.Date[4], scan.Date[5]);
   r.dateSeconds = DateSeconds(scan.Date[0], scan.Date[1], scan.Date[2], scan.Date[3], scan.Date[4], scan.Date[5]);
   std::vector<double> u1(scan.U1.GetArray(), scan.U1.GetArray() + scan.U1.GetSize()),
       u2(scan.U2.GetArray(), scan.U2.GetArray() + scan.U2.GetSize());
   for (int c = 0; c < 4; c++)
      if (s.tables[c])
         on += (on.empty() ? "" : ", ") + std::to_string(c + 1);
   const double t0ns = s.t0ns = scan.t0 * 1e9, dtns = s.dtns = scan.dt * 1e9;
   r.header = {{"form", forms[form]},
               {"file type", std::to_string(scan.type)},
               {"date", date},
               {"abstime", std::to_string(scan.abstime)},
               {"grid x", Fmt("%g", scan.x0) + " um, step " + Fmt("%g", scan.dx) + " um, " + std::to_string(scan.Nx) +
                              " positions"},
               {"grid y", Fmt("%g", scan.y0) + " um, step " + Fmt("%g", scan.dy) + " um, " + std::to_string(scan.Ny) +
                              " positions"},
               {"grid z", Fmt("%g", scan.z0) + " um, step " + Fmt("%g", scan.dz) + " um, " + std::to_string(scan.Nz) +
                              " positions"},
               {"channels on", on},
               {"U1", RangeOf(u1, "%g", "V") + " (" + std::to_string(scan.NU1) + ")"},
               {"U2", RangeOf(u2, "%g", "V") + " (" + std::to_string(scan.NU2) + ")"},
               {"start time", Fmt("%g", t0ns) + " ns"},
               {"time step", Fmt("%g", dtns) + " ns"},
               {"samples per waveform", std::to_string(scan.NP)}};
   if (form != 0 && (scan.type == 33 || scan.type == 51)) {
      r.header.push_back({"temperature", Fmt("%g", scan.T) + " C"});
      r.header.push_back({"type of generation", Fmt("%g", scan.Source)});
   }
   if (scan.User)
      r.header.push_back({"user", Text(scan.User)});
   if (scan.Sample)
      r.header.push_back({"sample", Text(scan.Sample)});
   r.freeText = Text(scan.Comment);
}

// condition: the baseline before 0 ns subtracted, the amplitude window chosen.
bool Condition(ScanRun &s, std::string &reason)
{
   const Options &opt = s.opt;
   PSTCT &scan = s.scan;
   Report &r = s.r;
   const double t0ns = s.t0ns, dtns = s.dtns;
   const double recLo = t0ns, recHi = t0ns + scan.NP * dtns;
   if (opt.baseline) {
      if (SubtractBaselines(scan))
         r.notes.push_back("baseline: the mean of each waveform before 0 ns was subtracted");
      else
         r.notes.push_back("baseline kept: the waveforms have no samples before 0 ns");
   }
   const double lo = s.lo = opt.window.lo != kNotGiven ? opt.window.lo : std::max(recLo, 0.0);
   const double hi = s.hi = opt.window.hi != kNotGiven ? opt.window.hi : recHi;
   if (!(hi > lo) || lo >= recHi || hi <= recLo) {
      reason = "the amplitude window " + Fmt("%g", lo) + " ... " + Fmt("%g", hi) + " ns lies outside the record (" +
               Fmt("%g", recLo) + " ... " + Fmt("%g", recHi) + " ns)";
      return false;
   }
   return true;
}

// measure: the two quantities of the map (the first two with more than one
// value), the grid and its extent.
void MapQuantities(ScanRun &s)
{
   PSTCT &scan = s.scan;
   Report &r = s.r;
   const double lo = s.lo, hi = s.hi;
   const int channels = s.channels;
   const std::string &on = s.on;
   // the map quantities: the first two with more than one value
   const int counts[5] = {scan.Nx, scan.Ny, scan.Nz, scan.NU1, scan.NU2};
   std::copy(counts, counts + 5, s.counts);
   std::vector<int> q;
   for (int k = 0; k < 5; k++)
      if (counts[k] > 1)
         q.push_back(k);
   for (int k = 0; q.size() < 2 && k < 5; k++)
      if (std::find(q.begin(), q.end(), k) == q.end())
         q.push_back(k);
   std::sort(q.begin(), q.begin() + 2);
   const int qa = s.qa = q[0], qb = s.qb = q[1];
   s.stype = MapType(qa, qb);
   if (std::count_if(counts, counts + 5, [](int n) { return n > 1; }) > 2)
      r.notes.push_back(std::string("the map runs over ") + kQuantity[qa] + " and " + kQuantity[qb] +
                        "; the other scan quantities are at their first value");

   double ext[3][2];
   const double origin[3] = {scan.x0, scan.y0, scan.z0}, step[3] = {scan.dx, scan.dy, scan.dz};
   std::copy(origin, origin + 3, s.origin);
   std::copy(step, step + 3, s.step);
   for (int k = 0; k < 3; k++) {
      // centres of the first and the last position
      const double a = origin[k], b = origin[k] + step[k] * (counts[k] - 1);
      ext[k][0] = std::min(a, b);
      ext[k][1] = std::max(a, b);
   }
   r.results.push_back(Count("grid_nx", "grid positions along x", (double)scan.Nx));
   r.results.push_back(Count("grid_ny", "grid positions along y", (double)scan.Ny));
   r.results.push_back(Count("grid_nz", "grid positions along z", (double)scan.Nz));
   const char *axes[3] = {"x", "y", "z"};
   for (int k = 0; k < 3; k++) {
      r.results.push_back(Setting(std::string(axes[k]) + "_min", std::string(axes[k]) + " from", ext[k][0], "um",
                                  "the scan's grid as the file gives it", "position of the first or last grid point"));
      r.results.push_back(Setting(std::string(axes[k]) + "_max", std::string(axes[k]) + " to", ext[k][1], "um",
                                  "the scan's grid as the file gives it"));
   }
   r.results.push_back(Count("channels", "channels", (double)channels, "on: " + on));
   r.results.push_back(Count("voltage_pairs", "voltage pairs", (double)scan.NU1 * scan.NU2,
                             std::to_string(scan.NU1) + " x " + std::to_string(scan.NU2)));
   r.results.push_back(Count("waveforms", "waveforms per channel", (double)scan.NumWF));
   const std::string whose = s.opt.window.Given() ? "given by --window" : "chosen by the program";
   r.results.push_back(Setting("amplitude_window_start", "amplitude window from", lo, "ns", whose));
   r.results.push_back(Setting("amplitude_window_end", "amplitude window to", hi, "ns", whose));
}

// measure: the edge along the map's x quantity in the row `row`: where the
// amplitude crosses 50 % between its lowest and highest value, and the width
// from 16 to 84 %.
void EdgeAlong(const ScanRun &s, const TH2F &m, int row, dk::EdgeResult &edge, std::vector<double> &xs,
               std::vector<double> &vs)
{
   const TH2F *map = &m;
   const int nx = map->GetNbinsX(), qa = s.qa;
   const double *origin = s.origin, *step = s.step;
   edge = dk::EdgeResult();
   xs.assign(nx, 0.0);
   vs.assign(nx, 0.0);
   // the map's bins run from q0 to q0 + dq*N, so the centre of bin b lies half a
   // step beyond grid point b-1 (dq > 0) at q0 + dq*(b-1); with dq < 0 the bins
   // run the other way and bin b holds grid point N-b
   for (int i = 1; i <= nx; i++) {
      double pos = map->GetXaxis()->GetBinCenter(i);
      if (qa < 3)
         pos = step[qa] > 0 ? origin[qa] + step[qa] * (i - 1) : origin[qa] + step[qa] * (nx - i);
      xs[i - 1] = pos;
      vs[i - 1] = map->GetBinContent(i, row);
   }
   const double top = nx ? *std::max_element(vs.begin(), vs.end()) : 0,
                low = nx ? *std::min_element(vs.begin(), vs.end()) : 0;
   if (nx >= 5 && top > 0 && low < 0.5 * top) {
      // a spot or a strip seen across: the amplitude rises and falls again; the
      // first edge is fitted, over the points up to the middle of the high part
      const double half = low + 0.5 * (top - low);
      size_t i1 = 0, i2 = vs.size() - 1;
      while (i1 < vs.size() && vs[i1] < half)
         i1++;
      while (i2 > i1 && vs[i2] < half)
         i2--;
      size_t end = vs.size();
      if (i1 > 0 && i2 + 1 < vs.size())
         end = std::max<size_t>((i1 + i2) / 2 + 1, std::min<size_t>(vs.size(), i1 + 3));
      const std::vector<double> x(xs.begin(), xs.begin() + end), v(vs.begin(), vs.begin() + end);
      edge = dk::FitEdge(x, v);
   } else {
      const dk::Measurement none =
          dk::Measurement::Undetermined(nx < 5 ? "fewer than five positions along the scan"
                                               : "no edge: the amplitude does not fall below half its top",
                                        "fit of base + height/2 erfc((x - x0)/(sqrt2 s))");
      edge.position = edge.sigma = edge.width = edge.height = edge.base = none;
   }
}

// plot: the profile along a one-dimensional scan with the edge fit and its 50 % point.
void DrawProfile(ScanRun &s, int c, const std::vector<double> &xs, const std::vector<double> &vs,
                 const dk::EdgeResult &edge, const std::string &name, const std::string &what = "amplitude")
{
   const int qa = s.qa;
   TCanvas canvas(("dk_" + name).c_str(), "profile", 900, 600);
   canvas.SetLeftMargin(0.13);
   TGraph g((int)xs.size(), xs.data(), vs.data());
   std::string title = what;
   title[0] = (char)std::toupper((unsigned char)title[0]);
   g.SetTitle((title + " along " + std::string(kQuantity[qa]) + ", channel " + std::to_string(c + 1) + ";" +
               kQuantity[qa] + " [" + kUnit[qa] + "];" + what + " [V]")
                  .c_str());
   g.SetMarkerStyle(20);
   g.SetMarkerColor(TColor::GetColor("#0072B2"));
   g.Draw("AP");
   canvas.Update();
   std::unique_ptr<TF1> f;
   std::unique_ptr<TLine> mid;
   if (edge.position.Ok()) {
      const auto mm = std::minmax_element(xs.begin(), xs.end());
      f.reset(new TF1("dk_edge", "[0]+[1]/2*TMath::Erfc((x-[2])/(sqrt(2)*[3]))", *mm.first, *mm.second));
      f->SetParameters(edge.base.value, edge.height.value, edge.position.value, edge.sigma.value);
      f->SetLineColor(TColor::GetColor("#D55E00"));
      f->SetLineWidth(2);
      f->SetNpx(400);
      f->Draw("SAME");
      mid.reset(new TLine(edge.position.value, canvas.GetUymin(), edge.position.value, canvas.GetUymax()));
      mid->SetLineStyle(2);
      mid->SetLineColor(TColor::GetColor("#009E73"));
      mid->SetLineWidth(2);
      mid->Draw();
   }
   SavePlot(canvas, s.prefix, name,
            "Pulse " + what + " of channel " + std::to_string(c + 1) + " along " + kQuantity[qa] +
                (edge.position.Ok() ? " with the edge fit and its 50 % point" : ""),
            s.r);
}

// plot: a map of channel c.
void DrawMap(ScanRun &s, int c, TH2F &m, const std::string &what, const std::string &name, const std::string &caption)
{
   const int qa = s.qa, qb = s.qb;
   TCanvas canvas(("dk_" + name).c_str(), "map", 900, 700);
   canvas.SetRightMargin(0.16);
   canvas.SetLeftMargin(0.12);
   m.SetTitle((what + ", channel " + std::to_string(c + 1) + ": " + m.GetTitle()).c_str());
   m.GetXaxis()->SetTitle((std::string(kQuantity[qa]) + " [" + kUnit[qa] + "]").c_str());
   m.GetYaxis()->SetTitle((std::string(kQuantity[qb]) + " [" + kUnit[qb] + "]").c_str());
   m.Draw("COLZ");
   SavePlot(canvas, s.prefix, name, caption, s.r);
}

// The map of channel c's amplitudes (the minimum's depth for negative pulses),
// or of them divided by the beam monitor; null when the scan gives none.
std::unique_ptr<TH2F> AmplitudeMap(ScanRun &s, int c, int pol, bool byBM)
{
   const Int_t mode = pol > 0 ? 1 : 2;
   std::unique_ptr<TH2F> map(byBM ? s.scan.DrawBM(c, s.stype, mode, 0, 0, 0, (Float_t)s.lo, (Float_t)s.hi)
                                  : s.scan.Draw(c, s.stype, mode, 0, 0, 0, (Float_t)s.lo, (Float_t)s.hi));
   if (!map)
      return map;
   map->SetDirectory(nullptr);
   if (pol < 0)
      map->Scale(-1);
   return map;
}

// The largest and the mean amplitude of a map, and the row of the largest
// total amplitude (across the middle of a spot).
void MapSums(const TH2F &map, double &best, double &mean, int &bestRow)
{
   const int nx = map.GetNbinsX(), ny = map.GetNbinsY();
   double sum = 0, widest = -1e300;
   best = -1e300;
   bestRow = 1;
   for (int j = 1; j <= ny; j++) {
      double row = 0;
      for (int i = 1; i <= nx; i++) {
         const double v = map.GetBinContent(i, j);
         sum += v;
         row += v;
         best = std::max(best, v);
      }
      if (row > widest) {
         widest = row;
         bestRow = j;
      }
   }
   mean = sum / (nx * ny);
}

// plot: channel c's amplitude, and divided by the beam monitor when there is
// its map, as profiles of a one-dimensional scan or as maps.
void DrawChannel(ScanRun &s, int c, TH2F &map, TH2F *bmMap, const std::vector<double> &xs,
                 const std::vector<double> &vs, const dk::EdgeResult &fit)
{
   const int ny = map.GetNbinsY();
   const std::string over = std::string(" over ") + kQuantity[s.qa] + " and " + kQuantity[s.qb];
   if (ny == 1) // a one-dimensional scan: its profile, not a map
      DrawProfile(s, c, xs, vs, fit, "profile_ch" + std::to_string(c + 1));
   else
      DrawMap(s, c, map, "Amplitude [V]", "map_ch" + std::to_string(c + 1),
              "Pulse amplitude of channel " + std::to_string(c + 1) + over);
   if (bmMap && ny == 1) {
      std::vector<double> bv(xs.size());
      for (size_t i = 0; i < xs.size(); i++)
         bv[i] = bmMap->GetBinContent((int)i + 1, 1);
      dk::EdgeResult none;
      none.position = dk::Measurement::Undetermined("not fitted", "");
      DrawProfile(s, c, xs, bv, none, "bm_profile_ch" + std::to_string(c + 1), "amplitude / BM");
   } else if (bmMap)
      DrawMap(s, c, *bmMap, "Amplitude / BM [V]", "bm_map_ch" + std::to_string(c + 1),
              "Pulse amplitude divided by the beam monitor, channel " + std::to_string(c + 1) + over);
}

// The largest and the mean amplitude of the channel's map with their errors, as
// results of its section; returns the error of one amplitude (NaN when the
// waveforms have no samples before 0 ns).
double AmplitudeResults(ScanRun &s, int c, const TH2F &map, int pol, double best, double mean, Section &sec)
{
   // the amplitude is one sample of a waveform less its baseline: its error the
   // noise of one sample and of the subtracted mean of m bins before 0 ns
   int m = 0;
   const double noise = NoiseBefore0(s.tables[c], m);
   const double one = noise * (s.opt.baseline && m > 0 ? std::sqrt(1 + 1.0 / m) : 1);
   const std::string how = "extreme of each waveform in the window; error: the noise of one sample (the rms before 0 ns, "
                           "pooled over the channel's waveforms)" +
                           std::string(s.opt.baseline ? " and of the subtracted baseline" : "");
   Quantity largest{"largest_amplitude", "largest amplitude", best, "V",
                    pol > 0 ? "maximum of each waveform in the window" : "minimum, negated"};
   Quantity meanQ{"mean_amplitude", "mean amplitude", mean, "V",
                  "over the map (each cell's maximum also picks up the noise's upward swings)"};
   if (std::isfinite(one)) {
      largest.uncertainty = one;
      largest.method = how;
      meanQ.uncertainty = one / std::sqrt((double)map.GetNbinsX() * map.GetNbinsY());
      meanQ.method = how + ", over the square root of the " + std::to_string(map.GetNbinsX() * map.GetNbinsY()) + " cells";
   } else {
      largest.method = meanQ.method = "extreme of each waveform in the window; no samples before 0 ns: no noise "
                                      "estimate (no uncertainty)";
   }
   sec.results.push_back(largest);
   sec.results.push_back(meanQ);
   return one;
}

// The largest amplitude over the beam monitor as a result of the section, its
// error the amplitude's over the same value; returns the value.
double BMResult(const TH2F &map, const TH2F &bmMap, double one, Section &sec)
{
   const int cell = bmMap.GetMaximumBin();
   const double bestBM = bmMap.GetBinContent(cell);
   Quantity bm{"largest_amplitude_bm", "largest amplitude / BM", bestBM, "V",
               "each waveform's amplitude divided by its beam-monitor value"};
   // the amplitude's error scaled by the same beam-monitor value (the file
   // gives the beam monitor's values without their errors)
   const double amp = map.GetBinContent(cell);
   bm.method = "extreme of each waveform over its beam-monitor value; error: the amplitude's (one sample's "
               "noise) over the same value, the beam monitor's own error not given";
   if (std::isfinite(one) && amp != 0)
      bm.uncertainty = std::fabs(bestBM / amp) * one;
   else
      bm.method = "extreme of each waveform over its beam-monitor value; no noise estimate (no uncertainty)";
   sec.results.push_back(bm);
   return bestBM;
}

// measure and plot: the amplitude map of channel c (divided by the beam
// monitor too when it can be), its largest and mean amplitude and the edge.
bool ChannelMap(ScanRun &s, int c, bool bmUsable, Table &perChannel, std::string &reason)
{
   const int qa = s.qa;
   double mx, mn;
   Extremes(s.tables[c], s.lo, s.hi, mx, mn);
   int pol = s.opt.polarity != 0 ? s.opt.polarity : (std::fabs(mn) > std::fabs(mx) ? -1 : 1);
   std::unique_ptr<TH2F> map = AmplitudeMap(s, c, pol, false);
   if (!map) {
      reason = "channel " + std::to_string(c + 1) + ": no map";
      return false;
   }
   Section sec{"channel_" + std::to_string(c + 1), "Channel " + std::to_string(c + 1), {}, {}, {}};
   if (pol < 0)
      sec.notes.push_back("negative pulses: the amplitude is the depth of the minimum");
   double best, mean;
   int bestRow;
   MapSums(*map, best, mean, bestRow);
   dk::EdgeResult fit;
   std::vector<double> xs, vs;
   EdgeAlong(s, *map, bestRow, fit, xs, vs);
   const double edge = fit.position.Ok() ? fit.position.value : kNaN, width = fit.width.Ok() ? fit.width.value : kNaN;
   const double one = AmplitudeResults(s, c, *map, pol, best, mean, sec);
   sec.results.push_back(Measured("edge_position", std::string("edge at ") + kQuantity[qa], fit.position, kUnit[qa],
                                  "50 % point of the edge along " + std::string(kQuantity[qa])));
   sec.results.push_back(Measured("edge_width", "edge width (16 ... 84 %)", fit.width, kUnit[qa],
                                  "twice the beam's rms width for a Gaussian beam over a sharp edge"));
   // the amplitude divided by the beam monitor, when the scan has BM values and none is 0
   double bestBM = kNaN;
   std::unique_ptr<TH2F> bmMap;
   if (bmUsable)
      bmMap = AmplitudeMap(s, c, pol, true);
   if (bmMap)
      bestBM = BMResult(*map, *bmMap, one, sec);
   perChannel.rows.push_back({(double)c + 1, (double)pol, best, mean, edge, width, bestBM});
   s.r.sections.push_back(sec);
   DrawChannel(s, c, *map, bmMap.get(), xs, vs, fit);
   return true;
}

} // namespace

bool AnalyseScan(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                 std::string &reason)
{
   progress.Step(1, 4, "reading");
   const int form = dkfmt::scan::FormOf(in.head);
   if (form < 0) {
      reason = "not a scan file: it starts with no type code 11, 22, 33 or 51 followed by a date and a grid";
      return false;
   }
   StdoutLog log;
   PSTCT scan(in.path.c_str(), 0, form);
   // a channel that is off has an empty table
   auto held = [](TClonesArray *t) { return t && t->GetEntriesFast() > 0 ? t : nullptr; };
   ScanRun s{scan, opt, prefix, r, {held(scan.histo1), held(scan.histo2), held(scan.histo3), held(scan.histo4)}};
   s.form = form;
   for (TClonesArray *t : s.tables)
      if (t && t->GetEntriesFast() > 0 && t->GetEntriesFast() >= scan.NumWF)
         s.channels++;
   if (scan.NumWF < 1 || s.channels == 0 || scan.NP < 2) {
      log.Stop();
      r.readerLog = log.Text();
      const std::string err = ReaderError(); // the reader's own reason
      reason = !err.empty() ? err : scan.NumWF < 1 || scan.NP < 2 ? "the scan holds no waveforms" : "no channel is on";
      return false;
   }
   HeaderValues(s);
   progress.Step(2, 4, "baseline");
   if (!Condition(s, reason))
      return false;
   MapQuantities(s);
   progress.Step(3, 4, "maps");
   const int qa = s.qa;
   Table perChannel{"channels",
                    "Per channel",
                    {{"channel", "channel", "%g"},
                     {"polarity", "polarity", "%+g"},
                     {"largest_amplitude_V", "largest amplitude [V]", "%.4g"},
                     {"mean_amplitude_V", "mean amplitude [V]", "%.4g"},
                     {"edge_position", std::string("edge at ") + kQuantity[qa] + " [" + kUnit[qa] + "]", "%.4g"},
                     {"edge_width", std::string("edge width 16-84 % [") + kUnit[qa] + "]", "%.4g"},
                     {"largest_amplitude_bm_V", "largest amplitude / BM [V]", "%.4g"}},
                    {}};
   bool bmUsable = scan.IsBMused() && scan.xyz[7];
   for (int i = 0; bmUsable && i < scan.NumWF; i++)
      bmUsable = std::isfinite(scan.xyz[7][i]) && scan.xyz[7][i] != 0;
   if (scan.IsBMused() && !bmUsable)
      r.notes.push_back("no map divided by the beam monitor: a BM value is 0");
   for (int c = 0; c < 4; c++)
      if (s.tables[c] && !ChannelMap(s, c, bmUsable, perChannel, reason))
         return false;
   r.tables.push_back(perChannel);
   progress.Step(4, 4, "report");
   log.Stop();
   r.readerLog = log.Text();
   return true;
}

} // namespace dkcli

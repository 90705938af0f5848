// driftkit: analysis of a bias scan, one current pulse per bias voltage, read
// into a MeasureWF from a TCT file or from numbered single-waveform files.
//
//   pulses   the pulses in the integration window with their legend
//   cce      charge against sqrt|U| (or |U|) with the two lines whose crossing
//            is the full depletion voltage (GetFDV)
//   iv       detector current against bias (DrawIV)
//   tau      slope of the trapping-corrected charge against bias versus the
//            trial trapping time; its zero is the effective trapping time (VoltTau)
#include "Cli.h"
#include "Output.h"
#include "StdoutLog.h"

#include "Baseline.h"
#include "BinArrays.h"
#include "FileOpen.h"
#include "NumberedFormat.h"

#include "MeasureWF.h"
#include "TCTScan.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>

namespace dkcli {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Fmt(const char *fmt, double v)
{
   char buf[64];
   snprintf(buf, sizeof buf, fmt, v);
   return buf;
}

std::string RangeOf(const std::vector<double> &v, const char *fmt, const char *unit)
{
   if (v.empty())
      return "none";
   const auto mm = std::minmax_element(v.begin(), v.end());
   if (*mm.first == *mm.second)
      return Fmt(fmt, *mm.first) + " " + unit;
   return Fmt(fmt, *mm.first) + " ... " + Fmt(fmt, *mm.second) + " " + unit;
}

namespace {

// Draws at most two points per pixel column of a long waveform: the histogram
// (a copy on a pad) keeps, of the bins in its visible range, each column's
// minimum and maximum in their time order, so the curve looks the same and a
// million samples cost no more to draw than a thousand.
void Decimate(TH1 &h, int columns)
{
   TAxis *ax = h.GetXaxis();
   const int b0 = std::max(1, ax->GetFirst()), b1 = std::min(ax->GetNbins(), ax->GetLast());
   const int n = b1 - b0 + 1;
   if (columns < 1 || n <= 2 * columns || h.GetDimension() != 1 || ax->GetXbins()->GetSize() > 0)
      return;
   const double xlo = ax->GetBinLowEdge(b0), xhi = ax->GetBinUpEdge(b1);
   const dkbins::Contents x(&h);
   std::vector<double> v;
   v.reserve(2 * columns);
   for (int k = 0; k < columns; k++) {
      const int a = b0 + (int)((long long)n * k / columns), e = b0 + (int)((long long)n * (k + 1) / columns) - 1;
      int lo = a, hi = a;
      for (int b = a; b <= e; b++) {
         if (x(b) < x(lo))
            lo = b;
         if (x(b) > x(hi))
            hi = b;
      }
      v.push_back(x(std::min(lo, hi)));
      v.push_back(x(std::max(lo, hi)));
   }
   h.SetBins((int)v.size(), xlo, xhi);
   for (size_t i = 0; i < v.size(); i++)
      h.SetBinContent((int)i + 1, v[i]);
   ax->SetRange(0, 0);
}

} // namespace

void SavePlot(TCanvas &c, const std::string &prefix, const std::string &name, const std::string &caption, Report &r)
{
   const std::string png = prefix + "_" + name + ".png";
   for (TObject *o : *c.GetListOfPrimitives())
      if (TH1 *h = dynamic_cast<TH1 *>(o))
         Decimate(*h, (int)c.GetWw());
   c.Modified();
   c.Update();
   std::string why;
   if (r.staging && !r.staging->Save(c, png, why) && r.writeError.empty())
      r.writeError = why;
   r.plots.push_back({name, caption, png});
}

namespace {

// Voltage axis of the charge-collection curve: sqrt|U| (model 1) or |U| (model 2).
double AxisValue(double U, int model)
{
   return model == 1 ? std::sqrt(std::fabs(U)) : std::fabs(U);
}

// Fit intervals of the two lines in the curve's x units, chosen from the points:
// the plateau is the run of highest voltages whose charge lies within 3 % of the
// median charge of the highest third of the voltages, the rise the points below
// 85 % of the mean plateau charge. Each interval reaches half-way to the
// neighbouring points, so that it holds exactly its own.
bool AutoIntervals(const std::vector<double> &x, const std::vector<double> &q, double iv[4], std::string &why)
{
   if (std::all_of(x.begin(), x.end(), [](double v) { return v == 0; })) {
      why = "the file gives no bias voltages (all 0 V)";
      return false;
   }
   if (x.size() < 4) {
      why = "fewer than four voltages, two for each line";
      return false;
   }
   std::vector<size_t> order(x.size());
   std::iota(order.begin(), order.end(), 0);
   std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
   std::vector<double> top;
   for (size_t k = order.size() - std::max<size_t>(1, order.size() / 3); k < order.size(); k++)
      top.push_back(q[order[k]]);
   std::sort(top.begin(), top.end());
   const double qref = top[top.size() / 2];
   if (!(qref > 0)) {
      why = "no positive charge at the highest voltages";
      return false;
   }
   size_t p = order.size(); // first index (in order) of the plateau
   while (p > 0 && q[order[p - 1]] >= 0.97 * qref)
      p--;
   const size_t nplat = order.size() - p;
   if (nplat < 2) {
      why = "fewer than two voltages on the plateau (the charge still rises at the highest voltages)";
      return false;
   }
   double qplat = 0;
   for (size_t k = p; k < order.size(); k++)
      qplat += q[order[k]];
   qplat /= nplat;
   std::vector<size_t> rise;
   for (size_t k = 0; k < p; k++)
      if (x[order[k]] > 0 && q[order[k]] < 0.85 * qplat)
         rise.push_back(k);
   if (rise.size() < 2) {
      why = "fewer than two voltages on the rising part below the plateau";
      return false;
   }
   auto lowEdge = [&](size_t k) { return k == 0 ? x[order[k]] - 0.5 : 0.5 * (x[order[k - 1]] + x[order[k]]); };
   auto highEdge = [&](size_t k) {
      return k + 1 >= order.size() ? x[order[k]] + 0.5 : 0.5 * (x[order[k]] + x[order[k + 1]]);
   };
   iv[0] = lowEdge(rise.front());
   iv[1] = highEdge(rise.back());
   iv[2] = lowEdge(p);
   iv[3] = highEdge(order.size() - 1);
   return true;
}

int PointsIn(const std::vector<double> &x, double lo, double hi)
{
   return (int)std::count_if(x.begin(), x.end(), [&](double v) { return v >= lo && v <= hi; });
}

// The time [ns] at which the pulse, after its highest bin at or after t = lo ns,
// first falls below 5 % of its height: the end of the pulse, robust to noise in the tail.
double PulseEnd(TH1 *w, double lo)
{
   const int nb = w->GetNbinsX();
   const dkbins::Contents x(w);
   int best = std::max(1, w->GetXaxis()->FindBin(lo));
   for (int b = best; b <= nb; b++)
      if (x(b) > x(best))
         best = b;
   const double limit = 0.05 * x(best);
   int b = best;
   while (b < nb && x(b) >= limit)
      b++;
   return w->GetXaxis()->GetBinUpEdge(b);
}

// Subtracts from each pulse its baseline before 0 ns (the shared step of
// Baseline.h); false when fewer than two bins lie before 0 ns.
bool SubtractBaselines(MeasureWF &set)
{
   if (dkbase::BinsBefore0(*set.GetHA(0)->GetXaxis()) < 2)
      return false;
   for (int i = 0; i < set.GetEntries(); i++)
      dkbase::SubtractBefore0(*set.GetHA(i));
   return true;
}

// Zero crossing of the slope against trial tau, as VoltTau interpolates it: between
// successive trials from the third one on, the last crossing counts.
double SlopeZero(TGraph *g)
{
   double tau = kNaN;
   for (int i = 2; g && i < g->GetN(); i++) {
      const double s0 = g->GetY()[i - 1], s1 = g->GetY()[i], t0 = g->GetX()[i - 1], t1 = g->GetX()[i];
      if (s0 * s1 < 0)
         tau = t0 - s0 * (t1 - t0) / (s1 - s0);
   }
   return tau;
}

// A bias scan between its steps: the set, what the steps found so far, and
// where the results go.
struct BiasScan {
   MeasureWF &set;
   const Options &opt;
   const std::string &prefix;
   Report &r;
   int N = 0, nb = 0;               // voltages, bins per waveform
   std::vector<double> U, I, T, Q;  // bias [V], current [A], temperature [C], charge [V ns] per voltage
   int bias = 1;                    // sign of the bias
   double xmin = 0;                 // start of the record [ns]
   float lo = 0, hiArg = kNotGiven; // integration window [ns] (hiArg: as given to the library)
   double hi = 0;                   // its end [ns]
};

// read: the set holds waveforms of at least 3 bins; the voltages, currents,
// temperatures and the sign of the bias.
bool CheckRead(BiasScan &s, StdoutLog &log, std::string &reason)
{
   MeasureWF &set = s.set;
   s.N = set.GetEntries();
   if (s.N < 1) {
      log.Stop();
      const std::string err = ReaderError();
      reason = err.empty() ? "no waveform could be read" : err;
      return false;
   }
   for (int i = 0; i < s.N; i++)
      if (!set.GetHA(i)) {
         reason = "slot " + std::to_string(i) + " holds no waveform";
         return false;
      }
   s.nb = set.GetHA(0)->GetNbinsX();
   if (s.nb < 3) {
      reason = "the waveforms have fewer than 3 bins";
      return false;
   }
   for (int i = 0; i < s.N; i++) {
      s.U.push_back(set.GetVoltage(i));
      s.I.push_back(set.GetCurrent(i));
      s.T.push_back(set.GetT(i));
   }
   s.bias = s.opt.biasSign;
   if (s.bias == 0) {
      const bool anyNeg = std::any_of(s.U.begin(), s.U.end(), [](double u) { return u < 0; });
      const bool anyPos = std::any_of(s.U.begin(), s.U.end(), [](double u) { return u > 0; });
      s.bias = anyNeg && !anyPos ? -1 : 1;
      if (anyNeg && anyPos)
         s.r.notes.push_back("the bias changes sign within the scan; taken as positive");
   }
   return true;
}

// condition: the baseline before 0 ns subtracted, the integration window
// chosen, the charges integrated and negative pulses inverted.
bool Condition(BiasScan &s, std::string &reason)
{
   MeasureWF &set = s.set;
   const Options &opt = s.opt;
   TH1F *w0 = set.GetHA(0);
   s.xmin = w0->GetXaxis()->GetXmin();
   if (opt.baseline)
      s.r.notes.push_back(SubtractBaselines(set) ? "baseline: the mean of each pulse before 0 ns was subtracted"
                                                 : "baseline kept: the record has no samples before 0 ns");
   // integration window [ns]; the end of the record is the library's default (bin n-1)
   s.lo = opt.window.lo != kNotGiven ? opt.window.lo : (float)std::max(s.xmin, 0.0);
   s.hiArg = opt.window.hi != kNotGiven ? opt.window.hi : kNotGiven;
   s.hi = s.hiArg != kNotGiven ? s.hiArg : w0->GetXaxis()->GetBinUpEdge(s.nb - 1);
   const std::string window = "the integration window " + Fmt("%g", s.lo) + " ... " + Fmt("%g", s.hi) + " ns";
   if (!(s.hi > s.lo)) {
      reason = window + " holds no time";
      return false;
   }
   if (s.lo >= w0->GetXaxis()->GetXmax() || s.hi <= s.xmin) {
      reason = window + " lies outside the record (" + Fmt("%g", s.xmin) + " ... " +
               Fmt("%g", w0->GetXaxis()->GetXmax()) + " ns)";
      return false;
   }
   // the charges, once: the inversion of negative pulses negates each of them exactly
   for (int i = 0; i < s.N; i++)
      s.Q.push_back(set.Integral(i, s.lo, s.hiArg));
   int polarity = opt.polarity;
   if (polarity == 0)
      polarity = std::accumulate(s.Q.begin(), s.Q.end(), 0.0) < 0 ? -1 : 1;
   if (polarity < 0) {
      set.ScaleHisto(-1);
      for (double &q : s.Q)
         q = -q;
      s.r.notes.push_back("negative pulses: inverted before the analysis");
   }
   return true;
}

// measure: the table per voltage (charge, peak and its time) and the summary.
void Measure(BiasScan &s)
{
   const int N = s.N, nb = s.nb;
   Table perVoltage{"voltages",
                    "Per voltage",
                    {{"bias_V", "bias [V]", "%g"},
                     {"current_A", "current [A]", "%.3e"},
                     {"temperature_C", "temperature [C]", "%.1f"},
                     {"charge_Vns", "charge [V ns]", "%.4g"},
                     {"peak_V", "peak [V]", "%.4g"},
                     {"peak_time_ns", "peak time [ns]", "%.3g"}},
                    {}};
   for (int i = 0; i < N; i++) {
      TH1F *w = s.set.GetHA(i);
      int b0 = w->GetXaxis()->FindBin(s.lo), b1 = s.hiArg != kNotGiven ? w->GetXaxis()->FindBin(s.hiArg) : nb - 1;
      b0 = std::max(b0, 1);
      b1 = std::min(b1, nb);
      const Float_t *x = dkbins::ContentsOf(w); // a waveform of the set: a TH1F of uniform bins
      const int best = b1 >= b0 ? (int)(std::max_element(x + b0, x + b1 + 1) - x) : b0;
      perVoltage.rows.push_back({s.U[i], s.I[i], s.T[i], s.Q[i], x[best], w->GetBinCenter(best)});
   }
   Report &r = s.r;
   r.tables.push_back(perVoltage);
   const double Tmean = std::accumulate(s.T.begin(), s.T.end(), 0.0) / N;
   r.results.push_back({"voltages", "bias voltages", (double)N, "", RangeOf(s.U, "%g", "V")});
   r.results.push_back({"mean_temperature", "mean temperature", Tmean, "C", ""});
   r.results.push_back({"integration_window_start", "integration window from", s.lo, "ns", ""});
   r.results.push_back({"integration_window_end", "integration window to", s.hi, "ns", ""});
   const auto qmax = std::max_element(s.Q.begin(), s.Q.end());
   r.results.push_back({"largest_charge", "largest charge", *qmax, "V ns",
                        "at " + Fmt("%g", s.U[qmax - s.Q.begin()]) + " V (V ns over 50 Ohm)"});
}

// plot: the pulses of up to ten voltages in the integration window.
void PlotPulses(BiasScan &s)
{
   MeasureWF &set = s.set;
   const int N = s.N, bias = s.bias;
   const double xmin = s.xmin, lo = s.lo, hi = s.hi;
   const std::string &prefix = s.prefix;
   Report &r = s.r;
   TCanvas c("dk_pulses", "pulses", 900, 600);
   c.SetLeftMargin(0.13);
   const int step = std::max(1, (N + 9) / 10);
   // the largest pulse first, so that the frame holds every curve
   int first = 0;
   double top = -1e300;
   for (int i = 0; i < N; i += step)
      if (set.GetHA(i)->GetMaximum() > top) {
         top = set.GetHA(i)->GetMaximum();
         first = i;
      }
   const float showLo = (float)std::max(xmin, lo - 0.1 * (hi - lo));
   set.Draw(first, "HIST", showLo, (float)hi);
   for (int i = 0; i < N; i += step)
      if (i != first)
         set.Draw(i, "HIST SAME");
   TList *drawn = c.GetListOfPrimitives();
   if (TH1 *frame = (TH1 *)drawn->At(0)) {
      frame->SetTitle(TString::Format("Induced current pulses, %d of %d voltages", (N + step - 1) / step, N));
      frame->GetYaxis()->SetTitleOffset(1.3);
      frame->GetXaxis()->SetTitle("t[ns]");
      set.Legend(frame, 0, N - 1, step, bias < 0 ? 1 : 0);
      // each pulse in the colour of its legend line: legend line k is voltage index k*step
      TList *lines = set.pt ? set.pt->GetListOfLines() : nullptr;
      for (int k = 0; lines && k < lines->GetSize(); k++) {
         const int idx = k * step;
         // drawing order: first, then the others in index order
         int pos = idx == first ? 0 : 1 + k - (idx > first ? 1 : 0);
         if (TH1 *h = dynamic_cast<TH1 *>(drawn->At(pos))) {
            h->SetLineColor(((TText *)lines->At(k))->GetTextColor());
            h->SetLineWidth(2);
         }
      }
   }
   SavePlot(c, prefix, "pulses", "Current pulses in the integration window, with the bias of each", r);
}

// fit: the two lines of the charge-collection curve and their crossing, the
// full depletion voltage (GetFDV), drawn with the curve.
void FitDepletion(BiasScan &s)
{
   MeasureWF &set = s.set;
   const Options &opt = s.opt;
   const int N = s.N, bias = s.bias;
   const float lo = s.lo, hiArg = s.hiArg;
   const std::vector<double> &U = s.U, &Q = s.Q;
   const std::string &prefix = s.prefix;
   Report &r = s.r;
   std::vector<double> x(N);
   for (int i = 0; i < N; i++)
      x[i] = AxisValue(U[i], opt.model);
   double iv[4] = {0, 0, 0, 0};
   std::string why, how;
   bool ok;
   if (opt.rise.Given() && opt.plateau.Given()) { // one without the other is refused by CheckOptions
      iv[0] = AxisValue(opt.rise.lo, opt.model);
      iv[1] = AxisValue(opt.rise.hi, opt.model);
      iv[2] = AxisValue(opt.plateau.lo, opt.model);
      iv[3] = AxisValue(opt.plateau.hi, opt.model);
      if (iv[0] > iv[1])
         std::swap(iv[0], iv[1]);
      if (iv[2] > iv[3])
         std::swap(iv[2], iv[3]);
      ok = PointsIn(x, iv[0], iv[1]) >= 2 && PointsIn(x, iv[2], iv[3]) >= 2;
      if (!ok)
         why = "the given --rise and --plateau intervals need two voltages each";
      how = "given intervals";
   } else {
      ok = AutoIntervals(x, Q, iv, why);
      how = "automatic intervals";
   }
   std::unique_ptr<TGraph> curve; // drawn without the lines: kept until the canvas is saved
   TCanvas c("dk_cce", "cce", 900, 600);
   c.SetLeftMargin(0.13);
   const char *axis = opt.model == 1 ? "sqrt|U|" : "|U|";
   double vfd = kNaN;
   std::string note;
   // GetFDV and CCE take the voltage as stored: model 1 is sqrt|U|, 2 is |U|
   if (ok) {
      vfd = set.GetFDV(lo, hiArg, (Float_t)iv[0], (Float_t)iv[1], (Float_t)iv[2], (Float_t)iv[3], opt.model, 1);
      auto toU = [&](double v) { return opt.model == 1 ? v * v : v; };
      note = how + ": rise " + Fmt("%.4g", toU(iv[0])) + " ... " + Fmt("%.4g", toU(iv[1])) + " V, plateau " +
             Fmt("%.4g", toU(iv[2])) + " ... " + Fmt("%.4g", toU(iv[3])) + " V, lines in " + axis;
      const double umax = std::fabs(
          U[std::max_element(U.begin(), U.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
            U.begin()]);
      if (!std::isfinite(vfd) || vfd < 0 || vfd > 2 * umax) {
         note += "; the lines do not cross inside the scan (" + Fmt("%g", vfd) + " V)";
         vfd = kNaN;
      }
   } else {
      curve.reset(set.CCE(lo, hiArg, opt.model, 1));
      note = "not determined: " + why;
      r.notes.push_back("full depletion voltage " + note);
   }
   if (bias < 0 && std::isfinite(vfd))
      note += "; magnitude of the negative bias";
   r.results.push_back({"full_depletion_voltage", "full depletion voltage", vfd, "V", note});
   SavePlot(c, prefix, "cce",
            std::string("Collected charge against ") + axis + (ok ? " with the two fitted lines" : ""), r);
}

// plot: the I-V curve, when the file gives currents.
void PlotIV(BiasScan &s)
{
   MeasureWF &set = s.set;
   const int bias = s.bias;
   const std::vector<double> &U = s.U, &I = s.I;
   const std::string &prefix = s.prefix;
   Report &r = s.r;
   const bool any = std::any_of(I.begin(), I.end(), [](double i) { return i != 0; });
   if (any) {
      TCanvas c("dk_iv", "iv", 900, 600);
      c.SetLeftMargin(0.13);
      std::unique_ptr<TGraph> g(set.DrawIV(bias < 0 ? 1 : 0));
      SavePlot(c, prefix, "iv",
               bias < 0 ? "Detector current against bias (both negated: negative bias)"
                        : "Detector current against bias",
               r);
      const auto imax =
          std::max_element(I.begin(), I.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
      r.results.push_back(
          {"largest_current", "largest current", *imax * 1e6, "uA", "at " + Fmt("%g", U[imax - I.begin()]) + " V"});
   } else {
      r.notes.push_back("no I-V plot: the file gives no detector currents");
   }
}

// fit: the effective trapping time, the zero of the slope of the corrected
// charge against bias over the trial times (VoltTau).
void FitTrapping(BiasScan &s)
{
   MeasureWF &set = s.set;
   const Options &opt = s.opt;
   const int N = s.N, bias = s.bias;
   const float lo = s.lo;
   const double hi = s.hi;
   const std::string &prefix = s.prefix;
   Report &r = s.r;
   if (N < 3) {
      r.results.push_back(
          {"trapping_time", "effective trapping time", kNaN, "ns", "not determined: fewer than 3 voltages"});
   } else {
      float tlo = opt.tauWindow.lo, thi = opt.tauWindow.hi;
      if (!opt.tauWindow.Given()) {
         double end = lo;
         for (int i = 0; i < N; i++)
            end = std::max(end, PulseEnd(set.GetHA(i), lo));
         tlo = lo;
         thi = (float)std::min(hi, lo + 1.5 * (end - lo));
      }
      r.results.push_back({"trapping_window_end", "trapping window to", thi, "ns",
                           "correction window " + Fmt("%g", tlo) + " ... " + Fmt("%g", thi) + " ns"});
      // VoltTau draws on a canvas of its own
      std::unique_ptr<TGraph> g(
          set.VoltTau(opt.tauRange.lo, opt.tauRange.hi, 0, N - 1, tlo, thi, 2, bias < 0 ? 1 : 0, opt.tauSteps));
      const double tau = SlopeZero(g.get());
      std::string note = "zero of the slope of corrected charge against bias, trials " + Fmt("%g", opt.tauRange.lo) +
                         " ... " + Fmt("%g", opt.tauRange.hi) + " ns";
      if (!std::isfinite(tau))
         note = "not determined: the slope does not change sign between " + Fmt("%g", opt.tauRange.lo) + " and " +
                Fmt("%g", opt.tauRange.hi) + " ns";
      r.results.push_back({"trapping_time", "effective trapping time", tau, "ns", note});
      if (TCanvas *c1 = (TCanvas *)gROOT->GetListOfCanvases()->FindObject("Canvas1")) {
         SavePlot(*c1, prefix, "tau", "Slope of the trapping-corrected charge against bias, versus trial trapping time",
                  r);
         delete c1;
      }
   }
}

// Everything after reading, the same for every bias scan: its steps in order.
bool AnalyseSet(MeasureWF &set, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                StdoutLog &log, std::string &reason)
{
   BiasScan s{set, opt, prefix, r, 0, 0, {}, {}, {}, {}, 1, 0, 0, kNotGiven, 0};
   if (!CheckRead(s, log, reason))
      return false;
   progress.Step(2, 6, "baseline and polarity");
   if (!Condition(s, reason))
      return false;
   progress.Step(3, 6, "charges");
   Measure(s);
   progress.Step(4, 6, "plots");
   PlotPulses(s);
   FitDepletion(s);
   PlotIV(s);
   if (opt.tau) {
      progress.Step(5, 6, "trapping time");
      FitTrapping(s);
   }
   progress.Step(6, 6, "report");
   return true;
}

// The library's reader output goes to the report, not to the terminal.
void KeepLog(StdoutLog &log, Report &r)
{
   log.Stop();
   r.readerLog = log.Text();
}

// The header values of a TCT file for the report.
void TctHeaderValues(const dkfmt::tct::Look &look, Report &r)
{
   const dkfmt::tct::Header &h = look.header;
   const bool seconds = h.dt < 1e-6;
   const double t0 = seconds ? h.t0 * 1e9 : h.t0, dt = seconds ? h.dt * 1e9 : h.dt;
   char date[64];
   snprintf(date, sizeof date, "%02.0f.%02.0f.%04.0f %02.0f:%02.0f:%02.0f", h.date[0], h.date[1], h.date[2], h.date[3],
            h.date[4], h.date[5]);
   r.header = {{"date", date},
               {"trigger frequency", Fmt("%g", h.line2[0]) + " Hz"},
               {"GeneralVar", Fmt("%g", h.line2[1])},
               {"start time", Fmt("%g", t0) + " ns"},
               {"time step", Fmt("%g", dt) + " ns"},
               {"samples per waveform", std::to_string(h.P)},
               {"voltages", std::to_string(h.N)}};
   if (h.lists) {
      r.header.push_back({"bias", RangeOf(h.volts, "%g", "V")});
      r.header.push_back({"temperature", RangeOf(h.temps, "%.1f", "C")});
      r.header.push_back({"current", RangeOf(h.currents, "%.3g", "A")});
   }
   r.freeText = look.freeText;
}

} // namespace

bool AnalyseTCT(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                std::string &reason)
{
   progress.Step(1, 6, "reading");
   const dkfmt::tct::Look *look = in.Tct();
   if (in.path.empty()) {
      reason = "no file of that name to read as a TCT file";
      return false;
   }
   if (!look) {
      reason = "not a TCT file: the first three lines are not the date, frequency and time-base lines";
      return false;
   }
   const dkfmt::tct::Header &h = look->header;
   TctHeaderValues(*look, r);
   const int bins = opt.bins > 0 ? opt.bins : (int)std::max<long long>(1, h.P - 1);
   r.header.push_back({"bins per waveform (read with)", std::to_string(bins)});
   StdoutLog log;
   MeasureWF set(in.path.c_str(), bins, opt.start);
   const bool ok = AnalyseSet(set, opt, prefix, progress, r, log, reason);
   KeepLog(log, r);
   return ok;
}

bool AnalyseNumbered(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                     Report &r, std::string &reason)
{
   progress.Step(1, 6, "reading");
   const std::string stem = !in.stem.empty() ? in.stem : in.arg;
   const int n = dkfmt::numbered::Count(stem);
   if (n < 1) {
      reason = "no numbered files " + stem + "1.txt, " + stem + "2.txt, ...";
      return false;
   }
   dkfmt::numbered::Header h;
   std::string text, why;
   long long bytes = 0;
   if (!dkfmt::ReadHead(stem + "1.txt", 1 << 16, text, bytes, why)) {
      reason = "cannot read " + stem + "1.txt: " + why;
      return false;
   }
   if (!dkfmt::numbered::ParseHeader(text, h)) {
      reason = stem + "1.txt is not a numbered single-waveform file: its header has no BEGIN";
      return false;
   }
   r.header = {{"files", stem + "1.txt ... " + stem + std::to_string(n) + ".txt (" + std::to_string(n) + ")"},
               {"date (first file)", h.date.empty() ? "none" : h.date}};
   if (h.hasPoints)
      r.header.push_back({"samples per waveform", std::to_string(h.points)});
   if (h.hasPeriod)
      r.header.push_back({"time step", Fmt("%g", h.period_ns) + " ns"});
   if (h.hasFirstTime)
      r.header.push_back({"first sample time", Fmt("%g", h.firstTime_ns) + " ns"});
   r.header.push_back({"temperature (first file)", Fmt("%.1f", h.temperature) + " C"});
   r.freeText = h.text;
   // Sample i lands in bin i, whose centre is offset + (i - 1/2) dt: an offset of half a
   // period after the first sample time puts every sample at the centre of its bin.
   float offset = opt.start;
   if (offset == kNotGiven)
      offset = h.hasFirstTime && h.hasPeriod ? (float)(h.firstTime_ns + 0.5 * h.period_ns) : 0.f;
   r.header.push_back({"time axis from (read with)", Fmt("%g", offset) + " ns"});
   if (opt.bins > 0)
      r.notes.push_back("--bins does not apply to numbered files: one bin per sample");

   StdoutLog log;
   MeasureWF set(n, stem.c_str(), offset);
   if (set.GetEntries() < n) {
      log.Stop();
      const std::string err = ReaderError();
      r.readerLog = log.Text();
      reason =
          err.empty() ? "only " + std::to_string(set.GetEntries()) + " of " + std::to_string(n) + " files read" : err;
      return false;
   }
   std::vector<double> volts;
   for (int i = 0; i < set.GetEntries(); i++)
      volts.push_back(set.GetVoltage(i));
   r.header.push_back({"bias", RangeOf(volts, "%g", "V")});
   const bool ok = AnalyseSet(set, opt, prefix, progress, r, log, reason);
   KeepLog(log, r);
   return ok;
}

bool AnalyseTCTMulti(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                     Report &r, std::string &reason)
{
   progress.Step(1, 6, "reading");
   const dkfmt::tct::Look *look = in.Tct();
   if (!look) {
      reason = in.path.empty() ? "cannot read " + in.arg
                               : "not a TCT file: the first three lines are not the date, frequency and "
                                 "time-base lines";
      return false;
   }
   const dkfmt::tct::Header &h = look->header;
   TctHeaderValues(*look, r);
   r.header[1] = {"channels", Fmt("%g", h.line2[0])};
   r.header[2] = {"type of generation", Fmt("%g", h.line2[1])};
   if (opt.bins > 0)
      r.notes.push_back("--bins does not apply to multi-channel files: one bin per sample");
   // the reader's axis starts at the first sample time plus Start [ns]
   const double t0 = h.dt < 1e-6 ? h.t0 * 1e9 : h.t0;
   const float shift = opt.start != kNotGiven ? (float)(opt.start - t0) : 0.f;

   StdoutLog log;
   TCTScan scan(in.path.c_str(), shift);
   const int nch = scan.GetNum();
   if (nch < 1) {
      log.Stop();
      r.readerLog = log.Text();
      const std::string err = ReaderError();
      reason = err.empty() ? "no channel could be read" : err;
      return false;
   }
   Table summary{"channels",
                 "Channels",
                 {{"channel", "channel", "%g"},
                  {"full_depletion_voltage_V", "full depletion voltage [V]", "%.4g"},
                  {"largest_charge_Vns", "largest charge [V ns]", "%.4g"}},
                 {}};
   for (int c = 0; c < nch; c++) {
      MeasureWF *set = scan.Get(c);
      const std::string ch = "ch" + std::to_string(c + 1);
      Report part;
      part.staging = r.staging; // the channel's plots are outputs of the file
      if (!set || !AnalyseSet(*set, opt, prefix + "_" + ch, progress, part, log, reason)) {
         if (!set)
            reason = "channel " + std::to_string(c + 1) + " holds no waveforms";
         reason = "channel " + std::to_string(c + 1) + ": " + reason;
         KeepLog(log, r);
         return false;
      }
      // the reader stores 300 as every temperature: the file's line 4 holds the measured ones
      if (h.lists && (long long)h.temps.size() == set->GetEntries()) {
         for (Quantity &q : part.results)
            if (q.key == "mean_temperature") {
               q.value = std::accumulate(h.temps.begin(), h.temps.end(), 0.0) / h.temps.size();
               q.note = "from the file's temperature line";
            }
         for (Table &t : part.tables)
            if (t.key == "voltages")
               for (size_t i = 0; i < t.rows.size(); i++)
                  t.rows[i][2] = h.temps[i];
      }
      Section sec{"channel_" + std::to_string(c + 1), "Channel " + std::to_string(c + 1), part.results, part.tables,
                  part.notes};
      double vfd = kNaN, qmax = kNaN;
      for (const Quantity &q : part.results) {
         if (q.key == "full_depletion_voltage")
            vfd = q.value;
         if (q.key == "largest_charge")
            qmax = q.value;
      }
      summary.rows.push_back({(double)c + 1, vfd, qmax});
      r.sections.push_back(sec);
      if (r.writeError.empty())
         r.writeError = part.writeError;
      for (Plot p : part.plots) {
         p.name = ch + "_" + p.name;
         p.caption = "Channel " + std::to_string(c + 1) + ": " + p.caption;
         r.plots.push_back(p);
      }
   }
   if (scan.Get(0))
      r.freeText = scan.Get(0)->Header.Data(); // the free text after the last block, as the reader kept it
   r.results.push_back({"channels", "channels", (double)nch, "", "each analysed as a bias scan"});
   r.tables.push_back(summary);
   KeepLog(log, r);
   return true;
}

} // namespace dkcli

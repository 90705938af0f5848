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
#include "Measured.h"
#include "StdoutLog.h"

#include "Depletion.h"
#include "TrappingFit.h"

#include "Baseline.h"
#include "BinArrays.h"
#include "FileOpen.h"
#include "NumberedFormat.h"

#include "MeasureWF.h"
#include "TCTScan.h"

#include "TCanvas.h"
#include "TBox.h"
#include "TColor.h"
#include "TF1.h"
#include "TGraph.h"
#include "TGraphErrors.h"
#include "TLatex.h"
#include "TLegend.h"
#include "TLine.h"
#include "TH1.h"
#include "TList.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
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

// A bias scan between its steps: the set, what the steps found so far, and
// where the results go.
struct BiasScan {
   MeasureWF &set;
   const Options &opt;
   const std::string &prefix;
   Report &r;
   int N = 0, nb = 0;               // voltages, bins per waveform
   std::vector<double> U = {}, I = {}, T = {}, Q = {}; // bias [V], current [A], temperature [C], charge [V ns]
   std::vector<double> Qerr = {};                      // 1-sigma error of the charge [V ns] (baseline noise)
   int bias = 1;                    // sign of the bias
   double xmin = 0;                 // start of the record [ns]
   float lo = 0, hiArg = kNotGiven; // integration window [ns] (hiArg: as given to the library)
   double hi = 0;                   // its end [ns]
   bool baselineDone = false;       // the mean before 0 ns was subtracted
   dk::DepletionResult depletion = {}; // the fit of the charge against the bias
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
   if (opt.baseline) {
      s.baselineDone = SubtractBaselines(set);
      s.r.notes.push_back(s.baselineDone ? "baseline: the mean of each pulse before 0 ns was subtracted"
                                         : "baseline kept: the record has no samples before 0 ns");
   }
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
      s.r.notes.push_back("negative pulses: inverted before the analysis");
   }
   // the charges with their errors from the baseline noise (its rms before 0 ns,
   // and the error of the subtracted mean)
   const dk::ChargeCurve curve =
       dk::ChargesOf(set, s.lo, s.hiArg, s.baselineDone ? dk::Baseline::subtracted : dk::Baseline::none, +1);
   s.Q = curve.charge;
   s.Qerr = curve.error;
   s.r.notes.push_back("baseline noise before 0 ns: " + curve.noise.Describe());
   if (std::any_of(s.Qerr.begin(), s.Qerr.end(), [](double e) { return !std::isfinite(e); })) {
      // no noise estimate: the fits take one common error, the scatter about them
      std::fill(s.Qerr.begin(), s.Qerr.end(), 0.0);
      s.r.notes.push_back("the charges have no error from the baseline (no samples before 0 ns): the fits take the "
                          "scatter of the points as their error");
   }
   return true;
}

// measure: the table per voltage (charge, peak and its time) and the summary.
void Measure(BiasScan &s)
{
   const int N = s.N;
   Table perVoltage{"voltages",
                    "Per voltage",
                    {{"bias_V", "bias [V]", "%g"},
                     {"current_A", "current [A]", "%.3e"},
                     {"temperature_C", "temperature [C]", "%.1f"},
                     {"charge_Vns", "charge [V ns]", "%.4g"},
                     {"charge_uncertainty_Vns", "its error [V ns]", "%.2g"},
                     {"peak_V", "peak [V]", "%.4g"},
                     {"peak_time_ns", "peak time [ns]", "%.3g"}},
                    {}};
   for (int i = 0; i < N; i++) {
      TH1F *w = s.set.GetHA(i);
      // the peak within the window and within this waveform's own bins: the
      // waveforms of numbered files may differ in length from the first
      const int nb = w->GetNbinsX();
      int b0 = w->GetXaxis()->FindBin(s.lo), b1 = s.hiArg != kNotGiven ? w->GetXaxis()->FindBin(s.hiArg) : nb - 1;
      b0 = std::max(b0, 1);
      b1 = std::min(b1, nb);
      const Float_t *x = dkbins::ContentsOf(w); // a waveform of the set: a TH1F of uniform bins
      const int best = b1 >= b0 ? (int)(std::max_element(x + b0, x + b1 + 1) - x) : b0;
      perVoltage.rows.push_back({s.U[i], s.I[i], s.T[i], s.Q[i], s.Qerr[i], x[best], w->GetBinCenter(best)});
   }
   Report &r = s.r;
   r.tables.push_back(perVoltage);
   r.results.push_back(Count("voltages", "bias voltages", (double)N, RangeOf(s.U, "%g", "V")));
   // numbered files give the desired temperature (a set point), a TCT file its readings
   if (r.kind == "numbered")
      r.results.push_back(Setting("mean_temperature", "mean temperature",
                                  std::accumulate(s.T.begin(), s.T.end(), 0.0) / N, "C",
                                  "the files' desired temperature", "mean of the set points"));
   else
      r.results.push_back(Reading("mean_temperature", "mean temperature", s.T, "C"));
   const std::string whose = s.opt.window.Given() ? "given by --window"
                                                  : "chosen by the program (from 0 ns, or the record's start if later, "
                                                    "to the record's end)";
   r.results.push_back(Setting("integration_window_start", "integration window from", s.lo, "ns", whose));
   r.results.push_back(Setting("integration_window_end", "integration window to", s.hi, "ns", whose));
   const auto qmax = std::max_element(s.Q.begin(), s.Q.end());
   Quantity largest{"largest_charge", "largest charge", *qmax, "V ns",
                    "at " + Fmt("%g", s.U[qmax - s.Q.begin()]) + " V (V ns over 50 Ohm)"};
   largest.uncertainty = s.Qerr[qmax - s.Q.begin()];
   largest.method = "sum of the samples in the window times the bin width; error from the rms of the samples before "
                    "0 ns";
   r.results.push_back(largest);
}

// The Okabe-Ito palette, told apart with colour-blind eyes too; yellow last (faint on white).
int OkabeIto(int k)
{
   static const char *hex[8] = {"#000000", "#E69F00", "#56B4E9", "#009E73", "#0072B2", "#D55E00", "#CC79A7", "#F0E442"};
   return TColor::GetColor(hex[k % 8]);
}

// plot: the pulses of up to eight voltages (the scan decimated evenly, its
// first and last voltage kept) in the integration window, each in its colour
// with its signed bias in the legend.
void PlotPulses(BiasScan &s)
{
   MeasureWF &set = s.set;
   const int N = s.N;
   const double lo = s.lo, hi = s.hi;
   std::vector<int> shown;
   const int most = 8;
   if (N <= most) {
      for (int i = 0; i < N; i++)
         shown.push_back(i);
   } else {
      for (int k = 0; k < most; k++)
         shown.push_back((int)std::lround((double)k * (N - 1) / (most - 1)));
   }
   TCanvas c("dk_pulses", "pulses", 900, 600);
   c.SetLeftMargin(0.13);
   c.SetRightMargin(0.2);
   const double showLo = std::max(s.xmin, lo - 0.1 * (hi - lo));
   std::vector<std::unique_ptr<TH1F>> curves;
   double top = -1e300, bottom = 1e300;
   for (int i : shown) {
      curves.emplace_back((TH1F *)set.GetHA(i)->Clone(("dk_pulse_" + std::to_string(i)).c_str()));
      TH1F *h = curves.back().get();
      h->SetDirectory(nullptr);
      h->GetXaxis()->SetRangeUser(showLo, hi);
      top = std::max(top, (double)h->GetMaximum());
      bottom = std::min(bottom, (double)h->GetMinimum());
   }
   TLegend legend(0.81, 0.9 - 0.05 * shown.size(), 0.99, 0.9);
   legend.SetHeader("bias", "C");
   for (size_t k = 0; k < curves.size(); k++) {
      TH1F *h = curves[k].get();
      h->SetLineColor(OkabeIto((int)k));
      h->SetLineWidth(2);
      h->SetStats(false);
      if (k == 0) {
         h->SetTitle(TString::Format("Induced current pulses, %zu of %d voltages;t [ns];I [V]", shown.size(), N));
         h->SetMaximum(top + 0.05 * (top - bottom));
         h->SetMinimum(bottom - 0.05 * (top - bottom));
         h->GetYaxis()->SetTitleOffset(1.3);
      }
      h->Draw(k ? "HIST SAME" : "HIST");
      legend.AddEntry(h, (Fmt("%g", s.U[shown[k]]) + " V").c_str(), "l");
   }
   legend.Draw();
   SavePlot(c, s.prefix, "pulses", "Current pulses in the integration window, with the bias of each", s.r);
}

// plot: the depletion voltage as a vertical line with its 1-sigma band, or a
// limit dashed, over the frame ylo ... yhi of |U| umin ... umax.
void DrawVfd(const dk::Measurement &v, double umin, double umax, double ylo, double yhi,
             std::vector<std::unique_ptr<TObject>> &keep)
{
   if (v.status != dk::MeasureStatus::undetermined && std::isfinite(v.value)) {
      if (v.Ok() && std::isfinite(v.uncertainty) && v.uncertainty > 0) {
         auto *band =
             new TBox(std::max(umin, v.value - v.uncertainty), ylo, std::min(umax, v.value + v.uncertainty), yhi);
         band->SetFillColorAlpha(TColor::GetColor("#E69F00"), 0.3);
         band->Draw();
         keep.emplace_back(band);
      }
      auto *line = new TLine(v.value, ylo, v.value, yhi);
      line->SetLineColor(TColor::GetColor("#D55E00"));
      line->SetLineWidth(2);
      line->SetLineStyle(v.Ok() ? 1 : 2);
      line->Draw();
      keep.emplace_back(line);
      auto *label = new TLatex(v.value, yhi - 0.06 * (yhi - ylo),
                               v.Ok() ? Form(" V_{fd} = %.4g #pm %.2g V", v.value, v.uncertainty)
                               : v.status == dk::MeasureStatus::below ? Form(" V_{fd} < %g V", v.value)
                                                               : Form(" V_{fd} > %g V", v.value));
      label->SetTextSize(0.035);
      label->SetTextAlign(v.status == dk::MeasureStatus::above ? 32 : 12);
      label->Draw();
      keep.emplace_back(label);
   }
}

// plot: the two fitted lines, each over its interval only (on the fit axis:
// sqrt|U| or |U|); false when there are none to draw.
bool DrawDepletionLines(BiasScan &s, const dk::DepletionOptions &dopt, double umin, double umax,
                        std::vector<std::unique_ptr<TObject>> &keep)
{
   const dk::DepletionResult &d = s.depletion;
   const dk::Measurement &v = d.vfd;
   const bool given = dopt.GivenIntervals();
   const bool lines = std::isfinite(d.rise.slope) && std::isfinite(d.plateau.slope) &&
                      (v.Ok() || (given && v.status != dk::MeasureStatus::undetermined));
   if (lines) {
      const Options &opt = s.opt;
      const double knee = d.knee.Ok() ? (opt.model == 1 ? d.knee.value * d.knee.value : d.knee.value) : kNaN;
      double r0 = umin, r1 = knee, p0 = knee, p1 = umax;
      if (given) {
         r0 = std::min(dopt.rise_lo, dopt.rise_hi), r1 = std::max(dopt.rise_lo, dopt.rise_hi);
         p0 = std::min(dopt.plateau_lo, dopt.plateau_hi), p1 = std::max(dopt.plateau_lo, dopt.plateau_hi);
         r0 = std::max(r0, umin), p1 = std::min(p1, umax);
      }
      // the line q = c + s sqrt|U| (or c + s |U|), compiled: no formula for the interpreter to compile
      const bool root = opt.model == 1;
      auto line = [root](const double *x, const double *par) {
         return par[0] + par[1] * (root ? std::sqrt(x[0]) : x[0]);
      };
      for (int k = 0; k < 2; k++) {
         const dk::Line &l = k ? d.plateau : d.rise;
         const double a = k ? p0 : r0, b = k ? p1 : r1;
         if (!(b > a))
            continue;
         auto *f = new TF1(k ? "dk_plateau" : "dk_rise", line, a, b, 2);
         f->SetParameters(l.intercept, l.slope);
         f->SetLineColor(kRed);
         f->SetLineWidth(2);
         f->SetNpx(200);
         f->Draw("SAME");
         keep.emplace_back(f);
      }
   }
   return lines;
}

// plot: charge with its errors against |U|, the two lines over their
// intervals, the depletion voltage with its 1-sigma band.
void PlotDepletion(BiasScan &s, const dk::DepletionOptions &dopt)
{
   const dk::DepletionResult &d = s.depletion;
   Report &r = s.r;
   TCanvas c("dk_cce", "cce", 900, 600);
   c.SetLeftMargin(0.13);
   const int N = s.N;
   std::vector<double> x(N), ex(N, 0.0);
   for (int i = 0; i < N; i++)
      x[i] = std::fabs(s.U[i]);
   TGraphErrors g(N, x.data(), s.Q.data(), ex.data(), s.Qerr.data());
   const bool common = std::all_of(s.Qerr.begin(), s.Qerr.end(), [](double e) { return e == 0; });
   if (common && d.qerr.size() == (size_t)N) // the common error the fit took from the scatter
      for (int i = 0; i < N; i++)
         g.SetPointError(i, 0, d.qerr[0]);
   g.SetTitle((std::string("Collected charge against bias") + (s.bias < 0 ? " (negative bias: |U|)" : "") +
               ";|U| [V];charge [V ns]")
                  .c_str());
   g.SetMarkerStyle(20);
   g.SetMarkerSize(1.3);
   g.SetMarkerColor(kBlue);
   g.SetLineColor(kBlue);
   g.Draw("AP");
   c.Update();
   const double ylo = c.GetUymin(), yhi = c.GetUymax();
   const double umin = *std::min_element(x.begin(), x.end()), umax = *std::max_element(x.begin(), x.end());
   std::vector<std::unique_ptr<TObject>> keep;
   DrawVfd(d.vfd, umin, umax, ylo, yhi, keep);
   const bool lines = DrawDepletionLines(s, dopt, umin, umax, keep);
   if (!lines) { // no fitted lines: the points joined, to follow the curve
      g.SetLineColor(kRed);
      g.SetLineWidth(2);
      g.Draw("LX SAME");
   }
   g.Draw("P SAME"); // the points over the band
   SavePlot(c, s.prefix, "cce",
            std::string("Collected charge against bias with its 1-sigma errors") +
                (lines ? ", the two fitted lines over their intervals" : "") +
                (d.vfd.Ok() ? " and the full depletion voltage with its 1-sigma band" : ""),
            r);
}

// fit: the full depletion voltage from the charges with their errors (two
// lines meeting at a free knee, or fitted over the given --rise and --plateau
// intervals), and the program's plot of it.
void DepletionStep(BiasScan &s)
{
   const Options &opt = s.opt;
   Report &r = s.r;
   dk::DepletionOptions dopt;
   dopt.model = opt.model;
   if (opt.rise.Given() && opt.plateau.Given()) { // one without the other is refused by CheckOptions
      dopt.rise_lo = std::fabs(opt.rise.lo), dopt.rise_hi = std::fabs(opt.rise.hi);
      dopt.plateau_lo = std::fabs(opt.plateau.lo), dopt.plateau_hi = std::fabs(opt.plateau.hi);
   }
   s.depletion = dk::FitDepletion(s.U, s.Q, s.Qerr, dopt);
   const dk::DepletionResult &d = s.depletion;
   std::string note = s.bias < 0 ? "magnitude of the negative bias" : "";
   if (d.vfd.Ok() || d.vfd.status == dk::MeasureStatus::below || d.vfd.status == dk::MeasureStatus::above)
      note += std::string(note.empty() ? "" : "; ") + "chi2/ndf = " + Fmt("%.3g", d.chi2) + "/" +
              std::to_string(d.ndf) + ", lines in " + (opt.model == 1 ? "sqrt|U|" : "|U|");
   if (!d.warning.empty()) {
      note += std::string(note.empty() ? "" : "; ") + d.warning;
      r.notes.push_back("full depletion voltage: " + d.warning);
   }
   r.results.push_back(Measured("full_depletion_voltage", "full depletion voltage", d.vfd, "V", note));
   if (!d.vfd.Ok())
      r.notes.push_back("full depletion voltage " +
                        std::string(d.vfd.status == dk::MeasureStatus::undetermined ? "not determined: " : "only bounded: ") +
                        d.vfd.reason);

   PlotDepletion(s, dopt);
}

// plot: the I-V curve, when the file gives currents, in nA or uA as its range asks.
void PlotIV(BiasScan &s)
{
   const int bias = s.bias;
   const std::vector<double> &U = s.U, &I = s.I;
   Report &r = s.r;
   const bool any = std::any_of(I.begin(), I.end(), [](double i) { return i != 0; });
   if (!any) {
      r.notes.push_back("no I-V plot: the file gives no detector currents");
      return;
   }
   const auto imax =
       std::max_element(I.begin(), I.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
   const bool micro = std::fabs(*imax) >= 1e-6;
   const double scale = micro ? 1e6 : 1e9;
   std::vector<double> x(U.size()), y(I.size());
   for (size_t i = 0; i < U.size(); i++) {
      x[i] = bias < 0 ? -U[i] : U[i];
      y[i] = (bias < 0 ? -I[i] : I[i]) * scale;
   }
   TCanvas c("dk_iv", "iv", 900, 600);
   c.SetLeftMargin(0.13);
   TGraph g((int)x.size(), x.data(), y.data());
   g.SetTitle((std::string("Detector current against bias") + (bias < 0 ? " (both negated: negative bias)" : "") +
               (bias < 0 ? ";-U [V];-I [" : ";U [V];I [") + (micro ? "#muA]" : "nA]"))
                  .c_str());
   g.SetMarkerStyle(20);
   g.SetMarkerColor(TColor::GetColor("#0072B2"));
   g.SetLineColor(TColor::GetColor("#0072B2"));
   g.SetLineWidth(2);
   g.Draw("ALP");
   SavePlot(c, s.prefix, "iv",
            bias < 0 ? "Detector current against bias (both negated: negative bias)" : "Detector current against bias",
            r);
   Quantity largest{"largest_current", "largest current", *imax * 1e6, "uA", "at " + Fmt("%g", U[imax - I.begin()]) + " V"};
   largest.kind = "reading";
   largest.method = "the file's current reading at that voltage (one per voltage); the file gives no instrument's "
                    "accuracy (no uncertainty)";
   r.results.push_back(largest);
}

// The voltages the trapping time is fitted over: the given --plateau, or those
// above the fitted Vfd and 2 sigma; their description in `which`. False, with an
// undetermined result in the report, when no voltage above full depletion is known.
bool TrappingVoltages(BiasScan &s, dk::TrappingOptions &topt, std::string &which, const std::string &method)
{
   const Options &opt = s.opt;
   Report &r = s.r;
   const dk::Measurement &vfd = s.depletion.vfd;
   if (opt.plateau.Given()) {
      topt.umin = std::min(std::fabs(opt.plateau.lo), std::fabs(opt.plateau.hi));
      topt.umax = std::max(std::fabs(opt.plateau.lo), std::fabs(opt.plateau.hi));
      // the interval is inclusive: a voltage at its lower end takes part
      topt.umin = std::nextafter(topt.umin, 0.0);
      which = "the voltages of the given plateau " + Fmt("%g", std::fabs(opt.plateau.lo)) + " ... " +
              Fmt("%g", std::fabs(opt.plateau.hi)) + " V";
   } else if (vfd.Ok()) {
      // 2 sigma above the fitted knee, so that no voltage below full depletion
      // (whose charge still rises with the depleted depth) pulls tau short
      topt.umin = vfd.value + 2 * (std::isfinite(vfd.uncertainty) ? vfd.uncertainty : 0);
      which = "the voltages above the fitted full depletion voltage + 2 sigma, " + Fmt("%.4g", topt.umin) + " V";
   } else if (vfd.status == dk::MeasureStatus::below) {
      which = "every voltage (depleted at each)";
   } else if (vfd.status == dk::MeasureStatus::undetermined && !s.depletion.profile_chi2.empty()) {
      // trapping itself tilts the plateau, which the two lines may then not
      // describe within the errors; the knee of their best fit still marks
      // where the charge stops growing with the depleted depth
      const auto &d = s.depletion;
      const size_t best = std::min_element(d.profile_chi2.begin(), d.profile_chi2.end()) - d.profile_chi2.begin();
      const double x = d.profile_x[best];
      topt.umin = opt.model == 2 ? x : x * x;
      which = "the voltages above the knee of the best two-line fit, " + Fmt("%.4g", topt.umin) +
              " V (the full depletion voltage itself is undetermined: " + vfd.reason + ")";
   } else {
      const std::string why = vfd.status == dk::MeasureStatus::above
                                  ? "no voltage above full depletion (" + vfd.reason + ")"
                                  : "the voltages above full depletion are not known (the full depletion voltage is "
                                    "undetermined: " +
                                        vfd.reason + "); give them with --plateau U3,U4";
      r.results.push_back(
          Measured("trapping_time", "effective trapping time", dk::Measurement::Undetermined(why, method), "ns"));
      return false;
   }
   return true;
}

// plot: the slope with its 1-sigma band against the trial trapping time; its zero is tau.
void PlotTrapping(BiasScan &s, const dk::TrappingResult &t)
{
   TCanvas c("dk_tau", "tau", 900, 600);
   c.SetLeftMargin(0.15);
   c.SetLogx(t.trial_tau.back() > 5 * t.trial_tau.front()); // the short times, where the slope changes, spread out
   const int n = (int)t.trial_tau.size();
   std::vector<double> zero(n, 0.0);
   TGraphErrors band(n, t.trial_tau.data(), t.slope.data(), zero.data(), t.slope_error.data());
   band.SetTitle("Slope of the trapping-corrected charge against |U|;trial trapping time #tau [ns];slope [V ns / V]");
   band.SetFillColorAlpha(TColor::GetColor("#56B4E9"), 0.5);
   band.SetLineColor(TColor::GetColor("#0072B2"));
   band.SetLineWidth(2);
   band.Draw("A3");
   band.GetXaxis()->SetMoreLogLabels();
   band.Draw("LX SAME");
   c.Update();
   TLine axis(t.trial_tau.front(), 0, t.trial_tau.back(), 0);
   axis.SetLineStyle(2);
   axis.Draw();
   std::unique_ptr<TLine> mark;
   if (std::isfinite(t.tau.value) && t.tau.value >= t.trial_tau.front() && t.tau.value <= t.trial_tau.back()) {
      mark.reset(new TLine(t.tau.value, c.GetUymin(), t.tau.value, c.GetUymax()));
      mark->SetLineColor(TColor::GetColor("#D55E00"));
      mark->SetLineWidth(2);
      mark->SetLineStyle(t.tau.Ok() ? 1 : 2);
      mark->Draw();
   }
   SavePlot(c, s.prefix, "tau",
            "Slope of the trapping-corrected charge against bias (1-sigma band) versus the trial trapping time tau",
            s.r);
}

// fit: the effective trapping time by charge correction over the voltages above
// full depletion (the fitted Vfd and 2 sigma above it, or the given --plateau
// interval), and the slope against the trial trapping time as its plot.
void TrappingStep(BiasScan &s)
{
   const Options &opt = s.opt;
   Report &r = s.r;
   const std::string method = "charge correction exp(t/tau) over the voltages above full depletion";
   dk::TrappingOptions topt;
   topt.tlo = opt.tauWindow.Given() ? opt.tauWindow.lo : s.lo;
   if (opt.tauWindow.Given())
      topt.thi = opt.tauWindow.hi;
   topt.tau_lo = opt.tauRange.lo;
   topt.tau_hi = opt.tauRange.hi;
   topt.steps_per_ns = opt.tauSteps;
   std::string which;
   if (!TrappingVoltages(s, topt, which, method))
      return;
   const dk::TrappingResult t = dk::FitTrapping(s.set, topt);
   if (std::isfinite(t.window_end))
      r.results.push_back(Setting("trapping_window_end", "trapping window to", t.window_end, "ns",
                                  opt.tauWindow.Given() ? "given by --tau-window"
                                                        : "chosen by the program (where the summed pulses end)",
                                  std::string(opt.tauWindow.Given() ? "given" : "automatic") + ": correction window " +
                                      Fmt("%g", topt.tlo) + " ... " + Fmt("%.4g", t.window_end) + " ns"));
   r.results.push_back(Measured("trapping_time", "effective trapping time", t.tau, "ns",
                                which + ": " + std::to_string(t.voltages) + " voltages"));
   if (t.trial_tau.size() >= 2)
      PlotTrapping(s, t);
}

// Everything after reading, the same for every bias scan: its steps in order.
bool AnalyseSet(MeasureWF &set, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                StdoutLog &log, std::string &reason)
{
   BiasScan s{set, opt, prefix, r};
   if (!CheckRead(s, log, reason))
      return false;
   progress.Step(2, 6, "baseline and polarity");
   if (!Condition(s, reason))
      return false;
   progress.Step(3, 6, "charges");
   Measure(s);
   progress.Step(4, 6, "plots");
   PlotPulses(s);
   DepletionStep(s);
   PlotIV(s);
   if (opt.tau) {
      progress.Step(5, 6, "trapping time");
      TrappingStep(s);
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
   r.dateSeconds = DateSeconds(h.date[0], h.date[1], h.date[2], h.date[3], h.date[4], h.date[5]);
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
   // Without --bins: one bin per sample, centred on the sample's time (the
   // reader's Bins = 0), so that no bin holds two samples or none and the
   // baseline's noise before 0 ns is that of the samples.
   const int bins = opt.bins > 0 ? opt.bins : 0;
   r.header.push_back({"bins per waveform (read with)", std::to_string(bins > 0 ? bins : h.P)});
   StdoutLog log;
   MeasureWF set(in.path.c_str(), bins, opt.start);
   // --start without --bins: the same bins, the axis moved to start there
   if (bins == 0 && opt.start != kNotGiven)
      for (int i = 0; i < set.GetEntries(); i++)
         if (TH1F *w = set.GetHA(i)) {
            TAxis *ax = w->GetXaxis();
            ax->Set(ax->GetNbins(), opt.start, opt.start + (ax->GetXmax() - ax->GetXmin()));
         }
   const bool ok = AnalyseSet(set, opt, prefix, progress, r, log, reason);
   KeepLog(log, r);
   return ok;
}

namespace {

// A series with gaps: every file present is analysed, the missing ones named
// in a note and a warning.
void NoteMissing(const Input &in, const std::string &stem, int n, const std::vector<int> &missing, Report &r)
{
   if (missing.empty())
      return;
   std::string names;
   for (size_t k = 0; k < missing.size(); k++)
      names += (k ? ", " : "") + stem + std::to_string(missing[k]) + ".txt";
   const std::string note =
       "numbered files missing: " + names + " (the " + std::to_string(n) + " files present are analysed)";
   r.notes.push_back(note);
   fprintf(stderr, "driftkit: %s: warning: %s\n", in.arg.c_str(), note.c_str());
}

// The reader takes stem1.txt ... stemN.txt: a series with gaps is read through
// links 1 ... N to the files present, in a directory of its own (linkDir).
bool LinkPresent(const std::string &stem, const std::vector<int> &present, std::string &readStem,
                 std::string &linkDir, std::string &reason)
{
   char tmpl[] = "/tmp/driftkit-numbered-XXXXXX";
   if (!mkdtemp(tmpl)) {
      reason = std::string("cannot make a directory for reading the numbered files: ") + strerror(errno);
      return false;
   }
   linkDir = tmpl;
   readStem = linkDir + "/f";
   for (size_t k = 0; k < present.size(); k++) {
      const std::string target = std::filesystem::absolute(stem + std::to_string(present[k]) + ".txt").string();
      if (symlink(target.c_str(), (readStem + std::to_string(k + 1) + ".txt").c_str()) != 0) {
         reason = std::string("cannot link the numbered files for reading: ") + strerror(errno);
         std::filesystem::remove_all(linkDir);
         return false;
      }
   }
   return true;
}

// read: the first file's header for the report, and the time axis's offset.
bool NumberedHeaderValues(const std::string &stem, const std::vector<int> &present, const std::vector<int> &missing,
                          const Options &opt, Report &r, float &offset, std::string &reason)
{
   const int n = (int)present.size();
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
   r.header = {{"files", stem + "1.txt ... " + stem + std::to_string(present.back()) + ".txt (" + std::to_string(n) +
                             (missing.empty() ? ")" : ", " + std::to_string(missing.size()) + " missing)")},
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
   offset = opt.start;
   if (offset == kNotGiven)
      offset = h.hasFirstTime && h.hasPeriod ? (float)(h.firstTime_ns + 0.5 * h.period_ns) : 0.f;
   r.header.push_back({"time axis from (read with)", Fmt("%g", offset) + " ns"});
   if (opt.bins > 0)
      r.notes.push_back("--bins does not apply to numbered files: one bin per sample");
   return true;
}

} // namespace

bool AnalyseNumbered(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                     Report &r, std::string &reason)
{
   progress.Step(1, 6, "reading");
   const std::string stem = !in.stem.empty() ? in.stem : in.arg;
   const std::vector<int> present = dkfmt::numbered::Present(stem);
   const int n = (int)present.size();
   if (n < 1 || present[0] != 1) {
      reason = "no numbered files " + stem + "1.txt, " + stem + "2.txt, ...";
      return false;
   }
   const std::vector<int> missing = dkfmt::numbered::Missing(present);
   NoteMissing(in, stem, n, missing, r);
   std::string readStem = stem, linkDir;
   if (!missing.empty() && !LinkPresent(stem, present, readStem, linkDir, reason))
      return false;
   struct LinkDir {
      std::string dir;
      ~LinkDir()
      {
         std::error_code ec;
         if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
      }
   } links{linkDir};
   float offset;
   if (!NumberedHeaderValues(stem, present, missing, opt, r, offset, reason))
      return false;
   StdoutLog log;
   MeasureWF set(n, readStem.c_str(), offset);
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

namespace {

// The reader stores 300 as every temperature: the file's line 4 holds the
// measured ones, put into the channel's results and voltage table.
void TakeFileTemperatures(const dkfmt::tct::Header &h, MeasureWF &set, Report &part)
{
   if (!h.lists || (long long)h.temps.size() != set.GetEntries())
      return;
   for (Quantity &q : part.results)
      if (q.key == "mean_temperature")
         q = Reading("mean_temperature", "mean temperature", h.temps, "C", "from the file's temperature line");
   for (Table &t : part.tables)
      if (t.key == "voltages")
         for (size_t i = 0; i < t.rows.size(); i++)
            t.rows[i][2] = h.temps[i];
}

// Channel c's analysis as a section of the file's report, a row of the summary
// and its plots under the channel's name.
void AddChannel(int c, const Report &part, Table &summary, Report &r)
{
   const std::string ch = "ch" + std::to_string(c + 1);
   Section sec{"channel_" + std::to_string(c + 1), "Channel " + std::to_string(c + 1), part.results, part.tables,
               part.notes};
   double vfd = kNaN, dvfd = kNaN, qmax = kNaN;
   for (const Quantity &q : part.results) {
      if (q.key == "full_depletion_voltage" && q.Reported() == Verdict::ok) // limits are in the section
         vfd = q.value, dvfd = q.uncertainty;
      if (q.key == "largest_charge")
         qmax = q.value;
   }
   summary.rows.push_back({(double)c + 1, vfd, dvfd, qmax});
   r.sections.push_back(sec);
   if (r.writeError.empty())
      r.writeError = part.writeError;
   for (Plot p : part.plots) {
      p.name = ch + "_" + p.name;
      p.caption = "Channel " + std::to_string(c + 1) + ": " + p.caption;
      r.plots.push_back(p);
   }
}

} // namespace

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
   // the reader's axis starts at the first sample time plus Start [ns], and bin m
   // holds sample m (the first sample is in the underflow): half a time step
   // puts each sample at the centre of its bin, as for numbered files
   const double t0 = h.dt < 1e-6 ? h.t0 * 1e9 : h.t0, dt = h.dt < 1e-6 ? h.dt * 1e9 : h.dt;
   const float shift = opt.start != kNotGiven ? (float)(opt.start - t0) : (float)(0.5 * dt);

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
                  {"full_depletion_voltage_uncertainty_V", "its error [V]", "%.2g"},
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
      TakeFileTemperatures(h, *set, part);
      AddChannel(c, part, summary, r);
   }
   if (scan.Get(0))
      r.freeText = scan.Get(0)->Header.Data(); // the free text after the last block, as the reader kept it
   r.results.push_back(Count("channels", "channels", (double)nch, "each analysed as a bias scan"));
   r.tables.push_back(summary);
   KeepLog(log, r);
   return true;
}

} // namespace dkcli

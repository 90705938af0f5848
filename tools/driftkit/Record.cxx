// driftkit: analysis of a multi-event record (MultiWF) through the record's own
// event walk (Rewind, then operator() event by event), once for all channels, so
// every event is read whole and conditioned as the library does it.
//
//   mean_chN     the mean pulse of all events [V over 50 Ohm]
//   height_chN   the pulse-height spectrum: the extreme of each event in the window [V]
//   charge_chN   the charge spectrum: the sum of each event in the window times the
//                bin width [V ns over 50 Ohm], with the fit of the Landau density
//                convolved with a Gaussian (the library's langaufun)
//
// Each event's baseline is the mean of its bins that end at or before 0 ns.
#include "Cli.h"
#include "Measured.h"
#include "StdoutLog.h"

#include "LandauGaussFit.h"

#include "BinArrays.h"
#include "Baseline.h"
#include "RecordFormat.h"

#include "MultiWF.h"

#include "TCanvas.h"
#include "TColor.h"
#include "TF1.h"
#include "TH1.h"
#include "TLegend.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace dkcli {

namespace {

// Centre of the fullest bin: the most probable value of a spectrum.
double Mode(const TH1 &h)
{
   return h.GetEntries() > 0 ? h.GetXaxis()->GetBinCenter(h.GetMaximumBin()) : std::nan("");
}

double Mean(const std::vector<double> &v)
{
   return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}

double Median(std::vector<double> v)
{
   std::sort(v.begin(), v.end());
   const size_t n = v.size();
   return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The mean of the events with its standard error (their spread over sqrt n).
Quantity MeanOf(const char *key, const char *label, const std::vector<double> &v, const char *unit,
                const std::string &note = "")
{
   Quantity q{key, label, Mean(v), unit, note};
   const size_t n = v.size();
   if (n >= 2) {
      double ss = 0;
      for (double x : v)
         ss += (x - q.value) * (x - q.value);
      q.uncertainty = std::sqrt(ss / (n - 1) / n);
   }
   q.method = "mean of the events; error: their standard deviation over sqrt(n)";
   return q;
}

// The median of the events with its error from the order statistics: half the
// distance between the values of rank n/2 - sqrt(n)/2 and n/2 + sqrt(n)/2
// (the 68 % interval of the median's rank, free of any assumed shape).
Quantity MedianOf(const char *key, const char *label, std::vector<double> v, const char *unit,
                  const std::string &note = "")
{
   Quantity q{key, label, Median(v), unit, note};
   std::sort(v.begin(), v.end());
   const double n = (double)v.size(), h = 0.5 * std::sqrt(n);
   const long a = std::lround(0.5 * n - h), b = std::lround(0.5 * n + h) - 1;
   if (v.size() >= 4 && a >= 0 && b < (long)v.size() && b > a)
      q.uncertainty = 0.5 * (v[b] - v[a]);
   q.method = "median of the events; error: half the spread of the ranks n/2 +- sqrt(n)/2";
   return q;
}

// The centre of the fullest bin of a spectrum, its error the bin width over
// sqrt(12) (the binning alone: the Landau-Gauss fit gives the peak with the
// statistics of the events).
Quantity ModeOf(const char *key, const char *label, const TH1 &h, const char *unit)
{
   Quantity q{key, label, Mode(h), unit, "fullest bin of the spectrum"};
   q.uncertainty = h.GetBinWidth(1) / std::sqrt(12.0);
   q.method = "centre of a bin; error: the bin width over sqrt(12) (the binning alone)";
   return q;
}

// The value below which the fraction p of the values lie.
double Quantile(std::vector<double> v, double p)
{
   std::sort(v.begin(), v.end());
   return v[std::min(v.size() - 1, (size_t)(p * (v.size() - 1) + 0.5))];
}

// A histogram of the values over their core, for a peak with a tail on the
// high side such as a Landau: from 4 interquartile ranges below the median to 8
// above it (within the values), with bins of 2 IQR / n^(1/3) (Freedman-Diaconis,
// 10 ... 200 bins); values beyond count as under- or overflow.
std::unique_ptr<TH1F> Spectrum(const char *name, const char *title, const std::vector<double> &all)
{
   // an event without a number here (samples that are not finite) is in no bin
   std::vector<double> v;
   for (double x : all)
      if (std::isfinite(x))
         v.push_back(x);
   if (v.empty()) {
      std::unique_ptr<TH1F> h(new TH1F(name, title, 10, 0, 1));
      h->SetDirectory(nullptr);
      return h;
   }
   const double med = Median(v), iqr = Quantile(v, 0.75) - Quantile(v, 0.25);
   const double vmin = *std::min_element(v.begin(), v.end()), vmax = *std::max_element(v.begin(), v.end());
   double lo = vmin, hi = vmax;
   if (iqr > 0) {
      lo = std::max(vmin, med - 4 * iqr);
      hi = std::min(vmax, med + 8 * iqr);
   }
   // two bins of room on each side, so that the spectrum is seen to fall to 0 at its ends
   const double fd = iqr > 0 ? 2 * iqr / std::cbrt((double)v.size()) : 0;
   const double pad = std::max(hi > lo ? 0.02 * (hi - lo) : std::max(1e-6, 0.05 * std::fabs(hi)), 2 * fd);
   lo -= pad;
   hi += pad;
   const double width = iqr > 0 ? fd : (hi - lo) / 10;
   const double wide = std::ceil((hi - lo) / width);
   const int bins = wide >= 200 ? 200 : wide > 10 ? (int)wide : 10;
   std::unique_ptr<TH1F> h(new TH1F(name, title, bins, lo, hi));
   h->SetDirectory(nullptr);
   for (double x : v)
      h->Fill(x);
   return h;
}

} // namespace

namespace {

// A multi-event record between its steps.
struct Record {
   MultiWF &rec;
   const Options &opt;
   const std::string &prefix;
   Report &r;
   int type = -1, headerEvents = 0, points = 0, channels = 1, events = 0, nU = 1;
   double dtns = 0, t0ns = 0, recLo = 0, recHi = 0, lo = 0, hi = 0; // time step, window [ns]
   int nb = 0, base = 0, b0 = 0, b1 = 0;                            // bins, bins before 0 ns, window bins
   bool baseline = false, byVoltage = false;
   int perGroup = 0, groups = 0; // consecutive events per bias voltage, voltages
   int GroupSize(int g) const { return std::min(perGroup, events - g * perGroup); }
};

// What the events of one channel gave: per group (voltage) the sum of the
// conditioned events, per event the extremes and the charge.
struct ChannelEvents {
   std::vector<std::vector<double>> sums; // per group, of its events whose samples are all finite
   std::vector<int> counted;              // per group, those events
   std::vector<double> hmax, hmin, q;     // per event; NaN for an event with a sample that is not finite
   int unreadable = 0;                    // events with a sample that is not finite (NaN, infinite)
   int pol = 1;
};

// The curves of one channel, per group, kept until they are drawn.
struct ChannelCurves {
   std::vector<std::unique_ptr<TH1F>> means, hspec, qspec;
   std::vector<std::unique_ptr<TF1>> fits;
   std::vector<std::string> labels;
};

// Okabe-Ito colours (told apart with colour-blind eyes too) of the voltages' curves,
// the k-th modulo six. Looked up at the first plot, not when the library is loaded:
// TColor starts ROOT and its interpreter, which `driftkit --version`, `--help` and
// a run that draws no record do without.
int Colour(int k)
{
   static const int colours[6] = {TColor::GetColor("#0072B2"), TColor::GetColor("#D55E00"),
                                  TColor::GetColor("#009E73"), TColor::GetColor("#CC79A7"),
                                  TColor::GetColor("#E69F00"), TColor::GetColor("#000000")};
   return colours[k % 6];
}

// read: the header type, given or the one that fits the file's sizes.
bool ChooseType(const Input &in, int &type, bool &exact, std::string &reason)
{
   const std::vector<int> fit = dkfmt::record::TypesThatFit(in.head, in.size);
   type = in.recordType;
   if (type < 0) {
      if (fit.size() != 1) {
         reason = fit.empty() ? "no header type 0 ... 4 fits the sizes of the file; give it with --type N"
                              : "the sizes of the file fit more than one header type; give it with --type N";
         return false;
      }
      type = fit[0];
   }
   exact = std::find(fit.begin(), fit.end(), type) != fit.end();
   return true;
}

// read: whole events after the header, and the header's values for the report.
bool CheckRecord(Record &s, const Input &in, bool exact, std::string &reason)
{
   MultiWF &rec = s.rec;
   Report &r = s.r;
   const int type = s.type, points = s.points, headerEvents = s.headerEvents;
   const int channels = s.channels = dkfmt::record::Channels(in.head, type);
   // the walk stops at the last whole event in the file, whatever the header counts
   const long long headerBytes = dkfmt::record::HeaderBytes(type, rec.GetNU());
   const long long whole = std::max(0LL, (in.size - headerBytes) / (4LL * points * channels));
   const int events = s.events = (int)std::min<long long>(headerEvents, whole);
   if (events < 1) {
      reason = "no whole event of " + std::to_string(channels) + " x " + std::to_string(points) +
               " samples after the header (header type " + std::to_string(type) + ")";
      return false;
   }
   if (events < headerEvents)
      r.notes.push_back("the header counts " + std::to_string(headerEvents) + " events, the file holds " +
                        std::to_string(events) + " whole ones: those are analysed");
   if (!exact)
      r.notes.push_back("the sizes of the file do not fit header type " + std::to_string(type) + " exactly");

   const double dtns = s.dtns = rec.GetDeltat() * 1e9, t0ns = s.t0ns = rec.Gett0() * 1e9;
   r.header = {{"header type", std::to_string(type) + (in.recordType >= 0 ? " (given)" : " (from the sizes)")},
               {"events", std::to_string(headerEvents)},
               {"samples per channel", std::to_string(points)},
               {"channels", std::to_string(channels)},
               {"start time", Fmt("%g", t0ns) + " ns"},
               {"time step", Fmt("%g", dtns) + " ns"}};
   std::vector<double> U, I, T;
   const int nU = s.nU = std::max(1, type <= 1 ? 1 : rec.GetNU());
   for (int i = 0; i < nU; i++) {
      U.push_back(rec.GetU(i));
      I.push_back(rec.GetI(i));
      T.push_back(rec.GetT(i));
   }
   r.header.push_back({"bias", RangeOf(U, "%g", "V")});
   r.header.push_back({"current", RangeOf(I, "%.3g", "A")});
   r.header.push_back({"temperature", RangeOf(T, "%.1f", "C")});
   return true;
}

// condition: the window of heights and charges, the baseline before 0 ns, the
// events grouped by bias voltage.
bool ChooseWindow(Record &s, std::string &reason)
{
   MultiWF &rec = s.rec;
   const Options &opt = s.opt;
   Report &r = s.r;
   const int events = s.events, channels = s.channels;
   s.recLo = s.t0ns;
   s.recHi = rec.chis->GetXaxis()->GetXmax();
   const double recLo = s.recLo, recHi = s.recHi;
   const double lo = s.lo = opt.window.lo != kNotGiven ? opt.window.lo : std::max(recLo, 0.0);
   const double hi = s.hi = opt.window.hi != kNotGiven ? opt.window.hi : recHi;
   if (!(hi > lo) || lo >= recHi || hi <= recLo) {
      reason = "the window " + Fmt("%g", lo) + " ... " + Fmt("%g", hi) + " ns lies outside the events (" +
               Fmt("%g", recLo) + " ... " + Fmt("%g", recHi) + " ns)";
      return false;
   }
   r.results.push_back(Count("events", "events", (double)events));
   r.results.push_back(Count("channels", "channels", (double)channels));
   const std::string whose = s.opt.window.Given() ? "given by --window" : "chosen by the program";
   r.results.push_back(Setting("window_start", "window from", lo, "ns", whose));
   r.results.push_back(Setting("window_end", "window to", hi, "ns", whose));

   const int nb = s.nb = rec.chis->GetNbinsX();
   const int base = s.base = dkbase::BinsBefore0(*rec.chis->GetXaxis());
   const bool baseline = s.baseline = opt.baseline && base >= 2;
   r.notes.push_back(baseline ? "baseline: the mean of each event before 0 ns was subtracted"
                              : "baseline kept: no baseline subtraction (--no-baseline or no samples before 0 ns)");
   s.b0 = std::max(1, rec.chis->GetXaxis()->FindBin(lo));
   s.b1 = std::min(nb, rec.chis->GetXaxis()->FindBin(hi));

   // consecutive events per bias voltage (types 2 and 4 hold several voltages)
   s.byVoltage = (s.type == 2 || s.type == 4) && s.nU > 1 && s.headerEvents % s.nU == 0;
   s.perGroup = s.byVoltage ? s.headerEvents / s.nU : events;
   s.groups = (events + s.perGroup - 1) / s.perGroup;
   return true;
}

// One channel of event k (its samples x, the event view's bins): its baseline
// subtracted, added to its group's sum, its extremes and charge in the window.
// An event with a sample that is not finite (a damaged record) has no height, no
// charge and no part in the mean pulse (a sum of finite floats is finite).
void AddEvent(const Record &s, ChannelEvents &ev, const Float_t *x, int k)
{
   const int nb = s.nb, b0 = s.b0, b1 = s.b1;
   const double b = s.baseline ? dkbase::MeanOfFirst(x, s.base) : 0;
   double all = b;
   for (int j = 1; j <= nb; j++)
      all += x[j];
   if (!std::isfinite(all)) {
      ev.hmax[k - 1] = ev.hmin[k - 1] = ev.q[k - 1] = std::nan("");
      ev.unreadable++;
      return;
   }
   ev.counted[(k - 1) / s.perGroup]++;
   double *mean = ev.sums[(k - 1) / s.perGroup].data();
   // eight bins at a time, which the compiler adds as vectors
   int i = 1;
   for (; i + 7 <= nb; i += 8)
      for (int j = 0; j < 8; j++)
         mean[i + j] += x[i + j] - b;
   for (; i <= nb; i++)
      mean[i] += x[i] - b;
   // the extremes of the samples less the baseline are those of the samples less
   // it (the subtraction keeps the order); four interleaved parts of each, which
   // the processor takes at once instead of one after the other
   Float_t mx0 = x[b0], mx1 = mx0, mn0 = mx0, mn1 = mx0;
   double q0 = 0, q1 = 0, q2 = 0, q3 = 0;
   i = b0;
   for (; i + 3 <= b1; i += 4) {
      mx0 = std::max(mx0, std::max(x[i], x[i + 2]));
      mx1 = std::max(mx1, std::max(x[i + 1], x[i + 3]));
      mn0 = std::min(mn0, std::min(x[i], x[i + 2]));
      mn1 = std::min(mn1, std::min(x[i + 1], x[i + 3]));
      q0 += x[i] - b;
      q1 += x[i + 1] - b;
      q2 += x[i + 2] - b;
      q3 += x[i + 3] - b;
   }
   for (; i <= b1; i++) {
      mx0 = std::max(mx0, x[i]);
      mn0 = std::min(mn0, x[i]);
      q0 += x[i] - b;
   }
   ev.hmax[k - 1] = std::max(mx0, mx1) - b;
   ev.hmin[k - 1] = std::min(mn0, mn1) - b;
   ev.q[k - 1] = ((q0 + q1) + (q2 + q3)) * s.dtns;
}

// measure: every event walked once, each channel of it conditioned as the event
// view of the record shows it (SelectPlot), its baseline subtracted; per channel
// the sums per group, the extremes and charges per event, the polarity.
std::vector<ChannelEvents> MeasureEvents(Record &s)
{
   MultiWF &rec = s.rec;
   std::vector<ChannelEvents> evs(s.channels);
   for (ChannelEvents &ev : evs) {
      ev.sums.assign(s.groups, std::vector<double>(s.nb + 2, 0.0));
      ev.counted.assign(s.groups, 0);
      ev.hmax.resize(s.events);
      ev.hmin.resize(s.events);
      ev.q.resize(s.events);
   }
   rec.Rewind(0); // back to the first event, loaded
   for (int k = 1; k <= s.events; k++) {
      TH1F *e = rec(k + 1); // event k, read from the file once for all its channels
      for (int c = 0; c < s.channels; c++) {
         if (s.channels > 1)
            rec.SelectPlot(c);
         AddEvent(s, evs[c], dkbins::ContentsOf(e), k); // the event view: uniform bins of a TH1F
      }
   }
   // polarity from the charge of all events of the channel
   for (ChannelEvents &ev : evs) {
      double total = 0;
      for (double x : ev.q)
         if (std::isfinite(x))
            total += x;
      ev.pol = s.opt.polarity != 0 ? s.opt.polarity : total < 0 ? -1 : 1;
   }
   return evs;
}

// The mean pulse of group g of channel `ch`: the sum of its events with finite
// samples over their number (NaN in every bin when none has).
TH1F *MeanPulse(Record &s, const std::string &ch, const ChannelEvents &ev, int g)
{
   TH1F *mean = (TH1F *)s.rec.chis->Clone(("dk_mean" + ch + "_" + std::to_string(g)).c_str());
   mean->SetDirectory(nullptr);
   mean->Reset();
   const int n = ev.counted[g];
   for (int i = 1; i <= s.nb; i++)
      mean->SetBinContent(i, n > 0 ? ev.sums[g][i] / n : std::nan(""));
   return mean;
}

// The heights and charges of the events of group g with finite samples, signed
// so that the pulses count positive (one NaN each when none has).
void GroupValues(const Record &s, const ChannelEvents &ev, int g, std::vector<double> &height,
                 std::vector<double> &charge)
{
   const int pol = ev.pol;
   height.clear();
   charge.clear();
   for (int k = 0; k < s.GroupSize(g); k++) {
      const int e = g * s.perGroup + k;
      if (std::isfinite(ev.q[e])) {
         height.push_back(pol > 0 ? ev.hmax[e] : -ev.hmin[e]);
         charge.push_back(pol * ev.q[e]);
      }
   }
   if (height.empty()) {
      height.push_back(std::nan(""));
      charge.push_back(std::nan(""));
   }
}

// The mean pulse's peak in the window (its error: the rms of the mean pulse
// before 0 ns) and the peak's time, as results of the section.
void MeanPulseResults(const Record &s, const TH1F &mean, int pol, Section &sec, double &peak, double &peakTime)
{
   int peakBin = s.b0;
   for (int i = s.b0; i <= s.b1; i++)
      if (pol * mean.GetBinContent(i) > pol * mean.GetBinContent(peakBin))
         peakBin = i;
   peak = pol * mean.GetBinContent(peakBin);
   peakTime = mean.GetBinCenter(peakBin);
   Quantity peakQ{"mean_pulse_peak", "mean pulse peak", peak, "V",
                  pol > 0 ? "maximum of the mean pulse" : "minimum of the mean pulse, negated"};
   if (s.base >= 2) {
      double m = 0, ss = 0;
      for (int i = 1; i <= s.base; i++)
         m += mean.GetBinContent(i);
      m /= s.base;
      for (int i = 1; i <= s.base; i++)
         ss += (mean.GetBinContent(i) - m) * (mean.GetBinContent(i) - m);
      peakQ.uncertainty = std::sqrt(ss / (s.base - 1));
      peakQ.method = "extreme of the mean pulse; error: the rms of the mean pulse before 0 ns";
   }
   sec.results.push_back(peakQ);
   Quantity peakT{"mean_pulse_peak_time", "mean pulse peak at", peakTime, "ns", "centre of the peak's bin"};
   peakT.uncertainty = mean.GetBinWidth(peakBin) / std::sqrt(12.0);
   peakT.method = "centre of a bin; error: the bin width over sqrt(12) (the binning alone)";
   sec.results.push_back(peakT);
}

// The Landau-Gauss fit of the charges with the parameters' errors (Minuit,
// Hesse) as results of the section; the curve is dropped when the fit failed.
void LandauGaussResults(TH1F &qs, std::unique_ptr<TF1> &fit, Section &sec)
{
   const dk::LandauGaussResult lg = dk::FitLandauGauss(qs, fit.get());
   sec.results.push_back(Measured("landau_gauss_mpv", "Landau-Gauss most probable charge", lg.mpv, "V ns",
                                  "the Landau's most probable value before the Gaussian smearing"));
   // the peak moves with the MPV at a given shape: its error is taken as the MPV's
   dk::Measurement peakM = lg.peak;
   if (peakM.Ok() && lg.mpv.Ok() && !std::isfinite(peakM.uncertainty)) {
      peakM.uncertainty = lg.mpv.uncertainty;
      peakM.method = lg.mpv.method + "; the peak's error taken as the MPV's (the shape's errors not propagated)";
   }
   sec.results.push_back(Measured("landau_gauss_peak", "peak of the Landau-Gauss fit", peakM, "V ns",
                                  "where the fitted curve is highest"));
   sec.results.push_back(Measured("landau_gauss_width", "Landau width", lg.width, "V ns"));
   sec.results.push_back(Measured("landau_gauss_sigma", "Gaussian sigma", lg.sigma, "V ns"));
   if (!lg.mpv.Ok()) {
      sec.notes.push_back("the Landau-Gauss fit of the charge spectrum failed: " + lg.mpv.reason);
      fit.reset();
   }
}

// measure and fit: per group the mean pulse, the spectra of heights and
// charges, the Landau-Gauss fit of the charges, a section of results.
ChannelCurves Spectra(Record &s, int c, const ChannelEvents &ev, Table &perChannel)
{
   MultiWF &rec = s.rec;
   const int pol = ev.pol;
   const bool byVoltage = s.byVoltage;
   const std::string ch = std::to_string(c + 1);
   ChannelCurves cv;
   for (int g = 0; g < s.groups; g++) {
      cv.means.emplace_back(MeanPulse(s, ch, ev, g));
      const int n = ev.counted[g], all = s.GroupSize(g); // the events with finite samples, of all
      std::vector<double> height, charge;
      GroupValues(s, ev, g, height, charge);
      // in order once: the medians, quantiles and binnings below sort copies of them,
      // which takes a fraction of the time when they are in order already
      std::sort(height.begin(), height.end());
      std::sort(charge.begin(), charge.end());
      const std::string key = byVoltage ? "_U" + std::to_string(g + 1) : "";
      const std::string label = byVoltage ? Fmt("%g", rec.GetU(g)) + " V" : "";
      cv.labels.push_back(byVoltage ? label : "all events");
      cv.hspec.push_back(Spectrum(("dk_height" + ch + key).c_str(), "", height));
      cv.qspec.push_back(Spectrum(("dk_charge" + ch + key).c_str(), "", charge));
      TH1F &hs = *cv.hspec.back(), &qs = *cv.qspec.back();
      Section sec{"channel_" + ch + key, "Channel " + ch + (byVoltage ? ", " + label : ""), {}, {}, {}};
      if (byVoltage)
         sec.results.push_back(Setting("bias", "bias", rec.GetU(g), "V", "the bias the record gives",
                                       "events " + std::to_string(g * s.perGroup + 1) + " ... " +
                                           std::to_string(g * s.perGroup + all)));
      if (pol < 0)
         sec.notes.push_back("negative pulses: heights and charges are taken with the opposite sign");
      if (n < all)
         sec.notes.push_back(std::to_string(all - n) + " of the " + std::to_string(all) +
                             " events have samples that are not finite (NaN or infinite) and are left out");
      sec.results.push_back(Count("events", "events", (double)n));
      double peak, peakTime;
      MeanPulseResults(s, *cv.means.back(), pol, sec, peak, peakTime);
      sec.results.push_back(MeanOf("mean_height", "mean pulse height", height, "V", "extreme of each event"));
      sec.results.push_back(MedianOf("median_height", "median pulse height", height, "V"));
      sec.results.push_back(ModeOf("height_mpv", "most probable pulse height", hs, "V"));
      sec.results.push_back(MeanOf("mean_charge", "mean charge", charge, "V ns", "V ns over 50 Ohm"));
      sec.results.push_back(MedianOf("median_charge", "median charge", charge, "V ns"));
      sec.results.push_back(ModeOf("charge_mpv", "most probable charge", qs, "V ns"));
      cv.fits.emplace_back(dk::NewLandauGaussFunction(("dk_langau" + ch + key).c_str(), &qs));
      LandauGaussResults(qs, cv.fits.back(), sec);
      perChannel.rows.push_back({(double)c + 1, byVoltage ? rec.GetU(g) : rec.GetU(0), peak, peakTime, Mean(charge),
                                 Median(height), Median(charge)});
      s.r.sections.push_back(sec);
   }
   return cv;
}

// plot: the mean pulses of channel c, one curve per voltage.
void PlotMeans(Record &s, int c, ChannelCurves &cv)
{
   const std::string ch = std::to_string(c + 1);
   const double recLo = s.recLo, lo = s.lo, hi = s.hi;
   const int groups = s.groups;
   std::vector<std::unique_ptr<TH1F>> &means = cv.means;
   std::vector<std::string> &labels = cv.labels;
   const std::string &prefix = s.prefix;
   Report &r = s.r;
   TCanvas canvas(("dk_meanc" + ch).c_str(), "mean", 900, 600);
   canvas.SetLeftMargin(0.13);
   double top = 0, bottom = 0;
   for (auto &m : means) {
      top = std::max(top, (double)m->GetMaximum());
      bottom = std::min(bottom, (double)m->GetMinimum());
   }
   TLegend legend(0.65, 0.7, 0.89, 0.89);
   for (int g = 0; g < groups; g++) {
      TH1F *m = means[g].get();
      m->SetTitle(
          ("Mean pulse of " + std::to_string(s.GroupSize(g)) + " events, channel " + ch + ";t [ns];I [V/50#Omega]")
              .c_str());
      m->SetLineWidth(2);
      m->SetLineColor(Colour(g));
      m->GetXaxis()->SetRangeUser(std::max(recLo, lo - 0.1 * (hi - lo)), hi);
      m->SetMaximum(top + 0.05 * (top - bottom));
      m->SetMinimum(bottom - 0.05 * (top - bottom));
      m->Draw(g ? "HIST SAME" : "HIST");
      legend.AddEntry(m, labels[g].c_str(), "l");
   }
   legend.Draw();
   SavePlot(canvas, prefix, "mean_ch" + ch, "Mean pulse of channel " + ch, r);
}

// plot: the spectra of heights and charges of channel c with the fits.
void PlotSpectra(Record &s, int c, ChannelCurves &cv)
{
   const std::string ch = std::to_string(c + 1);
   const int groups = s.groups;
   const bool byVoltage = s.byVoltage;
   std::vector<std::unique_ptr<TH1F>> &hspec = cv.hspec, &qspec = cv.qspec;
   std::vector<std::unique_ptr<TF1>> &fits = cv.fits;
   std::vector<std::string> &labels = cv.labels;
   const std::string &prefix = s.prefix;
   Report &r = s.r;
   for (int isQ = 0; isQ < 2; isQ++) {
      auto &list = isQ ? qspec : hspec;
      TCanvas canvas(("dk_spec" + ch + (isQ ? "q" : "h")).c_str(), "spectrum", 900, 600);
      canvas.SetLeftMargin(0.13);
      // a common axis for all voltages
      double xlo = 1e300, xhi = -1e300, ytop = 0;
      for (auto &h : list) {
         xlo = std::min(xlo, h->GetXaxis()->GetXmin());
         xhi = std::max(xhi, h->GetXaxis()->GetXmax());
         ytop = std::max(ytop, h->GetMaximum());
      }
      // the fitted curves fit in the frame too
      for (int g = 0; isQ && g < groups; g++)
         if (fits[g])
            ytop = std::max(ytop, fits[g]->GetMaximum(list[g]->GetXaxis()->GetXmin(), list[g]->GetXaxis()->GetXmax()));
      TH1F frame(("dk_frame" + ch + (isQ ? "q" : "h")).c_str(),
                 (std::string(isQ ? "Charge spectrum, channel " : "Pulse-height spectrum, channel ") + ch +
                  (isQ ? ";charge [V ns];events" : ";pulse height [V];events"))
                     .c_str(),
                 100, xlo, xhi);
      frame.SetDirectory(nullptr);
      frame.SetMaximum(1.1 * ytop);
      frame.SetLineWidth(0); // the empty frame: axes and title only
      frame.Draw("HIST");
      TLegend legend(0.7, 0.75, 0.89, 0.89);
      legend.SetTextSize(0.035);
      for (int g = 0; g < groups; g++) {
         TH1F *h = list[g].get();
         h->SetLineWidth(2);
         h->SetLineColor(Colour(g));
         h->Draw("HIST SAME");
         legend.AddEntry(h, labels[g].c_str(), "l");
         if (isQ && fits[g]) {
            fits[g]->SetLineColor(Colour(g)); // the fit in its spectrum's colour
            fits[g]->SetLineStyle(2);
            fits[g]->SetLineWidth(2);
            fits[g]->SetNpx(400);
            fits[g]->Draw("SAME");
         }
      }
      legend.Draw();
      SavePlot(canvas, prefix, std::string(isQ ? "charge_ch" : "height_ch") + ch,
               std::string(isQ ? "Charge" : "Pulse-height") + " spectrum of channel " + ch +
                   (byVoltage ? ", one curve per bias voltage" : ""),
               r);
   }
}

} // namespace

bool AnalyseRecord(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                   std::string &reason)
{
   progress.Step(1, 4, "reading");
   int type = -1;
   bool exact = false;
   if (!ChooseType(in, type, exact, reason))
      return false;
   StdoutLog log;
   MultiWF rec(in.path.c_str(), -1111., type);
   Record s{rec, opt, prefix, r};
   s.type = type;
   s.headerEvents = rec.GetEvents();
   s.points = rec.GetPoints();
   if (s.headerEvents < 1 || s.points < 2 || !rec.Ebuf) {
      log.Stop();
      r.readerLog = log.Text();
      const std::string err = ReaderError();
      reason = !err.empty() ? "header type " + std::to_string(type) + ": " + err
                            : "no whole event in the file (header type " + std::to_string(type) + ")";
      return false;
   }
   if (!CheckRecord(s, in, exact, reason) || !ChooseWindow(s, reason))
      return false;
   Table perChannel{"channels",
                    "Per channel and bias voltage",
                    {{"channel", "channel", "%g"},
                     {"bias_V", "bias [V]", "%g"},
                     {"mean_pulse_peak_V", "mean pulse peak [V]", "%.4g"},
                     {"mean_pulse_peak_time_ns", "its time [ns]", "%.4g"},
                     {"mean_charge_Vns", "mean charge [V ns]", "%.4g"},
                     {"median_height_V", "median height [V]", "%.4g"},
                     {"median_charge_Vns", "median charge [V ns]", "%.4g"}},
                    {}};
   progress.Step(2, 4, "events");
   const std::vector<ChannelEvents> evs = MeasureEvents(s);
   for (int c = 0; c < s.channels; c++) {
      progress.Step(3, 4, "spectra and plots of channel " + std::to_string(c + 1));
      ChannelCurves cv = Spectra(s, c, evs[c], perChannel);
      PlotMeans(s, c, cv);
      PlotSpectra(s, c, cv);
   }
   r.tables.push_back(perChannel);
   progress.Step(4, 4, "report");
   log.Stop();
   r.readerLog = log.Text();
   return true;
}

} // namespace dkcli

// Effective trapping time from the zero of the slope of the corrected charge
// against bias, with its uncertainty (see TrappingFit.h).
#include "TrappingFit.h"

#include "MeasureWF.h"
#include "Scratch.h"

#include "Math/BrentRootFinder.h"
#include "Math/Functor.h"
#include "TF1.h"
#include "TFitResult.h"
#include "TGraph.h"
#include "TGraphErrors.h"
#include "TH1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace dk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Num(const char *fmt, double v)
{
   char buf[64];
   snprintf(buf, sizeof buf, fmt, v);
   return buf;
}

// One pulse: its baseline-subtracted samples from the window's start to bin
// n-1 (made positive later by the common sign), their times from t0, the
// noise rms, the number of baseline samples and how many samples the
// correction window holds.
struct Pulse {
   double u = 0;
   std::vector<double> y, t, tEdge; // tEdge: upper edge of each sample's bin [ns]
   double rms = kNaN;
   int m = 0;
   double width = 0;
   size_t used = 0;
};

bool ReadPulse(const TH1 &w, double tlo, double thi, Pulse &p)
{
   const TAxis *ax = w.GetXaxis();
   const int nb = w.GetNbinsX();
   const int lo = std::max(1, ax->FindFixBin(tlo));
   const int hi = nb - 1;
   int m = 0;
   while (m < nb && ax->GetBinUpEdge(m + 1) <= 0)
      m++;
   if (m < 2 || hi < lo || lo <= m)
      return false;
   double mean = 0, ss = 0;
   for (int i = 1; i <= m; i++)
      mean += w.GetBinContent(i);
   mean /= m;
   for (int i = 1; i <= m; i++)
      ss += (w.GetBinContent(i) - mean) * (w.GetBinContent(i) - mean);
   p.rms = std::sqrt(ss / (m - 1));
   p.m = m;
   p.width = w.GetBinWidth(1);
   const double t0 = ax->GetBinCenter(lo);
   for (int i = lo; i <= hi; i++) {
      p.y.push_back(w.GetBinContent(i) - mean);
      p.t.push_back(ax->GetBinCenter(i) - t0);
      p.tEdge.push_back(ax->GetBinUpEdge(i));
   }
   // a given end: its bin is the last one corrected
   p.used = std::isnan(thi) || thi == -1111 ? p.y.size()
                                            : (size_t)std::clamp(ax->FindFixBin(thi) - lo + 1, 0, (int)p.y.size());
   return true;
}

// The number of samples of the correction window from its start: 1.5 times as
// long as it takes the pulses to end, the end being the first time after the
// peak at which the sum of all pulses, smoothed over 1 ns, no longer stands
// out of its noise by 3 sigma (or, noise-free, falls below 1e-3 of its peak).
// The sum over the pulses, not each pulse's own end: an end where one pulse's
// noise happens to be high would pick that pulse's fluctuation; a common end
// shifts every voltage's charge alike, which the slope does not see. The
// margin holds the tail that is lost in the noise, or trapped away, beyond the
// end found: trapping shortens the recorded pulse, while the correction needs
// the whole trapping-free one. (Twice the time removes the last 0.3 sigma of
// bias at 1-2 mV noise, but the longer window amplifies the noise so much more
// that most scans then give only a limit.)
size_t EndOf(const std::vector<Pulse> &pulses, int sign)
{
   size_t n = pulses[0].y.size();
   for (const Pulse &p : pulses)
      n = std::min(n, p.y.size());
   std::vector<double> sum(n, 0.0);
   double var = 0;
   for (const Pulse &p : pulses) {
      for (size_t i = 0; i < n; i++)
         sum[i] += sign * p.y[i];
   }
   const size_t k = std::max<size_t>(1, (size_t)std::lround(1.0 / pulses[0].width));
   // a mean of k samples, and the error of each subtracted baseline mean
   for (const Pulse &p : pulses)
      var += p.rms * p.rms * (1.0 / k + 1.0 / p.m);
   const double noise = std::sqrt(var);
   std::vector<double> smooth(n, 0.0);
   double run = 0, peak = 0;
   for (size_t i = 0; i < n; i++) {
      run += sum[i] - (i >= k ? sum[i - k] : 0);
      smooth[i] = run / (double)std::min(i + 1, k);
      peak = std::max(peak, smooth[i]);
   }
   // walking on from the peak: a fluctuation late in the record cannot stretch the window
   size_t end = (size_t)(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
   while (end < n && smooth[end] > std::max(3 * noise, 1e-3 * peak))
      end++;
   end = std::max<size_t>(end, 1);
   return std::min(n, (size_t)std::ceil(1.5 * end));
}

// Slope of the corrected charge against |U| at rate lambda [1/ns], with its
// error, from a straight-line fit with the per-voltage errors (equal weights
// and the scatter about the line when the pulses carry no noise).
struct Slope {
   double s = kNaN, se = kNaN;
   bool ok = false;
   double z() const { return s / se; }
};

Slope SlopeAt(const std::vector<Pulse> &pulses, int sign, bool noiseFree, double lambda)
{
   Slope out;
   std::vector<double> u, q, eu, eq;
   for (const Pulse &p : pulses) {
      double sum = 0, w2 = 0, w1 = 0;
      for (size_t i = 0; i < p.used; i++) {
         const double w = std::exp(lambda * p.t[i]);
         sum += w * p.y[i];
         w2 += w * w;
         w1 += w;
      }
      u.push_back(std::fabs(p.u));
      q.push_back(sign * sum * p.width);
      eu.push_back(0);
      // var = rms^2 (sum w^2 + (sum w)^2 / m): the samples and the subtracted mean
      eq.push_back(p.rms * std::sqrt(w2 + w1 * w1 / p.m) * p.width);
   }
   if (!std::all_of(q.begin(), q.end(), [](double v) { return std::isfinite(v); }))
      return out;
   dkscratch::NoGlobalFunctionGuard noList;
   TF1 f("dk_slope", "pol1", *std::min_element(u.begin(), u.end()), *std::max_element(u.begin(), u.end()));
   TFitResultPtr r;
   if (noiseFree) {
      // a graph without errors: ROOT fits with equal weights and scales the
      // parameter errors by the scatter of the points about the line
      TGraph g((int)u.size(), u.data(), q.data());
      r = g.Fit(&f, "QNS");
   } else {
      TGraphErrors g((int)u.size(), u.data(), q.data(), eu.data(), eq.data());
      r = g.Fit(&f, "QNS");
   }
   if (r.Get() == nullptr || !r->IsValid())
      return out;
   out.s = r->Parameter(1);
   out.se = r->ParError(1);
   out.ok = std::isfinite(out.s) && out.se > 0;
   return out;
}

} // namespace

TrappingResult FitTrapping(MeasureWF &set, const TrappingOptions &opt)
{
   TrappingResult r;
   const std::string method =
       "charge correction exp(t/tau) over the voltages above full depletion: zero of the slope of the corrected "
       "charge against |U| (line fits with the per-voltage errors from the baseline noise); 1 sigma where the "
       "slope is within its 1-sigma error of zero";
   auto fail = [&](const std::string &why) {
      r.tau = Measurement::Undetermined(why, method);
      r.rate = r.tau;
      return r;
   };
   std::vector<Pulse> pulses;
   double total = 0;
   for (int i = 0; i < set.GetEntries(); i++) {
      const double U = set.GetVoltage(i), a = std::fabs(U);
      if ((std::isfinite(opt.umin) && !(a > opt.umin)) || (std::isfinite(opt.umax) && a > opt.umax))
         continue;
      TH1F *w = set.GetHA(i);
      if (!w)
         continue;
      Pulse p;
      p.u = U;
      if (!ReadPulse(*w, opt.tlo, opt.thi, p))
         return fail("a pulse has fewer than two samples before 0 ns or its window starts before 0 ns");
      for (double y : p.y)
         total += y;
      pulses.push_back(std::move(p));
   }
   r.voltages = (int)pulses.size();
   const std::string range = std::isfinite(opt.umin) ? " above " + Num("%g", opt.umin) + " V" : "";
   if (pulses.size() < 3)
      return fail("fewer than three voltages" + range);
   const int sign = total < 0 ? -1 : 1;
   const bool noiseFree = std::all_of(pulses.begin(), pulses.end(), [](const Pulse &p) { return p.rms == 0; });
   if (!noiseFree && std::any_of(pulses.begin(), pulses.end(), [](const Pulse &p) { return !(p.rms > 0); }))
      return fail("some pulses have no noise before 0 ns and others do: their charges have no common error");

   // the correction window: given, to bin n-1, or to where the last pulse has ended
   if (std::isnan(opt.thi)) {
      const size_t used = EndOf(pulses, sign);
      for (Pulse &p : pulses)
         p.used = std::min(used, p.y.size());
   }
   if (std::any_of(pulses.begin(), pulses.end(), [](const Pulse &p) { return p.used < 2; }))
      return fail("the correction window holds fewer than two samples");
   r.window_end = pulses[0].tEdge[pulses[0].used - 1];

   // the slope at the trial trapping times (ascending) and without correction
   const double tlo = std::max(opt.tau_lo, 1e-3), thi = std::max(opt.tau_hi, tlo);
   const double step = 1.0 / std::max(opt.steps_per_ns, 1);
   const long trials = std::min(20000L, std::lround((thi - tlo) / step)) + 1;
   const double dtau = trials > 1 ? (thi - tlo) / (trials - 1) : 0;
   std::vector<double> lambda{0.0};
   std::vector<Slope> slopes;
   auto at = [&](double l) { return SlopeAt(pulses, sign, noiseFree, l); };
   slopes.push_back(at(0));
   if (!slopes[0].ok)
      return fail("the fit of the charge against the bias failed");
   for (long k = trials - 1; k >= 0; k--) {
      const double tau = tlo + dtau * k;
      const Slope s = at(1 / tau);
      if (!s.ok)
         continue;
      r.trial_tau.push_back(tau), r.slope.push_back(s.s), r.slope_error.push_back(s.se);
      lambda.push_back(1 / tau), slopes.push_back(s);
   }
   std::reverse(r.trial_tau.begin(), r.trial_tau.end());
   std::reverse(r.slope.begin(), r.slope.end());
   std::reverse(r.slope_error.begin(), r.slope_error.end());
   if (slopes.size() < 2)
      return fail("the fits of the corrected charge against the bias failed");

   // the first rate, going up from 0, at which z = s/sigma_s falls through c
   // (the slope falls as the correction grows), refined between the trials
   auto crossing = [&](double c) {
      for (size_t k = 1; k < lambda.size(); k++) {
         const double z0 = slopes[k - 1].z() - c, z1 = slopes[k].z() - c;
         if (!(z0 > 0 && z1 <= 0))
            continue;
         auto f = [&](double l) {
            const Slope s = at(l);
            return s.ok ? s.z() - c : kNaN;
         };
         ROOT::Math::Functor1D fn(f);
         ROOT::Math::BrentRootFinder brent;
         brent.SetFunction(fn, lambda[k - 1], lambda[k]);
         if (brent.Solve(100, 1e-12, 1e-9))
            return brent.Root();
         return lambda[k - 1] + z0 * (lambda[k] - lambda[k - 1]) / (z0 - z1);
      }
      return kNaN;
   };
   if (slopes[0].z() <= 2) {
      // no trapping visible; the 2-sigma limit is the correction at which the
      // charge falls significantly with the bias (tau_lo where it never does)
      const double l = crossing(-2);
      const double N = l > 0 ? 1 / l : tlo;
      r.tau = Measurement::Limit(MeasureStatus::above, N, "no trapping measurable (tau above " + Num("%.3g", N) + " ns)",
                                 method);
      r.rate = Measurement::Limit(MeasureStatus::below, 1 / N, r.tau.reason, method);
      return r;
   }
   const double l0 = crossing(0);
   if (!std::isfinite(l0) && slopes.back().z() > 2) {
      r.tau = Measurement::Limit(MeasureStatus::below, tlo,
                                 "the corrected charge still rises with the bias at the shortest trial trapping "
                                 "time: tau below " +
                                     Num("%g", tlo) + " ns",
                                 method);
      r.rate = Measurement::Limit(MeasureStatus::above, 1 / tlo, r.tau.reason, method);
      return r;
   }
   if (std::isfinite(l0) && l0 < 1 / thi) {
      r.tau = Measurement::Limit(MeasureStatus::above, thi,
                                 "the slope's zero lies beyond the longest trial trapping time: tau above " +
                                     Num("%g", thi) + " ns",
                                 method);
      r.rate = Measurement::Limit(MeasureStatus::below, 1 / thi, r.tau.reason, method);
      return r;
   }
   const double lPlus = crossing(1), lMinus = crossing(-1);
   if (!std::isfinite(l0) || !std::isfinite(lMinus)) {
      // trapping is seen, but the data do not bound it from the short side: at
      // short trial times the corrected charge is all amplified noise and z
      // settles at a random value above -1. The limit is the 3-sigma one: these
      // are the realisations whose slope at the true rate came out high (z up
      // to about 2.6 on simulated scans), and a 2-sigma limit missed the truth
      // in about one of five of them.
      const double lTop = crossing(3);
      const double N = lTop > 0 ? 1 / lTop : 1 / lPlus;
      r.tau = Measurement::Limit(MeasureStatus::below, N,
                                 "trapping seen, but not bounded from below: tau below " + Num("%.3g", N) +
                                     " ns, any value down to " + Num("%g", tlo) + " ns allowed",
                                 method);
      r.rate = Measurement::Limit(MeasureStatus::above, 1 / N, r.tau.reason, method);
      return r;
   }
   r.rate = Measurement::Of(l0, 0.5 * (lMinus - lPlus), method);
   r.tau = Measurement::Of(1 / l0, 0.5 * (1 / lPlus - 1 / lMinus), method);
   return r;
}

} // namespace dk

// Effective trapping time from the zero of the slope of the corrected charge
// against bias, with its uncertainty (see TrappingFit.h).
#include "TrappingFit.h"

#include "MeasureWF.h"
#include "Scratch.h"

#include "TF1.h"
#include "TFitResult.h"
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

// One pulse: baseline-subtracted samples of the window, their times from t0, the
// noise rms and the number of baseline samples.
struct Pulse {
   double u = 0;
   std::vector<double> y, t;
   double rms = kNaN;
   int m = 0;
   double width = 0;
};

bool ReadPulse(const TH1 &w, double tlo, double thi, Pulse &p)
{
   const TAxis *ax = w.GetXaxis();
   const int nb = w.GetNbinsX();
   const int lo = std::max(1, ax->FindFixBin(tlo));
   const int hi = std::min(nb, thi == -1111 ? nb - 1 : ax->FindFixBin(thi));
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
   }
   return true;
}

// Slope of the corrected charge against |U| at rate lambda, with its error.
bool SlopeAt(const std::vector<Pulse> &pulses, int sign, double lambda, double &s, double &se)
{
   std::vector<double> u, q, eu, eq;
   for (const Pulse &p : pulses) {
      double sum = 0, w2 = 0, w1 = 0;
      for (size_t i = 0; i < p.y.size(); i++) {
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
   dkscratch::NoGlobalFunctionGuard noList;
   TGraphErrors g((int)u.size(), u.data(), q.data(), eu.data(), eq.data());
   TF1 f("dk_slope", "pol1", *std::min_element(u.begin(), u.end()), *std::max_element(u.begin(), u.end()));
   TFitResultPtr r = g.Fit(&f, "QNS");
   if (r.Get() == nullptr || !r->IsValid())
      return false;
   s = r->Parameter(1);
   se = r->ParError(1);
   return std::isfinite(s) && se > 0;
}

} // namespace

TrappingResult FitTrapping(MeasureWF &set, const TrappingOptions &opt)
{
   TrappingResult r;
   const std::string method = "charge correction exp(t/tau): zero of the slope of the corrected charge against |U| "
                              "(line fits with the per-voltage errors from the baseline noise); 1 sigma where the "
                              "slope's band +- 1 sigma holds zero";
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
      pulses.push_back(p);
   }
   r.voltages = (int)pulses.size();
   const std::string range = std::isfinite(opt.umin) ? " above " + Num("%g", opt.umin) + " V" : "";
   if (pulses.size() < 3)
      return fail("fewer than three voltages" + range);
   if (std::all_of(pulses.begin(), pulses.end(), [&](const Pulse &p) { return p.rms == 0; }))
      return fail("no noise before 0 ns: the slope has no error");
   const int sign = total < 0 ? -1 : 1;
   const double top = 1 / opt.tau_min, bottom = -0.1 * top;
   const int steps = std::max(opt.steps, 10);
   for (int k = 0; k <= steps; k++) {
      const double lambda = bottom + (top - bottom) * k / steps;
      double s, se;
      if (!SlopeAt(pulses, sign, lambda, s, se))
         continue;
      r.lambda.push_back(lambda), r.slope.push_back(s), r.slope_error.push_back(se);
   }
   if (r.lambda.size() < 2)
      return fail("the fits of the corrected charge against the bias failed");
   // the first crossing of s/sigma_s = c, going up in lambda (the slope falls as
   // the correction grows)
   auto crossing = [&](double c) {
      for (size_t k = 1; k < r.lambda.size(); k++) {
         const double z0 = r.slope[k - 1] / r.slope_error[k - 1] - c, z1 = r.slope[k] / r.slope_error[k] - c;
         if (z0 > 0 && z1 <= 0)
            return r.lambda[k - 1] + z0 * (r.lambda[k] - r.lambda[k - 1]) / (z0 - z1);
      }
      return kNaN;
   };
   const double l0 = crossing(0), l1 = crossing(1), l2 = crossing(-1), lLimit = crossing(-2), lTop = crossing(2);
   // no trapping visible: the uncorrected slope is within 2 sigma of 0 (or below)
   double s0 = 0, se0 = 1;
   if (!SlopeAt(pulses, sign, 0, s0, se0))
      return fail("the fit of the charge against the bias failed");
   if (s0 / se0 <= 2) {
      // the 2-sigma limit; where the slope never falls to -2 sigma (the noise,
      // weighted up by the correction, outgrows it) every trial is allowed
      const double N = lLimit > 0 ? 1 / lLimit : opt.tau_min;
      r.tau = Measurement::Limit(MeasureStatus::above, N, "no trapping measurable (tau above " + Num("%.3g", N) + " ns)",
                                 method);
      r.rate = Measurement::Limit(MeasureStatus::below, 1 / N, r.tau.reason, method);
      return r;
   }
   if (!std::isfinite(l0) || !std::isfinite(l2)) {
      // trapping is seen, but the data do not bound it from the short side
      const double N = lTop > 0 ? 1 / lTop : 1 / l1;
      r.tau = Measurement::Limit(MeasureStatus::below, N,
                                 "trapping seen, but not bounded from below: tau below " + Num("%.3g", N) +
                                     " ns, any value down to " + Num("%g", opt.tau_min) + " ns allowed",
                                 method);
      r.rate = Measurement::Limit(MeasureStatus::above, 1 / N, r.tau.reason, method);
      return r;
   }
   const double lo = std::isfinite(l1) ? l1 : 0; // s = +sigma
   r.rate = Measurement::Of(l0, 0.5 * (l2 - lo), method);
   // tau = 1/lambda: the interval's ends mapped
   const double tauHi = lo > 0 ? 1 / lo : kNaN, tauLo = 1 / l2;
   const double sigma = std::isfinite(tauHi) ? 0.5 * (tauHi - tauLo) : 1 / l0 - tauLo;
   r.tau = Measurement::Of(1 / l0, sigma, method);
   return r;
}

} // namespace dk

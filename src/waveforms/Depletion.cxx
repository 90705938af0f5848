// Charge of a pulse with its error from the baseline noise, and the full
// depletion voltage from two lines fitted with those errors (see Depletion.h).
#include "Depletion.h"

#include "MeasureWF.h"
#include "Scratch.h"

#include "TF1.h"
#include "TFitResult.h"
#include "TGraphErrors.h"
#include "TH1.h"
#include "TDecompChol.h"
#include "TMatrixDSym.h"
#include "TVectorD.h"
#include "TMath.h"
#include "Math/BrentMinimizer1D.h"
#include "Math/Functor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace dk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNoLimit = -1111;

std::string Num(const char *fmt, double v)
{
   char buf[64];
   snprintf(buf, sizeof buf, fmt, v);
   return buf;
}

double Axis(double u, int model)
{
   return model == 1 ? std::sqrt(std::fabs(u)) : std::fabs(u);
}
double Volts(double x, int model)
{
   return model == 1 ? x * x : x;
}

} // namespace

// ------------------------------------------------------------- charge of a pulse

namespace {

// Bins (from bin 1) that end at or before 0 ns: the level and noise before the laser fires.
int BinsBefore0(const TAxis &ax)
{
   int m = 0;
   while (m < ax.GetNbins() && ax.GetBinUpEdge(m + 1) <= 0)
      m++;
   return m;
}

// Sum over bin pairs i in [a, b], j in [c, d] of the correlation rho(|i - j|)
// (rho(0) = 1, 0 beyond the measured lags).
double PairSum(int a, int b, int c, int d, const std::vector<double> &rho)
{
   if (b < a || d < c)
      return 0;
   const int L = (int)rho.size();
   double s = 0;
   for (int l = -L; l <= L; l++) {
      // i in [a, b] with i + l in [c, d]
      const int lo = std::max(a, c - l), hi = std::min(b, d - l);
      if (hi >= lo)
         s += (hi - lo + 1) * (l == 0 ? 1.0 : rho[std::abs(l) - 1]);
   }
   return s;
}

} // namespace

std::string NoiseCorrelation::Describe() const
{
   if (!std::isfinite(lag1))
      return "no noise before 0 ns to measure its correlation";
   if (rho.empty())
      return "uncorrelated from bin to bin (lag-1 correlation " + Num("%.2g", lag1) + ", 2 sigma " +
             Num("%.2g", pairs > 0 ? 2 / std::sqrt((double)pairs) : kNaN) + ")";
   return "correlated over " + std::to_string(rho.size()) + (rho.size() == 1 ? " bin" : " bins") +
          " (lag-1 correlation " + Num("%.2g", lag1) + "), counted in the errors";
}

NoiseCorrelation NoiseCorrelationOf(const std::vector<const TH1 *> &pulses)
{
   NoiseCorrelation c;
   // products of the bins before 0 ns, each pulse less its own mean, pooled per lag
   std::vector<double> prod;
   std::vector<long long> count;
   double c0 = 0, mSum = 0;
   long long n0 = 0;
   int used = 0;
   for (const TH1 *w : pulses) {
      if (!w)
         continue;
      const int m = BinsBefore0(*w->GetXaxis());
      if (m < 4)
         continue;
      std::vector<double> d(m);
      double mean = 0;
      for (int i = 0; i < m; i++)
         mean += (d[i] = w->GetBinContent(i + 1));
      mean /= m;
      for (double &v : d)
         v -= mean;
      const int L = m / 2;
      if ((int)prod.size() < L)
         prod.resize(L, 0.0), count.resize(L, 0);
      for (int i = 0; i < m; i++)
         c0 += d[i] * d[i];
      n0 += m;
      for (int l = 1; l <= L; l++)
         for (int i = 0; i + l < m; i++)
            prod[l - 1] += d[i] * d[i + l], count[l - 1]++;
      mSum += m;
      used++;
   }
   if (used == 0 || !(c0 > 0))
      return c;
   // Each pulse less its own mean: a noise whose sum over m bins has the variance
   // tau sigma^2 m (tau = 1 + 2 sum rho, the integrated correlation) then shows
   // the products sigma^2 (rho - tau/m) and the variance sigma^2 (1 - tau/m). The
   // correlations are corrected for that, with tau from the correlations found,
   // a few times over.
   const double r0 = c0 / n0, mMean = mSum / used;
   c.pairs = count.empty() ? 0 : count[0];
   double tau = 1;
   for (int iter = 0; iter < 6; iter++) {
      const double shrink = std::max(1 - tau / mMean, 0.1);
      c.rho.clear();
      for (size_t l = 0; l < prod.size(); l++) {
         if (count[l] < 16)
            break;
         const double r = prod[l] / count[l] / r0 * shrink + tau / mMean;
         if (l == 0)
            c.lag1 = r;
         if (!(std::fabs(r) > 2 / std::sqrt((double)count[l])))
            break;
         c.rho.push_back(r);
      }
      tau = 1 + 2 * std::accumulate(c.rho.begin(), c.rho.end(), 0.0);
   }
   c.tau = tau;
   return c;
}

Measurement ChargeOf(const TH1 &w, double tlo, double thi, Baseline b, const NoiseCorrelation *noise)
{
   const bool corr = noise && !noise->rho.empty();
   const std::string method = std::string("sum of the samples in the window times the bin width; error from the rms "
                                          "of the samples before 0 ns") +
                              (corr ? " and their correlation from sample to sample" : "");
   const TAxis *ax = w.GetXaxis();
   const int nb = w.GetNbinsX();
   const int lo = std::max(1, tlo == kNoLimit ? 1 : ax->FindFixBin(tlo));
   const int hi = std::min(nb, thi == kNoLimit ? nb - 1 : ax->FindFixBin(thi));
   const int m = BinsBefore0(*ax);
   double mean = 0, rms = kNaN;
   if (m >= 2) {
      for (int i = 1; i <= m; i++)
         mean += w.GetBinContent(i);
      mean /= m;
      double ss = 0;
      for (int i = 1; i <= m; i++)
         ss += (w.GetBinContent(i) - mean) * (w.GetBinContent(i) - mean);
      rms = std::sqrt(ss / (m - 1));
   }
   const int n = hi >= lo ? hi - lo + 1 : 0;
   const double base = b == Baseline::subtract && m >= 2 ? mean : 0;
   double sum = 0;
   for (int i = lo; i <= hi; i++)
      sum += w.GetBinContent(i) - base;
   const double width = w.GetBinWidth(1);
   if (m < 2) {
      Measurement r = Measurement::Undetermined("fewer than two samples before 0 ns: no noise estimate", method);
      r.value = sum * width;
      return r;
   }
   // var(sum_W (y - b)) / s^2 = P(W,W) + (n/m)^2 P(B,B) - 2 (n/m) P(W,B), P the sum of
   // the correlations over the pairs of bins of the window W and the baseline B;
   // for uncorrelated bins n + n^2/m - 2 n k/m, k bins of the window among the m
   static const std::vector<double> none;
   const std::vector<double> &rho = corr ? noise->rho : none;
   // the rms about the pulse's own mean understates a correlated noise's by 1 - tau/m
   if (corr && m > noise->tau)
      rms *= std::sqrt((1 - 1.0 / m) / (1 - noise->tau / m));
   double var = PairSum(lo, hi, lo, hi, rho);
   if (b != Baseline::none) {
      const double f = (double)n / m;
      var += f * f * PairSum(1, m, 1, m, rho) - 2 * f * PairSum(lo, hi, 1, m, rho);
   }
   return Measurement::Of(sum * width, rms * std::sqrt(std::max(var, 0.0)) * width, method);
}

ChargeCurve ChargesOf(MeasureWF &set, double tlo, double thi, Baseline b, int polarity)
{
   ChargeCurve c;
   const int n = set.GetEntries();
   std::vector<const TH1 *> pulses;
   for (int i = 0; i < n; i++) {
      TH1F *w = set.GetHA(i);
      if (!w) {
         c.reason = "slot " + std::to_string(i) + " holds no waveform";
         return c;
      }
      pulses.push_back(w);
   }
   c.noise = NoiseCorrelationOf(pulses);
   for (int i = 0; i < n; i++) {
      const Measurement q = ChargeOf(*pulses[i], tlo, thi, b, &c.noise);
      c.bias.push_back(set.GetVoltage(i));
      c.charge.push_back(q.value);
      c.error.push_back(q.uncertainty);
      if (!q.Ok() && c.reason.empty())
         c.reason = q.reason;
   }
   if (polarity == 0)
      polarity = std::accumulate(c.charge.begin(), c.charge.end(), 0.0) < 0 ? -1 : 1;
   c.polarity = polarity < 0 ? -1 : 1;
   for (double &q : c.charge)
      q *= c.polarity;
   return c;
}

// ------------------------------------------------------------- depletion voltage

bool DepletionOptions::GivenIntervals() const
{
   return std::isfinite(rise_lo) && std::isfinite(rise_hi) && std::isfinite(plateau_lo) && std::isfinite(plateau_hi);
}

namespace {

struct Points {
   std::vector<double> x, q, e;
};

// Weighted linear least squares of q = sum_k par[k] f_k(x) with the n basis values
// of each point from `basis`: the normal equations solved by ROOT's Cholesky
// decomposition, the covariance their inverse. Returns the chi2 (NaN when the
// system is singular). ROOT's TLinearFitter built from a formula would do the same,
// but loses a few hundred bytes of its memory on every fit, and the knee's profile
// makes hundreds of fits per scan.
template <int n, class Basis>
double LinearChi2(const Points &p, Basis basis, double par[n], double cov[n][n])
{
   TMatrixDSym A(n);
   TVectorD b(n);
   double f[n];
   for (size_t i = 0; i < p.x.size(); i++) {
      basis(p.x[i], f);
      const double w = p.e[i] > 0 ? 1 / (p.e[i] * p.e[i]) : 1;
      for (int a = 0; a < n; a++) {
         b(a) += w * f[a] * p.q[i];
         for (int k = 0; k < n; k++)
            A(a, k) += w * f[a] * f[k];
      }
   }
   TDecompChol chol(A);
   if (!chol.Decompose())
      return kNaN;
   Bool_t ok = kFALSE;
   const TVectorD x = chol.Solve(b, ok);
   if (!ok)
      return kNaN;
   double chi2 = 0;
   for (size_t i = 0; i < p.x.size(); i++) {
      basis(p.x[i], f);
      double y = 0;
      for (int a = 0; a < n; a++)
         y += x(a) * f[a];
      const double w = p.e[i] > 0 ? 1 / (p.e[i] * p.e[i]) : 1;
      chi2 += w * (p.q[i] - y) * (p.q[i] - y);
   }
   for (int a = 0; a < n; a++)
      par[a] = x(a);
   if (cov) {
      TMatrixDSym inv(n);
      if (!chol.Invert(inv))
         return kNaN;
      for (int a = 0; a < n; a++)
         for (int k = 0; k < n; k++)
            cov[a][k] = inv(a, k);
   }
   return chi2;
}

// Two lines meeting at knee xb: q = c + s1 min(x - xb, 0) + s2 max(x - xb, 0).
// Returns the chi2 (NaN when the fit fails).
double BrokenLineChi2(const Points &p, double xb, double par[3] = nullptr, double cov[3][3] = nullptr)
{
   double own[3];
   return LinearChi2<3>(
       p,
       [xb](double x, double *f) {
          f[0] = 1;
          f[1] = std::min(x - xb, 0.0);
          f[2] = std::max(x - xb, 0.0);
       },
       par ? par : own, cov);
}

// One straight line through all points: its chi2, slope and intercept.
double LineChi2(const Points &p, double &a, double &s)
{
   double par[2] = {kNaN, kNaN};
   const double chi2 = LinearChi2<2>(
       p,
       [](double x, double *f) {
          f[0] = 1;
          f[1] = x;
       },
       par, nullptr);
   a = par[0];
   s = par[1];
   return chi2;
}

// Line fitted to the points in [lo, hi] with their errors (TGraphErrors, "pol1").
bool FitLine(const Points &p, double lo, double hi, Line &l, double &chi2, int &ndf)
{
   std::vector<double> x, q, ex, e;
   for (size_t i = 0; i < p.x.size(); i++)
      if (p.x[i] >= lo && p.x[i] <= hi) {
         x.push_back(p.x[i]), q.push_back(p.q[i]), e.push_back(p.e[i]), ex.push_back(0);
      }
   l.points = (int)x.size();
   if (x.size() < 2)
      return false;
   dkscratch::NoGlobalFunctionGuard noList;
   TGraphErrors g((int)x.size(), x.data(), q.data(), ex.data(), e.data());
   TF1 f("dk_line", "pol1", lo, hi);
   f.SetParameters(q[0], x.size() > 1 && x.back() != x[0] ? (q.back() - q[0]) / (x.back() - x[0]) : 0);
   TFitResultPtr r = g.Fit(&f, "QNSR");
   if (r.Get() == nullptr || !r->IsValid())
      return false;
   l.intercept = r->Parameter(0), l.slope = r->Parameter(1);
   l.intercept_error = r->ParError(0), l.slope_error = r->ParError(1);
   l.covariance = r->CovMatrix(0, 1);
   chi2 = r->Chi2();
   ndf = (int)r->Ndf();
   return true;
}

std::string PoorFit(double chi2, int ndf, const DepletionOptions &opt, const char *what)
{
   if (ndf < 1)
      return "";
   const double p = TMath::Prob(chi2, ndf);
   if (p >= opt.poor_fit_probability && p <= 1 - opt.poor_fit_probability)
      return "";
   return std::string(what) +
          (p < opt.poor_fit_probability ? " does not describe the charges within their errors"
                                        : " is closer to the charges than their errors allow (errors too large?)") +
          ": chi2/ndf = " + Num("%.3g", chi2 / ndf) + " for " + std::to_string(ndf) + " degrees of freedom";
}

} // namespace

DepletionResult FitDepletion(const std::vector<double> &bias, const std::vector<double> &charge,
                             const std::vector<double> &error, const DepletionOptions &opt)
{
   DepletionResult r;
   const bool given = opt.GivenIntervals();
   const int model = opt.model == 2 ? 2 : 1;
   const char *axis = model == 1 ? "sqrt|U|" : "|U|";
   std::string method = given ? std::string("lines fitted over the given rise and plateau intervals in ") + axis +
                                    " with the per-voltage charge errors; error of their crossing from the covariance "
                                    "of both fits"
                              : std::string("two lines meeting at a free knee, fitted to all voltages in ") + axis +
                                    " with the per-voltage charge errors; error from where the chi2 profile over the "
                                    "knee rises by 4 (2 sigma)";
   if (model == 2)
      method += " (a rise that grows like sqrt|U| bends on |U| and pulls the knee low, by about 10 % for a "
                "uniformly doped diode)";
   auto fail = [&](const std::string &why) {
      r.vfd = Measurement::Undetermined(why, method);
      r.knee = r.vfd;
      return r;
   };
   if (bias.size() != charge.size() || bias.size() != error.size())
      return fail("the voltages, charges and errors are not of one length");

   // the points in ascending order of the axis, finite ones only
   std::vector<size_t> order;
   for (size_t i = 0; i < bias.size(); i++)
      if (std::isfinite(bias[i]) && std::isfinite(charge[i]))
         order.push_back(i);
   if (std::all_of(order.begin(), order.end(), [&](size_t i) { return bias[i] == 0; }))
      return fail(order.empty() ? "no voltages" : "the file gives no bias voltages (all 0 V)");
   std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::fabs(bias[a]) < std::fabs(bias[b]); });
   Points p;
   bool anyError = false, allErrors = true;
   for (size_t i : order) {
      p.x.push_back(Axis(bias[i], model));
      p.q.push_back(charge[i]);
      const double e = error[i];
      p.e.push_back(e);
      if (std::isfinite(e) && e > 0)
         anyError = true;
      else
         allErrors = false;
   }
   if (anyError && !allErrors)
      return fail("some charges have no error (a pulse without samples before 0 ns or without noise)");
   // a noise-free scan: one common error, set from the scatter about the lines below
   const bool commonError = !anyError;
   if (commonError)
      std::fill(p.e.begin(), p.e.end(), 1.0);
   r.x = p.x, r.q = p.q, r.qerr = p.e;
   const int n = (int)p.x.size();
   const double lowU = std::fabs(bias[order.front()]), highU = std::fabs(bias[order.back()]);
   const std::string below = "depleted at every measured voltage (Vfd below " + Num("%g", lowU) + " V)";
   const std::string above = "not depleted up to " + Num("%g", highU) + " V";
   if (n < 4)
      return fail("fewer than four voltages, two for each line");
   if (!std::any_of(p.q.begin(), p.q.end(), [](double q) { return q > 0; }))
      return fail("no positive charge");

   double xb = kNaN, sx = kNaN;
   if (given) {
      double chi1 = 0, chi2 = 0;
      int ndf1 = 0, ndf2 = 0;
      double i0 = Axis(opt.rise_lo, model), i1 = Axis(opt.rise_hi, model);
      double i2 = Axis(opt.plateau_lo, model), i3 = Axis(opt.plateau_hi, model);
      if (i0 > i1)
         std::swap(i0, i1);
      if (i2 > i3)
         std::swap(i2, i3);
      const bool okRise = FitLine(p, i0, i1, r.rise, chi1, ndf1);
      const bool okPlat = FitLine(p, i2, i3, r.plateau, chi2, ndf2);
      if (r.rise.points < 2)
         return fail("fewer than two voltages in the given rise interval");
      if (r.plateau.points < 2)
         return fail("fewer than two voltages in the given plateau interval");
      if (!okRise || !okPlat)
         return fail("the fit of a line failed");
      if (commonError) {
         // the scatter of both lines' points about them sets the common error
         const int ndf = ndf1 + ndf2;
         const double s2 = ndf > 0 ? std::max((chi1 + chi2) / ndf, 1e-24) : 1e-24;
         const double s = std::sqrt(s2);
         for (Line *l : {&r.rise, &r.plateau}) {
            l->intercept_error *= s, l->slope_error *= s, l->covariance *= s2;
         }
         chi1 /= s2, chi2 /= s2;
         std::fill(r.qerr.begin(), r.qerr.end(), s);
      }
      r.chi2 = chi1 + chi2;
      r.ndf = ndf1 + ndf2;
      if (!commonError) {
         std::string poor = PoorFit(chi1, ndf1, opt, "the fit of the rise line");
         if (poor.empty())
            poor = PoorFit(chi2, ndf2, opt, "the fit of the plateau line");
         if (!poor.empty())
            return fail(poor);
      }
      const double a1 = r.rise.intercept, b1 = r.rise.slope, a2 = r.plateau.intercept, b2 = r.plateau.slope;
      if (!(b1 > b2))
         return fail("the lines do not cross: the rise is not steeper than the plateau");
      xb = (a2 - a1) / (b1 - b2);
      // propagation of both fits' covariances to the crossing (the fits are independent)
      const double d = b1 - b2;
      const double ga1 = -1 / d, gb1 = -xb / d, ga2 = 1 / d, gb2 = xb / d;
      const double var = ga1 * ga1 * r.rise.intercept_error * r.rise.intercept_error +
                         gb1 * gb1 * r.rise.slope_error * r.rise.slope_error + 2 * ga1 * gb1 * r.rise.covariance +
                         ga2 * ga2 * r.plateau.intercept_error * r.plateau.intercept_error +
                         gb2 * gb2 * r.plateau.slope_error * r.plateau.slope_error +
                         2 * ga2 * gb2 * r.plateau.covariance;
      sx = std::sqrt(var);
      // a crossing outside the scan is a limit only when it lies there by more
      // than 2 sigma; closer, it is the lines' crossing with its (large) error
      if (xb + 2 * sx < p.x.front()) {
         r.vfd = Measurement::Limit(MeasureStatus::below, lowU, below + "; the lines cross at " + Num("%.4g", Volts(xb, model)) +
                                                            " V",
                                    method);
         r.knee = Measurement::Of(xb, sx, method);
         return r;
      }
      if (xb - 2 * sx > p.x.back()) {
         r.vfd = Measurement::Limit(MeasureStatus::above, highU,
                                    above + "; the lines cross at " + Num("%.4g", Volts(xb, model)) + " V", method);
         r.knee = Measurement::Of(xb, sx, method);
         return r;
      }
   } else {
      // the chi2 profile over the knee: candidates from the second lowest to the
      // second highest point, so that each line has two points (a point on the
      // knee belongs to both)
      const int perGap = 24;
      auto candidate = [&](double c) {
         const double chi = BrokenLineChi2(p, c);
         if (std::isfinite(chi)) {
            r.profile_x.push_back(c);
            r.profile_chi2.push_back(chi);
         }
      };
      for (int k = 1; k + 2 < n; k++)
         if (p.x[k + 1] != p.x[k])
            for (int j = 0; j < perGap; j++)
               candidate(p.x[k] + (p.x[k + 1] - p.x[k]) * j / perGap);
      candidate(p.x[n - 2]);
      if (r.profile_x.empty())
         return fail("the fit of the two lines failed");
      const size_t best = std::min_element(r.profile_chi2.begin(), r.profile_chi2.end()) - r.profile_chi2.begin();
      xb = r.profile_x[best];
      // the grid's best knee refined between its neighbours (ROOT's Brent
      // minimiser): within one gap of the voltages the chi2 is smooth, and the
      // knee of a curve that is two lines is found exactly, not to a grid step
      if (r.profile_x.size() >= 3) {
         const double a = r.profile_x[best > 0 ? best - 1 : 0];
         const double b = r.profile_x[std::min(best + 1, r.profile_x.size() - 1)];
         ROOT::Math::Functor1D chi([&p](double c) {
            const double v = BrokenLineChi2(p, c);
            return std::isfinite(v) ? v : 1e300;
         });
         ROOT::Math::BrentMinimizer1D brent;
         brent.SetFunction(chi, a, b);
         if (b > a && brent.Minimize(100, 1e-10 * (1 + std::fabs(xb)), 1e-12) && brent.FValMinimum() < r.profile_chi2[best])
            xb = brent.XMinimum();
      }
      double par[3], cov[3][3];
      double chiBest = BrokenLineChi2(p, xb, par, cov);
      r.ndf = n - 4;
      double a = 0, s = 0;
      double chiLine = LineChi2(p, a, s);
      double scale2 = 1;
      if (commonError) {
         scale2 = r.ndf > 0 ? std::max(chiBest / r.ndf, 1e-24) : 1e-24;
         // a scan without noise and without a knee: the scatter about one line
         if (n > 2)
            scale2 = std::max(scale2, 1e-6 * chiLine / (n - 2));
         std::fill(r.qerr.begin(), r.qerr.end(), std::sqrt(scale2));
         chiBest /= scale2;
         chiLine /= scale2;
         for (double &c : r.profile_chi2)
            c /= scale2;
         for (auto &row : cov)
            for (double &c : row)
               c *= scale2;
      }
      r.chi2 = chiBest;
      // the lines: rise c + s1 (x - xb), plateau c + s2 (x - xb)
      r.rise.slope = par[1], r.rise.intercept = par[0] - par[1] * xb;
      r.plateau.slope = par[2], r.plateau.intercept = par[0] - par[2] * xb;
      r.rise.slope_error = std::sqrt(cov[1][1]), r.plateau.slope_error = std::sqrt(cov[2][2]);
      r.rise.intercept_error = std::sqrt(cov[0][0] + xb * xb * cov[1][1] - 2 * xb * cov[0][1]);
      r.plateau.intercept_error = std::sqrt(cov[0][0] + xb * xb * cov[2][2] - 2 * xb * cov[0][2]);
      r.rise.covariance = cov[0][1] - xb * cov[1][1];
      r.plateau.covariance = cov[0][2] - xb * cov[2][2];
      for (double x : p.x)
         (x <= xb ? r.rise.points : r.plateau.points)++;
      if (!commonError) {
         const std::string poor = PoorFit(chiBest, r.ndf, opt, "the fit of the two lines");
         if (!poor.empty())
            return fail(poor);
      }
      // no knee: one line serves as well as two
      if (!(chiLine - chiBest > opt.knee_delta_chi2) || !(r.rise.slope > r.plateau.slope)) {
         const double qmean = std::accumulate(p.q.begin(), p.q.end(), 0.0) / n;
         const double xmean = std::accumulate(p.x.begin(), p.x.end(), 0.0) / n;
         // the charge below depletion grows in proportion to sqrt|U| (about |U| over
         // short ranges), the plateau stays flat
         const double rel = qmean != 0 ? s * xmean / qmean : kNaN;
         if (std::isfinite(rel) && rel < 0.5 && qmean > 0)
            r.vfd = Measurement::Limit(MeasureStatus::below, lowU, below, method);
         else if (std::isfinite(rel) && qmean > 0)
            r.vfd = Measurement::Limit(MeasureStatus::above, highU, above, method);
         else
            r.vfd = Measurement::Undetermined("no positive charge", method);
         r.knee = Measurement::Undetermined("no knee: one line describes the charges", method);
         return r;
      }
      // where the profile, walked from the refined knee outwards, first rises by `up`
      auto crossing = [&](int dir, double up) {
         double x0 = xb, c0 = chiBest;
         const long m = (long)r.profile_x.size();
         long i = dir > 0 ? 0 : m - 1;
         while (i >= 0 && i < m && (dir > 0 ? r.profile_x[i] <= xb : r.profile_x[i] >= xb))
            i += dir;
         for (; i >= 0 && i < m; i += dir) {
            const double x1 = r.profile_x[i], c1 = r.profile_chi2[i];
            if (c1 >= chiBest + up)
               return x0 + (chiBest + up - c0) * (x1 - x0) / (c1 - c0);
            x0 = x1, c0 = c1;
         }
         return kNaN;
      };
      // The profile has cusps at the measured voltages (a point changes line
      // there), so that its curvature at the minimum understates the spread
      // of the knee; the 2-sigma interval (chi2 risen by 4) is wider than twice
      // the 1-sigma one, and its half-width over 2 is the 1-sigma uncertainty.
      // When the profile does not rise by 4 before the second lowest (highest)
      // voltage, the knee may lie where the rise (plateau) has fewer than two points.
      const double lo = crossing(-1, 4), hi = crossing(+1, 4);
      if (!std::isfinite(lo))
         return fail("fewer than two voltages on the rise: within 2 sigma the knee (at " +
                     Num("%.4g", Volts(xb, model)) + " V) may lie below " + Num("%.4g", Volts(p.x[1], model)) + " V");
      if (!std::isfinite(hi))
         return fail("fewer than two voltages on the plateau: within 2 sigma the knee (at " +
                     Num("%.4g", Volts(xb, model)) + " V) may lie above " + Num("%.4g", Volts(p.x[n - 2], model)) +
                     " V");
      sx = 0.25 * (hi - lo);
   }
   r.knee = Measurement::Of(xb, sx, method);
   // is the rise a line? Its points (on the fit axis, below the knee) with a
   // parabola against a line: a rise that grows like sqrt|U| is curved on |U|
   {
      Points rise;
      for (size_t i = 0; i < p.x.size(); i++)
         if (p.x[i] <= xb)
            rise.x.push_back(p.x[i]), rise.q.push_back(p.q[i]), rise.e.push_back(commonError ? r.qerr[i] : p.e[i]);
      if (rise.x.size() >= 4) {
         double a = 0, s = 0, par[3], cov[3][3];
         const double line = LineChi2(rise, a, s);
         const double x0 = rise.x.front();
         const double para = LinearChi2<3>(
             rise,
             [x0](double x, double *f) {
                f[0] = 1;
                f[1] = x - x0;
                f[2] = (x - x0) * (x - x0);
             },
             par, cov);
         if (std::isfinite(line) && std::isfinite(para) && line - para > 9)
            r.warning = std::string("the rise is curved in ") + axis + " (a parabola lowers its chi2 by " +
                        Num("%.3g", line - para) + "): the lines' crossing is biased" +
                        (model == 2 ? "; lines in sqrt|U| follow a rise that grows like sqrt|U|" : "");
      }
   }
   // to volts: the interval's ends, squared for sqrt|U|
   const double v = Volts(xb, model);
   const double sv = model == 1 ? 0.5 * (Volts(xb + sx, 1) - Volts(std::max(xb - sx, 0.0), 1)) : sx;
   r.vfd = Measurement::Of(v, sv, method);
   if (commonError)
      r.vfd.method += "; no noise before 0 ns: errors from the scatter about the lines";
   return r;
}

} // namespace dk

// The annealing model of the effective doping and its fit (AnnealingFit.h).
#include "AnnealingFit.h"
#include "Say.h"

#include "TF1.h"
#include "TFitResult.h"
#include "TGraphErrors.h"
#include "TMatrixDSym.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Marks a value that is not known: parameters before a fit, temperatures without scaling, results
// of bad arguments.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Permittivity of silicon (11.7 eps0) [F/cm] and the elementary charge [C].
const double kEpsSi = 11.7 * 8.8541878128e-14;
const double kQ = 1.602176634e-19;
// Boltzmann's constant [eV/K]
const double kBoltzmann = 8.617333262e-5;

// Both arrays are indexed by the parameter constants, so their order must follow kNa, kTauA, kNc,
// kNY, kTauY. The start values in FitPoints rely on the same order.
const char *kNames[AnnealingFit::kNPar] = {"Na", "tau_a", "Nc", "NY", "tau_y"};
const char *kUnits[AnnealingFit::kNPar] = {"cm^-3", "h", "cm^-3", "cm^-3", "h"};

// Reverse-annealing shape of the order at x = t/tau_y.
double Reverse(double x, int order)
{
   // Both shapes rise from 0 at x = 0 towards 1 at large x, so NY is the full reverse-annealing
   // amplitude in either order. At x = 1 the first order has reached 0.632, the second 0.5.
   return order == AnnealingFit::kFirst ? 1 - std::exp(-x) : 1 - 1 / (1 + x);
}

// Solves the 3x3 system a x = b by Gaussian elimination with pivoting; false when singular.
bool Solve3(double a[3][3], double b[3], double x[3])
{
   // Elimination works in place, so the caller's a and b are overwritten. The largest remaining
   // element of the column becomes the pivot, which keeps the factors f at 1 or below in size.
   for (int c = 0; c < 3; c++) {
      int p = c;
      for (int r = c + 1; r < 3; r++)
         if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
            p = r;
      // Written as a negated comparison so that a NaN pivot is rejected too.
      if (!(std::fabs(a[p][c]) > 1e-300))
         return false;
      if (p != c) {
         std::swap(a[p], a[c]);
         std::swap(b[p], b[c]);
      }
      for (int r = c + 1; r < 3; r++) {
         const double f = a[r][c] / a[c][c];
         for (int k = c; k < 3; k++)
            a[r][k] -= f * a[c][k];
         b[r] -= f * b[c];
      }
   }
   // Back substitution from the last unknown upwards: x[c] needs the later x[k] to be known
   // already.
   for (int c = 2; c >= 0; c--) {
      double s = b[c];
      for (int k = c + 1; k < 3; k++)
         s -= a[c][k] * x[k];
      x[c] = s / a[c][c];
   }
   return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

} // namespace

// fOrder is set to second order before SetOrder runs, so an invalid argument leaves a valid order
// behind. The status of -1 means that no fit has succeeded yet.
AnnealingFit::AnnealingFit(Int_t order)
   : fOrder(kSecond), fScaled(kFALSE), fTemperature(kNaN), fReference(kNaN), fEa{1.09, 1.33}, fChi2(kNaN), fNDF(0),
     fStatus(-1), fFromScatter(kFALSE)
{
   SetOrder(order);
   std::fill(fPar, fPar + kNPar, kNaN);
   for (auto &row : fCov)
      std::fill(row, row + kNPar, kNaN);
}

// Only stores the order and does not refit. Eval and GetCurve read it as well as the fit, so it
// has to be chosen before Fit for the parameters and the curve to belong together.
void AnnealingFit::SetOrder(Int_t order)
{
   dksay::Call call("AnnealingFit::SetOrder");
   if (order != kFirst && order != kSecond) {
      dksay::Problem("SetOrder: order %d is not 1 (first-order reverse annealing) or 2 (second order); it stays %d\n", order,
             fOrder);
      return;
   }
   fOrder = order;
}

// Sets the scaling of times from the annealing to the reference temperature; call it before the
// fit, since the time factors enter both the fit and Eval. Invalid input switches scaling off
// instead of keeping earlier settings.
void AnnealingFit::SetTemperature(Double_t annealingC, Double_t referenceC, Double_t eaBeneficial, Double_t eaReverse)
{
   dksay::Call call("AnnealingFit::SetTemperature");
   if (!std::isfinite(annealingC) || !std::isfinite(referenceC) || annealingC <= -273.15 || referenceC <= -273.15 ||
       !std::isfinite(eaBeneficial) || !std::isfinite(eaReverse) || eaBeneficial < 0 || eaReverse < 0) {
      dksay::Problem("SetTemperature: temperatures above -273.15 C and activation energies of at least 0 eV are needed "
             "(%g C, %g C, %g eV, %g eV); the times are not scaled\n",
             annealingC, referenceC, eaBeneficial, eaReverse);
      SetNoTemperature();
      return;
   }
   fScaled = kTRUE;
   fTemperature = annealingC;
   fReference = referenceC;
   fEa[0] = eaBeneficial;
   fEa[1] = eaReverse;
}

void AnnealingFit::SetNoTemperature()
{
   dksay::Call call("AnnealingFit::SetNoTemperature");
   fScaled = kFALSE;
   // The activation energies are kept; GetTimeFactor ignores them while fScaled is false.
   fTemperature = fReference = kNaN;
}

Double_t AnnealingFit::GetActivationEnergy(Int_t which) const
{
   // Only the two time constants have an activation energy; other parameter indices give NaN.
   return which == kTauA ? fEa[0] : which == kTauY ? fEa[1] : kNaN;
}

Double_t AnnealingFit::GetTimeFactor(Int_t which) const
{
   if (which != kTauA && which != kTauY)
      return kNaN;
   if (!fScaled)
      return 1;
   const double ea = which == kTauA ? fEa[0] : fEa[1];
   // Arrhenius factor that turns a time at the annealing temperature into the equivalent time at
   // the reference. It is above 1 when the annealing was hotter. For 60 C against 20 C, 1.09 eV
   // gives about 178 and 1.33 eV about 556, so one hour at 60 C counts as 178 h for the beneficial
   // and 556 h for the reverse process.
   return std::exp(ea / kBoltzmann * (1 / (fReference + 273.15) - 1 / (fTemperature + 273.15)));
}

Double_t AnnealingFit::NeffFromVfd(Double_t vfd, Double_t thickness_um)
{
   // The negated test also rejects a NaN thickness.
   if (!(thickness_um > 0) || !std::isfinite(thickness_um)) {
      dksay::Error("AnnealingFit::NeffFromVfd", "the detector thickness must be a finite number above 0 um (%g); NaN is returned",
                   thickness_um);
      return kNaN;
   }
   const double d = thickness_um * 1e-4;
   // Inverts Vfd = q Neff d^2 / (2 eps), with d in cm to match kEpsSi. Example: 100 V on 300 um
   // (0.03 cm) gives about 1.44e12 cm^-3. The sign of the voltage is dropped.
   return 2 * kEpsSi * std::fabs(vfd) / (kQ * d * d);
}

Double_t AnnealingFit::VfdFromNeff(Double_t neff, Double_t thickness_um)
{
   if (!(thickness_um > 0) || !std::isfinite(thickness_um)) {
      dksay::Error("AnnealingFit::VfdFromNeff", "the detector thickness must be a finite number above 0 um (%g); NaN is returned",
                   thickness_um);
      return kNaN;
   }
   const double d = thickness_um * 1e-4;
   // The inverse of NeffFromVfd for positive values; here the sign of neff is kept.
   return kQ * d * d * neff / (2 * kEpsSi);
}

Double_t AnnealingFit::Model(Double_t t, const Double_t *p, Int_t order, Double_t factorA, Double_t factorY)
{
   if (!p) {
      dksay::Error("AnnealingFit::Model", "no parameters given; NaN is returned");
      return kNaN;
   }
   // The factors multiply the time, so the time constants in p belong to the reference temperature
   // while t is the time as measured. At t = 0 the value is Na + Nc; at long times it approaches
   // Nc + NY.
   return p[kNa] * std::exp(-t * factorA / p[kTauA]) + p[kNc] + p[kNY] * Reverse(t * factorY / p[kTauY], order);
}

Bool_t AnnealingFit::Fit(const TGraph *neff)
{
   dksay::Call call("AnnealingFit::Fit");
   if (!neff) {
      dksay::Problem("Fit: no graph of |Neff| against annealing time\n");
      // With no points and a status of -1, Eval gives NaN and GetGraph an empty graph, so an
      // earlier fit is not mistaken for this one.
      fT.clear();
      fStatus = -1;
      return kFALSE;
   }
   // Only a TGraphErrors supplies point errors. Other graph classes pass nullptr, and the errors
   // then come from the scatter.
   const TGraphErrors *ge = dynamic_cast<const TGraphErrors *>(neff);
   return Fit(neff->GetN(), neff->GetX(), neff->GetY(), ge ? ge->GetEY() : nullptr);
}

Bool_t AnnealingFit::FitVfd(const TGraph *vfd, Double_t thickness_um)
{
   dksay::Call call("AnnealingFit::FitVfd");
   if (!vfd) {
      dksay::Problem("FitVfd: no graph of the full depletion voltage against annealing time\n");
      fT.clear();
      fStatus = -1;
      return kFALSE;
   }
   const TGraphErrors *ge = dynamic_cast<const TGraphErrors *>(vfd);
   return FitVfd(vfd->GetN(), vfd->GetX(), vfd->GetY(), ge ? ge->GetEY() : nullptr, thickness_um);
}

Bool_t AnnealingFit::FitVfd(Int_t n, const Double_t *hours, const Double_t *vfd, const Double_t *err,
                            Double_t thickness_um)
{
   dksay::Call call("AnnealingFit::FitVfd");
   if (!(thickness_um > 0) || !std::isfinite(thickness_um)) {
      dksay::Problem("FitVfd: the detector thickness must be above 0 um (%g)\n", thickness_um);
      fT.clear();
      fStatus = -1;
      return kFALSE;
   }
   if (n > 0 && (!hours || !vfd)) {
      dksay::Problem("FitVfd: no annealing times or no voltages\n");
      fT.clear();
      fStatus = -1;
      return kFALSE;
   }
   // A negative n is treated as 0, as it would otherwise turn into a huge vector size.
   std::vector<double> neff(std::max(n, 0)), eneff(err ? std::max(n, 0) : 0);
   for (int i = 0; i < n; i++) {
      neff[i] = NeffFromVfd(vfd[i], thickness_um);
      // The conversion is proportional to the voltage, so the same function converts the errors.
      if (err)
         eneff[i] = NeffFromVfd(err[i], thickness_um);
   }
   return Fit(n, hours, neff.data(), err ? eneff.data() : nullptr);
}

Bool_t AnnealingFit::Fit(Int_t n, const Double_t *hours, const Double_t *neff, const Double_t *err)
{
   dksay::Call call("AnnealingFit::Fit");
   // Earlier results are cleared before the input is checked, so a failed call cannot leave old
   // parameters behind.
   fT.clear();
   fN.clear();
   fE.clear();
   fStatus = -1;
   fChi2 = kNaN;
   fNDF = 0;
   std::fill(fPar, fPar + kNPar, kNaN);
   for (auto &row : fCov)
      std::fill(row, row + kNPar, kNaN);
   if (n > 0 && (!hours || !neff)) {
      dksay::Problem("Fit: no annealing times or no values of |Neff|\n");
      return kFALSE;
   }
   bool allErrors = err != nullptr;
   int dropped = 0;
   for (int i = 0; i < n; i++) {
      // A dropped point is left out of fT, fN and fE together, which keeps the three vectors
      // parallel.
      if (!std::isfinite(hours[i]) || hours[i] < 0 || !std::isfinite(neff[i])) {
         dropped++;
         continue;
      }
      fT.push_back(hours[i]);
      fN.push_back(std::fabs(neff[i]));
      const double e = err ? std::fabs(err[i]) : 0;
      // One kept point without a finite, positive error is enough to discard the errors of the
      // others, since weights from errors and from scatter cannot be mixed. Dropped points do not
      // count here.
      allErrors = allErrors && std::isfinite(e) && e > 0;
      fE.push_back(e);
   }
   if (dropped)
      dksay::Problem("Fit: %d of %d points without a finite annealing time of at least 0 h or a finite |Neff| are left out\n",
             dropped, n);
   if (!allErrors)
      std::fill(fE.begin(), fE.end(), 0.);
   fFromScatter = !allErrors;
   return FitPoints("Fit");
}

Bool_t AnnealingFit::FitPoints(const char *who)
{
   const int n = (int)fT.size();
   // One point more than parameters leaves at least one degree of freedom, which the divisions by
   // n - kNPar and fNDF below depend on.
   if (n < kNPar + 1) {
      dksay::Problem("%s: %d usable points; the annealing model of %d parameters needs at least %d\n", who, n, kNPar,
             kNPar + 1);
      return kFALSE;
   }
   const double tmax = *std::max_element(fT.begin(), fT.end());
   // The smallest time above 0. A point at t = 0 is valid in the fit but gives no scale for the
   // time constants.
   double tpos = tmax;
   for (double t : fT)
      if (t > 0 && t < tpos)
         tpos = t;
   // Dividing by the largest |Neff| brings the amplitudes to the order of 1, so the fitter does
   // not have to handle values near 1e12 next to hours.
   const double scale = *std::max_element(fN.begin(), fN.end());
   if (!(tmax > 0) || !(scale > 0)) {
      dksay::Problem("%s: the points span no annealing time or |Neff| is 0 everywhere\n", who);
      return kFALSE;
   }
   const double fa = GetTimeFactor(kTauA), fy = GetTimeFactor(kTauY);
   // measured times in units of the reference temperature's, per process
   std::vector<double> y(n), w(n);
   for (int i = 0; i < n; i++) {
      y[i] = fN[i] / scale;
      // without errors: the same relative error on every point to begin with
      const double e = fE[i] > 0 ? fE[i] / scale : std::max(y[i], 1e-6);
      w[i] = 1 / (e * e);
   }

   // Start values: on a grid of the two time constants the model is linear in
   // Na, Nc and NY; the pair of the smallest weighted residual gives them.
   double best = std::numeric_limits<double>::infinity();
   // These values are used only if no pair on the grid gives an accepted solution.
   double start[kNPar] = {0.3, tpos * fa, 1, 0.3, tmax * fy};
   const int grid = 40;
   for (int ia = 0; ia < grid; ia++) {
      // Logarithmic steps from tpos / 5 to tmax, then scaled to the reference temperature. With
      // times from 1 to 100 h the grid runs from 0.2 to 100 h before scaling.
      const double taua = tpos / 5 * std::pow(tmax / (tpos / 5), ia / (grid - 1.0)) * fa;
      for (int iy = 0; iy < grid; iy++) {
         // Reaches up to 30 tmax because reverse annealing may have barely begun at the last
         // point; for 1 to 100 h this is 1 to 3000 h before scaling.
         const double tauy = tpos * std::pow(30 * tmax / tpos, iy / (grid - 1.0)) * fy;
         double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, b[3] = {0, 0, 0}, x[3];
         for (int i = 0; i < n; i++) {
            // The factors of Na, Nc and NY at this time. The sums below build the normal equations
            // of the weighted least-squares fit for these three.
            const double f[3] = {std::exp(-fT[i] * fa / taua), 1, Reverse(fT[i] * fy / tauy, fOrder)};
            for (int r = 0; r < 3; r++) {
               b[r] += w[i] * f[r] * y[i];
               for (int c = 0; c < 3; c++)
                  a[r][c] += w[i] * f[r] * f[c];
            }
         }
         // physical solutions only: both annealings with amplitudes of at least 0,
         // the beneficial one faster than the reverse one (at the measured temperature)
         if (!Solve3(a, b, x) || x[0] < 0 || x[2] < 0 || taua / fa >= tauy / fy)
            continue;
         double chi2 = 0;
         for (int i = 0; i < n; i++) {
            const double m = x[0] * std::exp(-fT[i] * fa / taua) + x[1] + x[2] * Reverse(fT[i] * fy / tauy, fOrder);
            chi2 += w[i] * (y[i] - m) * (y[i] - m);
         }
         if (chi2 < best) {
            best = chi2;
            start[kNa] = x[0];
            start[kTauA] = taua;
            start[kNc] = x[1];
            start[kNY] = x[2];
            start[kTauY] = tauy;
         }
      }
   }

   // The full fit of the five parameters (|Neff| in units of `scale`) with ROOT's
   // fitter, the amplitudes of the two annealings at least 0 and the time
   // constants within the range the times can tell.
   const int order = fOrder;
   static std::atomic<int> count{0};
   const std::string name = "annealing_fit_" + std::to_string(count++);
   // The order and factors are captured by value. The function stays out of ROOT's global list and
   // its name is numbered, so fits do not replace one another's function.
   TF1 f(
       name.c_str(), [order, fa, fy](const double *x, const double *p) { return Model(x[0], p, order, fa, fy); }, 0,
       tmax, kNPar, 1, TF1::EAddToList::kNo);
   for (int i = 0; i < kNPar; i++)
      f.SetParName(i, kNames[i]);
   // In units of scale, so an amplitude can reach 50 times the largest |Neff|. Nc has no limits.
   f.SetParLimits(kNa, 0, 50);
   f.SetParLimits(kNY, 0, 50);
   // The limits of both time constants enclose the grid above, so a start value taken from it lies
   // inside them.
   f.SetParLimits(kTauA, tpos * fa / 50, 2 * tmax * fa);
   f.SetParLimits(kTauY, tpos * fy / 5, 200 * tmax * fy);
   std::vector<double> ey(n);
   for (int i = 0; i < n; i++)
      ey[i] = 1 / std::sqrt(w[i]);
   // Without point errors a first fit with equal weights gives the scatter,
   // which is then the error of every point in the final fit.
   TFitResultPtr r;
   int status = -1;
   // Two passes estimate the scatter and the third is the final fit with the errors found. Given
   // errors need a single pass.
   const int passes = fFromScatter ? 3 : 1;
   for (int pass = 0; pass < passes; pass++) {
      TGraphErrors g(n, fT.data(), y.data(), nullptr, ey.data());
      f.SetParameters(start);
      r = g.Fit(&f, "SQN0");
      status = r.Get() ? r->Status() : -1;
      // A null result sets the status to -1, so the first test short-circuits before r is
      // dereferenced. The retry begins at the same start values with option M, which asks the
      // minimizer for a better minimum.
      if (status != 0 || !r->IsValid()) {
         f.SetParameters(start);
         r = g.Fit(&f, "SQN0M");
         status = r.Get() ? r->Status() : -1;
      }
      // Leaves the invalid result in r, so the check after the loop reports the failure.
      if (!r.Get() || !r->IsValid())
         break;
      if (pass + 1 < passes) {
         // the relative scatter about the curve, as the same fraction of the curve at every point
         double rel = 0;
         for (int i = 0; i < n; i++) {
            const double m = f.Eval(fT[i]);
            rel += (y[i] - m) * (y[i] - m) / (m * m);
         }
         // Root mean square of the relative deviations, per degree of freedom. With 8 points and a
         // sum of 0.03 it is sqrt(0.03 / 3) = 0.1, giving errors of 10 % of the curve. The floor
         // keeps the errors above 0 when the points lie exactly on the curve.
         rel = std::max(std::sqrt(rel / (n - kNPar)), 1e-9);
         for (int i = 0; i < n; i++)
            ey[i] = rel * std::max(std::fabs(f.Eval(fT[i])), 1e-6);
         // The next pass continues from this solution.
         for (int i = 0; i < kNPar; i++)
            start[i] = r->Parameter(i);
      }
   }
   if (!r.Get() || !r->IsValid()) {
      dksay::Problem("%s: the fit of the annealing model did not converge (status %d)\n", who, status);
      fStatus = status != 0 ? status : -1;
      return kFALSE;
   }
   const TMatrixDSym cov = r->GetCovarianceMatrix();
   fNDF = n - kNPar;
   // without point errors the scatter about the curve is the error of a point
   const double s2 = fFromScatter ? r->Chi2() / fNDF : 1;
   fChi2 = fFromScatter ? fNDF : r->Chi2();
   for (int i = 0; i < kNPar; i++) {
      // Amplitudes go back to cm^-3, while the time constants are already in hours. A covariance
      // element takes the unit factor of both its parameters.
      const double ui = (i == kTauA || i == kTauY) ? 1 : scale;
      fPar[i] = r->Parameter(i) * ui;
      for (int j = 0; j < kNPar; j++) {
         const double uj = (j == kTauA || j == kTauY) ? 1 : scale;
         fCov[i][j] = cov(i, j) * ui * uj * s2;
      }
   }
   // The errors derived from the scatter replace the zeros in fE, so GetGraph shows the errors the
   // result is based on.
   if (fFromScatter)
      for (int i = 0; i < n; i++)
         fE[i] = scale * ey[i] * std::sqrt(s2);
   if (!(fPar[kTauA] > 0) || !(fPar[kTauY] > 0)) {
      dksay::Problem("%s: the fitted time constants are not positive (tau_a = %g h, tau_y = %g h)\n", who, fPar[kTauA],
             fPar[kTauY]);
      fStatus = 1;
      return kFALSE;
   }
   fStatus = 0;
   return kTRUE;
}

Double_t AnnealingFit::GetParameter(Int_t i) const
{
   return i >= 0 && i < kNPar ? fPar[i] : kNaN;
}

Double_t AnnealingFit::GetUncertaintyScale() const
{
   // Points that scatter more than their errors say (chi2/ndf above 1) make the
   // fit's own covariance too small; it is widened by chi2/ndf, the uncertainties
   // by its square root. Without degrees of freedom there is nothing to tell it by.
   if (fStatus != 0 || fNDF <= 0 || !std::isfinite(fChi2))
      return 1;
   const double r = fChi2 / fNDF;
   // The scale never goes below 1, so a small chi2 does not shrink the errors. Example: chi2 = 12
   // with 3 degrees of freedom gives sqrt(4) = 2, doubling the uncertainties.
   return r > 1 ? std::sqrt(r) : 1;
}

Double_t AnnealingFit::GetError(Int_t i) const
{
   // Before a successful fit the covariance is NaN, and so is the error.
   return i >= 0 && i < kNPar ? std::sqrt(fCov[i][i]) * GetUncertaintyScale() : kNaN;
}

Double_t AnnealingFit::GetCovariance(Int_t i, Int_t j) const
{
   if (i < 0 || i >= kNPar || j < 0 || j >= kNPar)
      return kNaN;
   const double s = GetUncertaintyScale();
   // A covariance is a product of two uncertainties, so it takes the scale squared, which keeps it
   // consistent with GetError.
   return fCov[i][j] * s * s;
}

const char *AnnealingFit::GetParName(Int_t i)
{
   return i >= 0 && i < kNPar ? kNames[i] : "";
}

const char *AnnealingFit::GetParUnit(Int_t i)
{
   return i >= 0 && i < kNPar ? kUnits[i] : "";
}

// Takes hours at the annealing temperature; the time factors convert them to the reference. Gives
// NaN unless the last fit succeeded.
Double_t AnnealingFit::Eval(Double_t hours) const
{
   if (fStatus != 0)
      return kNaN;
   return Model(hours, fPar, fOrder, GetTimeFactor(kTauA), GetTimeFactor(kTauY));
}

// Returns a new function that the caller has to delete, as it is not in ROOT's global list. A tmax
// below tmin selects the range of the fitted points, or 0 to 1 when there are none.
TF1 *AnnealingFit::GetCurve(Double_t tmin, Double_t tmax) const
{
   dksay::Call call("AnnealingFit::GetCurve");
   if (tmax < tmin) {
      tmin = fT.empty() ? 0 : *std::min_element(fT.begin(), fT.end());
      tmax = fT.empty() ? 1 : *std::max_element(fT.begin(), fT.end());
   }
   const int order = fOrder;
   const double fa = GetTimeFactor(kTauA), fy = GetTimeFactor(kTauY);
   static std::atomic<int> count{0};
   const std::string name = "annealing_curve_" + std::to_string(count++);
   // The captured copies make the curve independent of this object: later changes of order or
   // temperature do not alter it. The status is not checked, so without a fit the parameters are
   // NaN.
   TF1 *f = new TF1(
       name.c_str(), [order, fa, fy](const double *x, const double *p) { return Model(x[0], p, order, fa, fy); },
       tmin, tmax, kNPar, 1, TF1::EAddToList::kNo);
   for (int i = 0; i < kNPar; i++) {
      f->SetParName(i, kNames[i]);
      f->SetParameter(i, fPar[i]);
      f->SetParError(i, GetError(i));
   }
   f->SetNpx(400);
   f->SetTitle(fOrder == kFirst ? "annealing, first order;annealing time [h];|N_{eff}| [cm^{-3}]"
                                : "annealing, second order;annealing time [h];|N_{eff}| [cm^{-3}]");
   return f;
}

// Returns a new graph owned by the caller, with the points as fitted: |Neff| values, dropped
// points left out, and measured times that are not scaled to the reference.
TGraphErrors *AnnealingFit::GetGraph() const
{
   dksay::Call call("AnnealingFit::GetGraph");
   const int n = (int)fT.size();
   TGraphErrors *g = new TGraphErrors(n);
   for (int i = 0; i < n; i++) {
      g->SetPoint(i, fT[i], fN[i]);
      g->SetPointError(i, 0, fE[i]);
   }
   g->SetTitle("|N_{eff}| against annealing time;annealing time [h];|N_{eff}| [cm^{-3}]");
   return g;
}

void AnnealingFit::Print() const
{
   dksay::Call call("AnnealingFit::Print");
   if (fStatus != 0) {
      dksay::Problem("AnnealingFit: not fitted\n");
      return;
   }
   dksay::Info("AnnealingFit: %s order, %d points, chi2/ndf = %g/%d%s\n", fOrder == kFirst ? "first" : "second",
               (int)fT.size(), fChi2, fNDF, fFromScatter ? " (point errors from the scatter)" : "");
   if (fScaled)
      dksay::Info("  times scaled from %g C to %g C with Ea = %g eV (beneficial), %g eV (reverse)\n", fTemperature,
                  fReference, fEa[0], fEa[1]);
   // The printed errors come from GetError and so already include the scale reported below.
   for (int i = 0; i < kNPar; i++)
      dksay::Info("  %-6s = %12.5g +- %-12.5g %s\n", kNames[i], fPar[i], GetError(i), kUnits[i]);
   const double s = GetUncertaintyScale();
   if (s > 1)
      dksay::Info("  uncertainties scaled by sqrt(chi2/ndf) = %.3g\n", s);
}

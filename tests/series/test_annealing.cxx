// The annealing model of |Neff| against annealing time: the fit recovers known
// parameters from noisy points of both orders, with and without point errors,
// the Arrhenius scaling of the times to a reference temperature, |Neff| from the
// full depletion voltage, and bad input.
#include "AnnealingFit.h"
#include "SeriesSim.h"
#include "TestUtil.h"

#include "TF1.h"
#include "TGraphErrors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using dktest::CaptureStdout;

namespace {

const std::vector<double> kHours = {0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256};

struct Truth {
   int order;
   double na, tau_a, nc, ny, tau_y;
   double p(int i) const
   {
      const double v[5] = {na, tau_a, nc, ny, tau_y};
      return v[i];
   }
};

// |Neff| of the model at every time with a relative Gaussian error `rel`.
std::vector<double> Points(const Truth &t, double rel, unsigned seed, double fa = 1, double fy = 1)
{
   const double p[5] = {t.na, t.tau_a, t.nc, t.ny, t.tau_y};
   std::mt19937 rng(seed);
   std::normal_distribution<double> g(0, 1);
   std::vector<double> y;
   for (double h : kHours) {
      const double m = AnnealingFit::Model(h, p, t.order, fa, fy);
      y.push_back(m * (1 + rel * g(rng)));
   }
   return y;
}

struct Case {
   Truth truth;
   bool withErrors;
};

// GoogleTest prints a case by this, not by its bytes (which include padding)
void PrintTo(const Case &c, std::ostream *os)
{
   *os << "order " << c.truth.order << ", tau_a " << c.truth.tau_a << " h, tau_y " << c.truth.tau_y << " h, "
       << (c.withErrors ? "0.5 % errors" : "errors from the scatter");
}

class Recovery : public ::testing::TestWithParam<Case> {};

// Over a few seeds, with 0.5 % errors on 12 points, each parameter lies within three of its standard
// deviations of the truth and the reverse-annealing time within 10 %.
TEST_P(Recovery, ParametersWithinTheirUncertainties)
{
   const Case c = GetParam();
   for (unsigned seed : {1u, 2u, 3u, 4u}) {
      const double rel = 0.005; // 0.5 % on |Neff|: about 1 V on the depletion voltages of 80 ... 190 V
      std::vector<double> y = Points(c.truth, rel, seed), e;
      for (double v : y)
         e.push_back(rel * v);
      AnnealingFit fit(c.truth.order);
      CaptureStdout([&] { fit.Fit((int)y.size(), kHours.data(), y.data(), c.withErrors ? e.data() : nullptr); });
      ASSERT_TRUE(fit.IsValid()) << "seed " << seed;
      EXPECT_EQ(fit.GetNDF(), 7);
      EXPECT_EQ(fit.ErrorsFromScatter(), !c.withErrors);
      for (int i = 0; i < AnnealingFit::kNPar; i++) {
         EXPECT_GT(fit.GetError(i), 0) << AnnealingFit::GetParName(i);
         EXPECT_NEAR(fit.GetParameter(i), c.truth.p(i), 3 * fit.GetError(i))
             << AnnealingFit::GetParName(i) << " seed " << seed;
      }
      EXPECT_NEAR(fit.GetParameter(AnnealingFit::kTauY), c.truth.tau_y, 0.1 * c.truth.tau_y) << "seed " << seed;
      if (c.withErrors) {
         EXPECT_LT(fit.GetChi2() / fit.GetNDF(), 4) << "seed " << seed;
      }
   }
}

INSTANTIATE_TEST_SUITE_P(Orders, Recovery,
                         ::testing::Values(Case{{2, 1e12, 1, 1e12, 2e12, 50}, true},
                                           Case{{2, 1e12, 1, 1e12, 2e12, 50}, false},
                                           Case{{1, 1.5e12, 2, 0.8e12, 3e12, 40}, true},
                                           Case{{1, 2e11, 0.5, 3e11, 6e11, 20}, false}),
                         // a readable, stable name: order, tau_y and whether the points carry errors
                         [](const ::testing::TestParamInfo<Case> &info) {
                            return "order" + std::to_string(info.param.truth.order) + "_tauy" +
                                   std::to_string((int)info.param.truth.tau_y) +
                                   (info.param.withErrors ? "_errors" : "_scatter") + "_" +
                                   std::to_string(info.index);
                         });

// Eight and twenty annealing times, with 0.5 % errors and without errors: the
// start values from the grid lead the fit to the truth within three standard
// deviations (five for errors from the scatter of eight points) for both orders.
TEST(AnnealingFit, EightToTwentyPoints)
{
   std::vector<std::vector<double>> designs = {{0, 0.5, 2, 8, 32, 64, 128, 256}, {0}};
   for (int k = 0; k < 19; k++)
      designs[1].push_back(0.1 * std::pow(3000., k / 18.)); // 0.1 ... 300 h
   const Truth truths[2] = {{2, 1e12, 1, 1e12, 2e12, 50}, {1, 1.5e12, 2, 0.8e12, 3e12, 40}};
   for (const auto &hours : designs)
      for (const Truth &t : truths)
         for (bool errors : {true, false})
            for (unsigned seed : {11u, 12u, 13u}) {
               const double p[5] = {t.na, t.tau_a, t.nc, t.ny, t.tau_y};
               std::mt19937 rng(seed);
               std::normal_distribution<double> g(0, 1);
               std::vector<double> y, e;
               for (double h : hours) {
                  const double m = AnnealingFit::Model(h, p, t.order);
                  y.push_back(m * (1 + 0.005 * g(rng)));
                  e.push_back(0.005 * m);
               }
               AnnealingFit fit(t.order);
               CaptureStdout([&] { fit.Fit((int)y.size(), hours.data(), y.data(), errors ? e.data() : nullptr); });
               ASSERT_TRUE(fit.IsValid()) << hours.size() << " points, seed " << seed;
               // errors from the scatter of 8 points rest on 3 degrees of freedom: a
               // Student t of 3 ndf, beyond 5 in 1.5 % of the cases
               const double bound = errors || hours.size() > 10 ? 3 : 5;
               for (int i = 0; i < AnnealingFit::kNPar; i++)
                  EXPECT_NEAR(fit.GetParameter(i), p[i], bound * fit.GetError(i))
                      << AnnealingFit::GetParName(i) << ", " << hours.size() << " points, order " << t.order
                      << (errors ? ", errors given" : "") << ", seed " << seed;
            }
}

// A noiseless series is reproduced exactly and the curve passes through its points.
TEST(AnnealingFit, NoiselessPointsAndTheCurve)
{
   const Truth t{2, 1e12, 1, 1e12, 2e12, 50};
   const std::vector<double> y = Points(t, 0, 1);
   std::vector<double> e(y.size(), 1e9);
   TGraphErrors g((int)y.size(), kHours.data(), y.data(), nullptr, e.data());
   AnnealingFit fit;
   CaptureStdout([&] { fit.Fit(&g); });
   ASSERT_TRUE(fit.IsValid());
   for (int i = 0; i < AnnealingFit::kNPar; i++)
      EXPECT_NEAR(fit.GetParameter(i), t.p(i), 1e-3 * t.p(i)) << AnnealingFit::GetParName(i);
   EXPECT_LT(fit.GetChi2(), 1e-3);
   std::unique_ptr<TF1> curve(fit.GetCurve());
   ASSERT_TRUE(curve);
   EXPECT_DOUBLE_EQ(curve->GetXmax(), 256);
   for (size_t k = 0; k < kHours.size(); k++)
      EXPECT_NEAR(curve->Eval(kHours[k]), y[k], 1e-4 * y[k]);
   EXPECT_NEAR(fit.Eval(10), curve->Eval(10), 1e-6 * y[0]);
   std::unique_ptr<TGraphErrors> pts(fit.GetGraph());
   EXPECT_EQ(pts->GetN(), 12);
   EXPECT_DOUBLE_EQ(pts->GetEY()[3], 1e9);
}

// Points that scatter more than their errors say (chi2/ndf > 1): every
// uncertainty and the covariance are scaled by S = sqrt(chi2/ndf), so that they
// are those of a fit whose point errors are S times larger (which then has
// chi2/ndf = 1 and the same parameters); points within their errors
// (chi2/ndf <= 1), errors from the scatter, and a fit without degrees of
// freedom keep S = 1.
TEST(AnnealingFit, UncertaintiesScaledByTheScatterBeyondTheErrors)
{
   const Truth t{2, 1e12, 1, 1e12, 2e12, 50};
   const double p[5] = {t.na, t.tau_a, t.nc, t.ny, t.tau_y};
   struct Row {
      double scatter, given; // relative scatter of the points, relative errors given (0: none)
      bool scaled;
   };
   for (const Row &r : {Row{0.02, 0.005, true}, Row{0.005, 0.02, false}, Row{0.01, 0, false}}) {
      SCOPED_TRACE("scatter " + std::to_string(r.scatter) + ", errors " + std::to_string(r.given));
      const std::vector<double> y = Points(t, r.scatter, 5);
      std::vector<double> e;
      for (size_t k = 0; k < y.size(); k++)
         e.push_back(r.given * AnnealingFit::Model(kHours[k], p, t.order));
      AnnealingFit fit;
      CaptureStdout([&] { fit.Fit((int)y.size(), kHours.data(), y.data(), r.given > 0 ? e.data() : nullptr); });
      ASSERT_TRUE(fit.IsValid());
      const double s = fit.GetUncertaintyScale();
      if (!r.scaled) {
         EXPECT_LE(fit.GetChi2() / fit.GetNDF(), 1 + 1e-9);
         EXPECT_EQ(s, 1);
         EXPECT_EQ(CaptureStdout([&] { fit.Print(); }).find("scaled by"), std::string::npos);
         continue;
      }
      ASSERT_GT(fit.GetChi2() / fit.GetNDF(), 4);
      EXPECT_DOUBLE_EQ(s, std::sqrt(fit.GetChi2() / fit.GetNDF()));
      for (double &v : e)
         v *= s;
      AnnealingFit wider;
      CaptureStdout([&] { wider.Fit((int)y.size(), kHours.data(), y.data(), e.data()); });
      ASSERT_TRUE(wider.IsValid());
      EXPECT_NEAR(wider.GetChi2() / wider.GetNDF(), 1, 1e-6);
      EXPECT_NEAR(wider.GetUncertaintyScale(), 1, 1e-6);
      for (int i = 0; i < AnnealingFit::kNPar; i++) {
         EXPECT_NEAR(fit.GetParameter(i), wider.GetParameter(i), 1e-4 * std::fabs(wider.GetParameter(i)))
             << AnnealingFit::GetParName(i);
         EXPECT_NEAR(fit.GetError(i), wider.GetError(i), 2e-3 * wider.GetError(i)) << AnnealingFit::GetParName(i);
         for (int j = 0; j < AnnealingFit::kNPar; j++)
            EXPECT_NEAR(fit.GetCovariance(i, j), wider.GetCovariance(i, j),
                        5e-3 * std::sqrt(wider.GetCovariance(i, i) * wider.GetCovariance(j, j)));
      }
      // the drawn curve carries the scaled uncertainties, and Print says so
      std::unique_ptr<TF1> curve(fit.GetCurve());
      EXPECT_DOUBLE_EQ(curve->GetParError(AnnealingFit::kTauY), fit.GetError(AnnealingFit::kTauY));
      char line[80];
      snprintf(line, sizeof line, "  uncertainties scaled by sqrt(chi2/ndf) = %.3g\n", s);
      const std::string printed = CaptureStdout([&] { fit.Print(); });
      EXPECT_EQ(printed.substr(printed.size() - std::min(printed.size(), strlen(line))), line) << printed;
   }
   // not fitted (too few points, no degrees of freedom): nothing to scale by
   AnnealingFit none;
   const std::vector<double> y = Points(t, 0.02, 5);
   CaptureStdout([&] { none.Fit(5, kHours.data(), y.data()); });
   EXPECT_FALSE(none.IsValid());
   EXPECT_EQ(none.GetNDF(), 0);
   EXPECT_EQ(none.GetUncertaintyScale(), 1);
   EXPECT_TRUE(std::isnan(none.GetError(AnnealingFit::kTauY)));
}

// From the depletion voltages of a 300 um diode written by the simulator's
// formula: |Neff| = 2 eps Vfd / (q D^2), 1e12 cm^-3 is 69.5 V at 300 um.
TEST(AnnealingFit, FromDepletionVoltageAndThickness)
{
   EXPECT_NEAR(AnnealingFit::VfdFromNeff(1e12, 300), 69.6, 0.2);
   EXPECT_NEAR(AnnealingFit::NeffFromVfd(AnnealingFit::VfdFromNeff(3e12, 200), 200), 3e12, 1);
   EXPECT_DOUBLE_EQ(AnnealingFit::NeffFromVfd(-100, 300), AnnealingFit::NeffFromVfd(100, 300));
   driftsim::AnnealingModel m;
   driftsim::Diode d;
   const auto steps = driftsim::AnnealingSteps(m, kHours, d);
   std::vector<double> h, v;
   for (const auto &s : steps) {
      h.push_back(s.hours);
      v.push_back(-s.vfd); // negative bias: the sign does not matter
   }
   AnnealingFit fit;
   CaptureStdout([&] { fit.FitVfd((int)h.size(), h.data(), v.data(), nullptr, d.thickness_um); });
   ASSERT_TRUE(fit.IsValid());
   EXPECT_NEAR(fit.GetParameter(AnnealingFit::kNa), m.na, 1e-3 * m.na);
   EXPECT_NEAR(fit.GetParameter(AnnealingFit::kTauY), m.tau_y, 1e-3 * m.tau_y);
   EXPECT_NEAR(fit.GetParameter(AnnealingFit::kNc), m.nc, 1e-3 * m.nc);
}

// Annealing at 60 C, reported at 20 C: with the Hamburg activation energies
// each process runs exp(Ea/kB (1/293.15 K - 1/333.15 K)) times faster at 60 C.
TEST(AnnealingFit, ArrheniusScalingToTheReferenceTemperature)
{
   AnnealingFit fit;
   EXPECT_DOUBLE_EQ(fit.GetTimeFactor(AnnealingFit::kTauA), 1);
   fit.SetTemperature(60);
   const double kB = 8.617333262e-5;
   const double x = 1 / 293.15 - 1 / 333.15;
   EXPECT_NEAR(fit.GetTimeFactor(AnnealingFit::kTauA), std::exp(1.09 / kB * x), 1e-6 * std::exp(1.09 / kB * x));
   EXPECT_NEAR(fit.GetTimeFactor(AnnealingFit::kTauY), std::exp(1.33 / kB * x), 1e-6 * std::exp(1.33 / kB * x));
   // the same points read as times at 60 C give time constants at 20 C longer by these factors
   const Truth t{2, 1e12, 1, 1e12, 2e12, 50};
   const std::vector<double> y = Points(t, 0.005, 7);
   AnnealingFit plain, scaled;
   scaled.SetTemperature(60, 20);
   CaptureStdout([&] {
      plain.Fit((int)y.size(), kHours.data(), y.data());
      scaled.Fit((int)y.size(), kHours.data(), y.data());
   });
   ASSERT_TRUE(plain.IsValid() && scaled.IsValid());
   for (int i : {AnnealingFit::kTauA, AnnealingFit::kTauY})
      EXPECT_NEAR(scaled.GetParameter(i) / plain.GetParameter(i), scaled.GetTimeFactor(i),
                  1e-3 * scaled.GetTimeFactor(i));
   EXPECT_NEAR(scaled.GetParameter(AnnealingFit::kNY), plain.GetParameter(AnnealingFit::kNY),
               1e-4 * plain.GetParameter(AnnealingFit::kNY));
   EXPECT_NEAR(scaled.Eval(5), plain.Eval(5), 1e-4 * plain.Eval(5));
   // a temperature below absolute zero is refused and nothing is scaled
   const std::string out = CaptureStdout([&] { scaled.SetTemperature(-300); });
   EXPECT_EQ(out, "SetTemperature: temperatures above -273.15 C and activation energies of at least 0 eV are "
                  "needed (-300 C, 20 C, 1.09 eV, 1.33 eV); the times are not scaled\n");
   EXPECT_FALSE(scaled.HasTemperature());
}

// Too few points, points that are not numbers, no graph, a bad order or
// thickness: a message, no result, and an object that is safe to use.
TEST(AnnealingFit, BadInput)
{
   const Truth t{2, 1e12, 1, 1e12, 2e12, 50};
   std::vector<double> y = Points(t, 0.01, 3);
   AnnealingFit fit;
   std::string out = CaptureStdout([&] { fit.Fit(5, kHours.data(), y.data()); });
   EXPECT_EQ(out, "Fit: 5 usable points; the annealing model of 5 parameters needs at least 6\n");
   EXPECT_FALSE(fit.IsValid());
   EXPECT_TRUE(std::isnan(fit.GetParameter(AnnealingFit::kNa)));
   EXPECT_TRUE(std::isnan(fit.Eval(1)));
   std::unique_ptr<TF1> curve(fit.GetCurve());
   EXPECT_TRUE(curve);

   y[4] = NAN;
   std::vector<double> h = kHours;
   h[6] = -1;
   out = CaptureStdout([&] { fit.Fit((int)y.size(), h.data(), y.data()); });
   EXPECT_EQ(out.rfind("Fit: 2 of 12 points without a finite annealing time of at least 0 h or a finite |Neff| are "
                       "left out\n",
                       0),
             0u)
       << out;
   EXPECT_TRUE(fit.IsValid());
   EXPECT_EQ(fit.GetNPoints(), 10);

   out = CaptureStdout([&] { fit.Fit(nullptr); });
   EXPECT_EQ(out, "Fit: no graph of |Neff| against annealing time\n");
   EXPECT_FALSE(fit.IsValid());
   out = CaptureStdout([&] { fit.FitVfd(12, kHours.data(), y.data(), nullptr, 0); });
   EXPECT_EQ(out, "FitVfd: the detector thickness must be above 0 um (0)\n");
   out = CaptureStdout([&] { fit.SetOrder(3); });
   EXPECT_EQ(out, "SetOrder: order 3 is not 1 (first-order reverse annealing) or 2 (second order); it stays 2\n");
   std::vector<double> zero(12, 0.0);
   out = CaptureStdout([&] { fit.Fit(12, kHours.data(), zero.data()); });
   EXPECT_EQ(out, "Fit: the points span no annealing time or |Neff| is 0 everywhere\n");
   EXPECT_FALSE(fit.IsValid());
}

} // namespace

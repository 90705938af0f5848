// Single-carrier field profile: electrons drifting through a known linear
// field give back its coefficients and an integral equal to the bias, with and
// without trapping and for a falling field; the faults of the profile
// (normalisation time origin, summed depth bins, fields after collection,
// positive bias, divisions by zero) are checked on the same pulses.
#include "MeasureWF.h"
#include "PulseSim.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TDirectory.h"
#include "TF1.h"
#include "TH1.h"
#include "TList.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;

namespace {

// One simulated pulse at bias U [V] in a set of one waveform, samples at
// t0 + k dt ns centred in their bins.
std::unique_ptr<MeasureWF> OnePulse(const driftsim::SingleCarrier &c, float U, double dt = 0.05, int n = 500,
                                    double t0 = -2)
{
   auto m = std::make_unique<MeasureWF>(1);
   const std::vector<double> p = driftsim::SingleCarrierPulse(c, t0, dt, n);
   TH1F h("pulse", "", n, t0 - dt / 2, t0 + (n - 0.5) * dt);
   h.SetDirectory(nullptr);
   for (int k = 0; k < n; k++)
      h.SetBinContent(k + 1, p[k]);
   m->AddHisto(0, U, &h);
   m->SetTemperatures((float)c.temperature_C);
   return m;
}

// Field integral [V] of E0 + g x over the 301 um.
double Bias(double E0, double g)
{
   return (E0 * 301 + g * 301 * 301 / 2) * 1e-4;
}

struct Parabola {
   double a0, a1, a2;
};

// Fits a parabola of our own to the non-empty bins of a profile (equal weights).
Parabola FitOwn(TH1 *h)
{
   // least squares by the normal equations in x/301
   double S[5] = {0}, R[3] = {0};
   for (int k = 1; k <= h->GetNbinsX(); k++) {
      const double y = h->GetBinContent(k);
      if (y == 0)
         continue;
      const double x = h->GetBinCenter(k) / 301;
      double p = 1;
      for (int j = 0; j < 5; j++, p *= x)
         S[j] += p;
      R[0] += y;
      R[1] += y * x;
      R[2] += y * x * x;
   }
   // Cramer's rule on the 3x3 system
   const double A[3][3] = {{S[0], S[1], S[2]}, {S[1], S[2], S[3]}, {S[2], S[3], S[4]}};
   auto det = [](const double M[3][3]) {
      return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
             M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
   };
   const double d = det(A);
   double c[3];
   for (int col = 0; col < 3; col++) {
      double M[3][3];
      for (int r = 0; r < 3; r++)
         for (int q = 0; q < 3; q++)
            M[r][q] = q == col ? R[r] : A[r][q];
      c[col] = det(M) / d;
   }
   return {c[0], c[1] / 301, c[2] / (301. * 301.)};
}

double ParabolaIntegral(const Parabola &p)
{
   return (p.a0 * 301 + p.a1 * 301 * 301 / 2 + p.a2 * 301. * 301 * 301 / 3) * 1e-4;
}

struct FieldCase {
   const char *name;
   double E0, g; // field E0 + g x [V/cm], x [um]
   double tau;   // trapping time [ns], 1e9: none
   double dt;    // sampling period [ns]
   float sign;   // sign of the stored bias
};

} // namespace

class FieldProfile : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldProfile, GivesBackTheLinearField)
{
   const FieldCase fc = GetParam();
   driftsim::SingleCarrier c;
   c.E0 = fc.E0;
   c.slope = fc.g;
   c.tau_ns = fc.tau;
   const double U = Bias(fc.E0, fc.g);
   const double transit = driftsim::TransitTime(c);
   const int n = (int)std::lround(40 / fc.dt);
   auto m = OnePulse(c, (float)(fc.sign * U), fc.dt, n);
   auto pad = dktest::NewPad();
   TH1F *prof = nullptr;
   const std::string out = CaptureStdout([&] { prof = m->ElField(0, (float)fc.tau, (float)fc.dt, (float)transit); });
   ASSERT_NE(prof, nullptr) << out;
   EXPECT_STREQ(prof->GetName(), "E vs x");

   const Parabola p = FitOwn(prof);
   EXPECT_NEAR(p.a0, fc.E0, 0.02 * std::fabs(fc.E0)) << fc.name;
   EXPECT_NEAR(p.a1, fc.g, 0.02 * std::fabs(fc.g)) << fc.name;
   // curvature small beside the linear change across the detector
   EXPECT_LT(std::fabs(p.a2) * 301 * 301, 0.02 * std::fabs(fc.g) * 301) << fc.name;
   EXPECT_NEAR(ParabolaIntegral(p), U, 1.0) << fc.name;

   // the printed fit says the same
   TF1 *f = prof->GetFunction("polinom2");
   ASSERT_NE(f, nullptr);
   EXPECT_NEAR(f->GetParameter(0), fc.E0, 0.02 * std::fabs(fc.E0));
   EXPECT_NEAR(f->GetParameter(1), fc.g, 0.02 * std::fabs(fc.g));
   char line[200];
   snprintf(line, sizeof line, "(U=%f)\n", (float)(fc.sign * U));
   EXPECT_NE(out.find(line), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldProfile,
                         ::testing::Values(FieldCase{"rising", 3000, 20, 1e9, 0.025, -1},
                                           FieldCase{"rising_trapped", 3000, 20, 10, 0.025, -1},
                                           FieldCase{"falling", 7000, -15, 1e9, 0.025, -1},
                                           FieldCase{"falling_trapped", 6000, -10, 8, 0.025, -1},
                                           FieldCase{"fine_sampling", 3000, 20, 10, 0.01, -1},
                                           FieldCase{"positive_bias", 3000, 20, 10, 0.025, 1}),
                         [](const ::testing::TestParamInfo<FieldCase> &i) { return std::string(i.param.name); });

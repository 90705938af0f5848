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
   double start; // time the carriers start [ns]
   double noise; // rms noise [V]
};

// The four histograms ElField registers in the current directory, removed
// after each test so that the next call does not replace them.
void DropProfiles()
{
   for (const char *name : {"xvst", "Evst", "E vs x", "E vs x (temp)"})
      while (TObject *o = gROOT->GetList()->FindObject(name))
         delete o;
}

class ProfileTest : public ::testing::Test {
protected:
   void TearDown() override { DropProfiles(); }
};

} // namespace

class FieldProfile : public ::testing::TestWithParam<FieldCase> {
protected:
   void TearDown() override { DropProfiles(); }
};

TEST_P(FieldProfile, GivesBackTheLinearField)
{
   const FieldCase fc = GetParam();
   driftsim::SingleCarrier c;
   c.E0 = fc.E0;
   c.slope = fc.g;
   c.tau_ns = fc.tau;
   c.start_ns = fc.start;
   c.noise = fc.noise;
   const double U = Bias(fc.E0, fc.g);
   const double transit = driftsim::TransitTime(c);
   const int n = (int)std::lround(40 / fc.dt);
   auto m = OnePulse(c, (float)(fc.sign * U), fc.dt, n);
   auto pad = dktest::NewPad();
   TH1F *prof = nullptr;
   const std::string out = CaptureStdout(
       [&] { prof = m->ElField(0, (float)fc.tau, (float)(fc.start + fc.dt), (float)(fc.start + transit)); });
   ASSERT_NE(prof, nullptr) << out;
   std::unique_ptr<TH1F> ownProf(prof); // the caller owns the returned profile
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
                         ::testing::Values(FieldCase{"rising", 3000, 20, 1e9, 0.025, -1, 0, 0},
                                           FieldCase{"rising_trapped", 3000, 20, 10, 0.025, -1, 0, 0},
                                           FieldCase{"falling", 7000, -15, 1e9, 0.025, -1, 0, 0},
                                           FieldCase{"falling_trapped", 6000, -10, 8, 0.025, -1, 0, 0},
                                           // several samples per depth bin: averaged, not summed
                                           FieldCase{"fine_sampling", 3000, 20, 10, 0.01, -1, 0, 0},
                                           FieldCase{"positive_bias", 3000, 20, 10, 0.025, 1, 0, 0},
                                           // the trapping correction and the velocity scale share
                                           // the time origin ts = 3 ns (not -0.5 ns)
                                           FieldCase{"late_start_trapped", 3000, 20, 10, 0.025, -1, 3, 0},
                                           FieldCase{"noisy", 3000, 20, 10, 0.025, -1, 0, 3e-5}),
                         [](const ::testing::TestParamInfo<FieldCase> &i) { return std::string(i.param.name); });

namespace {

// Electrons in 3000 + 20 x V/cm without amplifier: the current is exactly 0
// once they are collected.
driftsim::SingleCarrier Bare()
{
   driftsim::SingleCarrier c;
   c.rc_ns = 0;
   return c;
}

// A set whose read-out has (almost) no input RC, so the deconvolution leaves the pulse as it is.
std::unique_ptr<MeasureWF> BarePulse(const driftsim::SingleCarrier &c, float U)
{
   auto m = OnePulse(c, U, 0.025, 1600);
   m->SetCapacitance(1e-19);
   return m;
}

} // namespace

TEST_F(ProfileTest, DepthRisesToTheThicknessAndFieldsStopAtCollection)
{
   const driftsim::SingleCarrier c = Bare();
   const double transit = driftsim::TransitTime(c), U = Bias(3000, 20);
   auto m = BarePulse(c, (float)-U);
   // the window runs 3 ns beyond the collection: those samples carry no current
   TH1F *x = nullptr, *E = nullptr;
   CaptureStdout([&] { x = m->ElField(0, 1e9, 0, (float)(transit + 3), -1, 0); });
   ASSERT_NE(x, nullptr);
   std::unique_ptr<TH1F> ownX(x);
   EXPECT_STREQ(x->GetName(), "xvst");
   for (int k = 2; k <= x->GetNbinsX(); k++)
      ASSERT_GE(x->GetBinContent(k), x->GetBinContent(k - 1)) << k;
   EXPECT_NEAR(x->GetBinContent(x->GetNbinsX()), 301, 1e-3);

   CaptureStdout([&] { E = m->ElField(0, 1e9, 0, (float)(transit + 3), -1, 1); });
   ASSERT_NE(E, nullptr);
   std::unique_ptr<TH1F> ownE(E);
   EXPECT_STREQ(E->GetName(), "Evst");
   EXPECT_STREQ(E->GetTitle(), "E vs. time");
   int after = 0;
   for (int k = 1; k <= E->GetNbinsX(); k++) {
      const double t = E->GetBinCenter(k);
      if (t > transit + 0.1) {
         // no current: no field, not the top of the search range (1.8e6 V/cm)
         EXPECT_EQ(E->GetBinContent(k), 0) << t;
         after++;
      } else if (t > 0.1 && t < transit - 0.1) {
         // the fields of the chosen normalisation are those where the carriers are
         const double depth = x->GetBinContent(k);
         EXPECT_NEAR(E->GetBinContent(k), 3000 + 20 * depth, 0.02 * (3000 + 20 * depth)) << t;
      }
   }
   EXPECT_GT(after, 50);

   // the profile of the same window still gives the field back
   TH1F *prof = nullptr;
   CaptureStdout([&] { prof = m->ElField(0, 1e9, 0, (float)(transit + 3), -1, 4); });
   ASSERT_NE(prof, nullptr);
   std::unique_ptr<TH1F> ownProf(prof);
   EXPECT_EQ(prof->GetListOfFunctions()->GetSize(), 0); // not fitted
   const Parabola p = FitOwn(prof);
   EXPECT_NEAR(p.a0, 3000, 60);
   EXPECT_NEAR(p.a1, 20, 0.4);
}

TEST_F(ProfileTest, HolesPrintTheProfileSeenFromTheOtherFace)
{
   driftsim::SingleCarrier c = Bare();
   c.hole = true;
   const double transit = driftsim::TransitTime(c), U = Bias(3000, 20);
   auto m = BarePulse(c, (float)-U);
   auto pad = dktest::NewPad();
   TH1F *prof = nullptr;
   const std::string out = CaptureStdout([&] { prof = m->ElField(0, 1e9, 0, (float)transit, 1, 2); });
   ASSERT_NE(prof, nullptr);
   std::unique_ptr<TH1F> ownProf(prof);
   double a2, a1, a0;
   const size_t at = out.find("a=");
   ASSERT_NE(at, std::string::npos) << out;
   ASSERT_EQ(sscanf(out.c_str() + at, "a=%le , b=%le, c=%le", &a2, &a1, &a0), 3);
   // x -> 301 - x: the field is 3000 + 20 (301 - x) = 9020 - 20 x
   EXPECT_NEAR(a0, 9020, 0.02 * 9020);
   EXPECT_NEAR(a1, -20, 0.4);
   EXPECT_NE(out.find("Signal Range("), std::string::npos);
   EXPECT_NE(out.find(":: Carrier=1 \n"), std::string::npos);

   // what = 3 prints the same parabola (there fitted to the profile in 1e4 V/cm)
   const std::string quiet = CaptureStdout([&] { delete m->ElField(0, 1e9, 0, (float)transit, 1, 3); });
   double q2, q1, q0;
   const size_t qa = quiet.find("a=");
   ASSERT_NE(qa, std::string::npos) << quiet;
   ASSERT_EQ(sscanf(quiet.c_str() + qa, "a=%le , b=%le, c=%le", &q2, &q1, &q0), 3);
   EXPECT_NEAR(q0, a0, 1e-3 * std::fabs(a0));
   EXPECT_NEAR(q1, a1, 1e-3 * std::fabs(a1));
   double integral, u;
   const size_t fi = quiet.find("Function integral=");
   ASSERT_NE(fi, std::string::npos);
   ASSERT_EQ(sscanf(quiet.c_str() + fi, "Function integral=%lf (U=%lf)", &integral, &u), 2);
   EXPECT_NEAR(integral, U, 1.0);
   EXPECT_NEAR(u, -U, 1e-3);
}

TEST_F(ProfileTest, FittedProfileIsOnThePadAndASecondCallReplacesTheFirst)
{
   const driftsim::SingleCarrier c = Bare();
   const double transit = driftsim::TransitTime(c), U = Bias(3000, 20);
   auto m = BarePulse(c, (float)-U);
   auto pad = dktest::NewPad();
   TH1F *first = nullptr, *second = nullptr;
   std::string out = CaptureStdout([&] { first = m->ElField(0, 1e9, 0, (float)transit); });
   ASSERT_NE(first, nullptr);
   auto hists = dktest::OnPad<TH1>();
   ASSERT_EQ(hists.size(), 1u);
   EXPECT_STREQ(hists[0]->GetName(), "E vs x");
   EXPECT_STREQ(hists[0]->GetTitle(), "Electric field profile");
   EXPECT_STREQ(hists[0]->GetXaxis()->GetTitle(), "depth [ #mum ]");
   EXPECT_STREQ(hists[0]->GetYaxis()->GetTitle(), "E [V/cm]");
   EXPECT_NE(hists[0]->GetFunction("polinom2"), nullptr);
   for (const char *line : {"Neff =  ", " !!!!!!!!!!\n", "DEVIATION FROM LINEAR (k*x/2n) = ",
                            "Normalization integration from ", "Function integral="})
      EXPECT_NE(out.find(line), std::string::npos) << line;
   EXPECT_EQ(gROOT->GetList()->FindObject("E vs x"), first);

   CaptureStdout([&] { second = m->ElField(0, 1e9, 0, (float)transit, -1, 4); });
   EXPECT_EQ(gROOT->GetList()->FindObject("E vs x"), second);
   delete first; // the caller owns the first profile
   // what the directory holds of a call may be deleted by the user; the next call
   // deletes only what is still there
   delete gROOT->GetList()->FindObject("xvst");
   TH1F *third = nullptr;
   CaptureStdout([&] { third = m->ElField(0, 1e9, 0, (float)transit, -1, 0); });
   ASSERT_NE(third, nullptr);
   EXPECT_EQ(gROOT->GetList()->FindObject("xvst"), third);
   delete second;
   delete third;
}

TEST_F(ProfileTest, BadArgumentsGiveAMessageAndNull)
{
   const driftsim::SingleCarrier c = Bare();
   auto m = BarePulse(c, -180.9f);
   TH1F *r = reinterpret_cast<TH1F *>(1);
   EXPECT_EQ(CaptureStdout([&] { r = m->ElField(0, 0, 0, 5); }),
             "ElField: the trapping time must be a non-zero number of ns (0.000000)\n");
   EXPECT_EQ(r, nullptr);
   EXPECT_NE(CaptureStdout([&] { r = m->ElField(3, 10, 0, 5); }).find("ElField: no waveform 3"), std::string::npos);
   EXPECT_EQ(r, nullptr);
   EXPECT_NE(CaptureStdout([&] { r = m->ElField(0, 10, 5, 5); }).find("is empty"), std::string::npos);
   EXPECT_EQ(r, nullptr);

   // a pulse without charge in the window: no division by zero
   MeasureWF flat(1);
   TH1F h("flat", "", 200, -2, 18);
   h.SetDirectory(nullptr);
   flat.AddHisto(0, -100, &h);
   flat.SetTemperatures(20.f);
   const std::string out = CaptureStdout([&] { r = flat.ElField(0, 10, 0, 8); });
   EXPECT_NE(out.find("ElField: the pulse holds no charge in"), std::string::npos) << out;
   EXPECT_EQ(r, nullptr);
   EXPECT_NE(m->GetHA(0), nullptr);
}

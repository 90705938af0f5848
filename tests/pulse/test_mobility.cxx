// Mobility models of electrons and holes in silicon, drift velocity against
// field and back, velocity estimates per waveform, and the conversion of a
// velocity profile across the detector into a field profile matching the bias.
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TDirectory.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {

using H = std::unique_ptr<TH1F>;
const double kElectron = -1, kHole = 1;

// A set of one slot at 27 C, i.e. 300 K.
struct RoomTemperatureSet {
   MeasureWF m{1};
   RoomTemperatureSet() { m.SetTemperatures(27.f); }
};

std::string Format(const char *fmt, double a, double b, double c, double d, double e)
{
   char buf[512];
   snprintf(buf, sizeof buf, fmt, a, b, c, d, e);
   return buf;
}

bool Contains(const std::string &s, const std::string &part)
{
   return s.find(part) != std::string::npos;
}

} // namespace

// ------------------------------------------------------------ mobility

TEST(Mobility, ModelsAtHandWorkedPoints)
{
   // Values worked out from the model parameters with a pocket calculation:
   // model 0 at E = 0 is the doping-dependent low-field mobility (about 1430
   // and 460 cm^2/Vs in pure silicon, about 780 for electrons at 1e17 cm^-3),
   // model 1 at E = 0 its mu0(T).
   struct Case {
      int which;
      float E, T, charge;
      double neff, mu;
   } cases[] = {
       {0, 0, 300, -1, 1e12, 1429.69},
       {0, 0, 300, 1, 1e12, 459.941},
       {0, 1e4, 300, -1, 1e12, 709.414},
       {0, 1e4, 300, 1, 1e12, 291.799},
       {0, 0, 300, -1, 1e17, 782.524},
       {0, 5e3, 250, -1, 1e14, 1297.98},
       {0, 5e3, 250, 1, 1e14, 483.209},
       {1, 0, 300, -1, 1e12, 1411.20},
       {1, 0, 300, 1, 1e12, 448.884},
       {1, 1e4, 300, -1, 1e12, 692.300},
       {1, 1e4, 300, 1, 1e12, 312.188},
       {1, 3e4, 250, -1, 1e12, 344.652},
       {1, 3e4, 250, 1, 1e12, 205.198},
       // electrons are selected by any charge <= 0; model 1 ignores the doping
       {0, 0, 300, 0, 1e12, 1429.69},
       {1, 0, 300, -1, 1e17, 1411.20},
   };
   MeasureWF m(1);
   for (const Case &c : cases)
      EXPECT_NEAR(m.Mobility(c.E, c.T, c.charge, c.neff, c.which), c.mu, 2e-5 * c.mu)
          << "model " << c.which << " E=" << c.E << " T=" << c.T << " charge=" << c.charge;
}

TEST(Mobility, UnknownModelReverseFieldAndZeroKelvin)
{
   MeasureWF m(1);
   EXPECT_EQ(m.Mobility(1e4, 300, -1, 1e12, 2), 0);
   EXPECT_EQ(m.Mobility(1e4, 300, 1, 1e12, -1), 0);
   // the mobility depends on the magnitude of the field only
   for (int which : {0, 1})
      for (float q : {-1.f, 1.f})
         EXPECT_DOUBLE_EQ(m.Mobility(-2e4, 300, q, 1e12, which), m.Mobility(2e4, 300, q, 1e12, which));
   EXPECT_EQ(m.Mobility(1e4, 0, -1, 1e12, 1), 0);
   EXPECT_EQ(m.Mobility(1e4, -5, 1, 1e12, 0), 0);
}

TEST(Mobility, DriftVelocityAtRoomTemperatureMatchesMeasuredSilicon)
{
   // Time-of-flight drift velocities in high-purity silicon at 300 K (Canali et
   // al., IEEE Trans. Electron Devices 22 (1975) 1045, the data reviewed by
   // Jacoboni et al., Solid-State Electron. 20 (1977) 77), read off their
   // empirical fit: electrons 1.4e6, 6.7e6, 1.02e7 cm/s and holes 4.5e5, 3.3e6,
   // 7.6e6 cm/s at 1e3, 1e4, 1e5 V/cm. The model is held to 15 %.
   struct Case {
      double E, charge, v;
   } cases[] = {
       {1e3, kElectron, 1.4e6}, {1e4, kElectron, 6.7e6}, {1e5, kElectron, 1.02e7},
       {1e3, kHole, 4.5e5},     {1e4, kHole, 3.3e6},     {1e5, kHole, 7.6e6},
   };
   RoomTemperatureSet s;
   for (const Case &c : cases)
      EXPECT_NEAR(s.m.GetVelE(c.E, c.charge), c.v, 0.15 * c.v) << "E=" << c.E << " charge=" << c.charge;
   // electrons are the default carriers
   EXPECT_DOUBLE_EQ(s.m.GetVelE(1e4), s.m.GetVelE(1e4, kElectron));
}

TEST(Mobility, VelocityDependsOnTheTemperatureOfTheFirstSlot)
{
   MeasureWF m(3);
   float temps[3] = {-20, 40, 40};
   m.SetTemperatures(temps);
   // colder lattice: less phonon scattering, faster carriers
   EXPECT_DOUBLE_EQ(m.GetVelE(1e4), m.Mobility(1e4, 253, -1, 1e12, 1) * 1e4);
   MeasureWF warm(1);
   warm.SetTemperatures(40.f);
   EXPECT_GT(m.GetVelE(1e4), warm.GetVelE(1e4));
}

TEST(Mobility, FieldFromVelocityInvertsVelocityFromField)
{
   RoomTemperatureSet s;
   for (double q : {kElectron, kHole})
      for (double E : {0., 10., 1e3, 2.5e4, 1e5, 5e5, 9.9e5}) {
         const double v = s.m.GetVelE(E, q);
         EXPECT_NEAR(s.m.GetEVel(v, q), E, 0.01) << "E=" << E << " charge=" << q;
      }
}

TEST(Mobility, VelocityBeyondReachGivesMinusOne)
{
   RoomTemperatureSet s;
   for (double q : {kElectron, kHole}) {
      const double vmax = s.m.GetVelE(1e6, q);
      EXPECT_EQ(s.m.GetEVel(1.001 * vmax, q), -1);
      EXPECT_EQ(s.m.GetEVel(-1e5, q), -1); // no field gives a negative speed
      EXPECT_EQ(s.m.GetEVel(std::nan(""), q), -1);
      EXPECT_GT(s.m.GetEVel(0.999 * vmax, q), 1e5);
   }
   // hole drift saturates lower than electron drift
   EXPECT_EQ(s.m.GetEVel(s.m.GetVelE(1e6, kHole) * 1.01, kHole), -1);
   EXPECT_GT(s.m.GetEVel(s.m.GetVelE(1e6, kHole) * 1.01, kElectron), 0);
}

TEST(Mobility, SetWithoutTemperaturesFallsBackToZeroCelsius)
{
   MeasureWF empty(0);
   dktest::RootMessages msgs;
   const double v = empty.GetVelE(1e4);
   EXPECT_EQ(msgs.Errors("TArrayF::operator[]"), 1);
   EXPECT_NEAR(v, empty.Mobility(1e4, 273, -1, 1e12, 1) * 1e4, 1e-6 * v);
   msgs.Clear();
   EXPECT_NEAR(empty.GetEVel(v), 1e4, 0.01);
   EXPECT_EQ(msgs.Errors("TArrayF::operator[]"), 1);
}

// --------------------------------------------------- velocity per waveform

TEST(Mobility, VelocityHistogramModes)
{
   // two pulses rising linearly, y = k t + 1 on 20 bins of 1 ns from 0 ns
   MeasureWF m(2);
   H w1(MakeHist("w1", 20, 0, 20, [](double t) { return 2 * t + 1; }));
   H w2(MakeHist("w2", 20, 0, 20, [](double t) { return -(4 * t + 1); }));
   m.AddHisto(0, 100, w1.get());
   m.AddHisto(1, 200, w2.get());
   // window 2.5 ... 10.5 ns: the centres of bins 3 ... 11
   struct Case {
      int mode;
      double v1, v2;
   } cases[] = {
       {0, 22, 43},            // largest |content|: the last bin of the window
       {1, 126, 243},          // |sum of the 9 contents|
       {2, 2, -4},             // slope of the straight line
       {3, 2, -4},             // slope of the parabola at 10.5 ns
       {4, 22, -43},           // parabola at 10.5 ns
       {5, 2. / 26, -4. / 51}, // slope over the peak up to 12 ns (bin centre 12.5 ns)
       {7, -1e6, -1e6},        // no estimate
   };
   for (const Case &c : cases) {
      TH1F *v = m.GetVelHisto(2.5, 10.5, c.mode);
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v->GetName(), "velocity");
      EXPECT_STREQ(v->GetTitle(), "velocity");
      EXPECT_EQ(v->GetNbinsX(), 2);
      EXPECT_DOUBLE_EQ(v->GetXaxis()->GetXmin(), 100);
      EXPECT_DOUBLE_EQ(v->GetXaxis()->GetXmax(), 200);
      EXPECT_NEAR(v->GetBinContent(1), c.v1, 1e-4 * std::fabs(c.v1)) << "mode " << c.mode;
      EXPECT_NEAR(v->GetBinContent(2), c.v2, 1e-4 * std::fabs(c.v2)) << "mode " << c.mode;
      // registered by name in the current directory
      EXPECT_EQ(gDirectory->FindObject("velocity"), v);
      delete v;
   }
   // the fits leave nothing attached to the waveforms
   EXPECT_EQ(m.GetHA(0)->GetListOfFunctions()->GetSize(), 0);
}

TEST(Mobility, VelocityHistogramOfAnEmptySlot)
{
   MeasureWF m(2);
   H w(MakeHist("w", 20, 0, 20, [](double t) { return t; }));
   m.AddHisto(0, 10, w.get());
   m.SetVoltage(1, 20);
   TH1F *v = nullptr;
   const std::string out = CaptureStdout([&] { v = m.GetVelHisto(2.5, 10.5, 0); });
   EXPECT_EQ(out, "No waveform in slot 1!\n");
   EXPECT_NEAR(v->GetBinContent(1), 10.5, 1e-5);
   EXPECT_EQ(v->GetBinContent(2), -1e6);
   delete v;
}

// --------------------------------------------------------- field profiles

TEST(Mobility, UniformVelocityProfileBecomesTheAverageField)
{
   RoomTemperatureSet s;
   // 10 bins of 10 um; depth range 15 ... 85 um is bins 2 ... 9
   H his(MakeHist("prof", 10, 0, 100, [](double) { return 2; }));
   his->SetBinContent(0, 2);
   his->SetBinContent(11, 2);
   double result = 0;
   const std::string out = CaptureStdout([&] { result = s.m.GetVelField(his.get(), 7, 15, 85); });

   // 7 V over 70 um is 1000 V/cm; the mean of bins 2..9 is 16/7 (divisor 9-2)
   const double AverE = 1000;
   const double AverVel = (s.m.Mobility(1000, 300, -1, 1e12, 1) + s.m.Mobility(1000, 300, 1, 1e12, 1)) * 1000;
   const double SatVel = (s.m.Mobility(1e6, 300, -1, 1e12, 1) + s.m.Mobility(1e6, 300, 1, 1e12, 1)) * 1e6;
   const double Aver = 16. / 7;
   EXPECT_EQ(out, Format("AverE=%e AverVel=%e SatVel=%e Aver=%e ::: Scaling Factor=%e\n", AverE, AverVel, SatVel, Aver,
                         AverVel / Aver));
   EXPECT_NEAR(SatVel, 1.77e7, 0.01e7); // sum of the saturated electron and hole speeds

   // each bin, 2 * AverVel / Aver = 7/8 AverVel, becomes the field of that summed
   // speed, a little below 1000 V/cm; 8 bins of 10 um
   const double E = his->GetBinContent(2);
   EXPECT_LT(E, 1000);
   const double v = (s.m.Mobility(E, 300, -1, 1e12, 1) + s.m.Mobility(E, 300, 1, 1e12, 1)) * E;
   EXPECT_NEAR(v, 0.875 * AverVel, 1e-5 * AverVel);
   for (int i = 3; i <= 9; i++)
      EXPECT_EQ(his->GetBinContent(i), E) << "bin " << i;
   EXPECT_NEAR(result, 8 * 10 * E * 1e-4, 1e-4);
   for (int i : {0, 1, 10})
      EXPECT_EQ(his->GetBinContent(i), 0) << "bin " << i;
   // the overflow bin is not a depth: only scaled
   EXPECT_NEAR(his->GetBinContent(11), 2 * AverVel / Aver, 1e-6 * AverVel);
}

TEST(Mobility, VelocityProfileAboveSaturationIsCorrected)
{
   RoomTemperatureSet s;
   H his(MakeHist("prof", 10, 0, 100, [](double x) { return x > 40 && x < 50 ? 100 : 1; }));
   double result = 0;
   const std::string out = CaptureStdout([&] { result = s.m.GetVelField(his.get(), 90, 5, 95); });
   EXPECT_TRUE(Contains(out, "Velocity exceeds saturation value - Correction made !! Warning!!\n")) << out;
   EXPECT_FALSE(Contains(out, "Velocity to high")) << out;
   EXPECT_GT(result, 0);
   // the peak now needs nearly the largest field of the search range
   EXPECT_GT(his->GetBinContent(5), 1e5);
   EXPECT_LT(his->GetBinContent(5), 1e6);
}

TEST(Mobility, VelocityBeyondReachStopsTheConversion)
{
   RoomTemperatureSet s;
   // the first depth bin, of the other sign, is scaled to far beyond saturation
   H his(MakeHist("prof", 10, 0, 100, [](double x) { return x < 10 ? -50 : 10; }));
   his->SetBinContent(0, 10);
   double result = 0;
   const std::string out = CaptureStdout([&] { result = s.m.GetVelField(his.get(), 9, 5, 95); });
   EXPECT_EQ(result, -1);
   EXPECT_FALSE(Contains(out, "Warning!!")) << out;
   EXPECT_TRUE(Contains(out, "Velocity to high - location 5.000000 (1)!!!\n")) << out;
   // the outer bins are left as scaled, not zeroed
   EXPECT_GT(his->GetBinContent(0), 0);
}

TEST(Mobility, VelocityFieldRejectsUnusableInput)
{
   RoomTemperatureSet s;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.m.GetVelField(nullptr, 100, 0, 300), -1); }),
             "GetVelField: no velocity profile given\n");
   H his(MakeHist("prof", 10, 0, 100, [](double) { return 1; }));
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.m.GetVelField(his.get(), 100, 50, 50), -1); }),
             "GetVelField: the depth range 50.000000 ... 50.000000 um must span more than one bin\n");
   EXPECT_EQ(his->GetBinContent(5), 1);
   H zero(MakeHist("zero", 10, 0, 100, [](double) { return 0; }));
   const std::string out = CaptureStdout([&] { EXPECT_EQ(s.m.GetVelField(zero.get(), 100, 5, 95), -1); });
   EXPECT_TRUE(Contains(out, "GetVelField: the velocity profile has no mean over the depth range, nothing converted\n"))
       << out;
}

TEST(Mobility, FieldProfileRecoversTheBiasOfALinearField)
{
   // A 300 um diode at 100 V whose field falls linearly from 5667 V/cm at the
   // front to 1000 V/cm at the back (mean 3333 V/cm); the profile holds the summed
   // electron and hole speeds there, in arbitrary units (a factor 1e-6).
   RoomTemperatureSet s;
   auto field = [](double x) { return 5666.667 - 4666.667 * x / 300; };
   auto speed = [&](double x) {
      const double E = field(x);
      return 1e-6 * (s.m.Mobility(E, 300, -1, 1e12, 1) + s.m.Mobility(E, 300, 1, 1e12, 1)) * E;
   };
   H his(MakeHist("prof", 300, 0, 300, speed));
   double bias = 0;
   const std::string out = CaptureStdout([&] { bias = s.m.GetElField(his.get(), 100, 0.5, 299.5); });

   EXPECT_TRUE(Contains(out, "no steps = 0 :: a = 5.000000 b = 1100.000000 (y1=")) << out.substr(0, 400);
   char last[64];
   snprintf(last, sizeof last, "Bias Voltage=%f\n", bias);
   ASSERT_GE(out.size(), strlen(last));
   EXPECT_EQ(out.substr(out.size() - strlen(last)), last);
   EXPECT_GT(bias, 5);
   EXPECT_LT(bias, 1100);

   // the profile is the original field again and integrates to the bias
   double integral = 0;
   for (int i = 1; i <= 300; i++) {
      EXPECT_NEAR(his->GetBinContent(i), field(his->GetBinCenter(i)), 0.01 * field(his->GetBinCenter(i)))
          << "bin " << i;
      integral += his->GetBinContent(i) * 1e-4;
   }
   EXPECT_NEAR(integral, 100, 0.5);
}

TEST(Mobility, FieldProfileOutsideTheTrialBiasRange)
{
   RoomTemperatureSet s;
   H his(MakeHist("prof", 30, 0, 300, [](double x) { return 1 + x / 300; }));
   H before((TH1F *)his->Clone());
   before->SetDirectory(nullptr);
   double bias = 0;
   const std::string out = CaptureStdout([&] { bias = s.m.GetElField(his.get(), 5000, 5, 295); });
   EXPECT_EQ(bias, -1);
   EXPECT_TRUE(Contains(out, "Bias difference too high!!!\n")) << out;
   EXPECT_FALSE(Contains(out, "no steps")) << out;
   for (int i = 0; i <= 31; i++)
      EXPECT_EQ(his->GetBinContent(i), before->GetBinContent(i)) << "bin " << i;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.m.GetElField(nullptr, 100, 0, 300), -1); }),
             "GetElField: no velocity profile given\n");
}

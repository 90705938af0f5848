// The Landau-Gauss fit of a spectrum of known parameters, with Minuit's errors.
#include "LandauGaussFit.h"
#include "MultiSim.h"
#include "TestUtil.h"

#include "TF1.h"
#include "TH1.h"
#include "TRandom3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

TEST(FitLandauGauss, KnownSpectrumWithinItsErrors)
{
   TRandom3 rng(3);
   for (int trial = 0; trial < 3; trial++) {
      TH1D h("dk_test_spec", "", 100, 0.4, 2.4);
      h.SetDirectory(nullptr);
      for (int e = 0; e < 2000; e++) {
         const double u = rng.Rndm(), w = rng.Rndm();
         h.Fill(1.0 + 0.1 * (driftsim::LandauVariate(u, w) + 0.22278298) + 0.1 * rng.Gaus());
      }
      std::unique_ptr<TF1> f(dk::NewLandauGaussFunction("dk_test_langau"));
      const dk::LandauGaussResult r = dk::FitLandauGauss(h, f.get());
      ASSERT_TRUE(r.mpv.Ok()) << r.mpv.reason;
      EXPECT_EQ(r.fit_status, 0);
      EXPECT_LT(std::fabs(r.mpv.value - 1.0), 3 * r.mpv.uncertainty);
      EXPECT_LT(std::fabs(r.width.value - 0.1), 3 * r.width.uncertainty);
      EXPECT_LT(std::fabs(r.sigma.value - 0.1), 3 * r.sigma.uncertainty);
      EXPECT_LT(r.mpv.uncertainty, 0.02);
      // the function keeps the fit for drawing
      EXPECT_EQ(f->GetParameter(1), r.mpv.value);
   }
   // no Gaussian smearing: the fit puts sigma at its lower limit, where Minuit's
   // error is no interval; sigma is only bounded from above, the MPV still measured
   {
      TH1D h("dk_test_sharp", "", 100, 0.4, 2.4);
      h.SetDirectory(nullptr);
      for (int e = 0; e < 2000; e++) {
         const double u = rng.Rndm(), w = rng.Rndm();
         h.Fill(1.0 + 0.1 * (driftsim::LandauVariate(u, w) + 0.22278298));
      }
      std::unique_ptr<TF1> f(dk::NewLandauGaussFunction("dk_test_sharp_langau", &h));
      const dk::LandauGaussResult r = dk::FitLandauGauss(h, f.get());
      ASSERT_TRUE(r.mpv.Ok()) << r.mpv.reason;
      EXPECT_LT(std::fabs(r.mpv.value - 1.0), 3 * r.mpv.uncertainty);
      EXPECT_EQ(r.sigma.status, dk::MeasureStatus::below) << dk::Describe(r.sigma);
      EXPECT_GT(r.sigma.value, 0);
      EXPECT_LT(r.sigma.value, 0.1);
      EXPECT_TRUE(std::isnan(r.sigma.uncertainty));
      EXPECT_NE(r.sigma.reason.find("the Gaussian sigma is at its lower limit in the fit"), std::string::npos)
          << r.sigma.reason;
      EXPECT_EQ(f->GetParameter(1), r.mpv.value);
   }
   TH1D few("dk_test_few", "", 10, 0, 1);
   few.SetDirectory(nullptr);
   few.Fill(0.5);
   EXPECT_EQ(dk::FitLandauGauss(few).mpv.reason, "fewer than 10 entries in the spectrum");
}

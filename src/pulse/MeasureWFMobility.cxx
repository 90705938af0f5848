// MeasureWF: field-dependent mobility of electrons and holes in silicon and the
// conversions between drift velocity and electric field.
//
// Units: E in V/cm, mobility in cm^2/(V s), velocity in cm/s, Neff in cm^-3,
// T in K, depth in um, time in ns.
#include "MeasureWF.h"
#include "MobilityModel.h"
#include "BinArrays.h"
#include "Scratch.h"

#include "TF1.h"
#include "TH1.h"
#include "Say.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using dkscratch::NoDirectoryGuard;
using dkscratch::NoGlobalFunctionGuard;

void FitQuiet(TH1 *h, TF1 *f)
{
   dkscratch::FitWave(h, f, "RNQ");
}

} // namespace

// --------------------------------------------------------------- mobility

namespace {

// The mobility models at a field given in double precision (E in V/cm, T in K).
Double_t MobilityModel(Double_t E, Float_t T, bool holes, Double_t Neff, Int_t which)
{
   return dkmob::MobilityAt(T, holes, Neff, which)(E);
}

} // namespace

Double_t MeasureWF::Mobility(Float_t E, Float_t T, Float_t Charg, Double_t Neff, Int_t which)
{
   dksay::Call call("MeasureWF::Mobility");
   if (!std::isfinite(E) || std::isnan(T) || std::isnan(Neff)) {
      dksay::Error("MeasureWF::Mobility", "the field %g V/cm, temperature %g K and Neff %g cm^-3 must be numbers, the "
                   "field finite; 0 is returned", E, T, Neff);
      return 0;
   }
   return MobilityModel(E, T, Charg > 0, Neff, which);
}

// ------------------------------------------------- velocity <-> field

Bool_t MeasureWF::FieldForVelocity(Double_t vel, Float_t T, Int_t carriers, Double_t &lo, Double_t &hi, Double_t Emax,
                                   Int_t which, Bool_t singleMid)
{
   // the trial field is not rounded to single precision: v(E) must rise
   // smoothly for the search to resolve 0.01 V/cm near saturation
   // (the temperature terms of the models are worked out once per search)
   const dkmob::MobilityAt electrons(T, false, 1e12, which), holes(T, true, 1e12, which);
   auto velocity = [&](Double_t E) {
      Double_t v = 0;
      if (carriers <= 0)
         v += electrons(E) * E;
      if (carriers >= 0)
         v += holes(E) * E;
      return v;
   };

   Double_t a = 0, b = Emax;
   lo = a;
   hi = b;
   if (!std::isfinite(vel))
      return kFALSE;
   if (singleMid) {
      a = (Float_t)a;
      b = (Float_t)b;
   }
   Double_t y1 = vel - velocity(a);
   const Double_t y2 = vel - velocity(b);
   lo = a;
   hi = b;
   if (y1 * y2 > 0)
      return kFALSE; // no field in the range gives this velocity

   for (Int_t step = 0; step < 100000 && std::fabs(a - b) > 0.01; step++) {
      if (y1 == 0) {
         b = a; // a is the field itself
         break;
      }
      const Double_t c = singleMid ? (Double_t)(Float_t)(((Float_t)a + (Float_t)b) / 2) : (a + b) / 2;
      if (c == a || c == b)
         break; // the interval cannot be halved any further
      const Double_t y3 = vel - velocity(c);
      if (y1 * y3 < 0) {
         b = c;
      } else {
         a = c;
         y1 = y3;
      }
   }
   lo = a;
   hi = b;
   return kTRUE;
}

double MeasureWF::GetVelE(double E, double charge)
{
   dksay::Call call("MeasureWF::GetVelE");
   if (!std::isfinite(E)) {
      dksay::Error("MeasureWF::GetVelE", "the field %g V/cm is not finite; 0 is returned", E);
      return 0;
   }
   const Float_t T = Elem(Temperature, 0) + 273;
   if (!(T > 0)) {
      dksay::Problem("GetVelE: temperature %f K is below the mobility model's range\n", T);
      return 0;
   }
   return Mobility(E, T, charge, 1e12, 1) * E;
}

double MeasureWF::GetEVel(double vel, double charge)
{
   dksay::Call call("MeasureWF::GetEVel");
   if (!std::isfinite(vel)) {
      dksay::Error("MeasureWF::GetEVel", "the velocity %g cm/s is not finite; -1 is returned", vel);
      return -1;
   }
   const Float_t T = Elem(Temperature, 0) + 273;
   if (!(T > 0)) {
      dksay::Problem("GetEVel: temperature %f K is below the mobility model's range\n", T);
      return -1;
   }
   Double_t lo, hi;
   if (!FieldForVelocity(vel, T, charge > 0 ? 1 : -1, lo, hi))
      return -1;
   return lo;
}

// -------------------------------------------------- velocity estimates

TH1F *MeasureWF::GetVelHisto(Float_t ltime, Float_t htime, Int_t mode)
{
   dksay::Call call("MeasureWF::GetVelHisto");
   if (Multiple < 1) {
      dksay::Problem("GetVelHisto: the set has no waveforms\n");
      return nullptr;
   }
   if (!(ltime < htime) || !std::isfinite(ltime) || !std::isfinite(htime))
      dksay::Error("MeasureWF::GetVelHisto", "the time window %g ... %g ns is empty or not finite; the fits find nothing",
                   ltime, htime);
   // registered by name in the current directory: a second call replaces the first
   TH1F *rhis = new TH1F("velocity", "velocity", Multiple, Voltages[0], Voltages[Multiple - 1]);

   NoGlobalFunctionGuard guard;
   std::unique_ptr<TF1> f1(new TF1("f1", "pol1", ltime, htime));
   std::unique_ptr<TF1> f2(new TF1("f2", "pol2", ltime, htime));

   for (Int_t l = 0; l < Multiple; l++) {
      Float_t val = -1e6;
      TH1F *h = Wave(l);
      if (h) {
         const Int_t lowb = h->FindBin(ltime), hib = h->FindBin(htime);
         switch (mode) {
         case 0: {
            const dkbins::Contents content(h);
            for (Int_t j = lowb; j <= hib; j++)
               if (std::fabs(content(j)) > val)
                  val = std::fabs(content(j));
            break;
         }
         case 1:
            val = std::fabs(dkbins::SumContents(h, lowb, hib));
            break;
         case 2:
            FitQuiet(h, f1.get());
            val = f1->GetParameter(1);
            break;
         case 3:
            FitQuiet(h, f2.get());
            val = 2 * f2->GetParameter(2) * htime + f2->GetParameter(1);
            break;
         case 4:
            FitQuiet(h, f2.get());
            val = f2->Eval(htime);
            break;
         case 5: {
            FitQuiet(h, f1.get());
            Double_t peak = 0;
            const Int_t e = h->FindBin(htime + 1.5);
            const dkbins::Contents content(h);
            for (Int_t j = lowb; j <= e; j++)
               if (std::fabs(content(j)) > peak)
                  peak = std::fabs(content(j));
            // a pulse without height gives no estimate
            if (peak > 0)
               val = f1->GetParameter(1) / peak;
            break;
         }
         default:
            break;
         }
      }
      rhis->SetBinContent(l + 1, val);
   }
   return rhis;
}

// ------------------------------------------------ field profiles

Double_t MeasureWF::GetLastVelScale()
{
   return fLastVelScale;
}

double MeasureWF::GetVelField(TH1F *his, Float_t U, Float_t low, Float_t hi)
{
   dksay::Call call("MeasureWF::GetVelField");
   fLastVelScale = NAN;
   if (!his) {
      dksay::Problem("GetVelField: no velocity profile given\n");
      return -1;
   }
   const Float_t T = Elem(Temperature, 0) + 273;
   if (!(T > 0)) {
      dksay::Problem("GetVelField: temperature %f K is below the mobility model's range\n", T);
      return -1;
   }
   const Int_t lowb = his->FindBin(low), hib = his->FindBin(hi);
   if (hib <= lowb) {
      dksay::Problem("GetVelField: the depth range %f ... %f um must span more than one bin\n", low, hi);
      return -1;
   }

   // electrons and holes drift together: the profile is their summed velocity
   const Double_t AverE = U / (hi - low) * 1e4;
   const Double_t AverVel = (Mobility(AverE, T, -1, 1e12, 1) + Mobility(AverE, T, 1, 1e12, 1)) * AverE;
   const Double_t SatVel = (Mobility(1e6, T, -1, 1e12, 1) + Mobility(1e6, T, 1, 1e12, 1)) * 1e6;

   // the mean over the depth range becomes the velocity of the average field
   const Double_t Aver = his->Integral(lowb, hib) / (hib - lowb);
   const Double_t factor = AverVel / Aver;
   fLastVelScale = factor;
   dksay::Info("AverE=%e AverVel=%e SatVel=%e Aver=%e ::: Scaling Factor=%e\n", AverE, AverVel, SatVel, Aver, factor);
   if (!std::isfinite(factor)) {
      dksay::Problem("GetVelField: the velocity profile has no mean over the depth range, nothing converted\n");
      return -1;
   }
   his->Scale(factor);

   const Double_t vmax = his->GetMaximum();
   if (vmax > SatVel) {
      his->Scale(0.99 * SatVel / vmax);
      dksay::Problem("Velocity exceeds saturation value - Correction made !! Warning!!\n");
   }

   Double_t integral = 0;
   for (Int_t i = lowb; i <= hib; i++) {
      const Double_t vel = std::fabs(his->GetBinContent(i));
      Double_t a, b;
      if (!FieldForVelocity(vel, T, 0, a, b)) {
         dksay::Problem("Velocity to high - location %f (%d)!!!\n", his->GetBinCenter(i), i);
         return -1;
      }
      his->SetBinContent(i, a);
      integral += a * his->GetBinWidth(i) * 1e-4;
   }

   for (Int_t i = 0; i < lowb; i++)
      his->SetBinContent(i, 0);
   for (Int_t i = hib + 1; i <= his->GetNbinsX(); i++)
      his->SetBinContent(i, 0);
   return integral;
}

double MeasureWF::GetElField(TH1F *his, Float_t U, Float_t low, Float_t hi)
{
   dksay::Call call("MeasureWF::GetElField");
   if (!his) {
      dksay::Problem("GetElField: no velocity profile given\n");
      return -1;
   }
   // integral of the field [V] made from a fresh copy of the profile at trial bias u [V]
   auto trial = [&](Double_t u, std::unique_ptr<TH1F> &copy) {
      NoDirectoryGuard guard;
      copy.reset((TH1F *)his->Clone());
      copy->SetDirectory(nullptr);
      return GetVelField(copy.get(), u, low, hi);
   };

   Double_t a = 5, b = 1100;
   std::unique_ptr<TH1F> field, scratch;
   // the ends are worked out once: each step keeps one end and the midpoint,
   // whose value is known (the trial at a given bias is always the same)
   Double_t y1 = U - trial(a, scratch);
   Double_t y2 = U - trial(b, scratch);
   for (Int_t step = 0; step < 100000; step++) {
      const Double_t c = (a + b) / 2;
      const Double_t y3 = U - trial(c, field);
      if (step == 0 && y1 * y2 > 0) {
         dksay::Problem("Bias difference too high!!!\n");
         return -1;
      }
      dksay::Info("no steps = %d :: a = %f b = %f (y1=%f, y2=%f, y3=%f)\n", step, a, b, y1, y2, y3);
      if (y1 * y3 < 0) {
         b = c;
         y2 = y3;
      } else {
         a = c;
         y1 = y3;
      }
      if (std::fabs(a - b) <= 0.1)
         break;
   }
   dksay::Info("Bias Voltage=%f\n", a);

   // the field profile of the last midpoint replaces the velocity profile
   for (Int_t i = 0; i <= his->GetNbinsX() + 1; i++) {
      his->SetBinContent(i, field->GetBinContent(i));
      if (his->GetSumw2N())
         his->SetBinError(i, field->GetBinError(i));
   }
   return a;
}

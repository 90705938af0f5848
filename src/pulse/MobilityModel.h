// Field-dependent mobility of electrons and holes in silicon (internal header).
//
// The terms that depend on the temperature (and on the doping) are worked out
// once when the model is made, so that a field search evaluating the mobility
// at many fields pays only for the field dependence.
//
// Units: E in V/cm, T in K, Neff in cm^-3, mobility in cm^2/(V s).
#ifndef DRIFTKIT_MOBILITYMODEL_H
#define DRIFTKIT_MOBILITYMODEL_H

#include "Rtypes.h"

#include <cmath>

namespace dkmob {

class MobilityAt {
public:
   // which = 0: doping- and temperature-dependent low-field mobility with
   // velocity saturation; which = 1: temperature-dependent saturation model
   // without doping dependence; other values, or T <= 0 (both models diverge
   // at 0 K), give a mobility of 0.
   MobilityAt(Float_t T, bool holes, Double_t Neff, Int_t which) : fWhich(which), fHoles(holes)
   {
      if (!(T > 0) || (which != 0 && which != 1)) {
         fWhich = -1;
         return;
      }
      if (which == 0) {
         const Float_t t = T / 300;
         const Double_t alpha = 0.72 * std::pow((Double_t)t, 0.065);
         Double_t muL, mumin, Cref;
         if (holes) {
            muL = 460 * std::pow((Double_t)t, -2.18);
            mumin = 45 * std::pow((Double_t)t, -0.45);
            Cref = 2.23e17 * std::pow((Double_t)t, 3.2);
            const Float_t r = 312 / T;
            fVsat = 9.05e6 * std::sqrt(std::tanh((Double_t)r));
         } else {
            muL = 1430 * std::pow((Double_t)t, -2.);
            mumin = 80 * std::pow((Double_t)t, -0.45);
            Cref = 1.12e17 * std::pow((Double_t)t, 3.2);
            const Float_t r = 155 / T;
            fVsat = 1.45e7 * std::sqrt(std::tanh((Double_t)r));
         }
         fMu0 = (muL - mumin) / (1 + std::pow(Neff / Cref, alpha)) + mumin;
      } else {
         const Double_t TK = T;
         Double_t beta;
         if (holes) {
            fMu0 = 8.54e5 * std::pow(TK, -1.075) * std::exp(1 - TK / 124);
            fVsat = 1.445e7 * std::exp(-TK / 435.9);
            beta = 2.49 * std::exp(-TK / 270.3);
         } else {
            fMu0 = 2.712e8 * std::pow(TK, -2.133);
            fVsat = 1.586e7 * std::exp(-TK / 723.6);
            beta = 2.429 - 0.01847 * TK + 6.817e-5 * TK * TK - 8.262e-8 * TK * TK * TK;
         }
         fBeta = beta;
         fInvBeta = 1 / beta;
      }
   }

   // Mobility at field E (its magnitude is used).
   Double_t operator()(Double_t E) const
   {
      const Double_t field = std::fabs(E);
      if (fWhich == 0) {
         const Double_t x = 2 * fMu0 * field / fVsat;
         if (fHoles)
            return 2 * fMu0 / (2 + x);
         return 2 * fMu0 / (1 + std::sqrt(1 + x * x));
      }
      if (fWhich == 1)
         return fMu0 / std::pow(1 + std::pow(fMu0 * field / fVsat, fInvBeta), fBeta);
      return 0;
   }

private:
   Int_t fWhich;
   bool fHoles;
   Double_t fMu0 = 0, fVsat = 1, fBeta = 1, fInvBeta = 1;
};

} // namespace dkmob

#endif

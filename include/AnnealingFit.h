// AnnealingFit: the annealing of the effective doping of an irradiated silicon
// detector, fitted to |Neff| (or to the full depletion voltage with the
// detector's thickness) against the annealing time at one temperature.
//
//   |Neff|(t) = Na exp(-t/tau_a) + Nc + NY (1 - exp(-t/tau_y))      first order
//   |Neff|(t) = Na exp(-t/tau_a) + Nc + NY (1 - 1/(1 + t/tau_y))    second order (default)
//
// Na: beneficial annealing, Nc: stable damage, NY: reverse annealing, with
// their time constants tau_a and tau_y. |Neff| = 2 eps_Si Vfd / (q D^2).
//
// Units: annealing times and time constants in h, densities in cm^-3, voltages
// in V, thicknesses in um, temperatures in degrees C, activation energies in eV.
//
// Temperature: without one the time constants are those of the measured
// times. With SetTemperature the times at the annealing temperature T are
// scaled to the reference temperature Tr with the Arrhenius factor
// exp(Ea/kB (1/Tr - 1/T)) of each process, so that tau_a and tau_y are those
// at Tr. The default activation energies are those of the Hamburg model
// (M. Moll, PhD thesis, Hamburg 1999): 1.09 eV for the beneficial annealing,
// 1.33 eV for the reverse annealing.
//
// Uncertainties: from the points' errors (a TGraphErrors, or `err`); when not
// every point has an error, each point's error is taken as one fraction of
// |Neff| (a depletion voltage measured to so many per cent), the fraction
// estimated from the scatter of the points about the fitted curve (the fit is
// repeated with these errors; chi2 is then ndf). When the points scatter more
// than their errors say (chi2/ndf > 1: a file-to-file spread of the
// measurements that no point's own error holds, as temperature, positioning or
// annealing times give), every uncertainty and the covariance are scaled by
// S = sqrt(chi2/ndf), the Particle Data Group's scale factor; with chi2/ndf of
// at most 1 they are the fit's own (S = 1). GetUncertaintyScale() gives S;
// GetError(i) / S is the fit's own uncertainty.
#ifndef DRIFTKIT_ANNEALINGFIT_H
#define DRIFTKIT_ANNEALINGFIT_H

#include "Rtypes.h"

#include <vector>

class TF1;
class TGraph;
class TGraphErrors;

class AnnealingFit {
public:
   enum EOrder { kFirst = 1, kSecond = 2 };
   enum EParameter { kNa = 0, kTauA = 1, kNc = 2, kNY = 3, kTauY = 4, kNPar = 5 };

   AnnealingFit(Int_t order = kSecond);

   // --- the model ---
   void SetOrder(Int_t order);
   Int_t GetOrder() const { return fOrder; }
   // Scales the annealing times at annealingC to referenceC (Arrhenius, per process).
   void SetTemperature(Double_t annealingC, Double_t referenceC = 20, Double_t eaBeneficial = 1.09,
                       Double_t eaReverse = 1.33);
   // No scaling: the time constants are those at the annealing temperature.
   void SetNoTemperature();
   Bool_t HasTemperature() const { return fScaled; }
   Double_t GetTemperature() const { return fTemperature; }
   Double_t GetReferenceTemperature() const { return fReference; }
   Double_t GetActivationEnergy(Int_t which) const; // kTauA: beneficial, kTauY: reverse
   // Factor of the measured times of process kTauA or kTauY (1 without a temperature).
   Double_t GetTimeFactor(Int_t which) const;

   // --- fitting ---
   // |Neff| [cm^-3] against annealing time [h]; errors from a TGraphErrors.
   Bool_t Fit(const TGraph *neff);
   Bool_t Fit(Int_t n, const Double_t *hours, const Double_t *neff, const Double_t *err = nullptr);
   // Full depletion voltage [V] against annealing time [h] of a detector thickness_um thick.
   Bool_t FitVfd(const TGraph *vfd, Double_t thickness_um);
   Bool_t FitVfd(Int_t n, const Double_t *hours, const Double_t *vfd, const Double_t *err, Double_t thickness_um);

   // --- results ---
   Bool_t IsValid() const { return fStatus == 0; }
   // 0: fitted; -1: not fitted or bad input; otherwise the fitter's status.
   Int_t Status() const { return fStatus; }
   Double_t GetParameter(Int_t i) const;
   // Uncertainty and covariance, scaled by GetUncertaintyScale().
   Double_t GetError(Int_t i) const;
   Double_t GetCovariance(Int_t i, Int_t j) const;
   // S = sqrt(chi2/ndf) when that is above 1, else 1 (also when not fitted).
   Double_t GetUncertaintyScale() const;
   Double_t GetChi2() const { return fChi2; }
   Int_t GetNDF() const { return fNDF; }
   Int_t GetNPoints() const { return (Int_t)fT.size(); }
   // True when the points had no errors and theirs was estimated from the scatter.
   Bool_t ErrorsFromScatter() const { return fFromScatter; }
   static const char *GetParName(Int_t i);
   static const char *GetParUnit(Int_t i);

   // |Neff| [cm^-3] of the fitted model at annealing time `hours`.
   Double_t Eval(Double_t hours) const;
   // The fitted curve from tmin to tmax [h] (tmax < tmin: the fitted points' range); owned by the caller.
   TF1 *GetCurve(Double_t tmin = 0, Double_t tmax = -1) const;
   // The fitted points (|Neff| with the errors used in the fit); owned by the caller.
   TGraphErrors *GetGraph() const;
   void Print() const;

   // |Neff| [cm^-3] = 2 eps_Si |Vfd| / (q D^2) of a detector thickness_um thick, and back.
   static Double_t NeffFromVfd(Double_t vfd, Double_t thickness_um);
   static Double_t VfdFromNeff(Double_t neff, Double_t thickness_um);
   // The model at annealing time t [h] with parameters p (Na, tau_a, Nc, NY, tau_y) and time factors.
   static Double_t Model(Double_t t, const Double_t *p, Int_t order, Double_t factorA = 1, Double_t factorY = 1);

private:
   Bool_t FitPoints(const char *who);

   Int_t fOrder;
   Bool_t fScaled;
   Double_t fTemperature;  // annealing temperature [C]
   Double_t fReference;    // reference temperature [C]
   Double_t fEa[2];        // activation energies of beneficial and reverse annealing [eV]
   std::vector<Double_t> fT, fN, fE; // points: time [h], |Neff| [cm^-3], error [cm^-3] (0: none)
   Double_t fPar[kNPar];
   Double_t fCov[kNPar][kNPar];
   Double_t fChi2;
   Int_t fNDF;
   Int_t fStatus;
   Bool_t fFromScatter;
};

#endif

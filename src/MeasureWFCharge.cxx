// MeasureWF: collected charge against bias voltage and the full depletion voltage.
#include "MeasureWF.h"
#include "Elec.h"

#include "TGraph.h"
#include "TMath.h"

// Gaussian on a constant par[3], with d squared divided by par[2] itself, so par[2] is a squared
// width and must not be zero. With par = {2, 10, 4, 1}, x = 12 gives 2 exp(-1) + 1 = 1.74.
Double_t sg(Double_t *x, Double_t *par)
{
   const Double_t d = x[0] - par[1];
   return par[0] * TMath::Exp(-d * d / par[2]) + par[3];
}

// lo = 1 with hi = 0 is an empty range: a loop from lo to hi runs no pass.
void MeasureWF::WindowBins(TH1 *, Float_t, Float_t, Int_t &lo, Int_t &hi) { lo = 1; hi = 0; }
Float_t MeasureWF::BinCharge(TH1 *, Int_t, Int_t) { return 0; }
Float_t MeasureWF::Integral(Int_t, Float_t, Float_t) { return 0; }
Float_t MeasureWF::Integral(Float_t, Float_t, Float_t) { return 0; }
void MeasureWF::GetIntegral(Float_t *, Float_t *, Float_t, Float_t, Float_t) {}
void MeasureWF::GetIntegral(Float_t *, Float_t, Float_t, Float_t) {}
TGraph *MeasureWF::CCE(Float_t, Float_t, Int_t, Int_t) { return nullptr; }
TGraph *MeasureWF::CCEFit(Float_t, Float_t, Float_t, Float_t, Int_t, Int_t) { return nullptr; }
TGraph *MeasureWF::CCEE(Elec *, Float_t, Int_t, Int_t) { return nullptr; }
Float_t MeasureWF::GetFDV(Float_t, Float_t, Float_t, Float_t, Float_t, Float_t, Int_t, Int_t) { return 0; }
Float_t MeasureWF::GetFDV(Elec *, Float_t, Float_t, Float_t, Float_t, Int_t, Int_t) { return 0; }

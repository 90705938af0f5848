// MeasureWF: effective trapping times by the charge-correction method.
#include "MeasureWF.h"
#include "Elec.h"

#include "TGraph.h"

// Writes zero to both outputs and reads none of the inputs, so u and c are defined after the call.
void MeasureWF::CorrectedCharge(Int_t, Float_t, Float_t, Float_t, Elec *, TH1F *, Float_t &u, Float_t &c) { u = c = 0; }
// Gives null here, as do the other overload and variants below, so a caller must test the result
// before using it.
TGraph *MeasureWF::Tau(Float_t, Int_t, Int_t, Float_t *, Float_t *, Int_t, Int_t, TArrayI) { return nullptr; }
TGraph *MeasureWF::Tau(Float_t, Int_t, Int_t, Float_t, Float_t, Int_t, Int_t, TArrayI) { return nullptr; }
TGraph *MeasureWF::Tau(Elec *, Float_t, Int_t, Int_t, Float_t, Float_t, Int_t, Int_t, TArrayI) { return nullptr; }
TGraph *MeasureWF::TauVolt(Float_t, Float_t, Int_t, Int_t, Float_t, Float_t, Int_t, Int_t) { return nullptr; }
TGraph *MeasureWF::VoltTau(Float_t, Float_t, Int_t, Int_t, Float_t, Float_t, Int_t, Int_t, Int_t, TArrayI) { return nullptr; }

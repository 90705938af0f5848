// MeasureWF: time derivative and running integral (charge shape) of the pulses.
#include "MeasureWF.h"

TH1F *MeasureWF::Derivation(Float_t, Int_t, Int_t) { return new TH1F(); }
TH1F *MeasureWF::ChargeShape(Float_t) { return new TH1F(); }
void MeasureWF::Derivation(Int_t, Int_t, Int_t) {}
void MeasureWF::ChargeShape(Int_t, Int_t, Int_t) {}

// MeasureWF: field-dependent mobility of electrons and holes in silicon and the
// conversions between drift velocity and electric field.
#include "MeasureWF.h"

Double_t MeasureWF::Mobility(Float_t, Float_t, Float_t, Double_t, Int_t) { return 0; }
double MeasureWF::GetVelE(double, double) { return 0; }
double MeasureWF::GetEVel(double, double) { return -1; }
TH1F *MeasureWF::GetVelHisto(Float_t, Float_t, Int_t) { return nullptr; }
double MeasureWF::GetVelField(TH1F *, Float_t, Float_t, Float_t) { return -1; }
double MeasureWF::GetElField(TH1F *, Float_t, Float_t, Float_t) { return -1; }
Double_t MeasureWF::FieldForVelocity(Double_t, Float_t, Int_t) { return -1; }

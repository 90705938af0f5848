/*
 * Stores its arguments unchanged in the members; the third one goes to IntTime, not Cp.
 */
#include "Elec.h"
Elec::Elec(Double_t x1, Double_t x2, Double_t x3, Double_t x4, Double_t x5, Double_t x6, Double_t x7,
           Double_t x8, Double_t x9, Double_t x10, Int_t met)
   : Method(met), Cp(x1), Rp(x2), Crc(x4), R1rc(x5), R2rc(x6), Ccr(x7), R1cr(x8), R2cr(x9), PeakTime(x10), IntTime(x3) {}
ClassImp(Elec);

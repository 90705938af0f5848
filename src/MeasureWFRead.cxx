/*
 * Both constructors ignore their arguments and set up through InitEmpty(0).
 */
#include "MeasureWF.h"
MeasureWF::MeasureWF(const Char_t *, Int_t, Float_t) : histo(nullptr), pt(nullptr) { InitEmpty(0); }
MeasureWF::MeasureWF(Int_t, const Char_t *, Float_t) : histo(nullptr), pt(nullptr) { InitEmpty(0); }

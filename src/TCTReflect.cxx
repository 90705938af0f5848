// placeholder, replaced by the reflection-correction implementation
#include "TCTReflect.h"
#include "TH1.h"
ClassImp(TCTReflect);
TCTReflect::TCTReflect(Float_t x, Float_t y, Float_t z) : RefC(x), RefTs(y), RefTe(z), SubHis(nullptr), SubHisCopy(0) {}
TCTReflect::~TCTReflect() { delete SubHis; }

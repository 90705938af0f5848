// placeholder, replaced by the FFT deconvolution implementation
#include "TCTConv.h"
ClassImp(TCTConv);
TCTConv::TCTConv(Int_t n, Double_t t) : Nfine(n), TranF(nullptr), time(nullptr), timestep(t), measI(nullptr), indcI(nullptr),
   remI(nullptr), immI(nullptr), reqI(nullptr), imqI(nullptr), reendI(nullptr), imendI(nullptr), FFTtf(0) {}
TCTConv::~TCTConv() {}

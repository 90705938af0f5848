// TCTConv: removes the read-out response from a current pulse by division in
// the frequency domain. All signals are resampled by a quintic spline onto one
// fine uniform grid of Nfine points spaced `timestep` ns, starting at the
// centre of the first regular bin of the pulse histogram; the transforms are
// ROOT's TVirtualFFT (FFTW), planned once per size with FFTW's estimate and kept
// for the life of the process. The transfer function is the impulse response of
// the electronics on that grid, loaded from a text file or computed from a
// measured and a simulated pulse.
#ifndef DRIFTKIT_TCTCONV_H
#define DRIFTKIT_TCTCONV_H

#include "Rtypes.h"

class TH1F;
class TGraph;
class TRootIOCtor;
class TCTConv;

namespace DriftKitIO {
// Run by ROOT's I/O after a transfer function is read from a file: an object
// whose count of points is beyond the limit, or whose arrays are missing, is
// made consistent, with a message.
void AfterRead(TCTConv *c);
} // namespace DriftKitIO

class TCTConv {
public:
   Int_t Nfine;        // number of points of the fine grid
   Double_t *TranF;    //[Nfine] transfer function (impulse response) on the fine grid
   Double_t *time;     //[Nfine] time of each fine point [ns], i*timestep
   Double_t timestep;  // spacing of the fine grid [ns]
   Double_t *measI;    //[Nfine] measured pulse resampled on the fine grid
   Double_t *indcI;    //[Nfine] induced (deconvolved) current
   Double_t *remI;     //[Nfine] real part of the spectrum of measI
   Double_t *immI;     //[Nfine] imaginary part of the spectrum of measI
   Double_t *reqI;     //[Nfine] real part of the divisor spectrum
   Double_t *imqI;     //[Nfine] imaginary part of the divisor spectrum
   Double_t *reendI;   //[Nfine] real part of the quotient spectrum
   Double_t *imendI;   //[Nfine] imaginary part of the quotient spectrum
   Int_t FFTtf;        // 1 when reqI/imqI hold the spectrum of the current TranF

   // n fine points spaced t ns; the time axis time[i] = i*t is set here and all
   // other arrays start at zero. n <= 0, or more than 10 million points, makes
   // an object without points (with a message).
   TCTConv(Int_t n = 2000, Double_t t = 0.1);
   // ROOT I/O's constructor: no points and no arrays, so that every array is
   // the one the streamer allocates for the Nfine it reads (or none).
   TCTConv(TRootIOCtor *);
   ~TCTConv();
   TCTConv(const TCTConv &other);
   TCTConv &operator=(const TCTConv &other);

   // Transfer function from a text file of Nfine numbers, one per line. A missing
   // or short file leaves the transfer function as it was (with a message).
   void Load(const Char_t *filename);
   Bool_t Save(const Char_t *name); // kTRUE when the whole transfer function is in the file
   // Resamples hism onto the fine grid; knots outside lo < bin < hi are zero.
   void SplineIt(Double_t *values, TH1F *hism, Int_t lo = -1, Int_t hi = -1);
   void FFT(Double_t *values, Double_t *rem, Double_t *imm);
   // Backward transform, not normalised: Nfine times the inverse transform.
   void IFFT(Double_t *values, Double_t *reend, Double_t *imend);
   void DivideFFT(Double_t *reend, Double_t *imend, Double_t *req, Double_t *imq, Double_t *rem, Double_t *imm);
   void GetIndCur(TH1F *his, Int_t lo, Int_t hi);
   void GetTransferFuntion(TH1F *hism, TH1F *hiss, Int_t lo = -1, Int_t hi = -1);
   // his convolved with TranF on the fine grid (mode true); with mode false the
   // graph holds the resampled pulse unconvolved. The caller owns the graph;
   // null without a waveform.
   TGraph *Convolute(TH1F *his, Bool_t mode);
   // Graph of TranF (what 0) or indcI (1), owned by the caller; null otherwise.
   TGraph *Draw(Int_t what);
   void Reset(Int_t tf = 0);

   ClassDef(TCTConv, 1) // FFT deconvolution with a transfer function
};

#endif

// Deconvolution of the read-out response by division in the frequency domain.
#include "TCTConv.h"

#include "TComplex.h"
#include "TGraph.h"
#include "TH1.h"
#include "TSpline.h"
#include "TVirtualFFT.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

ClassImp(TCTConv);

namespace {
// Most points of the fine grid: ten arrays of doubles take 800 MB there.
constexpr Int_t kMaxFine = 10000000;

// The parentheses zero the new elements. A count of zero or less gives null; a non-null result
// must be freed with delete[].
Double_t *NewArray(Int_t n)
{
   return n > 0 ? new Double_t[n]() : nullptr;
}

// A null source with a positive n gives a zeroed array, not null, so a copy that has points has
// all its arrays.
Double_t *CopyArray(const Double_t *src, Int_t n)
{
   Double_t *a = NewArray(n);
   if (a && src)
      std::copy(src, src + n, a);
   return a;
}
} // namespace

// A count outside 1 ... kMaxFine becomes Nfine = 0 with null arrays, and the loops over Nfine then
// do nothing. Otherwise the ten arrays hold Nfine zeros and time runs from 0 in steps of t: n =
// 1000 with t = 0.1 ends at 99.9.
TCTConv::TCTConv(Int_t n, Double_t t)
    : Nfine(n > 0 && n <= kMaxFine ? n : 0), TranF(nullptr), time(nullptr), timestep(t), measI(nullptr), indcI(nullptr),
      remI(nullptr), immI(nullptr), reqI(nullptr), imqI(nullptr), reendI(nullptr), imendI(nullptr), FFTtf(0)
{
   if (n <= 0)
      printf("TCTConv: number of fine points %d is not positive, no points made\n", n);
   else if (n > kMaxFine)
      printf("TCTConv: %d fine points are beyond the limit of %d, no points made\n", n, kMaxFine);
   Double_t **arrays[] = {&TranF, &time, &measI, &indcI, &remI, &immI, &reqI, &imqI, &reendI, &imendI};
   for (Double_t **a : arrays)
      *a = NewArray(Nfine);
   for (Int_t i = 0; i < Nfine; i++)
      time[i] = i * timestep;
}

// ROOT's I/O builds objects with this constructor; the arrays stay null until the streamer
// allocates them, and DriftKitIO::AfterRead then checks the result.
TCTConv::TCTConv(TRootIOCtor *)
    : Nfine(0), TranF(nullptr), time(nullptr), timestep(0.1), measI(nullptr), indcI(nullptr), remI(nullptr),
      immI(nullptr), reqI(nullptr), imqI(nullptr), reendI(nullptr), imendI(nullptr), FFTtf(0)
{
}

TCTConv::~TCTConv()
{
   Double_t *arrays[] = {TranF, time, measI, indcI, remI, immI, reqI, imqI, reendI, imendI};
   for (Double_t *a : arrays)
      delete[] a;
}

// Deep copy. FFTtf may be taken over because reqI and imqI, the spectrum it vouches for, are
// copied with it.
TCTConv::TCTConv(const TCTConv &other)
    : Nfine(other.Nfine), TranF(CopyArray(other.TranF, other.Nfine)), time(CopyArray(other.time, other.Nfine)),
      timestep(other.timestep), measI(CopyArray(other.measI, other.Nfine)), indcI(CopyArray(other.indcI, other.Nfine)),
      remI(CopyArray(other.remI, other.Nfine)), immI(CopyArray(other.immI, other.Nfine)),
      reqI(CopyArray(other.reqI, other.Nfine)), imqI(CopyArray(other.imqI, other.Nfine)),
      reendI(CopyArray(other.reendI, other.Nfine)), imendI(CopyArray(other.imendI, other.Nfine)), FFTtf(other.FFTtf)
{
}

TCTConv &TCTConv::operator=(const TCTConv &other)
{
   if (this == &other)
      return *this;
   // All allocation happens in this copy, so a failure leaves the object as it was. After the
   // swaps tmp holds the old arrays and frees them; a new member needs its own swap.
   TCTConv tmp(other);
   std::swap(Nfine, tmp.Nfine);
   std::swap(TranF, tmp.TranF);
   std::swap(time, tmp.time);
   std::swap(timestep, tmp.timestep);
   std::swap(measI, tmp.measI);
   std::swap(indcI, tmp.indcI);
   std::swap(remI, tmp.remI);
   std::swap(immI, tmp.immI);
   std::swap(reqI, tmp.reqI);
   std::swap(imqI, tmp.imqI);
   std::swap(reendI, tmp.reendI);
   std::swap(imendI, tmp.imendI);
   std::swap(FFTtf, tmp.FFTtf);
   return *this;
}

void TCTConv::Load(const Char_t *filename)
{
   FILE *in = filename ? fopen(filename, "r") : nullptr;
   if (!in) {
      printf("Load: cannot open transfer-function file %s, transfer function unchanged\n",
             filename ? filename : "(null)");
      return;
   }
   // a directory or a device (a stream without end) is no transfer-function file
   struct stat st = {};
   if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
      fclose(in);
      printf("Load: %s is not a regular file, transfer function unchanged\n", filename);
      return;
   }
   // Read everything first so that a short file leaves the old response intact.
   std::vector<Double_t> values(Nfine);
   Int_t nread = 0;
   // %e without a length modifier stores a Float_t, so the response keeps about seven significant
   // digits. Numbers after the first Nfine are not read.
   Float_t v;
   while (nread < Nfine && fscanf(in, "%e\n", &v) == 1)
      values[nread++] = v;
   fclose(in);
   if (nread < Nfine) {
      printf("Load: transfer-function file %s holds %d of %d values, transfer function unchanged\n", filename, nread,
             Nfine);
      return;
   }
   std::copy(values.begin(), values.end(), TranF);
   for (Int_t i = 0; i < Nfine; i++)
      time[i] = i * timestep;
   // The response has changed, so GetIndCur must transform it again before dividing by it.
   FFTtf = 0;
}

void TCTConv::Save(const Char_t *name)
{
   FILE *out = name ? fopen(name, "w+") : nullptr;
   if (!out) {
      printf("Save: cannot write transfer-function file %s\n", name ? name : "(null)");
      return;
   }
   // The first failed write ends the loop. fclose stands before ok in the last test so that the
   // file is closed in either case.
   bool ok = true;
   for (Int_t i = 0; i < Nfine && ok; i++)
      ok = fprintf(out, "%f\n", TranF[i]) > 0;
   // a full disk shows at the latest when the buffer is flushed
   ok = fclose(out) == 0 && ok;
   if (!ok)
      printf("Save: writing transfer-function file %s failed, the file is incomplete\n", name);
}

// Resamples a waveform onto the fine grid of Nfine points through a quintic spline. The output is
// zeroed first, so the early returns leave a zero pulse and not the previous one.
void TCTConv::SplineIt(Double_t *values, TH1F *hism, Int_t lo, Int_t hi)
{
   if (!values) {
      printf("SplineIt: no output array given\n");
      return;
   }
   std::fill(values, values + Nfine, 0.0);
   if (!hism) {
      printf("SplineIt: no waveform given, resampled pulse set to zero\n");
      return;
   }
   const Int_t n = hism->GetNbinsX();
   if (n < 2) {
      printf("SplineIt: waveform %s has %d bins, too few for a spline; resampled pulse set to zero\n", hism->GetName(),
             n);
      return;
   }
   // Both limits are exclusive: lo = 10 and hi = 20 keep bins 11 ... 19. The default -1 for both
   // gives lo = 0 and hi = n, so with 100 bins the contents of 1 ... 99 are kept and the underflow
   // knot is zero.
   if (lo == -1)
      lo = 0;
   if (hi == -1)
      hi = n;
   // Knots at the centres of bins 0 (underflow) ... n-1; only bins strictly
   // between lo and hi keep their content.
   std::vector<Double_t> x(n), y(n);
   for (Int_t k = 0; k < n; k++) {
      x[k] = hism->GetBinCenter(k);
      y[k] = (k > lo && k < hi) ? hism->GetBinContent(k) : 0.0;
   }
   // The option string with its four zeros fixes the first and second derivatives at both ends to
   // zero, so the pulse starts and ends flat.
   TSpline5 spline("measspline", x.data(), y.data(), n, "b1e1b2e2", 0, 0, 0, 0);
   const Double_t t0 = hism->GetBinCenter(1); // the fine grid starts here [ns]
   for (Int_t i = 0; i < Nfine; i++)
      values[i] = spline.Eval(t0 + i * timestep);
}

void TCTConv::FFT(Double_t *values, Double_t *rem, Double_t *imm)
{
   if (!values || !rem || !imm) {
      printf("FFT: missing input or output array\n");
      return;
   }
   // A real-input transform yields just the frequencies 0 ... Nfine/2. With 1000 points entries
   // 501 ... 999 keep these zeros. The outputs must not be the input array, which would be cleared
   // here.
   std::fill(rem, rem + Nfine, 0.0);
   std::fill(imm, imm + Nfine, 0.0);
   if (Nfine <= 0)
      return;
   Int_t n = Nfine;
   // With "K" ROOT does not keep the transform as its shared current one; the caller owns it,
   // hence the unique_ptr.
   std::unique_ptr<TVirtualFFT> fft(TVirtualFFT::FFT(1, &n, "R2C EX K"));
   if (!fft) {
      printf("FFT: no transform of size %d available\n", Nfine);
      return;
   }
   fft->SetPoints(values);
   fft->Transform();
   fft->GetPointsComplex(rem, imm); // frequencies 0 ... Nfine/2
}

void TCTConv::IFFT(Double_t *values, Double_t *reend, Double_t *imend)
{
   if (!values || !reend || !imend) {
      printf("IFFT: missing input or output array\n");
      return;
   }
   if (Nfine <= 0)
      return;
   Int_t n = Nfine;
   std::unique_ptr<TVirtualFFT> fft(TVirtualFFT::FFT(1, &n, "C2R EX K"));
   if (!fft) {
      printf("IFFT: no transform of size %d available\n", Nfine);
      std::fill(values, values + Nfine, 0.0);
      return;
   }
   fft->SetPointsComplex(reend, imend);
   fft->Transform();
   fft->GetPoints(values); // not normalised: Nfine times the inverse transform
}

// The argument order is result, denominator, numerator. The unused upper halves that FFT leaves at
// zero take the zero branch and stay zero.
void TCTConv::DivideFFT(Double_t *reend, Double_t *imend, Double_t *req, Double_t *imq, Double_t *rem, Double_t *imm)
{
   if (!reend || !imend || !req || !imq || !rem || !imm) {
      printf("DivideFFT: missing input or output array\n");
      return;
   }
   for (Int_t i = 0; i < Nfine; i++) {
      if (req[i] == 0 && imq[i] == 0) {
         // no response at this frequency: nothing to restore
         reend[i] = 0;
         imend[i] = 0;
         continue;
      }
      // For example (4 + 2i) / (1 + i) = 3 - i.
      const TComplex q = TComplex(rem[i], imm[i]) / TComplex(req[i], imq[i]);
      reend[i] = q.Re();
      imend[i] = q.Im();
   }
}

// The measured pulse is the current convolved with the response, so dividing their spectra gives
// the current, left in indcI for Draw(1). TranF must be filled before, by Load or
// GetTransferFuntion; a zero response gives a zero current.
void TCTConv::GetIndCur(TH1F *his, Int_t lo, Int_t hi)
{
   if (!his) {
      printf("GetIndCur: no waveform given\n");
      return;
   }
   printf("Splining ... ");
   SplineIt(measI, his, lo, hi);
   printf("FFT meas ... ");
   FFT(measI, remI, immI);
   // The response's spectrum is kept in reqI and imqI, so further waveforms skip this transform
   // until FFTtf is cleared.
   if (FFTtf == 0) {
      printf("FTT transf ...");
      FFT(TranF, reqI, imqI);
      FFTtf = 1;
   }
   printf("divide FT ... ");
   DivideFFT(reendI, imendI, reqI, imqI, remI, immI);
   printf("inverse FFT \n ");
   IFFT(indcI, reendI, imendI);
}

// Takes the response as measured over simulated spectrum. The limits lo and hi cut the measured
// pulse alone; indcI ends up holding the simulated one.
void TCTConv::GetTransferFuntion(TH1F *hism, TH1F *hiss, Int_t lo, Int_t hi)
{
   if (!hism || !hiss) {
      printf("GetTransferFuntion: measured or simulated waveform missing, transfer function unchanged\n");
      return;
   }
   Reset(0);
   printf("Splining ... ");
   SplineIt(measI, hism, lo, hi);
   SplineIt(indcI, hiss, -1, -1);
   printf("FFT meas ... ");
   FFT(measI, remI, immI);
   printf("FFT sim ... ");
   FFT(indcI, reqI, imqI);
   printf("Divide FT ...");
   DivideFFT(reendI, imendI, reqI, imqI, remI, immI);
   printf("inverse FFT \n ");
   // TranF keeps the factor Nfine of the unnormalised inverse, and GetIndCur cancels it: with 1000
   // points the response's spectrum is 1000 times the ratio, the quotient 1000 times too small,
   // and the inverse there multiplies by 1000 again. Normalising one of the two uses alone would
   // break this.
   IFFT(TranF, reendI, imendI);
   FFTtf = 0; // reqI/imqI hold the simulated pulse's spectrum, not TranF's
}

TGraph *TCTConv::Convolute(TH1F *his, Bool_t mode)
{
   if (!his) {
      printf("Convolute: no waveform given\n");
      return nullptr;
   }
   std::vector<Double_t> val(Nfine), result(Nfine);
   SplineIt(val.data(), his, -1, -1);
   if (mode) {
      // causal convolution on the fine grid, no time-step factor
      for (Int_t i = 0; i < Nfine; i++) {
         // For i = 2 the sum is val[0] TranF[2] + val[1] TranF[1] + val[2] TranF[0]. The work
         // grows with the square of Nfine.
         Double_t s = 0;
         for (Int_t j = 0; j <= i; j++)
            s += val[j] * TranF[i - j];
         result[i] = s;
      }
   } else {
      result = val;
   }
   return new TGraph(Nfine, time, result.data());
}

// The caller owns the returned graph; a value other than 0 or 1 gives null.
TGraph *TCTConv::Draw(Int_t what)
{
   if (what == 0)
      return new TGraph(Nfine, time, TranF);
   if (what == 1)
      return new TGraph(Nfine, time, indcI);
   return nullptr;
}

// A non-zero tf keeps the response together with its spectrum, so FFTtf stays valid.
void TCTConv::Reset(Int_t tf)
{
   Double_t *work[] = {measI, indcI, remI, immI, reendI, imendI};
   for (Double_t *a : work)
      std::fill(a, a + Nfine, 0.0);
   if (tf == 0) {
      Double_t *response[] = {TranF, reqI, imqI};
      for (Double_t *a : response)
         std::fill(a, a + Nfine, 0.0);
      FFTtf = 0;
   }
}

void DriftKitIO::AfterRead(TCTConv *c)
{
   // ROOT's I/O builds the object without arrays and allocates each streamed
   // array with the Nfine read before it, so a non-null array holds Nfine values.
   Double_t **arrays[] = {&c->TranF, &c->time, &c->measI, &c->indcI,  &c->remI,
                          &c->immI,  &c->reqI, &c->imqI,  &c->reendI, &c->imendI};
   const bool badCount = c->Nfine < 0 || c->Nfine > kMaxFine;
   bool missing = false;
   for (Double_t **a : arrays)
      missing = missing || (c->Nfine > 0 && !*a);
   const bool badStep = !std::isfinite(c->timestep);
   // A sound object keeps its stored times and response spectrum.
   if (!badCount && !missing && !badStep)
      return;
   if (badCount) {
      printf("TCTConv: the object read from the file has %d fine points (limit %d); it is left without points\n",
             c->Nfine, kMaxFine);
      for (Double_t **a : arrays) {
         delete[] * a;
         *a = nullptr;
      }
      // Must follow the deletion: a zero count keeps the loops off the null arrays.
      c->Nfine = 0;
   } else if (missing) {
      printf("TCTConv: the object read from the file lacks arrays of its %d fine points; they are set to zero\n",
             c->Nfine);
      for (Double_t **a : arrays)
         if (!*a)
            *a = NewArray(c->Nfine);
   }
   if (badStep) {
      printf("TCTConv: the object read from the file has no finite time step; 0.1 ns is used\n");
      c->timestep = 0.1;
   }
   for (Int_t i = 0; i < c->Nfine; i++)
      c->time[i] = i * c->timestep;
   // reqI or imqI may just have been replaced by zeros, so the spectrum has to be made again from
   // TranF.
   c->FFTtf = 0;
}

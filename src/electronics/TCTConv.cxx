// Deconvolution of the read-out response by division in the frequency domain.
#include "TCTConv.h"

#include "TGraph.h"
#include "TH1.h"
#include "TSpline.h"
#include "TVirtualFFT.h"
#include "Say.h"
#include "FileOpen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include <memory>
#include <sys/stat.h>
#include <vector>

ClassImp(TCTConv);

namespace {
// Most points of the fine grid: ten arrays of doubles take 800 MB there.
constexpr Int_t kMaxFine = 10000000;

Double_t *NewArray(Int_t n)
{
   return n > 0 ? new Double_t[n]() : nullptr;
}

Double_t *CopyArray(const Double_t *src, Int_t n)
{
   Double_t *a = NewArray(n);
   if (a && src)
      std::copy(src, src + n, a);
   return a;
}

// One forward (real to complex) and one backward (complex to real) transform
// per size, planned once with FFTW's estimate (milliseconds; exhaustive planning
// of a size takes up to minutes) and kept for the life of the process. The lock
// covers planning and every use, since a plan carries its own work arrays.
// The plans are never deleted: they may be needed until the very end, and the
// FFT plug-in may be gone when static objects are destroyed.
struct Plans {
   TVirtualFFT *forward = nullptr;
   TVirtualFFT *backward = nullptr;
};

std::mutex &PlanLock()
{
   static std::mutex lock;
   return lock;
}

// The plans of size n (the lock must be held); a null plan when the FFT
// plug-in does not offer that transform.
Plans &PlansOfSize(Int_t n)
{
   static auto *cache = new std::map<Int_t, Plans>;
   Plans &p = (*cache)[n];
   if (!p.forward) {
      Int_t size = n;
      p.forward = TVirtualFFT::FFT(1, &size, "R2C ES K");
   }
   if (!p.backward) {
      Int_t size = n;
      p.backward = TVirtualFFT::FFT(1, &size, "C2R ES K");
   }
   return p;
}

// The quintic spline through n >= 2 equally spaced knots y[0 ... n-1] with zero
// first and second derivatives at both ends: the function TSpline5 builds with
// "b1e1b2e2", obtained here without its general (any knot spacing) solver.
// With h the knot spacing, the unknowns of knot i are p = h y'(x_i) and
// q = h^2 y''(x_i); each interval is the quintic that matches y, p and q at
// both ends, and continuity of the third and fourth derivatives at the inner
// knots gives, for i = 1 ... n-2,
//   -8 p[i-1] - q[i-1] + 6 q[i] + 8 p[i+1] - q[i+1] = 20 (y[i+1] - 2 y[i] + y[i-1])
//    7 p[i-1] + q[i-1] + 16 p[i] + 7 p[i+1] - q[i+1] = 15 (y[i+1] - y[i-1])
// with p = q = 0 at the end knots. The 2x2-block tridiagonal system is solved
// by block elimination with factors computed once.
struct Mat2 {
   Double_t a, b, c, d; // [[a b] [c d]]
};

Mat2 Mul(const Mat2 &x, const Mat2 &y)
{
   return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

Mat2 Inverse(const Mat2 &x)
{
   const Double_t det = x.a * x.d - x.b * x.c;
   return {x.d / det, -x.b / det, -x.c / det, x.a / det};
}

// Row i of the system reads L u[i-1] + D u[i] + U u[i+1] = r[i]. Elimination:
// x[i] = r[i] - M[i] x[i-1], then u[i] = Dinv[i] x[i] - G[i] u[i+1] with
// G[i] = Dinv[i] U. The factors of row i do not depend on the number of knots,
// and from row ~40 on they change by no more than rounding: rows beyond
// kFactorRows use those of row kFactorRows.
constexpr Int_t kFactorRows = 64;
struct QuinticFactors {
   Mat2 M[kFactorRows + 1], Dinv[kFactorRows + 1], G[kFactorRows + 1];
   QuinticFactors()
   {
      const Mat2 L = {-8, -1, 7, 1}, D = {0, 6, 16, 0}, U = {8, -1, 7, -1};
      M[0] = M[1] = Dinv[0] = G[0] = Mat2{0, 0, 0, 0};
      Dinv[1] = Inverse(D);
      for (Int_t i = 2; i <= kFactorRows; i++) {
         M[i] = Mul(L, Dinv[i - 1]);
         const Mat2 mu = Mul(M[i], U);
         Dinv[i] = Inverse(Mat2{D.a - mu.a, D.b - mu.b, D.c - mu.c, D.d - mu.d});
      }
      for (Int_t i = 1; i <= kFactorRows; i++)
         G[i] = Mul(Dinv[i], U);
   }
};

// The spline through y (n entries): p and q of each knot and the coefficients
// c3, c4, c5 of each interval k (knot k to k+1) in u = (t - x_k)/h,
//   y_k + u (p_k + u (q_k/2 + u (c3 + u (c4 + u c5)))),
// all arrays of n entries (c3 and c4 serve as scratch on the way).
void UniformQuintic(const Double_t *y, Int_t n, Double_t *p, Double_t *q, Double_t *c3, Double_t *c4, Double_t *c5)
{
   static const QuinticFactors f;
   p[0] = q[0] = p[n - 1] = q[n - 1] = 0;
   auto interval = [&](Int_t k) {
      const Double_t A = y[k + 1] - y[k] - p[k] - 0.5 * q[k], B = p[k + 1] - p[k] - q[k], C = q[k + 1] - q[k];
      c3[k] = 10 * A - 4 * B + 0.5 * C;
      c4[k] = -15 * A + 7 * B - C;
      c5[k] = 6 * A - 3 * B + 0.5 * C;
   };
   if (n < 3) {
      interval(0);
      return;
   }
   Double_t *g1 = c3, *g2 = c4; // Dinv x of the elimination, until overwritten
   const Int_t last = n - 2;    // last inner knot
   // forward elimination x[i] = r[i] - M[i] x[i-1], and g = Dinv x
   Double_t x1 = 20 * (y[2] - 2 * y[1] + y[0]), x2 = 15 * (y[2] - y[0]);
   g1[1] = f.Dinv[1].a * x1 + f.Dinv[1].b * x2;
   g2[1] = f.Dinv[1].c * x1 + f.Dinv[1].d * x2;
   auto forward = [&](Int_t i, const Mat2 &m, const Mat2 &d) {
      const Double_t a = 20 * (y[i + 1] - 2 * y[i] + y[i - 1]) - (m.a * x1 + m.b * x2);
      const Double_t b = 15 * (y[i + 1] - y[i - 1]) - (m.c * x1 + m.d * x2);
      x1 = a;
      x2 = b;
      g1[i] = d.a * a + d.b * b;
      g2[i] = d.c * a + d.d * b;
   };
   const Int_t split = std::min(last, kFactorRows);
   for (Int_t i = 2; i <= split; i++)
      forward(i, f.M[i], f.Dinv[i]);
   const Mat2 mc = f.M[kFactorRows], dc = f.Dinv[kFactorRows], gc = f.G[kFactorRows];
   for (Int_t i = split + 1; i <= last; i++)
      forward(i, mc, dc);
   // back substitution u[i] = g[i] - G[i] u[i+1], in p, q; interval i is
   // complete (and g of row i no longer needed) once u[i] is known
   Double_t u1 = g1[last], u2 = g2[last];
   p[last] = u1;
   q[last] = u2;
   interval(last);
   auto back = [&](Int_t i, const Mat2 &g) {
      const Double_t a = g1[i] - (g.a * u1 + g.b * u2);
      const Double_t b = g2[i] - (g.c * u1 + g.d * u2);
      u1 = p[i] = a;
      u2 = q[i] = b;
      interval(i);
   };
   Int_t i = last - 1;
   for (; i > kFactorRows; i--)
      back(i, gc);
   for (; i >= 1; i--)
      back(i, f.G[i]);
   interval(0);
}

} // namespace

TCTConv::TCTConv(Int_t n, Double_t t)
    : Nfine(n > 0 && n <= kMaxFine ? n : 0), TranF(nullptr), time(nullptr), timestep(t), measI(nullptr), indcI(nullptr),
      remI(nullptr), immI(nullptr), reqI(nullptr), imqI(nullptr), reendI(nullptr), imendI(nullptr), FFTtf(0)
{
   dksay::Call call("TCTConv");
   if (n <= 0)
      dksay::Problem("TCTConv: number of fine points %d is not positive, no points made\n", n);
   else if (n > kMaxFine)
      dksay::Problem("TCTConv: %d fine points are beyond the limit of %d, no points made\n", n, kMaxFine);
   Double_t **arrays[] = {&TranF, &time, &measI, &indcI, &remI, &immI, &reqI, &imqI, &reendI, &imendI};
   for (Double_t **a : arrays)
      *a = NewArray(Nfine);
   for (Int_t i = 0; i < Nfine; i++)
      time[i] = i * timestep;
}

TCTConv::TCTConv(TRootIOCtor *)
    : Nfine(0), TranF(nullptr), time(nullptr), timestep(0.1), measI(nullptr), indcI(nullptr), remI(nullptr),
      immI(nullptr), reqI(nullptr), imqI(nullptr), reendI(nullptr), imendI(nullptr), FFTtf(0)
{
   dksay::Call call("TCTConv");
}

TCTConv::~TCTConv()
{
   Double_t *arrays[] = {TranF, time, measI, indcI, remI, immI, reqI, imqI, reendI, imendI};
   for (Double_t *a : arrays)
      delete[] a;
}

TCTConv::TCTConv(const TCTConv &other)
    : Nfine(other.Nfine), TranF(CopyArray(other.TranF, other.Nfine)), time(CopyArray(other.time, other.Nfine)),
      timestep(other.timestep), measI(CopyArray(other.measI, other.Nfine)), indcI(CopyArray(other.indcI, other.Nfine)),
      remI(CopyArray(other.remI, other.Nfine)), immI(CopyArray(other.immI, other.Nfine)),
      reqI(CopyArray(other.reqI, other.Nfine)), imqI(CopyArray(other.imqI, other.Nfine)),
      reendI(CopyArray(other.reendI, other.Nfine)), imendI(CopyArray(other.imendI, other.Nfine)), FFTtf(other.FFTtf)
{
   dksay::Call call("TCTConv");
}

TCTConv &TCTConv::operator=(const TCTConv &other)
{
   if (this == &other)
      return *this;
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
   dksay::Call call("TCTConv::Load");
   dksay::Begin("TCTConv::Load");
   // a directory or a device (a stream without end) is no transfer-function file;
   // a FIFO is refused before it could block
   const dkfmt::Opened o = dkfmt::OpenRegular(filename, "r");
   FILE *in = o.file;
   if (!in) {
      if (o.directory || o.special)
         dksay::Fail("TCTConv::Load", "Load: %s is not a regular file, transfer function unchanged\n", filename);
      else
         dksay::Fail("TCTConv::Load", "Load: cannot open transfer-function file %s, transfer function unchanged\n",
                     filename ? filename : "(null)");
      return;
   }
   // Read everything first so that a short file leaves the old response intact.
   std::vector<Double_t> values(Nfine);
   Int_t nread = 0;
   Float_t v;
   while (nread < Nfine && fscanf(in, "%e\n", &v) == 1)
      values[nread++] = v;
   fclose(in);
   if (nread < Nfine) {
      dksay::Problem("Load: transfer-function file %s holds %d of %d values, transfer function unchanged\n", filename, nread,
             Nfine);
      return;
   }
   std::copy(values.begin(), values.end(), TranF);
   for (Int_t i = 0; i < Nfine; i++)
      time[i] = i * timestep;
   FFTtf = 0;
}

Bool_t TCTConv::Save(const Char_t *name)
{
   dksay::Call call("TCTConv::Save");
   FILE *out = name ? fopen(name, "w+") : nullptr;
   if (!out) {
      dksay::Problem("Save: cannot write transfer-function file %s\n", name ? name : "(null)");
      return kFALSE;
   }
   if (Nfine < 1)
      dksay::Error("TCTConv::Save", "the transfer function has no points, %s is written empty", name);
   bool ok = true;
   for (Int_t i = 0; i < Nfine && ok; i++)
      ok = fprintf(out, "%f\n", TranF[i]) > 0;
   // a full disk shows at the latest when the buffer is flushed
   ok = fclose(out) == 0 && ok;
   if (!ok)
      dksay::Problem("Save: writing transfer-function file %s failed, the file is incomplete\n", name);
   return ok;
}

void TCTConv::SplineIt(Double_t *values, TH1F *hism, Int_t lo, Int_t hi)
{
   dksay::Call call("TCTConv::SplineIt");
   if (!values) {
      dksay::Problem("SplineIt: no output array given\n");
      return;
   }
   if (!hism) {
      std::fill(values, values + Nfine, 0.0);
      dksay::Problem("SplineIt: no waveform given, resampled pulse set to zero\n");
      return;
   }
   const Int_t n = hism->GetNbinsX();
   if (n < 2) {
      std::fill(values, values + Nfine, 0.0);
      dksay::Problem("SplineIt: waveform %s has %d bins, too few for a spline; resampled pulse set to zero\n", hism->GetName(),
             n);
      return;
   }
   if (lo == -1)
      lo = 0;
   if (hi == -1)
      hi = n;
   if (lo < 0 || hi > n)
      dksay::Error("TCTConv::SplineIt", "the kept bins between %d and %d reach beyond the waveform's bins 0 ... %d; they are capped",
                   lo, hi, n);
   else if ((Long64_t)hi - lo < 2)
      dksay::Error("TCTConv::SplineIt", "no bin lies strictly between %d and %d; the resampled pulse is zero", lo, hi);
   // Knots at the centres of bins 0 (underflow) ... n-1; only bins strictly
   // between lo and hi keep their content.
   // y, p, q and scratch, kept per thread: a fresh block of this size for every
   // pulse costs the system's page mapping each time
   static thread_local std::vector<Double_t> work;
   if (work.size() < 6 * (size_t)n)
      work.resize(6 * (size_t)n);
   Double_t *y = work.data();
   const Float_t *content = hism->GetArray();                      // bins 0 ... n+1
   // kept bins first ... end-1 (lo + 1 in 64 bits: lo may be the largest Int_t)
   const Int_t first = (Int_t)std::min<Long64_t>(std::max<Long64_t>((Long64_t)lo + 1, 0), n), end = std::min(hi, n);
   std::fill(y, y + n, 0.0);
   for (Int_t k = first; k < end; k++)
      y[k] = content[k];
   const Double_t t0 = hism->GetBinCenter(1); // the fine grid starts here [ns]

   if (hism->GetXaxis()->GetXbins()->GetSize() == 0 && timestep > 0) {
      // equal bins: the spline of equally spaced knots, evaluated interval by
      // interval (beyond the last knot the spline keeps its last value)
      const Double_t x0 = hism->GetBinCenter(0), h = hism->GetBinWidth(1), xmax = hism->GetBinCenter(n - 1);
      Double_t *p = y + n, *q = y + 2 * n, *c3 = y + 3 * n, *c4 = y + 4 * n, *c5 = y + 5 * n;
      UniformQuintic(y, n, p, q, c3, c4, c5);
      // the interval of a fine point is computed, not searched: a point on a
      // knot may fall to either side of it, where both quintics agree
      const Double_t invh = 1 / h;
      for (Int_t i = 0; i < Nfine; i++) {
         const Double_t t = t0 + i * timestep;
         if (t >= xmax) {
            values[i] = y[n - 1]; // flat beyond the last knot
            continue;
         }
         const Double_t s = (t - x0) * invh;
         const Int_t k = std::min(std::max((Int_t)s, 0), n - 2);
         const Double_t u = s - k, u2 = u * u;
         // in pairs of powers (shorter chains of dependent operations than Horner's)
         values[i] = (y[k] + u * p[k]) + u2 * ((0.5 * q[k] + u * c3[k]) + u2 * (c4[k] + u * c5[k]));
      }
      return;
   }

   std::vector<Double_t> x(n);
   for (Int_t k = 0; k < n; k++)
      x[k] = hism->GetBinCenter(k);
   TSpline5 spline("measspline", x.data(), y, n, "b1e1b2e2", 0, 0, 0, 0);
   if (!(timestep > 0)) {
      for (Int_t i = 0; i < Nfine; i++)
         values[i] = spline.Eval(t0 + i * timestep);
      return;
   }
   // Bins of different widths: ROOT's spline. The fine points rise, so the knot
   // interval of each is found by walking on from that of the previous point
   // instead of a binary search per point: the interval TSpline5::Eval finds
   // (the last knot below t; the first one at or below the spline's start, the
   // last one at or beyond its end) and the same polynomial, hence the same
   // values. The spline's knots include the repeated end knots of its boundary
   // conditions.
   const Int_t np = spline.GetNp();
   std::vector<Double_t> knot(np);
   for (Int_t j = 0; j < np; j++) {
      Double_t ky;
      spline.GetKnot(j, knot[j], ky);
   }
   const Double_t xmin = spline.GetXmin(), xmax = spline.GetXmax();
   Int_t k = 0, loaded = -1;
   Double_t kx = 0, ky = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
   for (Int_t i = 0; i < Nfine; i++) {
      const Double_t t = t0 + i * timestep;
      Int_t seg;
      if (t <= xmin) {
         seg = 0;
      } else if (t >= xmax) {
         seg = np - 1;
      } else {
         while (k + 1 < np - 1 && knot[k + 1] < t)
            k++;
         seg = k;
      }
      if (seg != loaded) {
         spline.GetCoeff(seg, kx, ky, b, c, d, e, f);
         loaded = seg;
      }
      const Double_t dx = t - kx;
      values[i] = ky + dx * (b + dx * (c + dx * (d + dx * (e + dx * f))));
   }
}

void TCTConv::FFT(Double_t *values, Double_t *rem, Double_t *imm)
{
   dksay::Call call("TCTConv::FFT");
   if (!values || !rem || !imm) {
      dksay::Problem("FFT: missing input or output array\n");
      return;
   }
   if (Nfine <= 0)
      return;
   // the transform writes frequencies 0 ... Nfine/2; the rest are 0
   std::fill(rem + Nfine / 2 + 1, rem + Nfine, 0.0);
   std::fill(imm + Nfine / 2 + 1, imm + Nfine, 0.0);
   std::lock_guard<std::mutex> hold(PlanLock());
   TVirtualFFT *fft = PlansOfSize(Nfine).forward;
   if (!fft) {
      dksay::Problem("FFT: no transform of size %d available\n", Nfine);
      std::fill(rem, rem + Nfine, 0.0);
      std::fill(imm, imm + Nfine, 0.0);
      return;
   }
   fft->SetPoints(values);
   fft->Transform();
   fft->GetPointsComplex(rem, imm); // frequencies 0 ... Nfine/2
}

void TCTConv::IFFT(Double_t *values, Double_t *reend, Double_t *imend)
{
   dksay::Call call("TCTConv::IFFT");
   if (!values || !reend || !imend) {
      dksay::Problem("IFFT: missing input or output array\n");
      return;
   }
   if (Nfine <= 0)
      return;
   std::lock_guard<std::mutex> hold(PlanLock());
   TVirtualFFT *fft = PlansOfSize(Nfine).backward;
   if (!fft) {
      dksay::Problem("IFFT: no transform of size %d available\n", Nfine);
      std::fill(values, values + Nfine, 0.0);
      return;
   }
   fft->SetPointsComplex(reend, imend);
   fft->Transform();
   fft->GetPoints(values); // not normalised: Nfine times the inverse transform
}

void TCTConv::DivideFFT(Double_t *reend, Double_t *imend, Double_t *req, Double_t *imq, Double_t *rem, Double_t *imm)
{
   dksay::Call call("TCTConv::DivideFFT");
   if (!reend || !imend || !req || !imq || !rem || !imm) {
      dksay::Problem("DivideFFT: missing input or output array\n");
      return;
   }
   for (Int_t i = 0; i < Nfine; i++) {
      if (req[i] == 0 && imq[i] == 0) {
         // no response at this frequency: nothing to restore
         reend[i] = 0;
         imend[i] = 0;
         continue;
      }
      const Double_t d = req[i] * req[i] + imq[i] * imq[i];
      reend[i] = (rem[i] * req[i] + imm[i] * imq[i]) / d;
      imend[i] = (imm[i] * req[i] - rem[i] * imq[i]) / d;
   }
}

void TCTConv::GetIndCur(TH1F *his, Int_t lo, Int_t hi)
{
   dksay::Call call("TCTConv::GetIndCur");
   if (!his) {
      dksay::Problem("GetIndCur: no waveform given\n");
      return;
   }
   dksay::Info("Splining ... ");
   SplineIt(measI, his, lo, hi);
   dksay::Info("FFT meas ... ");
   FFT(measI, remI, immI);
   if (FFTtf == 0) {
      dksay::Info("FTT transf ...");
      FFT(TranF, reqI, imqI);
      FFTtf = 1;
   }
   dksay::Info("divide FT ... ");
   DivideFFT(reendI, imendI, reqI, imqI, remI, immI);
   dksay::Info("inverse FFT \n ");
   IFFT(indcI, reendI, imendI);
}

void TCTConv::GetTransferFuntion(TH1F *hism, TH1F *hiss, Int_t lo, Int_t hi)
{
   dksay::Call call("TCTConv::GetTransferFuntion");
   if (!hism || !hiss) {
      dksay::Problem("GetTransferFuntion: measured or simulated waveform missing, transfer function unchanged\n");
      return;
   }
   Reset(0);
   dksay::Info("Splining ... ");
   SplineIt(measI, hism, lo, hi);
   SplineIt(indcI, hiss, -1, -1);
   dksay::Info("FFT meas ... ");
   FFT(measI, remI, immI);
   dksay::Info("FFT sim ... ");
   FFT(indcI, reqI, imqI);
   dksay::Info("Divide FT ...");
   DivideFFT(reendI, imendI, reqI, imqI, remI, immI);
   dksay::Info("inverse FFT \n ");
   IFFT(TranF, reendI, imendI);
   FFTtf = 0; // reqI/imqI hold the simulated pulse's spectrum, not TranF's
}

TGraph *TCTConv::Convolute(TH1F *his, Bool_t mode)
{
   dksay::Call call("TCTConv::Convolute");
   if (!his) {
      dksay::Problem("Convolute: no waveform given\n");
      return nullptr;
   }
   std::vector<Double_t> val(Nfine), result(Nfine);
   SplineIt(val.data(), his, -1, -1);
   if (mode) {
      // causal convolution on the fine grid, no time-step factor
      for (Int_t i = 0; i < Nfine; i++) {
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

TGraph *TCTConv::Draw(Int_t what)
{
   dksay::Call call("TCTConv::Draw");
   if (what == 0)
      return new TGraph(Nfine, time, TranF);
   if (what == 1)
      return new TGraph(Nfine, time, indcI);
   dksay::Error("TCTConv::Draw", "%d is neither 0 (transfer function) nor 1 (induced current)", what);
   return nullptr;
}

void TCTConv::Reset(Int_t tf)
{
   dksay::Call call("TCTConv::Reset");
   if (tf != 0 && tf != 1)
      dksay::Error("TCTConv::Reset", "%d is neither 0 (all) nor 1 (all but the transfer function); the transfer "
                   "function is kept", tf);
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
   if (!badCount && !missing && !badStep)
      return;
   if (badCount) {
      dksay::Problem("TCTConv: the object read from the file has %d fine points (limit %d); it is left without points\n",
             c->Nfine, kMaxFine);
      for (Double_t **a : arrays) {
         delete[] * a;
         *a = nullptr;
      }
      c->Nfine = 0;
   } else if (missing) {
      dksay::Problem("TCTConv: the object read from the file lacks arrays of its %d fine points; they are set to zero\n",
             c->Nfine);
      for (Double_t **a : arrays)
         if (!*a)
            *a = NewArray(c->Nfine);
   }
   if (badStep) {
      dksay::Problem("TCTConv: the object read from the file has no finite time step; 0.1 ns is used\n");
      c->timestep = 0.1;
   }
   for (Int_t i = 0; i < c->Nfine; i++)
      c->time[i] = i * c->timestep;
   c->FFTtf = 0;
}

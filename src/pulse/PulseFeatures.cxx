// Pulse features: baseline, noise, polarity, amplitude, peak time, charge,
// leading-edge and constant-fraction times, rise time, time over threshold,
// signal-to-noise ratio and expected jitter of one pulse.
#include "PulseFeatures.h"
#include "BinArrays.h"
#include "Say.h"

#include "TH1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

ClassImp(PulseFeatures);
ClassImp(PulseMeter);

namespace {

const Float_t kUnset = -1111;    // window limit not given
const Int_t kMaxNoiseLag = 8;    // longest sample lag of the noise correlation used [samples]
const Double_t kNoNoise = 1e-12; // RMS below this is rounding, not noise [V]

// Noise of the pre-trigger window: RMS, sample-to-sample correlation and the
// variance of the baseline mean in units of the noise variance.
struct NoiseModel {
   Bool_t known = kFALSE;
   Double_t sigma = 0; // [V]
   Int_t maxLag = 0;   // correlations beyond this lag are taken as 0
   Double_t rho[kMaxNoiseLag + 1] = {1};
   Double_t baselineVar = 0; // Var(baseline mean) / sigma^2
   Double_t Rho(Int_t lag) const
   {
      lag = std::abs(lag);
      return lag <= maxLag ? rho[lag] : 0;
   }
};

// A crossing of a level on one edge: samples i and i+1 bracket it at fraction u.
struct Crossing {
   Bool_t found = kFALSE;
   Int_t i = 0;
   Double_t u = 0;
   Double_t time = PulseFeatures::kNoCrossing; // [ns]
   Double_t slope = 0;                         // [V/ns]
};

// Least-squares slope of p against t over the four samples i-1 ... i+2 that
// surround the crossing between i and i+1 (fewer at the ends of the record).
Double_t SlopeAround(const Double_t *t, const Double_t *p, Int_t n, Int_t i)
{
   const Int_t lo = std::max(0, i - 1), hi = std::min(n - 1, i + 2);
   Double_t mt = 0, mp = 0;
   for (Int_t k = lo; k <= hi; k++) {
      mt += t[k];
      mp += p[k];
   }
   mt /= hi - lo + 1;
   mp /= hi - lo + 1;
   Double_t stp = 0, stt = 0;
   for (Int_t k = lo; k <= hi; k++) {
      stp += (t[k] - mt) * (p[k] - mp);
      stt += (t[k] - mt) * (t[k] - mt);
   }
   return stt > 0 ? stp / stt : 0;
}

// The rising edge before the peak ip: the last sample i >= lo below the level L
// with sample i+1 at or above it.
Crossing Rising(const Double_t *t, const Double_t *p, Int_t n, Int_t lo, Int_t ip, Double_t L)
{
   Crossing c;
   if (p[ip] < L)
      return c;
   for (Int_t i = ip - 1; i >= lo; i--) {
      if (p[i] < L) {
         c.found = kTRUE;
         c.i = i;
         c.u = (L - p[i]) / (p[i + 1] - p[i]);
         c.time = t[i] + c.u * (t[i + 1] - t[i]);
         c.slope = SlopeAround(t, p, n, i);
         return c;
      }
   }
   return c;
}

// The falling edge after the peak ip: the first sample j <= hi below the level L.
Crossing Falling(const Double_t *t, const Double_t *p, Int_t n, Int_t ip, Int_t hi, Double_t L)
{
   Crossing c;
   if (p[ip] < L)
      return c;
   for (Int_t j = ip + 1; j <= hi; j++) {
      if (p[j] < L) {
         c.found = kTRUE;
         c.i = j - 1;
         c.u = (p[j - 1] - L) / (p[j - 1] - p[j]);
         c.time = t[j - 1] + c.u * (t[j] - t[j - 1]);
         c.slope = -SlopeAround(t, p, n, j - 1);
         return c;
      }
   }
   return c;
}

// Expected RMS [ns] of a rising-edge crossing of the level f*A (f = 0: a fixed
// threshold). The time error is (noise of the interpolated pulse - f * noise of
// the amplitude - (1-f) * noise of the baseline) / slope; the amplitude is the
// parabola through the samples peak[0..np-1] with weights wpeak.
Float_t Jitter(const Crossing &c, Double_t f, const Int_t *peak, const Double_t *wpeak, Int_t np,
               const NoiseModel &noise)
{
   if (!c.found || !noise.known)
      return PulseFeatures::kNoCrossing;
   if (noise.sigma == 0)
      return 0;
   if (!(c.slope > 0))
      return PulseFeatures::kNoCrossing;
   std::vector<std::pair<Int_t, Double_t>> w = {{c.i, 1 - c.u}, {c.i + 1, c.u}};
   for (Int_t k = 0; k < np && f != 0; k++)
      w.push_back({peak[k], -f * wpeak[k]});
   Double_t var = 0;
   for (const auto &a : w)
      for (const auto &b : w)
         var += a.second * b.second * noise.Rho(a.first - b.first);
   var += (1 - f) * (1 - f) * noise.baselineVar;
   return std::sqrt(std::max(var, 0.0)) * noise.sigma / c.slope;
}

// Indices lo..hi of the samples with from <= t <= to (unset limits: the record's
// ends); hi < lo when none.
void WindowIndices(const Double_t *t, Int_t n, Double_t from, Double_t to, Int_t &lo, Int_t &hi)
{
   lo = 0;
   hi = n - 1;
   if (from != kUnset)
      while (lo < n && t[lo] < from)
         lo++;
   if (to != kUnset)
      while (hi >= 0 && t[hi] > to)
         hi--;
}

} // namespace

PulseFeatures::PulseFeatures()
{
   Reset();
}

void PulseFeatures::Reset()
{
   Polarity = 1;
   Baseline = 0;
   Noise = kNoCrossing;
   Amplitude = 0;
   PeakTime = kNoCrossing;
   Charge = 0;
   LeadingEdge = TrailingEdge = TimeOverThreshold = RiseTime = kNoCrossing;
   SNR = LeadingEdgeJitter = kNoCrossing;
   NFractions = 0;
   for (Int_t i = 0; i < kMaxFractions; i++) {
      Fraction[i] = 0;
      CFDTime[i] = CFDJitter[i] = kNoCrossing;
   }
   Flags = 0;
}

void PulseFeatures::Print() const
{
   dksay::Call call("PulseFeatures::Print");
   printf("Polarity          %+d\n", Polarity);
   printf("Baseline          %g V\n", Baseline);
   printf("Noise             %g V\n", Noise);
   printf("Amplitude         %g V\n", Amplitude);
   printf("PeakTime          %g ns\n", PeakTime);
   printf("Charge            %g V ns\n", Charge);
   printf("LeadingEdge       %g ns (jitter %g ns)\n", LeadingEdge, LeadingEdgeJitter);
   printf("TrailingEdge      %g ns\n", TrailingEdge);
   printf("TimeOverThreshold %g ns\n", TimeOverThreshold);
   printf("RiseTime          %g ns\n", RiseTime);
   printf("SNR               %g\n", SNR);
   for (Int_t i = 0; i < NFractions && i < kMaxFractions; i++)
      printf("CFD %3.0f %%        %g ns (jitter %g ns)\n", 100 * Fraction[i], CFDTime[i], CFDJitter[i]);
   printf("Flags             %d\n", Flags);
}

PulseMeter::PulseMeter()
    : Polarity(0), BaselineFrom(kUnset), BaselineTo(0), SignalFrom(kUnset), SignalTo(kUnset), ChargeFrom(kUnset),
      ChargeTo(kUnset), Threshold(0.01), NFractions(0)
{
   for (Int_t i = 0; i < PulseFeatures::kMaxFractions; i++)
      Fraction[i] = 0;
   SetFractions(0.2, 0.5);
}

void PulseMeter::SetFractions(Float_t f1, Float_t f2, Float_t f3, Float_t f4)
{
   dksay::Call call("PulseMeter::SetFractions");
   const Float_t f[4] = {f1, f2, f3, f4};
   Int_t n = 0;
   while (n < 4 && f[n] > 0)
      n++;
   if (std::isnan(f1)) {
      dksay::Error("PulseMeter::SetFractions", "the first fraction is not a number; the fractions are unchanged");
      return;
   }
   SetFractions(n, f);
}

void PulseMeter::SetFractions(Int_t n, const Float_t *f)
{
   dksay::Call call("PulseMeter::SetFractions");
   if (n > 0 && !f) {
      dksay::Problem("PulseMeter::SetFractions: no array of fractions given, the fractions are unchanged\n");
      return;
   }
   if (n < 0) {
      dksay::Error("PulseMeter::SetFractions", "the number of fractions must not be negative (%d); none are used", n);
      n = 0;
   }
   for (Int_t i = 0; i < n && i < PulseFeatures::kMaxFractions; i++)
      if (!(f[i] > 0 && f[i] < 1)) {
         dksay::Error("PulseMeter::SetFractions", "fraction %g of the amplitude is not between 0 and 1; the fractions are unchanged",
                      f[i]);
         return;
      }
   if (n > PulseFeatures::kMaxFractions) {
      dksay::Problem("PulseMeter::SetFractions: at most %d fractions, the first %d are used\n", PulseFeatures::kMaxFractions,
             PulseFeatures::kMaxFractions);
      n = PulseFeatures::kMaxFractions;
   }
   NFractions = n < 0 ? 0 : n;
   for (Int_t i = 0; i < PulseFeatures::kMaxFractions; i++)
      Fraction[i] = i < NFractions ? f[i] : 0;
}

PulseFeatures PulseMeter::Measure(const TH1 *h) const
{
   dksay::Call call("PulseMeter::Measure");
   if (!h || h->GetNbinsX() < 1) {
      dksay::Problem("PulseMeter::Measure: no waveform given\n");
      PulseFeatures out;
      out.Flags = PulseFeatures::kNoSamples;
      return out;
   }
   const Int_t n = h->GetNbinsX();
   std::vector<Double_t> t(n), y(n), w(n);
   const TAxis *ax = h->GetXaxis();
   const Bool_t fixedBins = ax->GetXbins()->GetSize() == 0;
   const Double_t width = (ax->GetXmax() - ax->GetXmin()) / n;
   const dkbins::Contents content(h);
   for (Int_t k = 0; k < n; k++) {
      // fixed bins: the centres without the axis' per-bin look-up
      t[k] = fixedBins ? ax->GetXmin() + (k + 0.5) * width : ax->GetBinCenter(k + 1);
      w[k] = fixedBins ? width : ax->GetBinWidth(k + 1);
      y[k] = content(k + 1);
   }
   return MeasureSamples(n, t.data(), y.data(), w.data());
}

namespace {
template <class T>
PulseFeatures MeasureArray(const PulseMeter &m, Int_t n, const T *y, Double_t t0, Double_t dt,
                           PulseFeatures (PulseMeter::*core)(Int_t, const Double_t *, const Double_t *,
                                                             const Double_t *) const)
{
   if (n < 1 || !y || !(dt > 0) || !std::isfinite(t0) || !std::isfinite(dt)) {
      dksay::Problem("PulseMeter::Measure: no samples to measure (n = %d, dt = %g ns)\n", n, dt);
      PulseFeatures out;
      out.Flags = PulseFeatures::kNoSamples;
      return out;
   }
   std::vector<Double_t> t(n), v(n), w(n, dt);
   for (Int_t k = 0; k < n; k++) {
      t[k] = t0 + k * dt;
      v[k] = y[k];
   }
   return (m.*core)(n, t.data(), v.data(), w.data());
}
} // namespace

PulseFeatures PulseMeter::Measure(Int_t n, const Float_t *y, Double_t t0, Double_t dt) const
{
   dksay::Call call("PulseMeter::Measure");
   return MeasureArray(*this, n, y, t0, dt, &PulseMeter::MeasureSamples);
}

PulseFeatures PulseMeter::Measure(Int_t n, const Double_t *y, Double_t t0, Double_t dt) const
{
   dksay::Call call("PulseMeter::Measure");
   return MeasureArray(*this, n, y, t0, dt, &PulseMeter::MeasureSamples);
}

PulseFeatures PulseMeter::MeasureSamples(Int_t n, const Double_t *t, const Double_t *y, const Double_t *w) const
{
   PulseFeatures out;
   out.NFractions = std::min(std::max(NFractions, 0), (Int_t)PulseFeatures::kMaxFractions);
   for (Int_t i = 0; i < out.NFractions; i++)
      out.Fraction[i] = Fraction[i];

   // baseline and noise of the pre-trigger window [BaselineFrom, BaselineTo)
   Int_t blo = 0, bhi = n - 1;
   WindowIndices(t, n, BaselineFrom, kUnset, blo, bhi);
   while (bhi >= blo && !(t[bhi] < BaselineTo))
      bhi--;
   const Int_t nb = bhi - blo + 1;
   NoiseModel noise;
   Double_t base = 0;
   if (nb > 0) {
      for (Int_t k = blo; k <= bhi; k++)
         base += y[k];
      base /= nb;
   }
   if (nb >= 2) {
      Double_t ss = 0;
      for (Int_t k = blo; k <= bhi; k++)
         ss += (y[k] - base) * (y[k] - base);
      noise.known = kTRUE;
      noise.sigma = std::sqrt(ss / (nb - 1));
      if (noise.sigma < kNoNoise)
         noise.sigma = ss = 0;
      noise.maxLag = std::min(kMaxNoiseLag, nb / 4);
      Double_t sumRho = 0;
      for (Int_t m = 1; m <= noise.maxLag; m++) {
         Double_t c = 0;
         for (Int_t k = blo; k + m <= bhi; k++)
            c += (y[k] - base) * (y[k + m] - base);
         noise.rho[m] = ss > 0 ? c / ss : 0;
         sumRho += (1 - Double_t(m) / nb) * noise.rho[m];
      }
      noise.baselineVar = std::max(0.0, (1 + 2 * sumRho) / nb);
      out.Noise = noise.sigma;
   } else {
      out.Flags |= PulseFeatures::kNoBaseline;
   }
   out.Baseline = base;

   // signal window and polarity
   Int_t slo, shi;
   WindowIndices(t, n, SignalFrom, SignalTo, slo, shi);
   if (shi < slo) {
      dksay::Problem("PulseMeter::Measure: no samples in the signal window %g ... %g ns\n", SignalFrom, SignalTo);
      out.Flags |= PulseFeatures::kNoSamples;
      return out;
   }
   Int_t pol = Polarity < 0 ? -1 : 1;
   if (Polarity == 0) {
      Int_t ix = slo;
      for (Int_t k = slo; k <= shi; k++)
         if (std::fabs(y[k] - base) > std::fabs(y[ix] - base))
            ix = k;
      pol = y[ix] - base < 0 ? -1 : 1;
   }
   out.Polarity = pol;
   std::vector<Double_t> p(n);
   for (Int_t k = 0; k < n; k++)
      p[k] = pol * (y[k] - base);

   // peak: the largest sample and a parabola through it and its neighbours
   Int_t ip = slo;
   for (Int_t k = slo; k <= shi; k++)
      if (p[k] > p[ip])
         ip = k;
   Int_t peak[3] = {ip, ip, ip};
   Double_t wpeak[3] = {1, 0, 0};
   Int_t npeak = 1;
   out.Amplitude = p[ip];
   out.PeakTime = t[ip];
   if (ip == 0 || ip == n - 1) {
      out.Flags |= PulseFeatures::kPeakAtEdge;
   } else {
      const Double_t denom = p[ip - 1] - 2 * p[ip] + p[ip + 1];
      // a flat top (a clipped pulse) has no vertex above it: the sample itself
      if (denom < 0 && p[ip - 1] < p[ip] && p[ip + 1] < p[ip]) {
         const Double_t d = 0.5 * (p[ip - 1] - p[ip + 1]) / denom; // in samples, |d| <= 1/2
         peak[0] = ip - 1;
         peak[1] = ip;
         peak[2] = ip + 1;
         wpeak[0] = 0.5 * d * (d - 1);
         wpeak[1] = 1 - d * d;
         wpeak[2] = 0.5 * d * (d + 1);
         npeak = 3;
         out.Amplitude = wpeak[0] * p[ip - 1] + wpeak[1] * p[ip] + wpeak[2] * p[ip + 1];
         out.PeakTime = d >= 0 ? t[ip] + d * (t[ip + 1] - t[ip]) : t[ip] + d * (t[ip] - t[ip - 1]);
      }
   }
   const Double_t amp = out.Amplitude;

   // charge over the charge window
   Int_t clo, chi;
   WindowIndices(t, n, ChargeFrom != kUnset ? ChargeFrom : SignalFrom, ChargeTo != kUnset ? ChargeTo : SignalTo, clo,
                 chi);
   Double_t q = 0;
   for (Int_t k = clo; k <= chi; k++)
      q += p[k] * w[k];
   out.Charge = q;

   // leading edge, trailing edge and time over threshold
   const Crossing le = Rising(t, p.data(), n, slo, ip, Threshold);
   const Crossing te = Falling(t, p.data(), n, ip, shi, Threshold);
   if (le.found) {
      out.LeadingEdge = le.time;
      out.LeadingEdgeJitter = Jitter(le, 0, peak, wpeak, npeak, noise);
   } else {
      out.Flags |= PulseFeatures::kNoLeadingEdge;
   }
   if (te.found)
      out.TrailingEdge = te.time;
   else
      out.Flags |= PulseFeatures::kNoTrailingEdge;
   if (le.found && te.found)
      out.TimeOverThreshold = te.time - le.time;

   // constant fractions and the 10-90 % rise time (only for a pulse above the baseline)
   auto fraction = [&](Double_t f) {
      Crossing c;
      if (amp > 0)
         c = Rising(t, p.data(), n, slo, ip, f * amp);
      if (!c.found)
         out.Flags |= PulseFeatures::kNoFraction;
      return c;
   };
   for (Int_t i = 0; i < out.NFractions; i++) {
      const Crossing c = fraction(out.Fraction[i]);
      if (c.found) {
         out.CFDTime[i] = c.time;
         out.CFDJitter[i] = Jitter(c, out.Fraction[i], peak, wpeak, npeak, noise);
      }
   }
   const Crossing c10 = fraction(0.1), c90 = fraction(0.9);
   if (c10.found && c90.found)
      out.RiseTime = c90.time - c10.time;

   if (noise.known && noise.sigma > 0)
      out.SNR = amp / noise.sigma;
   return out;
}

// Timing and quality numbers of one current pulse, as timing-detector users
// quote them: baseline and noise before the trigger, polarity, amplitude and
// peak time, charge, leading-edge and constant-fraction times, 10-90 % rise
// time, time over threshold, signal-to-noise ratio and the expected jitter.
//
//   PulseMeter meter;                    // settings as public members (defaults below)
//   meter.Threshold = 0.02;              // leading edge at 20 mV
//   meter.SetFractions(0.2, 0.5);        // CFD at 20 % and 50 %
//   PulseFeatures f = meter.Measure(h);  // a waveform (TH1, time in ns, amplitude in V)
//   f = meter.Measure(n, y, t0, dt);     // or n samples y [V] taken at t0 + k*dt [ns]
//
// Units: times in ns, amplitudes in V (over 50 Ohm), charge in V ns.
// A time, duration or ratio that cannot be measured (the pulse never reaches the
// level, no pre-trigger samples to give the noise) holds PulseFeatures::kNoCrossing
// (-1e9, far outside any record) and the matching bit of Flags is set.
#ifndef DRIFTKIT_PULSEFEATURES_H
#define DRIFTKIT_PULSEFEATURES_H

#include "Rtypes.h"

class TH1;

class PulseFeatures {
public:
   enum { kMaxFractions = 8 };
   static constexpr Float_t kNoCrossing = -1e9;
   // bits of Flags
   enum EFlags {
      kNoSamples = 1,      // no pulse was given (null waveform, no samples, bad time base)
      kNoBaseline = 2,     // fewer than two samples in the pre-trigger window: baseline 0, noise unknown
      kPeakAtEdge = 4,     // the peak is the first or last sample: no parabola, the sample itself
      kNoLeadingEdge = 8,  // the pulse does not reach the threshold
      kNoTrailingEdge = 16, // the pulse does not fall below the threshold again in the signal window
      kNoFraction = 32     // at least one constant fraction (or 10 % / 90 %) has no crossing
   };

   Int_t Polarity;                    // sign of the pulse: +1 positive, -1 negative
   Float_t Baseline;                  // mean of the pre-trigger window [V]
   Float_t Noise;                     // RMS of the pre-trigger window about the baseline [V] (below 1e-12 V: 0)
   Float_t Amplitude;                 // peak height above the baseline, in the pulse's sign [V]
   Float_t PeakTime;                  // time of the peak [ns] (parabola through the peak sample and its neighbours; a flat top: the first top sample)
   Float_t Charge;                    // integral above the baseline over the charge window, in the pulse's sign [V ns]
   Float_t LeadingEdge;               // time at which the rising edge crosses the threshold [ns]
   Float_t TrailingEdge;              // time at which the pulse falls below the threshold again [ns]
   Float_t TimeOverThreshold;         // TrailingEdge - LeadingEdge [ns]
   Float_t RiseTime;                  // time from 10 % to 90 % of the amplitude on the rising edge [ns]
   Float_t SNR;                       // Amplitude / Noise (kNoCrossing without noise)
   Float_t LeadingEdgeJitter;         // expected RMS of LeadingEdge from the noise [ns]
   Int_t NFractions;                  // number of constant fractions measured
   Float_t Fraction[kMaxFractions];   // the constant fractions of the amplitude
   Float_t CFDTime[kMaxFractions];    // time at which the rising edge crosses Fraction[i] of the amplitude [ns]
   Float_t CFDJitter[kMaxFractions];  // expected RMS of CFDTime[i] from the noise [ns]
   Int_t Flags;                       // EFlags bits: what could not be measured

   PulseFeatures();
   virtual ~PulseFeatures() {}
   // Every value back to "not measured" (kNoCrossing, Flags 0, no fractions).
   void Reset();
   Bool_t HasFlag(Int_t bit) const { return (Flags & bit) != 0; }
   // One line per value on standard output.
   void Print() const;

   ClassDef(PulseFeatures, 1) // features of one pulse; raise the version when the members change
};

// Measures pulses with the settings held in its public members.
//
// Crossings are searched backwards from the peak on the rising edge (the last
// sample below the level and the next one) and forwards from the peak on the
// falling edge, inside the signal window, with linear interpolation between the
// two samples. The expected jitter of a crossing is the RMS noise of
// (level - interpolated pulse) over the slope at the crossing: the noise enters
// through the two interpolated samples, the samples that form the amplitude (for
// a constant fraction) and the baseline; the sample-to-sample correlation of the
// noise is measured in the pre-trigger window. The slope is the least-squares
// slope of the four samples around the crossing.
class PulseMeter {
public:
   Int_t Polarity;                         // sign of the pulses: +1, -1, or 0: the sign of the largest excursion from the baseline
   Float_t BaselineFrom;                   // start of the pre-trigger window [ns]; -1111: the first sample
   Float_t BaselineTo;                     // end of the pre-trigger window [ns], excluded (default 0 ns, the laser)
   Float_t SignalFrom;                     // start of the window searched for the pulse [ns]; -1111: the first sample
   Float_t SignalTo;                       // end of the window searched for the pulse [ns]; -1111: the last sample
   Float_t ChargeFrom;                     // start of the charge window [ns]; -1111: the signal window's start
   Float_t ChargeTo;                       // end of the charge window [ns]; -1111: the signal window's end
   Float_t Threshold;                      // level of the leading edge and time over threshold above the baseline, in the pulse's sign [V]
   Int_t NFractions;                       // number of constant fractions
   Float_t Fraction[PulseFeatures::kMaxFractions]; // constant fractions of the amplitude (0 < f < 1)

   // Defaults: polarity from the pulse, pre-trigger window up to 0 ns, the whole
   // record as signal and charge window, threshold 10 mV, fractions 20 % and 50 %.
   PulseMeter();
   virtual ~PulseMeter() {}

   // The constant fractions (0 < f < 1); the list ends at the first value <= 0.
   void SetFractions(Float_t f1, Float_t f2 = -1, Float_t f3 = -1, Float_t f4 = -1); // constant fractions of the amplitude
   void SetFractions(Int_t n, const Float_t *f); // number of fractions, fractions

   // Features of a waveform: bin contents [V] at the bin centres [ns].
   PulseFeatures Measure(const TH1 *h) const; // waveform: time in ns, amplitude in V
   // Features of n samples y [V] taken at t0 + k*dt [ns].
   PulseFeatures Measure(Int_t n, const Float_t *y, Double_t t0, Double_t dt) const;  // samples, samples [V], first time [ns], period [ns]
   PulseFeatures Measure(Int_t n, const Double_t *y, Double_t t0, Double_t dt) const; // samples, samples [V], first time [ns], period [ns]

private:
   // The measurement on samples y at times t with charge weights w (bin widths).
   PulseFeatures MeasureSamples(Int_t n, const Double_t *t, const Double_t *y, const Double_t *w) const;

   ClassDef(PulseMeter, 1) // settings of the pulse measurement; raise the version when the members change
};

#endif

// Elec: the read-out chain behind the detector, a preamplifier seen as a
// parallel R-C at its input, a CR (high-pass) stage and RC (low-pass) stages.
// Each stage is a linear filter applied in place to a TH1F by numerical
// integration in the time domain.
//
// Axis convention: C in F and R in Ohm give time constants in seconds, so the
// forward filters (preamp, RCshape, CRshape) expect the x axis in seconds; the
// axis may start before 0 and be many time constants long (the running sums are
// carried scaled by exp(-t/tau), so they stay finite). Revpreamp takes a factor
// `unit` that converts its time constant into the axis unit (1e9 for an axis in ns).
// Every filter writes bins 1 ... n-2; bins n-1, n, underflow and overflow keep
// their input values (a histogram of fewer than three bins is left as it is by
// the forward filters; Revpreamp always writes bin 1).
// Integration rule (method): 0 trapezoidal, 1 Simpson, any other value adds
// nothing to the running integral. Its first step is half a bin of the first
// sample, weighted by exp(t/tau) like all later ones.
#ifndef DRIFTKIT_ELEC_H
#define DRIFTKIT_ELEC_H

#include "TObject.h"

class TH1F;

class Elec : public TObject {
private:
   Int_t Method;       // integration rule: 0 trapezoidal, 1 Simpson
   Double_t Cp;        // preamplifier input capacitance [F]
   Double_t Rp;        // preamplifier input resistance [Ohm]
   Double_t Crc;       // capacitance of the RC stage [F]
   Double_t R1rc;      // series resistance of the RC stage [Ohm]
   Double_t R2rc;      // parallel resistance of the RC stage [Ohm]
   Double_t Ccr;       // capacitance of the CR stage [F]
   Double_t R1cr;      // first resistance of the CR stage [Ohm]
   Double_t R2cr;      // second resistance of the CR stage [Ohm]
   Double_t PeakTime;  // peaking time of the shaper [s] (stored only)
   Double_t IntTime;   // integration time of the preamplifier [s]

public:
   // Note the order: the third argument is the integration time.
   Elec(Double_t x1 = 5e-12, Double_t x2 = 50, Double_t x3 = 25e-9, Double_t x4 = 1e-12,
        Double_t x5 = 200, Double_t x6 = 200, Double_t x7 = 1e-12, Double_t x8 = 200,
        Double_t x9 = 200, Double_t x10 = 25e-9, Int_t met = 0);
   virtual ~Elec() {}

   void SetCp(Double_t x) { Cp = x; }
   void SetRp(Double_t x) { Rp = x; }
   void SetCrc(Double_t x) { Crc = x; }
   void SetR1rc(Double_t x) { R1rc = x; }
   void SetR2rc(Double_t x) { R2rc = x; }
   void SetCcr(Double_t x) { Ccr = x; }
   void SetR1cr(Double_t x) { R1cr = x; }
   void SetR2cr(Double_t x) { R2cr = x; }
   void SetIntTime(Double_t x) { IntTime = x; }
   void SetMethod(Int_t x) { Method = x; }
   Double_t GetPeakTime() { return PeakTime; }
   void PrintPar();

   // Increment of step i of the running integral of y(t)*exp(t/tau) over the bins.
   Double_t Trapez(TH1F *histo, Int_t i, Double_t tau);
   Double_t Simpson(TH1F *histo, Int_t i, Double_t tau);

   // Voltage across a parallel R-C driven by the input as a current; input
   // after `cut` [axis unit] is not integrated (-1111: the whole axis).
   void preamp(Double_t C, Double_t R, TH1F *histo, Double_t cut = -1111, Int_t method = 0);
   void preamp(TH1F *his);
   // Inverse of preamp: R times the input current, as y + tau dy/dt with tau = C R unit.
   void Revpreamp(Double_t C, Double_t R, TH1F *histo, Double_t unit = 1);
   void Revpreamp(TH1F *his, Double_t unit = 1);
   // Low-pass: R1 feeds C with R2 across it.
   void RCshape(Double_t C, Double_t R1, Double_t R2, TH1F *histo, Int_t method = 0);
   void RCshape(TH1F *his);
   // High-pass.
   void CRshape(Double_t C, Double_t R1, Double_t R2, TH1F *histo, Int_t method = 0);
   void CRshape(TH1F *his);

   ClassDef(Elec, 1) // read-out chain model: preamplifier, CR and RC shaping stages
};

#endif

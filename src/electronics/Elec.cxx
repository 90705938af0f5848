// Elec: the read-out chain model. Every stage is the solution of its first-
// order circuit equation written as a running integral,
//   out(t) = exp(-t/tau) * Integral in(t') exp(t'/tau) dt' * (scale),
// evaluated bin by bin on the histogram's own time axis. The filters carry the
// product Q_i = exp(-t_i/tau) S_i instead of the sum S_i itself, advanced by
//   Q_i = exp(-(t_i - t_{i-1})/tau) Q_{i-1} + exp(-t_i/tau) (increment of step i),
// in which every weight is exp(-(t_i - t_k)/tau) <= 1: the same numbers as the
// written form wherever that stays finite, and finite on any axis (the written
// form overflows once t/tau passes about 709, e.g. 80 ns with tau = 0.1 ns).
#include "Elec.h"
#include "BinArrays.h"
#include "Say.h"

#include "TH1.h"

#include <cmath>
#include <cstdio>

ClassImp(Elec);

Elec::Elec(Double_t x1, Double_t x2, Double_t x3, Double_t x4, Double_t x5, Double_t x6, Double_t x7, Double_t x8,
           Double_t x9, Double_t x10, Int_t met)
    : Method(met), Cp(x1), Rp(x2), Crc(x4), R1rc(x5), R2rc(x6), Ccr(x7), R1cr(x8), R2cr(x9), PeakTime(x10), IntTime(x3)
{
   dksay::Call call("Elec");
}

void Elec::PrintPar()
{
   dksay::Call call("Elec::PrintPar");
   printf("Elec Parameters: Cp=%e, Rp=%e, IntTime=%e Crc=%e, R1rc=%e, R2rc=%e,Ccr=%e, R1cr=%e, R2cr=%e, "
          "Method=%d\n",
          Cp, Rp, IntTime, Crc, R1rc, R2rc, Ccr, R1cr, R2cr, Method);
}

namespace {

// y_k * exp(t_k/tau) of bin k.
Double_t Weighted(TH1F *h, Int_t k, Double_t tau)
{
   return h->GetBinContent(k) * std::exp(h->GetBinCenter(k) / tau);
}

// Components of a stage: finite and positive, otherwise a message naming `who` and false.
bool ComponentsOk(const char *who, Double_t C, Double_t R1, Double_t R2 = 1)
{
   if (C > 0 && R1 > 0 && R2 > 0 && std::isfinite(C) && std::isfinite(R1) && std::isfinite(R2))
      return true;
   dksay::Error(who, "the capacitance %g F and resistances %g, %g Ohm must be finite and positive; the waveform is unchanged",
                C, R1, R2);
   return false;
}

// A bin of the running integral: 1 ... the waveform's bins, otherwise a message naming `who` and false.
bool StepOk(const char *who, TH1F *histo, Int_t i)
{
   if (histo && i >= 1 && i <= histo->GetNbinsX())
      return true;
   if (!histo)
      dksay::Error(who, "no histogram given; 0 is returned");
   else
      dksay::Error(who, "bin %d is outside the waveform's bins 1 ... %d; 0 is returned", i, histo->GetNbinsX());
   return false;
}

// Private copy of the input, so that writing the output never disturbs it.
void CopyInput(TH1F *histo, TH1F &in)
{
   histo->Copy(in);
   in.SetDirectory(nullptr);
}

} // namespace

Double_t Elec::Trapez(TH1F *histo, Int_t i, Double_t tau)
{
   dksay::Call call("Elec::Trapez");
   if (!StepOk("Elec::Trapez", histo, i))
      return 0;
   // the first step: half a bin of the first sample, weighted like every other
   if (i == 1)
      return 0.5 * histo->GetBinWidth(1) * Weighted(histo, 1, tau);
   return 0.5 * histo->GetBinWidth(i) * (Weighted(histo, i - 1, tau) + Weighted(histo, i, tau));
}

Double_t Elec::Simpson(TH1F *histo, Int_t i, Double_t tau)
{
   dksay::Call call("Elec::Simpson");
   if (!StepOk("Elec::Simpson", histo, i))
      return 0;
   if (i <= 2 || i % 2 == 0)
      return Trapez(histo, i, tau);
   // Simpson's rule over the last two bins replaces the trapezoid of step i-1.
   return histo->GetBinWidth(i) *
              (0.33333333333 * Weighted(histo, i - 2, tau) + 1.333333333 * Weighted(histo, i - 1, tau) +
               0.3333333333333 * Weighted(histo, i, tau)) -
          Trapez(histo, i - 1, tau);
}

namespace {

// Increment of step i of the running integral (Trapez or Simpson with method 0
// or 1; any other rule adds nothing), multiplied by exp(-t_i/tau): each sample k
// carries the weight exp(-(t_i - t_k)/tau) instead of exp(t_k/tau).
Double_t ScaledIncrement(TH1F *h, Int_t i, Double_t tau, Int_t method)
{
   if (method != 0 && method != 1)
      return 0;
   const Double_t ti = h->GetBinCenter(i);
   auto y = [&](Int_t k) { return h->GetBinContent(k) * std::exp((h->GetBinCenter(k) - ti) / tau); };
   auto trapez = [&](Int_t k) {
      return k == 1 ? 0.5 * h->GetBinWidth(1) * y(1) : 0.5 * h->GetBinWidth(k) * (y(k - 1) + y(k));
   };
   if (method == 0 || i <= 2 || i % 2 == 0)
      return trapez(i);
   // Simpson's rule over the last two bins replaces the trapezoid of step i-1
   return h->GetBinWidth(i) * (0.33333333333 * y(i - 2) + 1.333333333 * y(i - 1) + 0.3333333333333 * y(i)) -
          trapez(i - 1);
}

// Running integral of step i in the scaled form, Q_i = exp(-t_i/tau) S_i;
// `add` false leaves the sum as it was (input after the integration time).
struct ScaledIntegral {
   TH1F *in;
   Double_t tau;
   Int_t method;
   Double_t Q = 0;
   Double_t tprev = 0;
   Double_t Step(Int_t i, bool add = true)
   {
      const Double_t t = in->GetBinCenter(i);
      if (i > 1)
         Q *= std::exp(-(t - tprev) / tau);
      if (add)
         Q += ScaledIncrement(in, i, tau, method);
      tprev = t;
      return Q;
   }
};

} // namespace

void Elec::preamp(Double_t C, Double_t R, TH1F *histo, Double_t cut, Int_t method)
{
   dksay::Call call("Elec::preamp");
   if (!histo) {
      dksay::Problem("Elec::preamp: no histogram given\n");
      return;
   }
   if (!ComponentsOk("Elec::preamp", C, R))
      return;
   TH1F in;
   CopyInput(histo, in);
   const Int_t n = in.GetNbinsX();
   const Double_t tau = R * C;
   if (cut == -1111)
      cut = n * in.GetBinWidth(1);
   ScaledIntegral S{&in, tau, method};
   for (Int_t i = 1; i <= n - 2; i++) {
      // charge arriving after the integration time is not integrated
      const Double_t Q = S.Step(i, in.GetBinCenter(i) <= cut);
      histo->SetBinContent(i, (Float_t)(Q / C));
   }
}

void Elec::preamp(TH1F *his)
{
   dksay::Call call("Elec::preamp");
   preamp(Cp, Rp, his, IntTime, Method);
}

void Elec::Revpreamp(Double_t C, Double_t R, TH1F *histo, Double_t unit)
{
   dksay::Call call("Elec::Revpreamp");
   if (!histo) {
      dksay::Problem("Elec::Revpreamp: no histogram given\n");
      return;
   }
   if (!ComponentsOk("Elec::Revpreamp", C, R, unit))
      return;
   const Int_t n = histo->GetNbinsX();
   const Double_t tau = C * R * unit;
   const Double_t taus = (Float_t)tau;
   const dkbins::Contents content(histo);
   const TAxis *ax = histo->GetXaxis();
   // the widths of uniform bins are all the one of bin 1
   const bool uniform = ax->GetXbins()->GetSize() == 0;
   const Double_t width1 = ax->GetBinWidth(1);
   // bin 1: forward difference
   Double_t prev = content(1); // input of bin i-1, before it was overwritten
   dkbins::SetContents(histo, 1, 1,
                       [&](Int_t) { return (Float_t)((prev / tau + (content(2) - prev) / width1) * taus); });
   // bins 2 ... n-2: central difference
   dkbins::SetContents(histo, 2, n - 2, [&](Int_t i) {
      const Double_t y = content(i);
      const Double_t out =
          (Float_t)((y / tau + (content(i + 1) - prev) / (2 * (uniform ? width1 : ax->GetBinWidth(i)))) * taus);
      prev = y;
      return out;
   });
}

void Elec::Revpreamp(TH1F *his, Double_t unit)
{
   dksay::Call call("Elec::Revpreamp");
   Revpreamp(Cp, Rp, his, unit);
}

namespace {

// A shaping stage of the divider R1, R2 with capacitor C: time constants
// tau = R1 R2 C / (R1 + R2) and tau1 = R1 C [s]; bins 1 ... n-2 of histo get
// out(y_i, Q_i, tau, tau1) from the input y_i and its scaled running integral Q_i.
template <class Out>
void ShapingStage(const char *who, Double_t C, Double_t R1, Double_t R2, TH1F *histo, Int_t method, Out out)
{
   if (!histo) {
      dksay::Problem("Elec::%s: no histogram given\n", who);
      return;
   }
   if (!ComponentsOk(TString::Format("Elec::%s", who), C, R1, R2))
      return;
   TH1F in;
   CopyInput(histo, in);
   const Int_t n = in.GetNbinsX();
   const Double_t tau = R1 * R2 * C / (R1 + R2);
   const Double_t tau1 = R1 * C;
   ScaledIntegral S{&in, tau, method};
   for (Int_t i = 1; i <= n - 2; i++)
      histo->SetBinContent(i, (Float_t)out(in.GetBinContent(i), S.Step(i), tau, tau1));
}

} // namespace

void Elec::RCshape(Double_t C, Double_t R1, Double_t R2, TH1F *histo, Int_t method)
{
   dksay::Call call("Elec::RCshape");
   ShapingStage("RCshape", C, R1, R2, histo, method,
                [](Double_t, Double_t Q, Double_t, Double_t tau1) { return Q / tau1; });
}

void Elec::RCshape(TH1F *his)
{
   dksay::Call call("Elec::RCshape");
   RCshape(Crc, R1rc, R2rc, his, Method);
}

void Elec::CRshape(Double_t C, Double_t R1, Double_t R2, TH1F *histo, Int_t method)
{
   dksay::Call call("Elec::CRshape");
   ShapingStage("CRshape", C, R1, R2, histo, method, [](Double_t y, Double_t Q, Double_t tau, Double_t tau1) {
      return y - (1 / tau - 1 / tau1) * Q;
   });
}

void Elec::CRshape(TH1F *his)
{
   dksay::Call call("Elec::CRshape");
   CRshape(Ccr, R1cr, R2cr, his, Method);
}

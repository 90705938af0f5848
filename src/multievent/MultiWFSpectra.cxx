// MultiWF: spectra of per-event quantities (sample values, pulse height,
// charge), the charge against the time of recording, the CR-RC^n shape fit of
// the current event, and the Landau-Gauss function of charge spectra. The
// spectra walk the events through the one event walk and leave the file at the
// first event.
#include "MultiWF.h"
#include "ChargeWindow.h"
#include "AnalysisSteps.h"
#include "Say.h"
#include "Scratch.h"

#include "TF1.h"
#include "TList.h"
#include "TMath.h"
#include "TROOT.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr Float_t kNoTime = -1e6;

// The events of a spectrum over [start, stop): the walk is rewound to event
// `start` (from 1), so events start ... stop-1 are read. Start 0 means the
// whole range from the first event, events 1 ... stop; start 1 reads events
// 1 ... stop-1, as a freshly opened file does, whatever was read before.
Int_t FirstOf(Int_t start)
{
   return start < 1 ? 1 : start;
}
Int_t LastOf(Int_t start, Int_t stop)
{
   return start < 1 || stop == std::numeric_limits<Int_t>::min() ? stop : stop - 1;
}
constexpr Float_t kNotGiven = -1111;
// Most bins of a spectrum (40 MB of contents).
constexpr Int_t kMaxSpectrumBins = 10000000;

// A spectrum histogram owned by the caller and, as any new histogram,
// registered in the current directory; false (message printed, one bin from 0
// to 1) when the binning cannot be made.
TH1F *NewSpectrum(const char *name, const char *title, Int_t num, Float_t first, Float_t last, const char *where,
                  bool &ok)
{
   ok = num >= 1 && first < last && std::isfinite(first) && std::isfinite(last);
   if (ok && num > kMaxSpectrumBins) {
      // ROOT would need num+2 cells of memory at once
      dksay::Error(TString::Format("MultiWF::%s", where), "%d bins are more than the %d a spectrum can have", num,
                   kMaxSpectrumBins);
      ok = false;
      return new TH1F(name, title, 1, 0, 1);
   }
   if (!ok) {
      dksay::Problem("%s: %d bins from %g to %g is no binning\n", where, num, first, last);
      return new TH1F(name, title, 1, 0, 1);
   }
   return new TH1F(name, title, num, first, last);
}

// A finite weight of the spectrum's entries; false with a message naming `where`.
bool WeightOk(Float_t weight, const char *where)
{
   if (std::isfinite(weight))
      return true;
   dksay::Error(TString::Format("MultiWF::%s", where), "the weight %g is not finite, the spectrum is empty", weight);
   return false;
}

void Decorate(TH1F *h, const char *xtitle, const char *ytitle)
{
   h->GetXaxis()->SetTitle(xtitle);
   h->GetYaxis()->SetTitle(ytitle);
   h->SetLabelSize(0.045, "X");
   h->SetLabelSize(0.045, "Y");
}

// The library's own global function `name`, made anew: an earlier one of the
// library (recognised by its title) is deleted, so calls do not pile up
// functions; a user's function of that name is only taken off the list, as
// ROOT does.
void DropOwnFunction(const char *name, const char *title)
{
   TObject *old = gROOT->GetListOfFunctions()->FindObject(name);
   if (old && TString(old->GetTitle()) == title)
      delete old;
}

const char *kLevelTitle = "level of the pulse-height window";
const char *kShapeTitle = "CR-RC^n response";

// A (n (t - t1)/tp)^n exp(-n (t - t1)/tp), zero before the start time t1.
Double_t CrRcN(Double_t *x, Double_t *p)
{
   const Double_t u = (x[0] - p[1]) * p[2] / p[3];
   if (!(u > 0))
      return 0;
   return p[0] * std::pow(u, p[2]) * std::exp(-u);
}

} // namespace

TH1F *MultiWF::WaveHisto(Float_t weight, Int_t num, Float_t first, Float_t last, Int_t startbin, Int_t endbin)
{
   dksay::Call call("MultiWF::WaveHisto");
   bool ok;
   TH1F *h = NewSpectrum("Spectrum", "Spectrum", num, first, last, "WaveHisto", ok);
   Decorate(h, TString::Format("Signal [%4.1f mv]", 1000 / weight), "Entries");
   if (!ok || !HasFile("WaveHisto") || !WeightOk(weight, "WaveHisto"))
      return h;
   if (startbin != -1 && endbin != -1 && endbin <= startbin) {
      dksay::Error("MultiWF::WaveHisto", "no bins from %d below %d, the spectrum is empty", startbin, endbin);
      return h;
   }
   // bins startbin ... endbin-1 of the event histogram, within its samples 1 ... Points
   const Int_t lo = startbin == -1 ? 1 : std::max(startbin, 1);
   const Int_t hi = endbin == -1 ? Points : std::min(endbin - 1, chis->GetNbinsX());
   Walk(1, Events, "WaveHisto", [&](Int_t) {
      const Float_t *c = chis->GetArray();
      for (Int_t j = lo; j <= hi; j++)
         h->Fill(c[j] * weight);
      return kTRUE;
   });
   StartAtFirst();
   return h;
}

TH1F *MultiWF::PHSpecter(Float_t weight, Int_t num, Float_t first, Float_t last, Float_t time_lo, Float_t time_hi,
                         Int_t mode, Int_t StartE, Int_t StopE)
{
   dksay::Call call("MultiWF::PHSpecter");
   bool ok;
   TH1F *h = NewSpectrum("Spectrum", "Spectrum", num, first, last, "PHSpecter", ok);
   Decorate(h, TString::Format("Signal [%4.1f mV]", 1000 / weight), "Entries");
   if (!ok || !HasFile("PHSpecter"))
      return h;
   if (mode != 0 && mode != 1) {
      dksay::Problem("PHSpecter: mode %d is neither 0 (maximum in the window) nor 1 (level of the window)\n", mode);
      return h;
   }
   // the time window in bins of the event histogram, within its samples
   const Int_t n = chis->GetNbinsX();
   TAxis *ax = chis->GetXaxis();
   const Int_t timelo = time_lo == kNoTime ? 1 : std::max(ax->FindBin(time_lo), 1);
   const Int_t timehi = time_hi == kNoTime ? n : std::min(ax->FindBin(time_hi), n);
   dksay::Info("Time window selected: %d %d (bins)\n", timelo, timehi);
   if (timelo > timehi) {
      dksay::Problem("PHSpecter: the time window holds no bin of the event\n");
      return h;
   }
   if (StopE == -1 || StopE >= Events)
      StopE = Events;
   if (StartE == -1)
      StartE = 0;
   Float_t level = 0;
   Walk(FirstOf(StartE), LastOf(StartE, StopE), "PHSpecter", [&](Int_t) {
      if (!Taken())
         return kTRUE;
      const Float_t *c = chis->GetArray();
      Float_t v;
      if (mode == 0) {
         v = -1e6;
         for (Int_t j = timelo; j <= timehi; j++)
            v = std::max(v, c[j]);
      } else { // the mean of the window: the level a constant fitted with equal weights finds
         Double_t s = 0;
         for (Int_t j = timelo; j <= timehi; j++)
            s += c[j];
         v = (Float_t)(s / (timehi - timelo + 1));
      }
      level = v;
      h->Fill(v * weight);
      return kTRUE;
   });
   if (mode == 1) {
      // the level of the last event taken, as the constant "maxf" over the window [ns]
      DropOwnFunction("maxf", kLevelTitle);
      TF1 *f = new TF1("maxf", "pol0", ax->GetBinLowEdge(timelo), ax->GetBinUpEdge(timehi));
      f->SetTitle(kLevelTitle);
      f->SetParameter(0, level);
   }
   StartAtFirst();
   return h;
}

TH1F *MultiWF::Specter(Float_t low, Float_t high, Float_t weight, Int_t num, Float_t first, Float_t last, Int_t evfirst,
                       Int_t evlast)
{
   dksay::Call call("MultiWF::Specter");
   bool ok;
   TH1F *h = NewSpectrum("Spectrum", "Spectrum", num, first, last, "Specter", ok);
   Decorate(h, "Charge [arb.]", "Entries");
   if (!ok || !HasFile("Specter") || !WeightOk(weight, "Specter") || !dkmulti::ChargeWindowOk(low, high, "MultiWF::Specter"))
      return h;
   // with neither limit given the charge runs from bin 1 to bin Points-1
   if (low == kNotGiven && high == kNotGiven)
      high = (Float_t)chis->GetBinCenter(Points - 1);
   if (evfirst == -1)
      evfirst = 0;
   if (evlast == -1)
      evlast = Events;
   Walk(FirstOf(evfirst), LastOf(evfirst, evlast), "Specter", [&](Int_t) {
      if (CCmode != 0 && !(cmcut_low < cmode && cmode < cmcut_hi))
         return kTRUE;
      if (FOnOff && !Filter())
         return kTRUE;
      h->Fill(Integral(low, high) * weight);
      return kTRUE;
   });
   StartAtFirst();
   return h;
}

TH1F *MultiWF::Time(Float_t time, Float_t low, Float_t high, Int_t rebin, Float_t stime)
{
   dksay::Call call("MultiWF::Time");
   // "th" is owned by the caller and registered in the current directory
   const Int_t n = rebin >= 1 && Events > 0 ? Events / rebin : 0;
   if (rebin < 1 || !(time > 0) || n < 1 || !HasFile("Time")) {
      if (rebin < 1 || !(time > 0) || (n < 1 && in))
         dksay::Problem("Time: groups of %d events %g s apart cannot be made from %d events\n", rebin, time, Events);
      else
         HasFile("Time");
      TH1F *h = new TH1F("th", "CCE vs. Time", 1, stime, stime + 1);
      Decorate(h, "time[s]", "Charge [arb.]");
      return h;
   }
   // group i (events i*rebin+1 ... (i+1)*rebin) in bin i+1, which spans its recording time
   TH1F *h = new TH1F("th", "CCE vs. Time", n, stime, (Float_t)(time * (Double_t)n * rebin + stime));
   Decorate(h, "time[s]", "Charge [arb.]");
   if (!dkmulti::ChargeWindowOk(low, high, "MultiWF::Time"))
      return h;
   if (low == kNotGiven && high == kNotGiven)
      high = (Float_t)chis->GetBinCenter(Points - 1);
   Float_t sum = 0;
   Walk(1, n * rebin, "Time", [&](Int_t k) {
      sum += Integral(low, high);
      if ((k % rebin) == 0) {
         h->SetBinContent(k / rebin, sum / rebin);
         sum = 0;
      }
      return kTRUE;
   });
   StartAtFirst();
   return h;
}

void MultiWF::FitShape(Int_t order, Float_t peaking_time)
{
   dksay::Call call("MultiWF::FitShape");
   if (!HasHisto("FitShape"))
      return;
   if (order < 1 || !(peaking_time > 0)) {
      dksay::Problem("FitShape: order %d and peaking time %g ns give no CR-RC^n shape\n", order, peaking_time);
      return;
   }
   DropOwnFunction("filter", kShapeTitle);
   TF1 *f = new TF1("filter", CrRcN, 0, 1500, 4);
   f->SetTitle(kShapeTitle);
   f->SetParNames("amplitude", "start time", "order", "peaking time");
   // Start from the event: the extremum of larger magnitude is the peak, at
   // t1 + tp, of height A n^n e^-n.
   const Int_t n = chis->GetNbinsX();
   Int_t lo = std::max(chis->FindBin(0.), 1), hi = std::min(chis->FindBin(1500.), n);
   Int_t top = lo;
   for (Int_t j = lo; j <= hi; j++)
      if (std::fabs(chis->GetBinContent(j)) > std::fabs(chis->GetBinContent(top)))
         top = j;
   const Double_t peak = chis->GetBinContent(top);
   f->SetParameters(peak * std::exp((Double_t)order) / std::pow((Double_t)order, order),
                    chis->GetBinCenter(top) - peaking_time, order, peaking_time);
   // the order and the peaking time stay as given (equal limits fix a parameter)
   f->SetParLimits(2, -1, -1);
   f->SetParLimits(3, -1, -1);
   if (!dkana::FitWave(chis, f, "R"))
      dksay::Problem("FitShape: the fit of the event failed\n");
}

Double_t langaufun(Double_t *x, Double_t *par)
{
   const Double_t width = par[0], sigma = par[3];
   if (!(width > 0) || !(sigma > 0))
      return 0;
   // the Landau maximum lies at -0.22278298 in TMath's parameterisation
   const Double_t mpc = par[1] - (-0.22278298) * width;
   // convolution over +-5 sigma, 300 points symmetric about x
   const Double_t xlow = x[0] - 5 * sigma, xupp = x[0] + 5 * sigma;
   const Double_t step = (xupp - xlow) / 300;
   Double_t sum = 0;
   for (Int_t i = 1; i <= 150; i++) {
      Double_t xx = xlow + (i - 0.5) * step;
      sum += TMath::Landau(xx, mpc, width, kFALSE) / width * TMath::Gaus(x[0], xx, sigma, kFALSE);
      xx = xupp - (i - 0.5) * step;
      sum += TMath::Landau(xx, mpc, width, kFALSE) / width * TMath::Gaus(x[0], xx, sigma, kFALSE);
   }
   return par[2] * step * sum * 0.3989422804014 / sigma;
}

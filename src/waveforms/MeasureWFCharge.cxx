// MeasureWF: collected charge against bias voltage, the charge-collection
// curves and the full depletion voltage from the crossing of two straight lines.
//
// Charge unit: sum of the bin contents times the width of bin 1, V ns over 50 Ohm.
#include "MeasureWF.h"
#include "Elec.h"
#include "PlotStyle.h"
#include "BinArrays.h"
#include "Scratch.h"

#include "TAxis.h"
#include "TF1.h"
#include "TROOT.h"
#include "TGraph.h"
#include "TH1.h"
#include "TLine.h"
#include "TMath.h"
#include "Say.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

Double_t sg(Double_t *x, Double_t *par)
{
   if (!x || !par) {
      dksay::Problem("sg: no abscissa or parameters given\n");
      return 0;
   }
   const Double_t d = x[0] - par[1];
   return par[0] * TMath::Exp(-d * d / par[2]) + par[3];
}

namespace {

// A time limit of -1111 ns means "not given".
constexpr Float_t kNoLimit = -1111;

// x value of a charge-collection curve: 1 = sqrt(|U|) [sqrt V], 2 = |U|,
// anything else the voltage as stored.
Float_t VoltageAxis(Float_t u, Int_t model)
{
   if (model == 1)
      return std::sqrt(std::fabs(u));
   if (model == 2)
      return std::fabs(u);
   return u;
}

void CurveStyle(TGraph *gr)
{
   gr->SetLineColor(2);
   gr->SetLineWidth(4);
   gr->SetMarkerColor(4);
   gr->SetMarkerStyle(21);
}

// The curve of a set without voltages: a graph of no points, styled as the others.
TGraph *EmptyCurve()
{
   TGraph *gr = new TGraph();
   CurveStyle(gr);
   return gr;
}

const char *VoltageTitle(Int_t model)
{
   return model == 1 ? "Sqrt U[ Sqrt V]" : "U[V]";
}

} // namespace

// ------------------------------------------------------------ charge of one pulse

void MeasureWF::WindowBins(TH1 *h, Float_t mint, Float_t maxt, Int_t &lo, Int_t &hi)
{
   TAxis *ax = h->GetXaxis();
   hi = maxt == kNoLimit ? h->GetNbinsX() - 1 : ax->FindBin(maxt);
   lo = mint == kNoLimit ? 1 : ax->FindBin(mint);
}

// A charge window [mint, maxt] ns (-1111: open) that is reversed or not a number
// gives no charge, with a message naming `who`.
static Bool_t ChargeWindowOk(Float_t mint, Float_t maxt, const char *who)
{
   const Bool_t open = mint == -1111 || maxt == -1111;
   if (std::isnan(mint) || std::isnan(maxt) || std::isinf(mint) || std::isinf(maxt) || (!open && maxt < mint)) {
      dksay::Error(who, "the time window %g ... %g ns is reversed or not finite; no charge", mint, maxt);
      return kFALSE;
   }
   return kTRUE;
}

Float_t MeasureWF::BinCharge(TH1 *h, Int_t lo, Int_t hi)
{
   // An empty window holds no charge (ROOT's Integral would run to the overflow bin).
   if (hi < lo)
      return 0;
   return (Float_t)(dkbins::SumContents(h, lo, hi) * h->GetBinWidth(1));
}

Float_t MeasureWF::Integral(Int_t i, Float_t mint, Float_t maxt)
{
   dksay::Call call("MeasureWF::Integral");
   if (!ChargeWindowOk(mint, maxt, "MeasureWF::Integral"))
      return 0;
   TH1F *h = Wave(i);
   if (!h)
      return 0;
   Int_t lo, hi;
   WindowBins(h, mint, maxt, lo, hi);
   return BinCharge(h, lo, hi);
}

Float_t MeasureWF::Integral(Float_t y, Float_t mint, Float_t maxt)
{
   dksay::Call call("MeasureWF::Integral");
   Int_t found = 0; // the last slot of that voltage, else slot 0
   for (Int_t i = 0; i < Multiple; i++)
      if (Voltages[i] == y)
         found = i;
   return Integral(found, mint, maxt);
}

void MeasureWF::GetIntegral(Float_t *x, Float_t *y, Float_t scale, Float_t mint, Float_t maxt)
{
   dksay::Call call("MeasureWF::GetIntegral");
   if (!x || !y) {
      dksay::Problem("GetIntegral: no arrays given\n");
      return;
   }
   const Bool_t window = ChargeWindowOk(mint, maxt, "MeasureWF::GetIntegral");
   for (Int_t j = 0; j < Multiple; j++) {
      y[j] = window ? (Float_t)((Double_t)Integral(j, mint, maxt) / (Double_t)scale) : 0;
      // Sets whose voltages were never set are plotted against the slot index;
      // the last slot compares with slot 0 in place of a next one.
      const Float_t next = j + 1 < Multiple ? Voltages[j + 1] : Voltages[0];
      x[j] = (Voltages[j] == 0 && next == 0) ? (Float_t)j : Voltages[j];
   }
}

void MeasureWF::GetIntegral(Float_t *y, Float_t scale, Float_t mint, Float_t maxt)
{
   dksay::Call call("MeasureWF::GetIntegral");
   std::vector<Float_t> x(Multiple > 0 ? Multiple : 1);
   GetIntegral(x.data(), y, scale, mint, maxt);
}

// ------------------------------------------------------- charge-collection curves

TGraph *MeasureWF::CCE(Float_t mint, Float_t maxt, Int_t model, Int_t Show)
{
   dksay::Call call("MeasureWF::CCE");
   if (Multiple < 1) {
      // an empty curve, not drawn, as the I-V graph of such a set
      dksay::Problem("CCE: the set has no voltages\n");
      return EmptyCurve();
   }
   std::vector<Float_t> x(Multiple), y(Multiple);
   GetIntegral(x.data(), y.data(), 1, mint, maxt);
   for (Int_t j = 0; j < Multiple; j++)
      x[j] = VoltageAxis(x[j], model);

   TGraph *gr = new TGraph(Multiple, x.data(), y.data());
   CurveStyle(gr);
   gr->SetTitle("Charge vs. Voltage @ T=" + TemperatureText());
   if (Show)
      dkplot::DrawGraphFramed(gr, "APL", VoltageTitle(model), "Charge[arb.]");
   return gr;
}

TGraph *MeasureWF::CCEFit(Float_t mint, Float_t maxt, Float_t U1, Float_t U2, Int_t model, Int_t Show)
{
   dksay::Call call("MeasureWF::CCEFit");
   // Q = a U^b on [U1, U2] (x as plotted: sqrt V with model 1). The function
   // stays in ROOT's list of functions under "FitF" for the caller; the one of
   // the previous call, which the new one replaces there, is deleted.
   if (!(U1 < U2) || !std::isfinite(U1) || !std::isfinite(U2))
      dksay::Error("MeasureWF::CCEFit", "the fit range %g ... %g V is reversed or not finite; the curve is not fitted", U1, U2);
   static TObject *lastFit = nullptr;
   dkscratch::DeleteIfStillListed(lastFit, gROOT->GetListOfFunctions());
   TF1 *fit = new TF1("FitF", "[0]*x^[1]", U1, U2);
   lastFit = fit;
   fit->SetParameters(0.5, 1.0);

   TGraph *gr = CCE(mint, maxt, model, 0);
   if (gr->GetN() > 0 && Show && U1 < U2 && std::isfinite(U1) && std::isfinite(U2)) {
      dkplot::DrawGraphFramed(gr, "APL", VoltageTitle(model), "Charge[arb.]");
      gr->Fit(fit, dksay::FitOption("R"));
   }
   return gr;
}

TGraph *MeasureWF::CCEE(Elec *el, Float_t normalize, Int_t model, Int_t Show)
{
   dksay::Call call("MeasureWF::CCEE");
   if (!el) {
      dksay::Problem("CCEE: no electronics given\n");
      return nullptr;
   }
   if (Multiple < 1) {
      dksay::Problem("CCEE: the set has no voltages\n");
      return EmptyCurve();
   }
   if (!std::isfinite(normalize)) {
      dksay::Error("MeasureWF::CCEE", "the normalisation %g is not finite; the curve is not normalised", normalize);
      normalize = kNoLimit;
   }
   std::vector<Float_t> x(Multiple), y(Multiple);
   for (Int_t i = 0; i < Multiple; i++) {
      // an unknown model plots the voltage as stored, as in CCE
      x[i] = VoltageAxis(Voltages[i], model);
      y[i] = 0;
      TH1F *w = Wave(i);
      if (!w)
         continue;
      auto h = std::make_unique<TH1F>();
      w->Copy(*h);
      h->SetDirectory(nullptr);
      // the filters work on a time axis in s
      dkscratch::AxisNsToSeconds(h.get());
      el->preamp(h.get());
      el->CRshape(h.get());
      el->RCshape(h.get());
      el->RCshape(h.get());
      y[i] = (Float_t)h->GetMaximum();
   }
   NormArray(Multiple, y.data());
   if (normalize != kNoLimit)
      for (Int_t i = 0; i < Multiple; i++)
         y[i] *= normalize;

   TGraph *gr = new TGraph(Multiple, x.data(), y.data());
   CurveStyle(gr);
   gr->SetTitle("Charge (electronics) @ T=" + TemperatureText());
   if (Show)
      dkplot::DrawGraphFramed(gr, "APL", VoltageTitle(model), "CCE");
   return gr;
}

// ------------------------------------------------------- full depletion voltage

namespace {

// Crossing of a line fitted to the rising part [x0, x1] and one fitted to the
// plateau [x2, x3] of a curve; model 1 (x in sqrt V) gives the square in V.
// With show the curve, the two functions and the two lines stay for the drawing
// (the pad owns the curve and the lines); without, all are released.
Float_t FDVFromCurve(TGraph *gr, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model, Int_t show)
{
   if (!gr)
      return 0;
   if (gr->GetN() == 0) { // a set without voltages: no lines to fit
      delete gr;
      return 0;
   }
   TF1 *rise = new TF1("premica1", "pol1", x0, x1);
   TF1 *plateau = new TF1("premica2", "pol1", x2, x3);
   gr->Fit(plateau, "RQ");
   gr->Fit(rise, "RQ");
   const Double_t a1 = rise->GetParameter(0), b1 = rise->GetParameter(1);
   const Double_t a2 = plateau->GetParameter(0), b2 = plateau->GetParameter(1);
   Float_t fdv = (Float_t)((a2 - a1) / (b1 - b2));
   if (model == 1)
      fdv = fdv * fdv;

   if (show) {
      gr->SetBit(kCanDelete);
      TLine *l2 = new TLine(x1, plateau->Eval(x1), x3, plateau->Eval(x3));
      TLine *l1 = new TLine(x0, rise->Eval(x0), x2, rise->Eval(x2));
      for (TLine *l : {l2, l1}) {
         l->SetLineColor(1);
         l->SetLineWidth(2);
         l->SetBit(kCanDelete);
         l->Draw();
      }
   } else {
      delete rise;
      delete plateau;
      delete gr;
   }
   return fdv;
}

} // namespace

Float_t MeasureWF::GetFDV(Float_t low, Float_t hi, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model,
                          Int_t show)
{
   dksay::Call call("MeasureWF::GetFDV");
   return FDVFromCurve(CCE(low, hi, model, show), x0, x1, x2, x3, model, show);
}

Float_t MeasureWF::GetFDV(Elec *el, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model, Int_t show)
{
   dksay::Call call("MeasureWF::GetFDV");
   return FDVFromCurve(CCEE(el, kNoLimit, model, show), x0, x1, x2, x3, model, show);
}

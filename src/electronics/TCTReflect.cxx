// Reflection correction and reference-waveform subtraction.
#include "TCTReflect.h"
#include "Say.h"

#include "TH1.h"
#include "TMath.h"

#include <cstdio>

ClassImp(TCTReflect);

namespace {
// A new histogram holding a copy of his (name, title, binning, contents,
// attributes), kept out of the current directory: its owner deletes it.
TH1F *CopyOf(const TH1F *his)
{
   TH1F *c = new TH1F();
   his->Copy(*c);
   c->SetDirectory(nullptr);
   return c;
}
} // namespace

TCTReflect::TCTReflect(Float_t x, Float_t y, Float_t z) : RefC(x), RefTs(y), RefTe(z), SubHis(nullptr), SubHisCopy(0) {}

TCTReflect::~TCTReflect()
{
   delete SubHis;
}

TCTReflect::TCTReflect(const TCTReflect &other)
    : RefC(other.RefC), RefTs(other.RefTs), RefTe(other.RefTe), SubHis(other.SubHis ? CopyOf(other.SubHis) : nullptr),
      SubHisCopy(other.SubHisCopy)
{
   dksay::Call call("TCTReflect");
}

TCTReflect &TCTReflect::operator=(const TCTReflect &other)
{
   if (this == &other)
      return *this;
   TH1F *ref = other.SubHis ? CopyOf(other.SubHis) : nullptr;
   delete SubHis;
   SubHis = ref;
   RefC = other.RefC;
   RefTs = other.RefTs;
   RefTe = other.RefTe;
   SubHisCopy = other.SubHisCopy;
   return *this;
}

void TCTReflect::CorrRefl(TH1F *his)
{
   dksay::Call call("TCTReflect::CorrRefl");
   if (!his) {
      dksay::Problem("CorrRefl: no waveform given\n");
      return;
   }
   const Int_t lb = his->FindBin(RefTs);
   const Int_t hb = his->FindBin(RefTe);
   const Int_t period = hb - lb; // repetition period [bins]
   if (period <= 0) {
      dksay::Problem("CorrRefl: reflection window from %g ns to %g ns has no length, waveform unchanged\n", RefTs, RefTe);
      return;
   }
   const Int_t n = his->GetNbinsX();
   // Bins lb ... hb-1 (the primary window) are never changed, and every
   // subtracted sample lies in that window, so the order of the loop is free.
   for (Int_t i = 0; i < n; i++) {
      const Int_t k = (i - lb) / period; // whole periods after the window start
      if (k > 0) {
         const Double_t att = TMath::Power(static_cast<Double_t>(RefC), k);
         his->SetBinContent(i, his->GetBinContent(i) - att * his->GetBinContent(i - k * period));
      }
   }
}

TH1F *TCTReflect::CorrReflCopy(TH1F *his)
{
   dksay::Call call("TCTReflect::CorrReflCopy");
   if (!his) {
      dksay::Problem("CorrReflCopy: no waveform given\n");
      return nullptr;
   }
   TH1F *c = CopyOf(his);
   CorrRefl(c);
   return c;
}

TH1F *TCTReflect::SubRefWF(TH1F *his, Int_t copy)
{
   dksay::Call call("TCTReflect::SubRefWF");
   if (!his) {
      dksay::Problem("SubRefWF: no waveform given\n");
      return nullptr;
   }
   TH1F *w = copy ? CopyOf(his) : his;
   if (!SubHis) {
      dksay::Problem("SubRefWF: no reference waveform stored, waveform unchanged\n");
      return w;
   }
   w->Add(SubHis, -1);
   return w;
}

void TCTReflect::SetSubRefWF(TH1F *his)
{
   dksay::Call call("TCTReflect::SetSubRefWF");
   if (!his) {
      dksay::Problem("SetSubRefWF: no waveform given, reference waveform unchanged\n");
      return;
   }
   TH1F *ref = CopyOf(his);
   delete SubHis;
   SubHis = ref;
}

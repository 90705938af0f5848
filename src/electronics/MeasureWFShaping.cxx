// MeasureWF: one waveform of the set passed through a read-out chain model.
#include "MeasureWF.h"
#include "Elec.h"
#include "Scratch.h"
#include "Say.h"

#include "TH1.h"

#include <cstdio>

TH1F *MeasureWF::EShaping(Elec *el, Int_t index)
{
   dksay::Call call("MeasureWF::EShaping");
   TH1F *h = new TH1F();
   h->SetDirectory(nullptr); // owned by the caller
   if (index > Multiple - 1 || index < 0) {
      dksay::Problem("Index out of bounds\n");
      return h;
   }
   if (!el) {
      dksay::Problem("EShaping: no electronics model given\n");
      return h;
   }
   TH1F *wave = Wave(index);
   if (!wave)
      return h;
   wave->Copy(*h);
   h->SetDirectory(nullptr);

   // The filters work in seconds: rescale the time axis from ns.
   dkscratch::AxisNsToSeconds(h);

   el->preamp(h);
   el->CRshape(h);
   el->RCshape(h);
   el->RCshape(h);
   return h;
}

TH1F *MeasureWF::EShaping(Elec *el, Float_t Volt)
{
   dksay::Call call("MeasureWF::EShaping");
   const Int_t index = GetIndex(Volt);
   if (index < 0) {
      TH1F *h = new TH1F();
      h->SetDirectory(nullptr);
      return h;
   }
   return EShaping(el, index);
}

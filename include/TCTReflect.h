// TCTReflect: removes a reflection (the signal repeating after a fixed delay,
// attenuated by RefC per repetition) and a stored reference waveform from
// current pulses. Settings are plain public values; PSTCT derives from it.
#ifndef DRIFTKIT_TCTREFLECT_H
#define DRIFTKIT_TCTREFLECT_H

#include "Rtypes.h"

class TH1F;

class TCTReflect {
public:
   Float_t RefC;      // reflection coefficient per repetition (-1: no correction)
   Float_t RefTs;     // start of the primary-signal window [ns]
   Float_t RefTe;     // end of that window = start of the first repetition [ns]
   TH1F *SubHis;      // reference waveform subtracted by SubRefWF (owned, may be null)
   Int_t SubHisCopy;  // PSTCT: non-zero subtracts the reference from a copy

   TCTReflect(Float_t x = -1, Float_t y = -1, Float_t z = -1);
   virtual ~TCTReflect();
   TCTReflect(const TCTReflect &other);
   TCTReflect &operator=(const TCTReflect &other);

   // Reflection correction in place. A window of zero or negative length
   // in bins (RefTe not after RefTs, as with the defaults) leaves the waveform
   // unchanged, with a message.
   void CorrRefl(TH1F *his);
   // Copy of his with the reflection removed; the caller owns it.
   TH1F *CorrReflCopy(TH1F *his);
   // his minus the reference: on a new copy (copy != 0, caller owns it) or in place.
   // Without a stored reference the waveform is returned unchanged (copied if
   // asked), with a message. Copies are not registered in any directory.
   TH1F *SubRefWF(TH1F *his, Int_t copy = 1);
   // Stores a copy of his as the reference waveform, releasing the previous one;
   // a null his keeps the stored reference.
   void SetSubRefWF(TH1F *his);

   ClassDef(TCTReflect, 1) // reflection and reference-waveform correction
};

#endif

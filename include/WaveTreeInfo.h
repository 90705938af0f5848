// WaveTreeInfo: what a tree of waveforms needs to describe itself, stored in
// the tree's user info (tree->GetUserInfo()->FindObject("info")) and, in a file,
// also as the key "<tree name>_info" beside the tree (readers without ROOT, such
// as uproot, do not see a tree's user info).
//
// Units: times in ns, frequency as the file gives it, capacitance in F.
#ifndef DRIFTKIT_WAVETREEINFO_H
#define DRIFTKIT_WAVETREEINFO_H

#include "TNamed.h"
#include "TArrayF.h"
#include "TString.h"

#include "PulseFeatures.h"

class TTree;

class WaveTreeInfo : public TNamed {
public:
   TString Source;       // class whose records the tree holds (MeasureWF, ...)
   Int_t NSamples;       // samples per waveform (the most, when the waveforms differ)
   Double_t T0;          // time of the first sample [ns] (of the first waveform)
   Double_t Dt;          // sampling period [ns] (of the first waveform)
   Bool_t CommonTimeBase; // every waveform has NSamples samples at T0 + k*Dt
   Float_t Frequency;    // trigger frequency of the measurement
   TArrayF Date;         // day, month, year, hour, minute, second of the measurement
   Double_t Capacitance; // capacitance of the diode [F]
   Float_t AnnealTime;   // annealing time of the sample
   TString Header;       // free text that came with the file
   PulseMeter Meter;     // settings with which the features were measured

   WaveTreeInfo();
   virtual ~WaveTreeInfo() {}
   // The info in the user info of tree, or null (with a message) when it has none.
   static WaveTreeInfo *Of(TTree *tree);
   void Print(Option_t *option = "") const;

   ClassDef(WaveTreeInfo, 1) // time base and header values of a tree of waveforms; raise the version when the members change
};

#endif

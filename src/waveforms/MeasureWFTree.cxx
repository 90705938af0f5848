// MeasureWF as a tree: one entry per waveform with its voltage, current,
// temperature and measurement time, the samples and their pulse features.
#include "MeasureWF.h"
#include "PulseFeatures.h"
#include "WaveTree.h"
#include "Say.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TTree.h"

#include <cstdio>
#include <memory>

// Goes over the slots twice: the first pass gathers the sample count and time base of the filled
// slots, which the tree's constructor and its info need, and the second writes one entry per
// filled slot. A directory that fails the writable check ends it with a null pointer before any
// slot is read. The two file writers below hand this method to their helpers as a callback, so
// both outputs get the same entries.
TTree *MeasureWF::MakeTree(const char *name, const PulseMeter *meter, TDirectory *dir)
{
   dksay::Call call("MeasureWF::MakeTree");
   if (!name || !*name)
      name = "wf";
   if (!dkwavetree::WritableOrSay("MeasureWF::MakeTree", dir))
      return nullptr;
   // the common sample count and time base of the filled slots
   dkwavetree::SharedTimeBase tb;
   for (Int_t i = 0; i < Multiple; i++)
      if (TH1F *h = (TH1F *)histo->At(i))
         tb.Add(h);
   const Int_t most = tb.most, filled = tb.filled;
   const Bool_t sameCount = tb.sameCount, common = tb.common;
   const Double_t t0 = tb.t0, dt = tb.dt;
   if (Multiple < 1)
      dksay::Problem("MeasureWF::MakeTree: the set holds no waveforms, the tree has no entry\n");
   if (filled < Multiple)
      dksay::Problem("MeasureWF::MakeTree: %d of %d slots hold no waveform and have no entry\n", Multiple - filled, Multiple);

   const PulseMeter defaults;
   // With no filled slot, most > 0 keeps an empty set from passing as one of equal sample counts.
   dkwavetree::WaveTree wt(dir, name, "waveforms per bias voltage", 1, most, sameCount && most > 0,
                           meter ? *meter : defaults);
   dkwavetree::BiasColumns col(wt);
   // Both loops skip the same null slots, so this matches the number of Fill calls: 3 for 5 slots
   // with 2 empty.
   wt.ExpectEntries(filled);

   WaveTreeInfo &info = wt.Info();
   info.Source = "MeasureWF";
   info.T0 = t0;
   info.Dt = dt;
   info.CommonTimeBase = common;
   info.Frequency = Frequency;
   info.Date = Date;
   info.Capacitance = CAP;
   info.AnnealTime = AnnealTime;
   info.Header = Header;

   // Read once, so every entry carries the same time.
   const Float_t hours = GetTime();
   for (Int_t i = 0; i < Multiple; i++) {
      TH1F *h = (TH1F *)histo->At(i);
      if (!h)
         continue;
      // Takes the slot number, not the entry number: with slot 1 empty, entry 1 is written from
      // slot 2.
      col.Set(i, Voltages, Current, Temperature, hours, h);
      wt.SetWave(0, h);
      wt.Fill();
   }
   return wt.Finish();
}

Long64_t MeasureWF::WriteTree(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                              Int_t compression)
{
   dksay::Call call("MeasureWF::WriteTree");
   // A null meter passes through the lambda and becomes the default one in MakeTree.
   return dkwavetree::WriteTreeFile(
      "MeasureWF::WriteTree", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir); }, compression);
}

Long64_t MeasureWF::WriteNTuple(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                                Int_t compression)
{
   dksay::Call call("MeasureWF::WriteNTuple");
   return dkwavetree::WriteNTupleFile(
      "MeasureWF::WriteNTuple", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir); }, compression);
}

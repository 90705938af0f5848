// MultiWF as a tree: one entry per event with its number, voltage index and
// voltage, common-mode level, and per channel the samples and their pulse
// features, from one walk over the record file.
#include "MultiWF.h"
#include "PulseFeatures.h"
#include "RecordFormat.h"
#include "WaveTree.h"
#include "Say.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TTree.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Builds the tree in one pass: the columns are set up and the header values stored before the
// walk, then the walk's callback fills one entry per event. A null or empty name becomes "ev", and
// a null meter is replaced by a default-constructed one. The result is nullptr when no file is
// open or the target directory fails the writability check, so both tests come before anything is
// created.
TTree *MultiWF::MakeTree(const char *name, const PulseMeter *meter, TDirectory *dir, Int_t progress)
{
   dksay::Call call("MultiWF::MakeTree");
   if (!name || !*name)
      name = "ev";
   if (!HasFile("MultiWF::MakeTree"))
      return nullptr;
   if (!dkwavetree::WritableOrSay("MultiWF::MakeTree", dir))
      return nullptr;
   const PulseMeter defaults;
   dkwavetree::WaveTree wt(dir, name, "events of a multi-event record", NumCh, Points, kTRUE,
                           meter ? *meter : defaults);
   // These are references into the tree's columns: the walk assigns them for each event, and they
   // must be set before Fill.
   Int_t &event = wt.IntColumn("event");
   Int_t &vindex = wt.IntColumn("vindex");
   Float_t &voltage = wt.FloatColumn("voltage");
   Float_t &level = wt.FloatColumn("cmode");

   // the samples sit at the bin centres of the event histogram [ns]
   const Double_t first = chis->GetXaxis()->GetBinCenter(1), width = chis->GetXaxis()->GetBinWidth(1);
   WaveTreeInfo &info = wt.Info();
   info.Source = "MultiWF";
   info.T0 = first;
   info.Dt = width;
   info.CommonTimeBase = kTRUE;
   info.Date.Set(6);
   // Date always gets six elements; those the record does not supply are stored as 0.
   for (Int_t k = 0; k < 6; k++)
      info.Date[k] = k < Date.GetSize() ? Date[k] : 0;
   // the header values that are not columns, as "key = value" lines
   std::string h = "type = " + std::to_string(FileType()) + "\nchannels = " + std::to_string(NumCh) +
                   "\nevents = " + std::to_string(Events) + "\nevents per voltage = " + std::to_string(NumUAver) +
                   "\nvoltages [V] =";
   // a type-3 header holds one voltage per channel
   const bool perChannel = dkfmt::record::LayoutOf(FileType()).voltagesAreChannels;
   const Int_t nu = perChannel ? NumCh : NumU;
   // The loop is bounded by the array size too, since the header may hold fewer values than the
   // count; the same holds for currents and temperatures.
   for (Int_t i = 0; i < nu && i < Voltage.GetSize(); i++)
      h += " " + std::to_string(Voltage[i]);
   h += "\ncurrents [A] =";
   for (Int_t i = 0; i < nu && i < Current.GetSize(); i++)
      h += " " + std::to_string(Current[i]);
   h += "\ntemperatures [C] =";
   for (Int_t i = 0; i < nu && i < Temperature.GetSize(); i++)
      h += " " + std::to_string(Temperature[i]);
   // strnlen stops at the end of the Comment array, so a text that fills it without a terminating
   // zero is not read past its end.
   h += "\ncommon mode subtracted = " + std::to_string(CCmode != 0) + "\ntime aligned = " + std::to_string(TimeC != 0) +
        "\ncomment = " + std::string(Comment, strnlen(Comment, sizeof(Comment)));
   info.Header = h.c_str();

   // a type-3 record holds one voltage per channel, all events at the first
   const Int_t lastIndex = perChannel || NumU < 1 ? 0 : NumU - 1;
   const Int_t nEvents = Events > 0 ? Events : 0;
   wt.ExpectEntries(nEvents);
   if (progress < 0 || progress > 100)
      dksay::Error("MultiWF::MakeTree", "the progress step must lie between 0 and 100 per cent (%d); no progress is shown",
                   progress);
   // A step of 0 shows no progress silently; one out of range is reported above, but the tree is
   // still made.
   if (progress > 0 && progress <= 100)
      wt.SetProgress(nEvents, progress);
   Walk(1, nEvents, "MultiWF::MakeTree", [&](Int_t k) {
      event = k;
      // Events count from 1, so k - 1 is divided: with 100 events per voltage and 3 voltages,
      // event 100 gives index 0, event 101 gives 1, and event 301 gives 3, which the next line
      // limits to 2.
      Int_t v = NumUAver > 0 ? (k - 1) / NumUAver : 0;
      vindex = v < lastIndex ? v : lastIndex;
      // An index without a stored voltage gives 0 V instead of a read beyond the array.
      voltage = vindex < Voltage.GetSize() ? Voltage[vindex] : 0;
      level = CCmode ? cmode : 0;
      for (Int_t c = 0; c < NumCh; c++)
         wt.SetSamples(c, Points, Ebuf[c], first, width);
      wt.Fill();
      return kTRUE;
   });
   StartAtFirst();
   return wt.Finish();
}

Long64_t MultiWF::WriteTree(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                            Int_t progress, Int_t compression)
{
   dksay::Call call("MultiWF::WriteTree");
   // The callback hands MakeTree the directory supplied by the file writer, so the tree is built
   // there.
   return dkwavetree::WriteTreeFile(
      "MultiWF::WriteTree", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir, progress); },
      compression);
}

Long64_t MultiWF::WriteNTuple(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                              Int_t progress, Int_t compression)
{
   dksay::Call call("MultiWF::WriteNTuple");
   // The events go through the same MakeTree as in WriteTree, so columns and header values are
   // defined in one place only.
   return dkwavetree::WriteNTupleFile(
      "MultiWF::WriteNTuple", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir, progress); },
      compression);
}

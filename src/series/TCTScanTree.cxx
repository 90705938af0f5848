// TCTScan as a tree: one entry per waveform of every set with the set index,
// voltage, current, temperature and measurement time, samples and pulse features.
#include "MeasureWF.h"
#include "PulseFeatures.h"
#include "Say.h"
#include "TCTScan.h"
#include "WaveTree.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TH1.h"
#include "TTree.h"

#include <cstdio>
#include <memory>
#include <string>

// Flattens a series of measurement sets into one table, in two walks over the same histograms. The
// first finds the longest waveform and whether all share a time base, which the writer must know
// when it is constructed; the second fills one entry per histogram. WriteTree and WriteNTuple both
// pass MakeTree as a callback, so the two formats share this walk.
TTree *TCTScan::MakeTree(const char *name, const PulseMeter *meter, TDirectory *dir)
{
   dksay::Call call("TCTScan::MakeTree");
   if (!name || !*name)
      name = "series";
   if (!dkwavetree::WritableOrSay("TCTScan::MakeTree", dir))
      return nullptr;
   std::vector<MeasureWF *> sets;
   std::vector<Int_t> slots;
   for (Int_t s = 0; s < Num; s++) {
      // A slot beyond the end of vf counts as empty, just like a null one.
      MeasureWF *m = s < vf->GetSize() ? (MeasureWF *)vf->At(s) : nullptr;
      if (!m)
         continue;
      sets.push_back(m);
      // Keeps the original slot number beside the packed list: with slots 0 and 2 occupied,
      // sets[1] pairs with slots[1] = 2.
      slots.push_back(s);
   }
   if (Num < 1)
      dksay::Problem("TCTScan::MakeTree: the series holds no sets, the tree has no entry\n");
   if ((Int_t)sets.size() < Num)
      dksay::Problem("TCTScan::MakeTree: %d of %d slots hold no set and have no entry\n", Num - (Int_t)sets.size(), Num);

   // the common sample count and time base of all waveforms
   dkwavetree::SharedTimeBase tb;
   for (MeasureWF *m : sets)
      for (Int_t i = 0; i < m->Multiple; i++)
         if (TH1F *h = (TH1F *)m->histo->At(i))
            tb.Add(h);
   const Int_t most = tb.most;
   const Bool_t sameCount = tb.sameCount, common = tb.common;
   const Double_t first = tb.t0, width = tb.dt;

   const PulseMeter defaults;
   // Waveforms of 1000 and 800 samples give most = 1000 and a variable-length column; equal counts
   // give a fixed array.
   dkwavetree::WaveTree wt(dir, name, "waveforms of a series of sets", 1, most, sameCount && most > 0,
                           meter ? *meter : defaults);
   // This refers to storage inside wt, so assigning it before Fill sets the column's value for
   // that entry.
   Int_t &set = wt.IntColumn("set");
   dkwavetree::BiasColumns col(wt);
   // tb.filled counts the histograms the fill loop will visit; 160 of them give clusters of at
   // most 10 entries.
   wt.ExpectEntries(tb.filled);

   WaveTreeInfo &info = wt.Info();
   info.Source = "TCTScan";
   info.T0 = first;
   info.Dt = width;
   info.CommonTimeBase = common;
   if (!sets.empty()) {
      MeasureWF *m = sets[0];
      info.Frequency = m->Frequency;
      info.Date.Set(6);
      // Missing date elements become 0, since WaveTreeInfo::Print reads all six.
      for (Int_t k = 0; k < 6; k++)
         info.Date[k] = k < m->Date.GetSize() ? m->Date[k] : 0;
      info.Capacitance = m->CAP;
      info.AnnealTime = m->AnnealTime;
   }
   // per set: its slot, annealing time and header
   std::string h = "sets = " + std::to_string(sets.size()) + "\ngeneration = " + std::to_string(TypeOfGeneration);
   for (size_t k = 0; k < sets.size(); k++)
      h += "\nset " + std::to_string(slots[k]) + ": anneal time = " + std::to_string(sets[k]->AnnealTime) +
           ", header = " + sets[k]->Header.Data();
   info.Header = h.c_str();

   // Computed from the packed list, so hours is indexed by k and not by slot number.
   const std::vector<Double_t> hours = ElapsedHours(sets);
   for (size_t k = 0; k < sets.size(); k++) {
      MeasureWF *m = sets[k];
      for (Int_t i = 0; i < m->Multiple; i++) {
         TH1F *w = (TH1F *)m->histo->At(i);
         if (!w)
            continue;
         set = slots[k];
         col.Set(i, m->Voltages, m->Current, m->Temperature, (Float_t)hours[k], w);
         wt.SetWave(0, w);
         wt.Fill();
      }
   }
   // Null here is also the normal result for an RNTuple, whose entry count goes to the scope
   // instead.
   return wt.Finish();
}

Long64_t TCTScan::WriteTree(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                              Int_t compression)
{
   dksay::Call call("TCTScan::WriteTree");
   // The entry count is read from the tree before the file closes; a null tree or a failed write
   // gives -1.
   return dkwavetree::WriteTreeFile(
      "TCTScan::WriteTree", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir); }, compression);
}

Long64_t TCTScan::WriteNTuple(const char *fileName, const char *name, Option_t *mode, const PulseMeter *meter,
                                Int_t compression)
{
   dksay::Call call("TCTScan::WriteNTuple");
   // WriteNTupleFile opens an NTupleScope around the callback, which makes the WaveTree inside
   // MakeTree write an RNTuple.
   return dkwavetree::WriteNTupleFile(
      "TCTScan::WriteNTuple", fileName, mode, [&](TDirectory *dir) { return MakeTree(name, meter, dir); }, compression);
}

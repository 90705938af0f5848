// TCTScan after ROOT I/O: the number of sets against the table of sets. Each
// set has been checked by its own repair as it was read.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "Say.h"
#include "WaveCheck.h"

#include <set>
#include <vector>

#include <string>

void DriftKitIO::AfterRead(TCTScan *s)
{
   std::string what;
   if (!s->vf || s->vf->GetClass() != MeasureWF::Class() || !dkcheck::SoundNumbering(s->vf)) {
      // not a table of sets: let go of it (it is no object the series made)
      what = "a table of another class";
      s->vf = nullptr;
      s->borrowed.clear();
      s->MakeEmpty(0);
   } else if (s->Num < 0 || s->Num > TCTScan::kMaxSets) {
      what = std::to_string(s->Num) + " sets";
      s->borrowed.assign(s->vf->GetSize() > 0 ? s->vf->GetSize() : 1, 0);
      s->MakeEmpty(0);
   } else {
      // every set read back belongs to the series; no slot beyond the series
      s->borrowed.assign(std::max(s->Num, std::max(s->vf->GetSize(), 1)), 0);
      if (s->vf->GetEntriesFast() > s->Num) {
         what = std::to_string(s->vf->GetEntriesFast()) + " slots for " + std::to_string(s->Num) + " sets";
         for (Int_t i = s->vf->GetEntriesFast() - 1; i >= s->Num; i--)
            s->vf->RemoveAt(i);
      }
   }
   // each set checked its own waveforms; a function that waveforms of two sets
   // hold is let go by the second
   if (s->vf) {
      std::set<const void *> seen = {s, s->vf};
      std::vector<TH1F *> waves;
      for (Int_t i = 0; i < s->vf->GetEntriesFast(); i++)
         if (TObject *o = s->vf->UncheckedAt(i)) {
            seen.insert(o);
            for (TH1F *h : DriftKitIO::WavesOf(static_cast<MeasureWF *>(o)))
               waves.push_back(h);
         }
      for (TH1F *h : waves)
         seen.insert(h);
      bool dropped = false;
      for (TH1F *h : waves)
         dropped = dkcheck::KeepOwnFunctions(h, seen) || dropped;
      if (dropped && what.empty())
         what = "waveforms with functions of other sets";
   }
   if (!what.empty())
      dksay::Error("TCTScan", "the series read from the file is inconsistent (%s); repaired", what.c_str());
}

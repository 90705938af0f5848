// TCTScan after ROOT I/O: the number of sets against the table of sets. Each
// set has been checked by its own repair as it was read.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "Say.h"

#include <string>

void DriftKitIO::AfterRead(TCTScan *s)
{
   std::string what;
   if (!s->vf || s->vf->GetClass() != MeasureWF::Class()) {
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
   if (!what.empty())
      dksay::Error("TCTScan", "the series read from the file is inconsistent (%s); repaired", what.c_str());
}

// Checks of waveforms read back from ROOT files.
#include "WaveCheck.h"

#include "TArrayD.h"
#include "TAxis.h"
#include "TClass.h"
#include "TF1.h"
#include "THashList.h"
#include "TList.h"
#include "TObjString.h"

#include <cmath>

namespace dkcheck {

std::string WaveFault(const TH1 *h)
{
   if (!h)
      return "no waveform";
   if (h->GetDimension() != 1)
      return "a waveform of " + std::to_string(h->GetDimension()) + " dimensions";
   const TAxis *ax = h->GetXaxis();
   const Int_t n = ax->GetNbins();
   if (n < 1 || n > 2147483645)
      return std::to_string(n) + " bins";
   if (h->GetNcells() != n + 2)
      return std::to_string(h->GetNcells()) + " cells for " + std::to_string(n) + " bins";
   // TH1F, TH1D, ...: the contents array is the histogram's own TArray
   const TArray *cells = dynamic_cast<const TArray *>(h);
   if (cells && cells->GetSize() != n + 2)
      return std::to_string(cells->GetSize()) + " contents for " + std::to_string(n) + " bins";
   const Int_t edges = ax->GetXbins()->GetSize();
   if (edges != 0 && edges != n + 1)
      return std::to_string(edges) + " bin edges for " + std::to_string(n) + " bins";
   if (!std::isfinite(ax->GetXmin()) || !std::isfinite(ax->GetXmax()) || !(ax->GetXmin() < ax->GetXmax()))
      return "a time axis from " + std::to_string(ax->GetXmin()) + " to " + std::to_string(ax->GetXmax());
   const Int_t sumw2 = h->GetSumw2()->GetSize();
   if (sumw2 != 0 && sumw2 != n + 2)
      return std::to_string(sumw2) + " squared weights for " + std::to_string(n) + " bins";
   // the fill buffer: its first entry counts the (weight, x) pairs that follow
   const Double_t *buf = h->GetBuffer();
   if (buf && !(buf[0] >= 0 && 2 * buf[0] + 1 <= h->GetBufferSize()))
      return "a fill buffer of " + std::to_string(h->GetBufferSize()) + " numbers holding " + std::to_string(buf[0]) +
             " entries";
   return "";
}

namespace {
// The lists of a histogram and of its axes, which TH1 and TAxis keep to
// themselves: reached through the offsets their dictionaries give (null when a
// dictionary does not know the member).
template <class L>
L **MemberAt(TClass *cl, void *obj, const char *member)
{
   const Longptr_t offset = cl->GetDataMemberOffset(member);
   return offset > 0 ? reinterpret_cast<L **>(static_cast<char *>(obj) + offset) : nullptr;
}

// Whether list (of class listClass, every entry of class entryClass) is its
// owner's own: neither the list nor an entry is an object met before. Entries
// that fail are taken out of it (not deleted) when keepList, else the whole
// list is to be let go. The objects of a list that is its own are marked seen.
bool OwnList(TList *list, TClass *listClass, TClass *entryClass, std::set<const void *> &seen, bool keepList,
             bool &dropped)
{
   if (!seen.insert(list).second || list->IsA() != listClass)
      return false;
   for (TObjLink *l = list->FirstLink(); l;) {
      TObjLink *next = l->Next();
      TObject *o = l->GetObject();
      const bool elsewhere = o && seen.count(o);
      if (!o || elsewhere || !o->InheritsFrom(entryClass)) {
         if (!keepList)
            return false;
         list->Remove(l);
         dropped = true;
         if (o && !elsewhere) {
            // the list's own object, of a class it cannot hold: deleted with the
            // list as it would have been, but now
            seen.insert(o);
            delete o;
         }
      } else {
         seen.insert(o);
      }
      l = next;
   }
   return true;
}
} // namespace

bool KeepOwnFunctions(TH1 *h, std::set<const void *> &seen)
{
   seen.insert(h);
   bool dropped = false;
   TList **funcs = MemberAt<TList>(TH1::Class(), h, "fFunctions");
   if (funcs && *funcs && !OwnList(*funcs, TList::Class(), TF1::Class(), seen, true, dropped)) {
      *funcs = new TList(); // not the waveform's own list: let go of it
      dropped = true;
   }
   // the labels of the axes, deleted with them
   for (TAxis *ax : {h->GetXaxis(), h->GetYaxis(), h->GetZaxis()}) {
      THashList **labels = MemberAt<THashList>(TAxis::Class(), ax, "fLabels");
      if (labels && *labels && !OwnList(*labels, THashList::Class(), TObjString::Class(), seen, false, dropped)) {
         *labels = nullptr;
         dropped = true;
      }
      TList **mods = MemberAt<TList>(TAxis::Class(), ax, "fModLabs");
      if (mods && *mods && !OwnList(*mods, TList::Class(), TObject::Class(), seen, false, dropped)) {
         *mods = nullptr;
         dropped = true;
      }
   }
   return dropped;
}

} // namespace dkcheck

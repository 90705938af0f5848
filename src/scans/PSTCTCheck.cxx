// PSTCT after ROOT I/O: the counts of the scan are checked against its tables
// and arrays, every stored waveform against its axis, and the reference
// waveforms against their class. A scan that fails a check is left empty (the
// state of a scan whose file could not be read), with one message, so that a
// damaged file gives a scan that is safe to use and to delete.
#include "PSTCT.h"
#include "Say.h"
#include "WaveCheck.h"

#include "TH1.h"

#include <new>
#include <set>
#include <vector>
#include <string>

namespace {

// Why the table of one channel does not fit a scan of nwf waveforms, or "".
std::string TableFault(TClonesArray *t, Long64_t nwf)
{
   if (t->GetClass() != TH1F::Class())
      return "a table of another class";
   if (t->GetEntriesFast() > nwf)
      return std::to_string(t->GetEntriesFast()) + " waveforms in a table";
   for (Int_t i = 0; i < t->GetEntriesFast(); i++)
      if (TObject *o = t->UncheckedAt(i)) {
         const std::string f = dkcheck::WaveFault(static_cast<TH1F *>(o));
         if (!f.empty())
            return "waveform " + std::to_string(i) + " with " + f;
      }
   return "";
}

// Why the reference waveform h cannot be used, or "".
std::string ReferenceFault(const TObject *h)
{
   if (h->IsA() != TH1F::Class())
      return std::string("a reference of class ") + h->IsA()->GetName();
   return dkcheck::WaveFault(static_cast<const TH1F *>(h));
}

} // namespace

void DriftKitIO::AfterRead(PSTCT *s)
{
   std::string what;
   auto note = [&what](const std::string &t) {
      if (what.empty())
         what = t; // the first fault is the one reported
   };
   const Int_t counts[] = {s->Nx, s->Ny, s->Nz, s->NU1, s->NU2, s->NP, s->numxyz, s->NumWF};
   for (Int_t c : counts)
      if (c < 0)
         note("a negative count");
   // in double: damaged counts may multiply past any integer type
   const Double_t grid = (Double_t)s->Nx * s->Ny * s->Nz;
   if (s->NumWF > 0 && (grid != s->numxyz || grid * s->NU1 * s->NU2 != s->NumWF))
      note(std::to_string(s->NumWF) + " waveforms for " + std::to_string(s->Nx) + "x" + std::to_string(s->Ny) + "x" +
           std::to_string(s->Nz) + " positions and " + std::to_string(s->NU1) + "x" + std::to_string(s->NU2) +
           " voltages");
   if (s->NumWF > 0)
      for (Float_t *t : s->xyz)
         if (!t) {
            note("a missing table of positions");
            break;
         }
   if (s->U1.GetSize() < s->NU1 || s->U2.GetSize() < s->NU2 || s->I1.GetSize() < (Double_t)s->NU1 * s->NU2 ||
       s->I2.GetSize() < (Double_t)s->NU1 * s->NU2)
      note("fewer voltages or currents than counted");
   if (s->Date.GetSize() != 6)
      s->Date.Set(6);
   TClonesArray **tabs[4] = {&s->histo1, &s->histo2, &s->histo3, &s->histo4};
   for (int c = 1; c < 4; c++)
      for (int d = 0; d < c; d++)
         if (*tabs[c] && *tabs[c] == *tabs[d]) {
            note("two channels with one waveform table");
            *tabs[c] = nullptr; // the first channel's: let go
         }
   for (TClonesArray **t : tabs)
      if (*t) {
         if (dkcheck::Inside(*t, s, sizeof *s) || (*t)->IsA() != TClonesArray::Class()) {
            note("a waveform table of another object");
            *t = nullptr; // not the scan's own: let go, not deleted
            continue;
         }
         if (!dkcheck::SoundNumbering(*t)) {
            note("a waveform table of another numbering");
            *t = nullptr; // its slots cannot be found: let go, not deleted
            continue;
         }
         if ((*t)->GetClass() != TH1F::Class()) {
            note("a waveform table of another class");
            *t = nullptr; // its objects are no waveforms: let go, not deleted
            continue;
         }
         const std::string f = TableFault(*t, s->NumWF);
         if (!f.empty())
            note(f);
      }
   // the waveforms of the tables: the reference and the kept references are
   // objects of their own, never one of these
   std::set<const void *> stored;
   for (TClonesArray **t : tabs)
      if (*t && (*t)->GetClass() == TH1F::Class() && (*t)->LowerBound() == 0)
         for (Int_t i = 0; i < (*t)->GetEntriesFast() && i < (*t)->GetSize(); i++)
            stored.insert((*t)->UncheckedAt(i));
   if (s->SubHis && stored.count(s->SubHis)) {
      note("a reference that is a stored waveform");
      s->SubHis = nullptr; // the table's: let go
   }
   if (s->InPlaceRefs.LowerBound() == 0)
      for (Int_t i = 0; i < s->InPlaceRefs.GetEntriesFast() && i < s->InPlaceRefs.GetSize(); i++) {
         TObject *o = s->InPlaceRefs.UncheckedAt(i);
         if (o && (stored.count(o) || o == s->SubHis || !stored.insert(o).second)) {
            note("a kept reference that another object holds");
            s->InPlaceRefs.RemoveAt(i); // let go, not deleted
         }
      }
   // the records of the corrections applied in place
   const Int_t nrec = s->InPlaceRef.GetSize();
   if ((nrec != 0 && (Long64_t)nrec != 4LL * s->NumWF) || s->InPlaceBM.GetSize() != nrec)
      note("correction records of " + std::to_string(nrec) + " waveforms");
   if (!dkcheck::SoundNumbering(&s->InPlaceRefs)) {
      note("kept references of another numbering");
      s->InPlaceRefs.SetOwner(kFALSE); // not the scan's own to delete
      new (&s->InPlaceRefs) TObjArray(); // let go of what it held
      s->InPlaceRefs.SetOwner(kTRUE);
   }
   for (Int_t i = 0; i < nrec; i++)
      if (s->InPlaceRef[i] < 0 || s->InPlaceRef[i] > s->InPlaceRefs.GetEntriesFast()) {
         note("a correction by a reference that is not kept");
         break;
      }
   for (Int_t i = 0; i < s->InPlaceRefs.GetEntriesFast(); i++) {
      TObject *o = s->InPlaceRefs.UncheckedAt(i);
      if (o && !ReferenceFault(o).empty()) {
         note("a kept reference with " + ReferenceFault(o));
         break;
      }
   }
   // what the waveforms own besides their bins (fit functions, axis labels)
   {
      std::set<const void *> seen = {s, s->SubHis, &s->InPlaceRefs};
      std::vector<TH1 *> waves;
      for (TClonesArray **t : tabs)
         if (*t && (*t)->GetClass() == TH1F::Class() && dkcheck::SoundNumbering(*t)) {
            seen.insert(*t);
            for (Int_t i = 0; i < (*t)->GetEntriesFast() && i < (*t)->GetSize(); i++)
               if (TObject *o = (*t)->UncheckedAt(i))
                  waves.push_back(static_cast<TH1 *>(o));
         }
      for (Int_t i = 0; i < s->InPlaceRefs.GetEntriesFast(); i++) // renumbered above when unsound
         if (TObject *o = s->InPlaceRefs.UncheckedAt(i))
            if (o->IsA() == TH1F::Class())
               waves.push_back(static_cast<TH1 *>(o));
      if (s->SubHis && !dkcheck::Inside(s->SubHis, s, sizeof *s) && s->SubHis->IsA() == TH1F::Class())
         waves.push_back(s->SubHis);
      for (TH1 *h : waves)
         seen.insert(h);
      bool dropped = false;
      for (TH1 *h : waves)
         dropped = dkcheck::KeepOwnFunctions(h, seen) || dropped;
      if (dropped)
         note("waveforms with functions or labels of other objects");
   }
   if (s->RefInd < -1 || s->RefInd >= s->NumWF)
      s->RefInd = -1; // no reference for ModGetHA
   if (s->SubHis) {
      const std::string f = dkcheck::Inside(s->SubHis, s, sizeof *s) ? "the scan itself" : ReferenceFault(s->SubHis);
      if (!f.empty()) {
         if (what.empty())
            dksay::Error("PSTCT", "the reference waveform read from the file is unusable (%s); none is kept",
                         f.c_str());
         if (!dkcheck::Inside(s->SubHis, s, sizeof *s) && s->SubHis->IsA() == TH1F::Class())
            delete s->SubHis;
         s->SubHis = nullptr;
      }
   }
   if (s->SubHis)
      s->SubHis->SetDirectory(nullptr);
   if (what.empty()) {
      s->KeepTables(); // a channel let go above, or stored without a table
      return;
   }
   dksay::Error("PSTCT", "the scan read from the file is inconsistent (%s); it is left empty", what.c_str());
   s->Clear();
}

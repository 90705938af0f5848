// MultiWF after ROOT I/O: the object read back has no record file; its counts,
// its header texts and the event histogram and legend box it owns are checked,
// so that a damaged file gives an object that is safe to use and to delete.
#include "MultiWF.h"
#include "Say.h"
#include "WaveCheck.h"

#include "TPaveText.h"

#include <set>
#include <string>

void DriftKitIO::AfterRead(MultiWF *m)
{
   std::string what;
   auto note = [&what](const std::string &s) { what += (what.empty() ? "" : "; ") + s; };
   // the counts of the header: an object without a file walks no events, but
   // Sett0 makes an event histogram of Points bins
   const Int_t counts[] = {m->HeaderSize, m->Events, m->Points, m->NumU, m->NumUAver, m->NumCh};
   for (Int_t c : counts)
      if (c < 0) {
         note("a negative count of the header");
         break;
      }
   if (m->Points < 0 || m->Points > 20000000) {
      note(std::to_string(m->Points) + " points per event");
      m->Points = 0;
   }
   // five date numbers; a current and a temperature for each voltage
   if (m->Date.GetSize() != 5) {
      note(std::to_string(m->Date.GetSize()) + " date numbers");
      m->Date.Set(5);
   }
   for (TArrayF *a : {&m->Current, &m->Temperature})
      if (a->GetSize() != m->Voltage.GetSize()) {
         note(std::to_string(a->GetSize()) + " currents or temperatures for " +
              std::to_string(m->Voltage.GetSize()) + " voltages");
         a->Set(m->Voltage.GetSize());
      }
   if (m->Comment[sizeof m->Comment - 1] != 0) {
      note("a comment without end");
      m->Comment[sizeof m->Comment - 1] = 0;
   }
   // The event histogram and the legend box are owned by the object. A pointer
   // that refers to the object itself or to something of another class belongs
   // to something else and is only let go; a histogram of its own whose bins
   // disagree is deleted.
   if (m->chis) {
      if (dkcheck::Inside(m->chis, m, sizeof *m) || (void *)m->chis == (void *)m->pt ||
          m->chis->IsA() != TH1F::Class()) {
         note("an event histogram of another object");
         m->chis = nullptr;
      } else {
         const std::string fault = dkcheck::WaveFault(m->chis);
         if (!fault.empty()) {
            note("an event histogram with " + fault);
            delete m->chis;
            m->chis = nullptr;
         }
      }
   }
   std::set<const void *> seen = {m, m->pt};
   if (m->chis && dkcheck::KeepOwnFunctions(m->chis, seen))
      note("an event histogram with functions or labels of other objects");
   if (m->chis)
      m->chis->SetDirectory(nullptr); // the object owns it, not the file it came from
   if (m->pt && (dkcheck::Inside(m->pt, m, sizeof *m) || m->pt->IsA() != TPaveText::Class())) {
      note("a legend box of another object");
      m->pt = nullptr;
   }
   if (!what.empty())
      dksay::Error("MultiWF", "the object read from the file is inconsistent (%s); repaired", what.c_str());
}

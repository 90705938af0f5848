// TCTScan: the series container (construction, filling from files and by
// pointer, merging, accessors, operations on all sets).
//
// The sets live in the TClonesArray vf. Sets the series reads are constructed
// in vf's own storage and belong to it; a set put in by pointer sits in its
// slot as a plain pointer and is marked borrowed, so that it is let go, never
// destroyed, when the slot is emptied or the series is deleted. ROOT I/O writes
// every set of vf; read back, all of them belong to the series.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "DateScale.h"

#include "TPaveText.h"
#include "Say.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

ClassImp(TCTScan);

TCTScan::TCTScan(Int_t num) : Num(0), vf(nullptr), pt(nullptr), TypeOfGeneration(0)
{
   dksay::Call call("TCTScan");
   if (num < 0) {
      dksay::Problem("TCTScan: the number of sets must not be negative (%d), the series has no slots\n", num);
      num = 0;
   } else if (num > kMaxSets) {
      dksay::Error("TCTScan::TCTScan", "%d sets are more than the %d a series can hold, the series has no slots", num,
                   kMaxSets);
      num = 0;
   }
   MakeEmpty(num);
}

TCTScan::TCTScan(const Char_t *FileName, Float_t Start) : Num(0), vf(nullptr), pt(nullptr), TypeOfGeneration(0)
{
   dksay::Call call("TCTScan");
   MakeEmpty(0);
   ReadMultiChannel(FileName, Start);
}

TCTScan::~TCTScan()
{
   delete pt;
   ReleaseSets();
}

void TCTScan::MakeEmpty(Int_t num)
{
   ReleaseSets();
   Num = num;
   vf = new TClonesArray("MeasureWF", num > 0 ? num : 1);
   // each set streams itself: member-wise streaming of the array cannot write an empty slot
   vf->BypassStreamer(kFALSE);
   borrowed.assign(num > 0 ? num : 1, 0);
}

void TCTScan::ReleaseSets()
{
   if (!vf)
      return;
   // the TClonesArray would run the destructor of whatever its slots hold
   for (Int_t i = 0; i < vf->GetSize(); i++)
      if (i < (Int_t)borrowed.size() && borrowed[i])
         vf->TObjArray::RemoveAt(i);
   delete vf;
   vf = nullptr;
   borrowed.clear();
}

void TCTScan::ClearSlot(Int_t index)
{
   if (index < 0 || index >= vf->GetSize())
      return;
   if (index < (Int_t)borrowed.size() && borrowed[index]) {
      vf->TObjArray::RemoveAt(index); // let go of the caller's set
      borrowed[index] = 0;
   } else if (TObject *own = vf->At(index)) {
      // other slots of this series that refer to the set let go of it first
      for (Int_t j = 0; j < vf->GetSize() && j < (Int_t)borrowed.size(); j++)
         if (j != index && borrowed[j] && vf->At(j) == own) {
            vf->TObjArray::RemoveAt(j);
            borrowed[j] = 0;
            dksay::Problem("TCTScan: slot %d referred to the set of slot %d, which is replaced; slot %d is now empty\n", j,
                   index, j);
         }
      vf->RemoveAt(index); // destroy the set the series owns
   }
}

void TCTScan::SetNum(Int_t num)
{
   dksay::Call call("TCTScan::SetNum");
   if (num < 0) {
      dksay::Problem("SetNum: the number of sets must not be negative (%d), the series is left as it was\n", num);
      return;
   }
   if (num > kMaxSets) {
      dksay::Error("TCTScan::SetNum", "%d sets are more than the %d a series can hold, the series is left as it was",
                   num, kMaxSets);
      return;
   }
   MakeEmpty(num);
}

Int_t TCTScan::GetNum()
{
   return Num;
}

// ---------------------------------------------------------------- access

Bool_t TCTScan::SlotOk(Int_t index, const char *who)
{
   if (index >= 0 && index < Num)
      return kTRUE;
   if (Num > 0)
      dksay::Problem("%s: no set %d in the series (sets 0 to %d)\n", who, index, Num - 1);
   else
      dksay::Problem("%s: no set %d, the series is empty\n", who, index);
   return kFALSE;
}

MeasureWF *TCTScan::SetAt(Int_t index, const char *who)
{
   if (!SlotOk(index, who))
      return nullptr;
   MeasureWF *m = (MeasureWF *)vf->At(index);
   if (!m)
      dksay::Problem("%s: slot %d of the series holds no set\n", who, index);
   return m;
}

Bool_t TCTScan::AllSets(const char *who, std::vector<MeasureWF *> &sets)
{
   sets.clear();
   if (Num < 1) {
      dksay::Problem("%s: the series holds no sets\n", who);
      return kFALSE;
   }
   for (Int_t i = 0; i < Num; i++) {
      MeasureWF *m = SetAt(i, who);
      if (!m)
         return kFALSE;
      sets.push_back(m);
   }
   return kTRUE;
}

MeasureWF *TCTScan::Get(Int_t index)
{
   dksay::Call call("TCTScan::Get");
   // an empty slot is null without a message, as ROOT's At
   if (!SlotOk(index, "Get"))
      return nullptr;
   return (MeasureWF *)vf->At(index);
}

MeasureWF *TCTScan::operator()(Int_t index)
{
   dksay::Call call("TCTScan::operator()");
   return Get(index);
}

TH1F *TCTScan::GetHA(Int_t index, Float_t Volt)
{
   dksay::Call call("TCTScan::GetHA");
   MeasureWF *m = SetAt(index, "GetHA");
   if (!m)
      return nullptr;
   if (std::isnan(Volt))
      dksay::Error("TCTScan::GetHA", "the voltage %g V is not a number; the waveform of slot 0 is given", Volt);
   Int_t found = 0; // the last slot of that voltage, else slot 0
   for (Int_t i = 0; i < m->GetEntries(); i++)
      if (m->GetVoltage(i) == Volt)
         found = i;
   return m->GetHA(found);
}

TH1F *TCTScan::operator()(Int_t index, Float_t Volt)
{
   dksay::Call call("TCTScan::operator()");
   return GetHA(index, Volt);
}

void TCTScan::Info(Int_t start, Int_t end)
{
   dksay::Call call("TCTScan::Info");
   if (start == -1111)
      start = 0;
   if (end == -1111)
      end = Num - 1;
   if (Num < 1) {
      dksay::Problem("Info: the series holds no sets\n");
      return;
   }
   if (start < 0 || end >= Num || start > end) {
      dksay::Problem("Info: sets %d to %d are not in the series (sets 0 to %d)\n", start, end, Num - 1);
      return;
   }
   for (Int_t i = start; i <= end; i++) {
      printf(">>>>>>>> ENTRY NUMBER = %d !\n", i);
      if (MeasureWF *m = SetAt(i, "Info"))
         m->Info();
      printf("\n");
   }
}

// --------------------------------------------------------------- filling

void TCTScan::AddMeasureWF(Int_t index, const Char_t *name, Float_t offset, Int_t bins)
{
   dksay::Call call("TCTScan::AddMeasureWF");
   if (!SlotOk(index, "AddMeasureWF"))
      return;
   if (!name) {
      dksay::Problem("AddMeasureWF: no file name given\n");
      return;
   }
   if (bins < 0 || bins > 2147483646) {
      dksay::Problem("AddMeasureWF: the number of bins must lie between 0 and 2147483646 (%d)\n", bins);
      return;
   }
   if (vf->GetSize() < Num)
      vf->Expand(Num); // a series read back from a file may have fewer slots of storage
   if ((Int_t)borrowed.size() < vf->GetSize())
      borrowed.resize(vf->GetSize(), 0);
   ClearSlot(index);
   new ((*vf)[index]) MeasureWF(name, bins + 1, offset);
}

void TCTScan::AddMeasureWF(Int_t index, MeasureWF *mwf)
{
   dksay::Call call("TCTScan::AddMeasureWF");
   if (!SlotOk(index, "AddMeasureWF"))
      return;
   if (!mwf) {
      dksay::Problem("AddMeasureWF: no waveform set given\n");
      return;
   }
   if (vf->GetSize() < Num)
      vf->Expand(Num);
   if ((Int_t)borrowed.size() < vf->GetSize())
      borrowed.resize(vf->GetSize(), 0);
   if (vf->At(index) == mwf)
      return; // the slot already holds this set
   ClearSlot(index);
   vf->TObjArray::AddAt(mwf, index); // the caller's set itself, not a copy
   borrowed[index] = 1;
}

void TCTScan::ReadFile(const Char_t *name, Int_t *step, Int_t count, Float_t shift, Int_t bins)
{
   dksay::Call call("TCTScan::ReadFile");
   if (!name) {
      dksay::Problem("ReadFile: no file-name pattern given\n");
      return;
   }
   const char *at = strchr(name, '@');
   if (!at) {
      dksay::Problem("ReadFile: the file-name pattern %s has no '@' for the step number\n", name);
      return;
   }
   if (count < 0) {
      dksay::Problem("ReadFile: the number of files must not be negative (%d)\n", count);
      return;
   }
   if (count > 0 && !step) {
      dksay::Problem("ReadFile: no step numbers given\n");
      return;
   }
   const std::string prefix(name, at - name), suffix(at + 1);
   for (Int_t index = 0; index < count; index++) {
      const std::string file = prefix + std::to_string(step[index]) + suffix;
      dksay::Info("%d %s\n", count, file.c_str());
      AddMeasureWF(index, file.c_str(), shift, bins);
   }
}

void TCTScan::Merge(TCTScan *scan)
{
   dksay::Call call("TCTScan::Merge");
   if (!scan) {
      dksay::Problem("Merge: no series given\n");
      return;
   }
   // the other series' sets as they are now (scan may be this series)
   const Int_t other = scan->Num;
   std::vector<MeasureWF *> sets(other > 0 ? other : 0);
   for (Int_t i = 0; i < other; i++)
      sets[i] = i < scan->vf->GetSize() ? (MeasureWF *)scan->vf->At(i) : nullptr;
   const Int_t newNum = Num + other;
   if (vf->GetSize() < newNum)
      vf->Expand(newNum);
   borrowed.resize(vf->GetSize() > newNum ? vf->GetSize() : newNum, 0);
   dksay::Info("Expanding finished\n");
   for (Int_t i = Num; i < newNum; i++) {
      ClearSlot(i);
      if (sets[i - Num]) {
         vf->TObjArray::AddAt(sets[i - Num], i);
         borrowed[i] = 1;
      }
   }
   dksay::Info("Looping finished\n");
   Num = newNum;
}

// ---------------------------------------------------- operations on all sets

void TCTScan::CorrectBaseLine(Int_t method)
{
   dksay::Call call("TCTScan::CorrectBaseLine");
   if (Num < 1)
      dksay::Problem("CorrectBaseLine: the series holds no sets\n");
   std::set<MeasureWF *> done; // a set held twice (after a merge) is corrected once
   for (Int_t i = 0; i < Num; i++)
      if (MeasureWF *m = SetAt(i, "CorrectBaseLine"))
         if (done.insert(m).second)
            m->CorrectBaseLine(method);
}

void TCTScan::SetCapacitance(Double_t x)
{
   dksay::Call call("TCTScan::SetCapacitance");
   if (!(x > 0) || !std::isfinite(x)) {
      dksay::Error("TCTScan::SetCapacitance", "the capacitance must be a finite positive number of F (%g); the sets keep theirs", x);
      return;
   }
   if (Num < 1)
      dksay::Problem("SetCapacitance: the series holds no sets\n");
   for (Int_t i = 0; i < Num; i++)
      if (MeasureWF *m = SetAt(i, "SetCapacitance"))
         m->SetCapacitance(x);
}

// --------------------------------------------------------------- helpers

void TCTScan::NormArray(Int_t num, Float_t *array)
{
   dksay::Call call("TCTScan::NormArray");
   if (num >= 1 && !array)
      dksay::Problem("NormArray: no array given\n");
   if (num < 1 || !array)
      return;
   Float_t max = 0;
   for (Int_t i = 0; i < num; i++)
      if (array[i] > max)
         max = array[i];
   for (Int_t i = 0; i < num; i++)
      array[i] /= max;
}

Int_t TCTScan::i2a(Char_t *v, Float_t vol, Int_t sign)
{
   Int_t n = 0;
   if (sign)
      v[n++] = vol > 0 ? '+' : '-';
   const Float_t a = std::fabs(vol);
   // integer part; NaN counts as 0, values beyond the int range are clamped
   const Int_t c = (a == a) ? (a < 2.1e9f ? (Int_t)a : 2100000000) : 0;
   if (c >= 100)
      v[n++] = (Char_t)('0' + c / 100); // a digit only up to 999
   v[n++] = (Char_t)('0' + (c % 100) / 10);
   v[n++] = (Char_t)('0' + c % 10);
   v[n] = 0;
   return n;
}

std::vector<Double_t> TCTScan::ElapsedHours(const std::vector<MeasureWF *> &sets, Float_t StartTime)
{
   std::vector<Double_t> hours(sets.size(), 0.);
   if (sets.empty())
      return hours;
   auto dateOf = [](MeasureWF *m, Float_t *d) {
      for (Int_t k = 0; k < 6; k++)
         d[k] = k < m->Date.GetSize() ? m->Date[k] : 0;
      return dkdate::Valid(d);
   };
   Float_t first[6];
   if (!dateOf(sets[0], first)) {
      dksay::Problem("TCTScan: set 0 has no valid date, all measurement times are taken as 0 h\n");
      return hours;
   }
   // hours from StartTime to the first set on GetTime's scale
   const Double_t offset = StartTime == -1111 ? 0. : dkdate::ScaleSeconds(first) / 3600. - StartTime;
   for (size_t i = 0; i < sets.size(); i++) {
      Float_t d[6];
      if (!dateOf(sets[i], d)) {
         dksay::Problem("TCTScan: set %zu has no valid date, its measurement time is taken as 0 h\n", i);
         continue;
      }
      hours[i] = offset + dkdate::ElapsedHours(first, d);
   }
   return hours;
}

// MeasureWF: the waveform-set container (construction, filling, lookups,
// in-place edits of the waveforms, printed summaries).
#include "MeasureWF.h"
#include "WaveCheck.h"
#include "BinArrays.h"
#include "DateScale.h"

#include "TH1.h"
#include "TError.h"
#include "TPaveText.h"
#include "Say.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <string>

ClassImp(MeasureWF);

namespace {
// Most slots a set can have: beyond this the slot arrays alone would take
// gigabytes (each slot costs its TClonesArray entry and four numbers).
constexpr Int_t kMaxVoltages = 1000000;
} // namespace

// Both pointers start as null because InitEmpty deletes whatever they hold before it sets them
// anew; an uninitialised pointer would make that delete undefined.
MeasureWF::MeasureWF(Int_t num) : histo(nullptr), pt(nullptr)
{
   dksay::Call call("MeasureWF");
   InitEmpty(num);
}

// Quiet mode is the printing layer's switch (src/common/Say.h).
void MeasureWF::SetQuiet(Bool_t quiet)
{
   dksay::SetQuiet(quiet);
}

Bool_t MeasureWF::IsQuiet()
{
   return dksay::IsQuiet();
}

// Puts the set into its empty state with num slots. A negative count or one above kMaxVoltages is
// reported and becomes 0, so the allocations below never see such a number. It also frees what the
// set held, so it can be called on a set that is already filled.
void MeasureWF::InitEmpty(Int_t num)
{
   if (num < 0) {
      dksay::Problem("MeasureWF: the number of voltages must not be negative (%d), the set has no slots\n", num);
      num = 0;
   }
   if (num > kMaxVoltages) {
      dksay::Problem("MeasureWF: %d voltages are beyond the limit of %d, the set has no slots\n", num, kMaxVoltages);
      num = 0;
   }
   // Multiple is the slot count that most loops of the class run to; the per-voltage arrays are
   // sized from it below and have to stay in step with it.
   Multiple = num;
   Frequency = 0;
   delete histo;
   histo = new TClonesArray("TH1F", Multiple > 0 ? Multiple : 1);
   histo->BypassStreamer(kFALSE); // each waveform streams itself
   // TArrayF::Set keeps the old values when it resizes. Going through size 0 first drops them, so
   // that the slots start at 0 even if the set was filled before. The same holds for the pairs
   // below.
   Voltages.Set(0);
   Voltages.Set(Multiple);
   Temperature.Set(0);
   Temperature.Set(Multiple);
   Current.Set(0);
   Current.Set(Multiple);
   Frequencies.Set(0);
   Frequencies.Set(Multiple);
   Date.Set(0);
   // Six numbers in the order day, month, year, hour, minute, second, as GetTime and Info read
   // them.
   Date.Set(6);
   AnnealTime = 0;
   delete pt;
   pt = nullptr;
   CAP = 1.3e-11;
   Header = "";
   SetLegendDefaults();
}

void MeasureWF::SetLegendDefaults()
{
   DrawMode = true;
   // all ten bytes go to the file: no leftover memory behind the text
   memset(suffix, 0, sizeof suffix);
   memset(prefix, 0, sizeof prefix);
   strcpy(suffix, " V");
   strcpy(prefix, "U=");
}

MeasureWF::~MeasureWF()
{
   delete pt;
   // The set owns its waveforms; ROOT removes deleted histograms from the pads
   // that show them.
   delete histo;
}

// Makes a deep copy: the waveforms are duplicated one by one, while the legend box is left null
// and not shared, since the destructor of each set deletes its own.
MeasureWF::MeasureWF(const MeasureWF &other)
    : TObject(other), Multiple(other.Multiple), Frequency(other.Frequency), histo(nullptr), Voltages(other.Voltages),
      Current(other.Current), Temperature(other.Temperature), Date(other.Date), Frequencies(other.Frequencies),
      AnnealTime(other.AnnealTime), pt(nullptr), CAP(other.CAP), Header(other.Header), DrawMode(other.DrawMode)
{
   dksay::Call call("MeasureWF");
   std::memcpy(suffix, other.suffix, sizeof(suffix));
   std::memcpy(prefix, other.prefix, sizeof(prefix));
   // The capacity of the source array is used, not Multiple, so a waveform keeps its slot number
   // even if the array is larger than the number of voltages. Empty slots stay empty.
   const Int_t slots = other.histo ? other.histo->GetSize() : 0;
   histo = new TClonesArray("TH1F", slots > 0 ? slots : 1);
   histo->BypassStreamer(kFALSE);
   // each waveform is copied, so that both sets own and delete their own
   for (Int_t i = 0; i < slots; i++)
      if (TH1F *h = (TH1F *)other.histo->At(i))
         PutWave(i, h);
}

// Works by copy and swap: the waveforms are duplicated into a local set first, then the pointers
// change places. When the local set goes out of scope, its destructor frees the waveforms and the
// legend box this set held before.
MeasureWF &MeasureWF::operator=(const MeasureWF &other)
{
   // Self-assignment returns early, which saves duplicating each waveform and keeps the legend box
   // that the swap below would drop.
   if (this == &other)
      return *this;
   MeasureWF copy(other);
   TObject::operator=(other);
   std::swap(Multiple, copy.Multiple);
   std::swap(Frequency, copy.Frequency);
   std::swap(histo, copy.histo);
   Voltages = other.Voltages;
   Current = other.Current;
   Temperature = other.Temperature;
   Date = other.Date;
   Frequencies = other.Frequencies;
   AnnealTime = other.AnnealTime;
   std::swap(pt, copy.pt); // the old legend box goes with the old waveforms
   CAP = other.CAP;
   Header = other.Header;
   DrawMode = other.DrawMode;
   std::memcpy(suffix, other.suffix, sizeof(suffix));
   std::memcpy(prefix, other.prefix, sizeof(prefix));
   return *this;
}

// Gives access by reference for reading and writing, also when the array is empty, where TArrayF
// has no element 0 to fall back on.
Float_t &MeasureWF::Elem(TArrayF &a, Int_t i)
{
   if (a.GetSize() > 0)
      return a[i]; // ROOT's bounds check: message, then element 0
   ::Error("TArrayF::operator[]", "index %d out of bounds (size: 0, this: %p)", i, (void *)&a);
   // The reference needs an object that outlives the call. It is reset to 0 each time, so a value
   // written through an earlier reference is not read back later.
   static Float_t none;
   none = 0;
   return none;
}

// Looks up a slot and reports when it is out of range or empty. Callers still have to test for
// null. GetHA(Int_t) is the variant to use where an empty slot is normal and deserves no message.
TH1F *MeasureWF::Wave(Int_t i)
{
   TH1F *h = (i >= 0 && i < histo->GetSize()) ? (TH1F *)histo->At(i) : nullptr;
   if (!h)
      dksay::Problem("No waveform in slot %d!\n", i);
   return h;
}

// ---------------------------------------------------------------- filling

void MeasureWF::PutWave(Int_t index, TH1F *hisin)
{
   histo->RemoveAt(index); // destroy what the slot held before
   // Placement new builds the histogram in the memory that the TClonesArray keeps for the slot, so
   // it must be destroyed through the array and never by a delete of the pointer.
   TH1F *h = new ((*histo)[index]) TH1F();
   hisin->Copy(*h);
   h->SetDirectory(nullptr); // the set owns it, not the current directory
}

// Both arguments are checked before the first write, so a rejected call leaves the voltage and the
// waveform of the slot as they were.
void MeasureWF::AddHisto(Int_t index, Float_t voltage, TH1F *hisin)
{
   dksay::Call call("MeasureWF::AddHisto");
   if (index < 0 || index >= Multiple) {
      dksay::Problem("Array out of bonds\n");
      return;
   }
   if (!hisin) {
      dksay::Problem("AddHisto: no histogram given\n");
      return;
   }
   Voltages[index] = voltage;
   PutWave(index, hisin);
}

void MeasureWF::AddHisto(Float_t voltage, TH1F *hisin)
{
   dksay::Call call("MeasureWF::AddHisto");
   if (!hisin) {
      dksay::Error("MeasureWF::AddHisto", "no histogram given");
      return;
   }
   // The voltage must match the stored number exactly, without tolerance. If several slots carry
   // it, each gets its own copy; if none does, the set stays unchanged and no message appears.
   for (Int_t i = 0; i < Multiple; i++)
      if (Voltages[i] == voltage)
         PutWave(i, hisin);
}

// ------------------------------------------------------- per-voltage data

void MeasureWF::SetVoltages(Float_t *voltages)
{
   dksay::Call call("MeasureWF::SetVoltages");
   if (!voltages) {
      dksay::Problem("SetVoltages: no array given, nothing changed\n");
      return;
   }
   // The caller's array must hold at least GetEntries() values, because its length cannot be
   // checked here. SetCurrents, SetTemperatures and SetFrequencies rely on the same.
   for (Int_t i = 0; i < Multiple; i++)
      Voltages[i] = voltages[i];
}

void MeasureWF::SetCurrents(Float_t *currents)
{
   dksay::Call call("MeasureWF::SetCurrents");
   if (!currents) {
      dksay::Problem("SetCurrents: no array given, nothing changed\n");
      return;
   }
   for (Int_t i = 0; i < Multiple; i++)
      Current[i] = currents[i];
}

void MeasureWF::SetTemperatures(Float_t *temperatures)
{
   dksay::Call call("MeasureWF::SetTemperatures");
   if (!temperatures) {
      dksay::Problem("SetTemperatures: no array given, nothing changed\n");
      return;
   }
   for (Int_t i = 0; i < Multiple; i++)
      Temperature[i] = temperatures[i];
}

void MeasureWF::SetFrequencies(Float_t *freq)
{
   dksay::Call call("MeasureWF::SetFrequencies");
   if (!freq) {
      dksay::Problem("SetFrequencies: no array given, nothing changed\n");
      return;
   }
   // a set read from a TCT file has no per-voltage frequencies yet
   if (Frequencies.GetSize() != Multiple)
      Frequencies.Set(Multiple);
   for (Int_t i = 0; i < Multiple; i++)
      Frequencies[i] = freq[i];
}

void MeasureWF::SetDate(Float_t *date)
{
   dksay::Call call("MeasureWF::SetDate");
   if (!date) {
      dksay::Problem("SetDate: no array given, nothing changed\n");
      return;
   }
   // Reads exactly six values: day, month, year, hour, minute, second. They are stored unchecked;
   // GetTime and Info test them when they are used.
   for (Int_t i = 0; i < 6; i++)
      Date[i] = date[i];
}

void MeasureWF::SetVoltage(Int_t index, Float_t voltage)
{
   dksay::Call call("MeasureWF::SetVoltage");
   Elem(Voltages, index) = voltage;
}

// Fills the slots with equal steps from svol: a start of -10 and a step of -5 give -10, -15, -20
// and so on.
void MeasureWF::SetVoltages(Float_t svol, Float_t step)
{
   dksay::Call call("MeasureWF::SetVoltages");
   if (!std::isfinite(svol) || !std::isfinite(step)) {
      dksay::Error("MeasureWF::SetVoltages", "the first voltage %g V and the step %g V must be finite; nothing changed", svol,
                   step);
      return;
   }
   for (Int_t i = 0; i < Multiple; i++)
      Voltages[i] = i * step + svol;
}

// Fills the slots from num upwards and leaves those below it alone. With five slots, num = 2, svol
// = 100 and step = 10, slots 2, 3 and 4 become 100, 110 and 120 V.
void MeasureWF::SetVoltages(Int_t num, Float_t svol, Float_t step)
{
   dksay::Call call("MeasureWF::SetVoltages");
   if (!std::isfinite(svol) || !std::isfinite(step)) {
      dksay::Error("MeasureWF::SetVoltages", "the first voltage %g V and the step %g V must be finite; nothing changed", svol,
                   step);
      return;
   }
   if (num < 0)
      dksay::Error("MeasureWF::SetVoltages", "the first voltage index must not be negative (%d); the voltages from index 0 are set", num);
   for (Int_t i = num < 0 ? 0 : num; i < Multiple; i++)
      Voltages[i] = (Float_t)((Long64_t)i - num) * step + svol; // i - num may exceed Int_t
}

void MeasureWF::SetTemperatures(Float_t T)
{
   dksay::Call call("MeasureWF::SetTemperatures");
   for (Int_t i = 0; i < Multiple; i++)
      Temperature[i] = T;
}

void MeasureWF::SetAnnealTime(Float_t x)
{
   dksay::Call call("MeasureWF::SetAnnealTime");
   AnnealTime = x;
}
Float_t MeasureWF::GetAnnealTime()
{
   return AnnealTime;
}
void MeasureWF::SetCapacitance(Double_t x)
{
   dksay::Call call("MeasureWF::SetCapacitance");
   // Written as !(x > 0) so that NaN, for which each comparison is false, is refused together with
   // zero and negative values. GetTime tests its unit in the same way.
   if (!(x > 0) || !std::isfinite(x)) {
      dksay::Error("MeasureWF::SetCapacitance", "the capacitance must be a finite positive number of F (%g); it stays %g", x,
                   CAP);
      return;
   }
   CAP = x;
}

// ---------------------------------------------------------------- lookups

Int_t MeasureWF::GetEntries()
{
   return Multiple;
}

// Returns the first slot whose voltage equals Volt exactly, or -1 after a message. Callers should
// test for -1 before they index with the result.
Int_t MeasureWF::GetIndex(Float_t Volt)
{
   for (Int_t i = 0; i < Multiple; i++)
      if (Voltages[i] == Volt)
         return i;
   dksay::Problem("No such measurement!\n");
   return -1;
}

Float_t MeasureWF::GetVoltage(Int_t index)
{
   return Elem(Voltages, index);
}
Float_t MeasureWF::GetCurrent(Int_t index)
{
   return Elem(Current, index);
}

Float_t MeasureWF::GetCurrent(Float_t Volt)
{
   for (Int_t i = 0; i < Multiple; i++)
      if (Voltages[i] == Volt)
         return Current[i];
   dksay::Problem("No such measurement!\n");
   return -1;
}

// Plain mean over the slots, each with equal weight. A slot whose temperature was never set enters
// as 0 and pulls the mean towards it.
Float_t MeasureWF::GetT()
{
   if (Multiple < 1) {
      dksay::Error("MeasureWF::GetT", "the set has no voltages, no mean temperature; 0 is returned");
      return 0;
   }
   Float_t sum = 0;
   for (Int_t i = 0; i < Multiple; i++)
      sum += Temperature[i];
   return sum / Multiple;
}

Float_t MeasureWF::GetT(Int_t index)
{
   return Elem(Temperature, index);
}
Float_t MeasureWF::GetT(Float_t Volt)
{
   return Elem(Temperature, GetIndex(Volt));
}

// The set keeps ownership of the returned histogram, so the caller must not delete it. An empty
// slot gives null without a message, which the loops over the set use to skip it.
TH1F *MeasureWF::GetHA(Int_t index)
{
   dksay::Call call("MeasureWF::GetHA");
   return (TH1F *)histo->At(index);
}
TH1F *MeasureWF::operator()(Int_t index)
{
   dksay::Call call("MeasureWF::operator()");
   return GetHA(index);
}

TH1F *MeasureWF::GetHA(Double_t voltage)
{
   dksay::Call call("MeasureWF::GetHA");
   Int_t found = 0;
   // The scan does not stop at the first match, so of several equal voltages the last slot wins,
   // while GetIndex takes the first. The stored Float_t is widened for the comparison: 0.5 is
   // exact in both types and matches, but the double 0.1 differs from the float 0.1.
   for (Int_t i = 0; i < Multiple; i++)
      if ((Double_t)Voltages[i] == voltage)
         found = i;
   return (TH1F *)histo->At(found);
}

TH1F *MeasureWF::operator()(Double_t voltage)
{
   dksay::Call call("MeasureWF::operator()");
   return GetHA(voltage);
}

void MeasureWF::GetHistogram(Int_t number, TH1F *his)
{
   dksay::Call call("MeasureWF::GetHistogram");
   if (!his) {
      dksay::Error("MeasureWF::GetHistogram", "no histogram to copy waveform %d into", number);
      return;
   }
   TH1F *h = Wave(number);
   if (h)
      h->Copy(*his);
}

void MeasureWF::GetHistogram(Float_t voltage, TH1F *his)
{
   dksay::Call call("MeasureWF::GetHistogram");
   if (!his) {
      dksay::Error("MeasureWF::GetHistogram", "no histogram to copy the waveform at %g V into", voltage);
      return;
   }
   // With duplicate voltages each match is copied into the same histogram in turn, so the last
   // filled one remains.
   for (Int_t i = 0; i < Multiple; i++)
      if (Voltages[i] == voltage) {
         TH1F *h = Wave(i);
         if (h)
            h->Copy(*his);
      }
}

// Expresses the measurement date as one number, in units of scale seconds: 3600 gives hours, and
// day 2 of a month then contributes 48. It suits differences between measurements, since the day
// of the month is counted in full and not from zero.
Float_t MeasureWF::GetTime(Float_t scale)
{
   dksay::Call call("MeasureWF::GetTime");
   if (!(scale > 0) || !std::isfinite(scale)) {
      dksay::Error("MeasureWF::GetTime", "the unit must be a finite positive number of seconds (%g); 0 is returned", scale);
      return 0;
   }
   const Float_t date[6] = {Date[0], Date[1], Date[2], Date[3], Date[4], Date[5]};
   if (!dkdate::Valid(date)) {
      dksay::Problem("GetTime: the date of the measurement is not valid\n");
      return 0;
   }
   const Float_t day = date[0], month = date[1], year = date[2];
   const Float_t hour = date[3], minute = date[4], second = date[5];
   // a set without a date (month 0) has no days before its month
   const Int_t days = dkdate::DaysBeforeMonth((Int_t)month, (Int_t)year);
   // 3.1536e7 s is 365 days of 86400 s, so a year counts 365 days here; the year is also handed to
   // DaysBeforeMonth above.
   Float_t t = (Float_t)(year * 3.1536e7 / scale);
   t += (Float_t)(days * 8.64e4 / scale);
   t += (Float_t)(day * 8.64e4 / scale);
   t += (Float_t)(hour * 3.6e3 / scale);
   t += (Float_t)(minute * 60. / scale);
   t += second / scale;
   return t;
}

// ------------------------------------------------------------ edits in place

void MeasureWF::ScaleHisto(Float_t fac)
{
   dksay::Call call("MeasureWF::ScaleHisto");
   if (!std::isfinite(fac)) {
      dksay::Error("MeasureWF::ScaleHisto", "the factor %g is not finite, the waveforms are unchanged", fac);
      return;
   }
   // Empty slots are skipped silently, whereas the variant for one waveform goes through Wave and
   // reports an empty slot, because there the caller asked for it by number.
   for (Int_t i = 0; i < Multiple; i++)
      if (TH1F *h = GetHA(i))
         h->Scale(fac, "");
}

void MeasureWF::ScaleHisto(Int_t number, Float_t fac)
{
   dksay::Call call("MeasureWF::ScaleHisto");
   if (!std::isfinite(fac)) {
      dksay::Error("MeasureWF::ScaleHisto", "the factor %g is not finite, waveform %d is unchanged", fac, number);
      return;
   }
   if (TH1F *h = Wave(number))
      h->Scale(fac, "");
}

void MeasureWF::SetHistoTime(int ind, Float_t start)
{
   dksay::Call call("MeasureWF::SetHistoTime");
   TH1F *h = Wave(ind);
   if (!h)
      return;
   const Int_t n = h->GetNbinsX();
   const Float_t low = (Float_t)(h->GetBinLowEdge(0) + (Double_t)start);
   const Float_t high = (Float_t)(h->GetXaxis()->GetBinUpEdge(n) + (Double_t)start);
   h->SetBins(n, low, high); // contents stay with their bin numbers
}

void MeasureWF::SetHistoTime(int num, Float_t *start)
{
   dksay::Call call("MeasureWF::SetHistoTime");
   if (!start) {
      dksay::Problem("SetHistoTime: no array given, nothing changed\n");
      return;
   }
   // the caller's array holds num shifts; waveforms exist only for the slots
   if (num > Multiple) {
      dksay::Problem("SetHistoTime: %d shifts for %d voltages, the first %d are used\n", num, Multiple, Multiple);
      num = Multiple;
   }
   // Shift i belongs to slot i. A slot without a waveform is reported and its shift dropped, so
   // the following shifts keep their slots. A num of 0 or less changes nothing.
   for (Int_t i = 0; i < num; i++)
      SetHistoTime(i, start[i]);
}

namespace {

// Subtracts baseline [V] from bins 1 ... n-1 of h; the last bin keeps its content.
void SubtractFromBins(TH1F *h, Float_t baseline)
{
   const dkbins::Contents content(h);
   dkbins::SetContents(h, 1, h->GetNbinsX() - 1, [&](Int_t j) { return content(j) - baseline; });
}

} // namespace

// Method 0 subtracts one common baseline, averaged over the waveforms of the set; any other value
// gives each waveform its own. The common value needs a complete pass over the set before the
// first bin is changed, hence the two loops.
void MeasureWF::CorrectBaseLine(Int_t method)
{
   dksay::Call call("MeasureWF::CorrectBaseLine");
   // The baseline is the mean of the samples before t = 0 ns; the divisor is
   // b-1 for the b bins up to and including the one that holds t = 0.
   Float_t baseline = 0;
   if (method == 0) {
      Double_t total = 0;
      Int_t b = 0, used = 0;
      for (Int_t k = 0; k < Multiple; k++) {
         TH1F *h = GetHA(k);
         if (!h)
            continue;
         b = h->GetXaxis()->FindBin(0.);
         total += dkbins::SumContents(h, 1, b);
         used++;
      }
      // Without this test the divisor below could be zero or negative: FindBin gives 1 when t = 0
      // lies in the first bin and 0 when the axis starts later.
      if (used == 0 || b < 2) {
         dksay::Problem("CorrectBaseLine: no samples before t=0, waveforms left unchanged\n");
         return;
      }
      // The waveforms share one divisor, so this mode presumes that t = 0 falls into the same bin
      // of each. Three waveforms with b = 11 are divided by 3 * 10 = 30.
      baseline = total / (used * (b - 1));
   }
   dksay::Info("Baseline correction:: ");
   for (Int_t k = 0; k < Multiple; k++) {
      TH1F *h = GetHA(k);
      if (!h)
         continue;
      if (method != 0) {
         const Int_t b = h->GetXaxis()->FindBin(0.);
         if (b < 2) {
            // The notice has two forms: a complete line in quiet mode, and otherwise a fragment
            // that fits into the running list of waveform numbers.
            if (MeasureWF::IsQuiet())
               dksay::Problem("CorrectBaseLine: waveform %d has no samples before t=0, unchanged\n", k);
            else
               dksay::Problem("(%d: no samples before t=0, unchanged), ", k);
            continue;
         }
         baseline = dkbins::SumContents(h, 1, b) / (b - 1);
         dksay::Info("%d, ", k);
      }
      SubtractFromBins(h, baseline);
   }
   dksay::Info("\n");
}

// -------------------------------------------------------------- utilities

void MeasureWF::NormArray(Int_t num, Float_t *array)
{
   dksay::Call call("MeasureWF::NormArray");
   if (num < 1)
      return;
   if (!array) {
      dksay::Problem("NormArray: no array given\n");
      return;
   }
   Float_t max = 0;
   for (Int_t i = 0; i < num; i++)
      if (array[i] > max)
         max = array[i];
   for (Int_t i = 0; i < num; i++)
      array[i] /= max;
}

void MeasureWF::Info()
{
   dksay::Call call("MeasureWF::Info");
   printf("Mesurement information:\n");
   // Elem: a date array that a corrupted file left short reads as 0
   const Float_t date[6] = {Elem(Date, 0), Elem(Date, 1), Elem(Date, 2), Elem(Date, 3), Elem(Date, 4), Elem(Date, 5)};
   if (dkdate::Valid(date))
      printf("DATE: %d.%d.%d  TIME: %d:%d:%d\n", (Int_t)date[0], (Int_t)date[1], (Int_t)date[2], (Int_t)date[3],
             (Int_t)date[4], (Int_t)date[5]);
   else
      printf("DATE: not valid (%g %g %g %g %g %g)\n", date[0], date[1], date[2], date[3], date[4], date[5]);
   printf("Frequency: %4.2f \n", Frequency);
   for (Int_t i = 0; i < Multiple; i++)
      printf(" Temperature=%4.1f  Voltage=%4.1f  Current=%4.2e\n", Elem(Temperature, i), Elem(Voltages, i),
             Elem(Current, i));
   printf("--- HEADER ------------\n %s \n", Header.Data());
}

void MeasureWF::PrintVoltages()
{
   dksay::Call call("MeasureWF::PrintVoltages");
   printf("Defined Voltages::\n");
   for (Int_t i = 0; i < Multiple; i++)
      printf("(%d,%f)\n", i, Voltages[i]);
}

// Writes the integer part of vol as text and returns its length without the closing zero. The
// fraction is cut, not rounded: with sign set, -20.6 gives -20, 5 gives +05 and 300 gives +300.
// The buffer needs five bytes: sign, three digits and the end.
Int_t MeasureWF::int2ascii(Char_t *v, Float_t vol, Int_t sign)
{
   dksay::Call call("MeasureWF::int2ascii");
   if (!v) {
      dksay::Problem("int2ascii: no text buffer given\n");
      return 0;
   }
   Int_t n = 0;
   if (sign)
      v[n++] = vol > 0 ? '+' : '-';
   Float_t a = std::fabs(vol);
   // The negated comparison also catches NaN. The call only reports and goes on, so the buffer
   // still receives a terminated text.
   if (!(a < 1000))
      dksay::Error("MeasureWF::int2ascii", "%g has no integer part of at most three digits; the text is not its value", vol);
   // integer part; NaN counts as 0, values beyond the int range are clamped
   const Int_t c = (a == a) ? (a < 2.1e9f ? (Int_t)a : 2100000000) : 0;
   // The hundreds digit appears just when it is needed, while tens and units are written
   // regardless, so the text has two or three digits.
   if (c >= 100)
      v[n++] = (Char_t)('0' + c / 100);
   v[n++] = (Char_t)('0' + (c % 100) / 10);
   v[n++] = (Char_t)('0' + c % 10);
   v[n] = 0;
   return n;
}

// Averages over the length of the temperature array, with 0 for an empty one, and formats through
// int2ascii: 20.4 and 21.2 have the mean 20.8 and give "+20 C".
TString MeasureWF::TemperatureText()
{
   Float_t sum = 0;
   for (Int_t i = 0; i < Temperature.GetSize(); i++)
      sum += Temperature[i];
   const Float_t mean = Temperature.GetSize() > 0 ? sum / Temperature.GetSize() : 0;
   Char_t buf[8];
   int2ascii(buf, mean, 1);
   return TString(buf) + " C";
}

// ------------------------------------------------------ after ROOT I/O

std::vector<TH1F *> DriftKitIO::WavesOf(MeasureWF *m)
{
   std::vector<TH1F *> w;
   for (Int_t i = 0; m->histo && dkcheck::SoundNumbering(m->histo) && i < m->histo->GetEntriesFast(); i++)
      if (TObject *o = m->histo->UncheckedAt(i))
         w.push_back(static_cast<TH1F *>(o));
   return w;
}

// Brings a set just read from a file into the state the other methods rely on. The order matters:
// the slot count is settled first because the array sizes follow from it, and the numbering of the
// waveform array is tested before its slots are accessed.
void DriftKitIO::AfterRead(MeasureWF *m)
{
   std::string what;
   // Gathers the findings in one text, separated by semicolons, so that the end of the method
   // prints a single message however many repairs were made.
   auto note = [&what](const std::string &s) { what += (what.empty() ? "" : "; ") + s; };
   // The count has to be bounded before it is used as a size, or a damaged number would lead to a
   // huge or negative allocation below.
   if (m->Multiple < 0 || m->Multiple > kMaxVoltages) {
      note("number of voltages " + std::to_string(m->Multiple));
      m->Multiple = 0;
   }
   const Int_t n = m->Multiple;
   // the per-voltage arrays get one value per slot (missing values are 0)
   struct Named {
      TArrayF *a;
      const char *name;
      bool mayBeEmpty;
   } arrays[] = {{&m->Voltages, "voltages", false},
                 {&m->Current, "currents", false},
                 {&m->Temperature, "temperatures", false},
                 {&m->Frequencies, "frequencies", true}}; // none after a TCT file
   for (Named &x : arrays)
      if (x.a->GetSize() != n && !(x.mayBeEmpty && x.a->GetSize() == 0)) {
         note(std::to_string(x.a->GetSize()) + " " + x.name);
         // Set keeps the values that fit and fills the rest with 0: three stored voltages in a set
         // of five become those three and two zeros, while surplus values are cut off.
         x.a->Set(n);
      }
   if (m->Date.GetSize() != 6) {
      note(std::to_string(m->Date.GetSize()) + " date numbers");
      m->Date.Set(6);
   }
   // the waveforms: a TClonesArray of TH1F with no slot beyond the set
   if (m->histo && !dkcheck::SoundNumbering(m->histo)) {
      note("waveforms of another numbering");
      m->histo = nullptr; // its slots cannot be found: let go, not deleted
   }
   if (!m->histo || m->histo->GetClass() != TH1F::Class()) {
      note("waveforms of the wrong class");
      // its objects are no waveforms (or of no known class): let go, not deleted
      m->histo = new TClonesArray("TH1F", n > 0 ? n : 1);
      m->histo->BypassStreamer(kFALSE);
   } else if (m->histo->GetEntriesFast() > n) {
      note(std::to_string(m->histo->GetEntriesFast()) + " waveform slots");
      // The start is read once and the loop counts down, so it does not matter that GetEntriesFast
      // shrinks as the last slots are emptied. With three voltages and five slots, slots 4 and 3
      // are cleared.
      for (Int_t i = m->histo->GetEntriesFast() - 1; i >= n; i--)
         m->histo->RemoveAt(i); // the slots below keep their numbers
   }
   // each waveform: its axis, cells and contents agree (the analyses index the
   // contents by the bin count); a slot that holds anything else is emptied
   for (Int_t i = 0; i < m->histo->GetEntriesFast(); i++) {
      TObject *o = m->histo->UncheckedAt(i);
      if (!o)
         continue;
      const std::string fault = dkcheck::WaveFault(static_cast<TH1F *>(o));
      if (!fault.empty()) {
         note("waveform " + std::to_string(i) + " with " + fault);
         m->histo->RemoveAt(i);
      }
   }
   // what the waveforms own besides their bins (fit functions, axis labels)
   std::set<const void *> seen = {m, m->histo};
   for (Int_t i = 0; i < m->histo->GetEntriesFast(); i++)
      seen.insert(m->histo->UncheckedAt(i));
   for (Int_t i = 0; i < m->histo->GetEntriesFast(); i++)
      if (TObject *o = m->histo->UncheckedAt(i))
         if (dkcheck::KeepOwnFunctions(static_cast<TH1F *>(o), seen))
            note("waveform " + std::to_string(i) + " with functions or labels of other objects");
   // legend texts end within their arrays
   if (memchr(m->suffix, 0, sizeof m->suffix) == nullptr || memchr(m->prefix, 0, sizeof m->prefix) == nullptr) {
      note("legend texts without end");
      m->suffix[sizeof m->suffix - 1] = 0;
      m->prefix[sizeof m->prefix - 1] = 0;
   }
   // A set that needed no repair is read without a message.
   if (!what.empty())
      dksay::Problem("MeasureWF: the set read from the file is inconsistent (%s for %d voltages); repaired\n", what.c_str(),
             m->Multiple);
}

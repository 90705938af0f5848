// TCTScan: an ordered series of waveform sets (MeasureWF), one per step of an
// annealing or temperature study, or one per channel of a multi-channel TCT
// measurement, with the series plots (depletion voltage, doping per fluence,
// charge and current against measurement time or temperature, overlays).
//
// Units: times of the waveforms in ns, measurement times in h since the first
// set, temperatures in degrees C, voltages in V, currents in A (plots in uA),
// fluence in 1e12 cm^-2.
//
// Ownership: the series owns the sets it reads (ReadFile, AddMeasureWF with a
// file name, the multi-channel constructor) and the sets read back from a ROOT
// file. A set put in by pointer (AddMeasureWF with a set, Merge) stays owned by
// the caller or the other series, which must keep it alive while this series
// uses it; the series never deletes it.
#ifndef DRIFTKIT_TCTSCAN_H
#define DRIFTKIT_TCTSCAN_H

#include "TObject.h"
#include "TClonesArray.h"

#include <vector>

class TGraph;
class TGraphErrors;
class TH1F;
class TPaveText;
class Elec;
class MeasureWF;
class TTree;
class TDirectory;
class PulseMeter;
class TCTScan;

namespace DriftKitIO {
// Run by ROOT's I/O after a series is read from a file: its number of sets is
// checked against its table of sets and made consistent, with a message.
void AfterRead(TCTScan *s);
} // namespace DriftKitIO

class TCTScan : public TObject {
private:
   Int_t Num;                // number of waveform sets in the series
   TClonesArray *vf;         //-> the waveform sets (MeasureWF), set i in slot i

public:
   TPaveText *pt;            //! legend box of the last Legend call, owned by the series
   Int_t TypeOfGeneration;   // Type of generation

   // --- construction and size ---
   TCTScan(Int_t num = 40);
   TCTScan(const Char_t *FileName, Float_t Start = 0);
   virtual ~TCTScan();
   void SetNum(Int_t num);
   Int_t GetNum();

   // --- filling ---
   void AddMeasureWF(Int_t index, const Char_t *name, Float_t offset, Int_t bins = 1000);
   void AddMeasureWF(Int_t index, MeasureWF *mwf);
   void ReadFile(const Char_t *name, Int_t *step, Int_t count, Float_t shift, Int_t bins = 1000);
   void Merge(TCTScan *scan);

   // --- access ---
   MeasureWF *Get(Int_t index);
   MeasureWF *operator()(Int_t index);
   TH1F *GetHA(Int_t index, Float_t Volt);
   TH1F *operator()(Int_t index, Float_t Volt);
   void Info(Int_t start = -1111, Int_t end = -1111);

   // --- operations on all sets ---
   void CorrectBaseLine(Int_t method = 0);
   void SetCapacitance(Double_t x);

   // --- helpers ---
   void NormArray(Int_t num, Float_t *array);

   // --- series analyses and plots ---
   TGraphErrors *FDV(Float_t mint, Float_t maxt, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model = 0,
                     Int_t opt = 0, Float_t StartTime = -1111, Float_t fluence = 1, Float_t Errorx = 0,
                     Float_t Errory = 0);
   TGraph *FDV(Elec *el, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model = 0, Int_t opt = 0);
   TGraph *CCE(Float_t Volt, Int_t opt = 0, Float_t mint = -1111, Float_t maxt = -1111);
   TGraph *CCEE(Elec *el, Float_t Volt, Int_t opt = 0);
   TGraph *DrawIT(Float_t Volt, Int_t opt = 0);
   void DrawMulti(Float_t volt, Float_t low = -1111., Float_t high = -1111., Int_t Start = -1, Int_t End = -1,
                  Int_t Step = 1, Int_t Deconv = 1);
   void DrawMultiCS(Float_t volt, Float_t low = -1111., Float_t high = -1111., Int_t Start = -1, Int_t End = -1);
   void DrawMultiCCE(Float_t minit, Float_t maxit, Int_t Start = -1, Int_t End = -1, Int_t model = 0);
   void Legend(TH1F *ch, Int_t start, Int_t end, Int_t Step = 1);

   // --- trees: one entry per waveform of every set (src/TCTScanTree.cxx) ---
   // Tree `name`: "set" (slot of the set), "index" (voltage index in the set), "voltage" [V],
   // "current" [A], "temperature" [C], "time" (measurement time, h since the first set),
   // "t0" and "dt" (first bin centre and bin width, ns), "samples" [V] and "features."
   // (PulseFeatures measured with meter; its defaults when null). The time base, the first
   // set's date, frequency and capacitance, and every set's header are in the WaveTreeInfo
   // of the user info. dir null: the tree is in memory and the caller owns it; otherwise
   // dir owns it, with the info as "<name>_info".
   TTree *MakeTree(const char *name = "series", const PulseMeter *meter = 0, TDirectory *dir = 0); // tree name, pulse settings (null: defaults), directory (null: memory)
   // MakeTree into the file fileName opened with mode (RECREATE, UPDATE, NEW, CREATE);
   // the number of entries written, or -1 with a message.
   Long64_t WriteTree(const char *fileName, const char *name = "series", Option_t *mode = "RECREATE", const PulseMeter *meter = 0, Int_t compression = -1); // file name, tree name, file mode, pulse settings, ROOT compression setting (algorithm * 100 + level; -1: LZ4 at level 1)
   // The same table as an RNTuple `name` with the same columns (RDataFrame, uproot).
   Long64_t WriteNTuple(const char *fileName, const char *name = "series", Option_t *mode = "RECREATE", const PulseMeter *meter = 0, Int_t compression = -1); // file name, RNTuple name, file mode, pulse settings, ROOT compression setting (-1: LZ4 at level 1)

private:
   std::vector<char> borrowed; //! per slot: the set belongs to the caller or another series

   TCTScan(const TCTScan &) = delete;
   TCTScan &operator=(const TCTScan &) = delete;

   Int_t i2a(Char_t *v, Float_t vol, Int_t sign);
   // A new empty vf of capacity num (at least 1 slot of storage), Num = num.
   void MakeEmpty(Int_t num);
   // Takes the borrowed sets out of vf (without destroying them) and deletes vf.
   void ReleaseSets();
   // Empties slot index: an owned set is destroyed, a borrowed one only let go.
   void ClearSlot(Int_t index);
   // Whether index lies in 0 ... Num-1; otherwise a message from `who`.
   Bool_t SlotOk(Int_t index, const char *who);
   // The set of slot index, or null with a message from `who`.
   MeasureWF *SetAt(Int_t index, const char *who);
   // All sets 0 ... Num-1 (null with a message when the series is empty or a slot is).
   Bool_t AllSets(const char *who, std::vector<MeasureWF *> &sets);
   // Reads a multi-channel TCT file into the series (empty series on failure).
   void ReadMultiChannel(const Char_t *FileName, Float_t Start);
   // Hours of each set since the first one (or since StartTime [h] on the
   // measurement-time scale of GetTime when StartTime is not -1111), computed
   // from the dates in double precision.
   std::vector<Double_t> ElapsedHours(const std::vector<MeasureWF *> &sets, Float_t StartTime = -1111);
   // Start/End defaults (-1: first/last set) and checks of an overlay range.
   Bool_t OverlayRange(const char *who, Int_t &Start, Int_t &End, Int_t Step);

   friend void DriftKitIO::AfterRead(TCTScan *s);
   static constexpr Int_t kMaxSets = 1000000; //! most slots of a series (the slot table is allocated at once)

   ClassDef(TCTScan, 2) // series of waveform sets with the series plots
};

#endif

// MultiWF: a binary record file of many triggered oscilloscope events, kept
// open and walked one event at a time. Each event (all channels) is read into
// the event buffer, optionally aligned in time, and one channel of it is shown
// in the event histogram "Event View" (time in ns, amplitude in V over 50 Ohm,
// optionally with the common mode subtracted). Every statistic over events goes
// through the one event walk, so the conditioning applies to every event used.
//
// Record files: a header of type 0 ... 4 followed by the events back to back;
// an event is NumCh channel blocks of Points 4-byte floats [V]. Types 0, 1, 2
// and 4 are big-endian, type 3 little-endian; the bytes are decoded in the
// file's order on any host, and file offsets are 64-bit.
//
// Times: t0 and deltat in s; the event histogram's axis, the common-mode
// window and the filter windows in ns.
#ifndef DRIFTKIT_MULTIWF_H
#define DRIFTKIT_MULTIWF_H

#include "TObject.h"
#include "TArrayF.h"
#include "TH1.h"

#include <cstdio>
#include <functional>
#include <vector>

class TF1;
class TPaveText;
class Elec;
class MeasureWF;
class MultiWF;

namespace DriftKitIO {
// Run by ROOT's I/O after an object is read from a file: its counts, its event
// histogram and its legend box are checked and made safe, with a message.
void AfterRead(MultiWF *m);
} // namespace DriftKitIO

class MultiWF : public TObject {
private:
   FILE *in;                //! Stream
   Int_t HeaderSize;        // Size of the header
   Int_t Events;            // Number of Events
   Int_t Points;            // Number of points per event
   Float_t t0;              // Starting point
   Float_t deltat;          // distance between two points
   Int_t NumU;              // number of bias voltages (type 3: number of channels)
   Int_t NumUAver;          // number of consecutive events recorded at each voltage
   Int_t NumCh;             // number of channels in each event
   TArrayF Date;            // Date of the Measurement (or simulation)
   TArrayF Voltage;         // Array of Voltages  
   TArrayF Current;         // Array of Currents
   TArrayF Temperature;     // Array of Temperatures
   char Comment[2000];      // Comment
   Int_t SelPlot;           // Select plot

public:
   Float_t **Ebuf;          //! Event Buffer
   Float_t Weight;          // factor applied to every sample shown in the event histogram
   TPaveText *pt;           // legend box of the last Legend call, owned by the object
   Int_t cevent;            // event counter: number of the next event to be read (from 1)
   TH1F *chis;              // the event histogram "Event View" [ns], owned by the object
   Float_t cm_mint;         // start of the common-mode window [ns]
   Float_t cm_maxt;         // end of the common-mode window [ns]
   Int_t CCmode;            // common-mode switch: non-zero subtracts the common mode from every event
   Int_t TimeC;             // time-correction switch: non-zero aligns every event in time
   Float_t TimeThr;         // level of the time correction [V]
   Float_t cmode;           // common-mode level of the current event [V]
   Int_t cmcut;             // common-mode cut mode (0, 1 or 2)
   Float_t cmcut_low;       // lower limit of the common-mode cut [V]
   Float_t cmcut_hi;        // upper limit of the common-mode cut [V]
   Bool_t FOnOff;           // event-filter switch
   Float_t Fxlow;           // filter: start of the time window [ns]
   Float_t Fxhi;            // filter: end of the time window [ns]
   Float_t Fylow;           // filter: lower amplitude limit [V]
   Float_t Fyhi;            // filter: upper amplitude limit [V]
   Float_t FIntPass;        // filter: lower integral limit [V ns] (mode bit 8: the channel to test)
   Float_t FIntPassHi;      // filter: upper integral limit [V ns]
   Float_t Fmaxhi;          // filter: latest time of the extremum [ns]
   Float_t Fmaxlo;          // filter: earliest time of the extremum [ns]
   Int_t Fmode;             // filter: bit set of the tests (1 window, 2 charge, 4 peak time, 8 other channel, 16 ended pulse)

   // --- construction ---
   MultiWF(); // an object without a file (used by ROOT I/O); every call on it is safe
   MultiWF(const Char_t *name, Float_t newt0 = -1111., Int_t type = 0);
   virtual ~MultiWF();
   MultiWF(const MultiWF &) = delete;            // the object owns an open file
   MultiWF &operator=(const MultiWF &) = delete;

   // --- file size and summary ---
   Int_t CheckSize(); // 0: the data are whole channel blocks, 1: they are not, -1: no file
   void Info();

   // --- accessors ---
   Int_t GetPoints() { return Points; }
   Float_t Gett0() { return t0; }
   Float_t GetDeltat() { return deltat; }
   Int_t GetEvents() { return Events; }
   Int_t GetNU() { return NumU; }
   Float_t GetU(int ind = 0) { return Elem(Voltage, ind); }
   Float_t GetI(int ind = 0) { return Elem(Current, ind); }
   Float_t GetT(int ind = 0) { return Elem(Temperature, ind); }
   void Sett0(Float_t x);     // start time [s]; rebins the event histogram
   void SetPoints(Int_t x);   // samples per channel read from each event (at most the header's)
   void SetNumAver(Int_t x);  // events per voltage

   // --- event conditioning ---
   void SelectPlot(Int_t x = 0);
   void CommonMode();
   void CorrectTime(Int_t wfnum, Float_t level);
   Bool_t Filter();
   Float_t Integral(Float_t mint = -1111, Float_t maxt = -1111);
   void EShaping(Elec *el, TH1F *his, Int_t what = 1);

   // --- event walk ---
   void GetNextEvent();
   void DrawNextEvent();
   void Rewind(Int_t index = 0);
   TH1F *operator()(Int_t index);
   void SetNewFile(const Char_t *name);
   TH1F *CMHisto();

   // --- averages, sums and overlays (events numbered from 1) ---
   // The histograms returned here and by the spectra below belong to the caller
   // and, as any new ROOT histogram, are registered in the current directory under
   // their names ("AverHis", "sum", "aveplot", "CModeHis", "Spectrum", "th"): a
   // later call replaces the registration, a TFile open for writing takes them.
   // Mean of the events start ... end that pass the common-mode cut and the filter.
   TH1F *Average(Int_t start, Int_t end);
   // Sum of events start ... end (0: from the first; 0: to the last), no cut.
   TH1F *Add(Int_t start = 0, Int_t end = 0);
   // num averages over consecutive windows of events in [Start, Stop), each
   // reduced to its maximum (mode 0) or integral (mode 1); one pass over the file.
   TH1F *AverPlot(Int_t num, Int_t mode = 0, Int_t skip = -1, Int_t Start = -1, Int_t Stop = -1);
   void Persistance(Int_t start, Int_t end, Int_t ShowPlot = -1111);
   void WF(Int_t start, Int_t end, Int_t step, Float_t stime = -5, Float_t etime = 30, Int_t aver = 0);
   void Legend(TH1F *ch, Int_t start, Int_t end, Int_t Step = 1);
   MeasureWF *AverTime(Int_t Steps, Int_t Num); // new set owned by the caller
   MeasureWF *GetWF();                          // new set owned by the caller: one average per voltage

   // --- spectra and shape fits ---
   TH1F *WaveHisto(Float_t weight, Int_t num, Float_t first, Float_t last, Int_t startbin = -1, Int_t endbin = -1);
   TH1F *PHSpecter(Float_t weight = 10, Int_t num = 180, Float_t first = 0, Float_t last = 6, Float_t time_lo = -1e6,
                   Float_t time_hi = -1e6, Int_t mode = 0, Int_t StartE = -1, Int_t StopE = -1);
   TH1F *Specter(Float_t low = 0, Float_t high = -1111, Float_t weight = 1, Int_t num = 100, Float_t first = -0.5,
                 Float_t last = 5, Int_t evfirst = -1, Int_t evlast = -1);
   TH1F *Time(Float_t time = 1, Float_t low = 0, Float_t high = -1111, Int_t rebin = 1, Float_t stime = 0);
   void FitShape(Int_t order, Float_t peaking_time);

   // --- trees: one entry per event (src/MultiWFTree.cxx) ---
   // Tree `name` from one walk over all events, conditioned as every walk: "event" (from 1),
   // "vindex" and "voltage" [V], "cmode" (the level subtracted from the shown channel, V;
   // 0 with the common mode off), and per channel (one: "samples", "features."; several:
   // "samples0", "features0.", ...) the event buffer's Points samples [V] at the event
   // histogram's bin centres and their PulseFeatures (meter; its defaults when null).
   // The time base [ns] and the header values are in the WaveTreeInfo of the user info
   // (and "<name>_info" in dir). A progress line every `progress` per cent (0: none).
   // dir null: the tree is in memory and the caller owns it; otherwise dir owns it.
   class TTree *MakeTree(const char *name = "ev", const class PulseMeter *meter = 0, class TDirectory *dir = 0, Int_t progress = 5); // tree name, pulse settings (null: defaults), directory (null: memory), progress step [%]
   // MakeTree into the file fileName opened with mode (RECREATE, UPDATE, NEW, CREATE),
   // compressed with ROOT's setting `compression` (algorithm * 100 + level; -1: LZ4 at
   // level 1, the fastest for noisy samples); the number of entries written, or -1 with
   // a message.
   Long64_t WriteTree(const char *fileName, const char *name = "ev", Option_t *mode = "RECREATE", const class PulseMeter *meter = 0, Int_t progress = 5, Int_t compression = -1); // file name, tree name, file mode, pulse settings, progress step [%], ROOT compression setting (-1: library default)
   // The same table as an RNTuple `name` (ROOT's columnar format) with the same columns:
   // read by RDataFrame ("samples0", "features0.Amplitude", ...) and by uproot.
   Long64_t WriteNTuple(const char *fileName, const char *name = "ev", Option_t *mode = "RECREATE", const class PulseMeter *meter = 0, Int_t progress = 5, Int_t compression = -1); // file name, RNTuple name, file mode, pulse settings, progress step [%], ROOT compression setting (-1: library default)

private:
   std::vector<Float_t> fBlock; //! two event blocks: the current event and the one being read
   std::vector<char> fFileBuf;  //! read buffer of the open file (1 MB)
   Int_t fCur;                  //! block that the rows of the event buffer point into
   Int_t fBufPoints;            //! samples per channel the event buffer was made for (the header's)
   Int_t fAt;                   //! event whose first byte is the file position (0: unknown)
   Float_t fWarnMin;            //! common-mode window last reported as empty [ns]
   Float_t fWarnMax;            //! common-mode window last reported as empty [ns]

   friend struct MultiWFTestAccess; // the unit tests reach the private helpers
   friend void DriftKitIO::AfterRead(MultiWF *m);

   // Byte helpers of the record format.
   void swoo(char *a, char *b);
   void swooip(float *in, int s);
   // Integer part of vol as text of at least two digits (sign '+' or '-' when sign != 0).
   Int_t i2a(Char_t *v, Float_t vol, Int_t sign = 1);

   // Element i of an array with ROOT's bounds check (message, then element 0); an
   // empty array yields 0.
   static Float_t Elem(TArrayF &a, Int_t i);
   void InitEmpty();
   void InitSettings();
   // Reads and checks the header of type `type`; false (the message printed) when
   // the file cannot be used.
   Bool_t ReadHeader(const Char_t *name, Int_t type);
   // Prints why the file is not used, closes it and leaves an object without a file.
   void Reject(const Char_t *name, Int_t type, const char *why);
   Bool_t AxisLimits(Float_t start, Double_t &lo, Double_t &hi);
   void MakeEventHisto();
   void AllocateBuffer();
   Int_t FileType();
   Bool_t LittleEndianFile() { return HeaderSize == 120; }
   Long64_t EventBytes() { return 4LL * Points * NumCh; }
   Long64_t FileBytes();
   // Opens name for binary reading with the object's read buffer; false when it cannot.
   Bool_t OpenFile(const Char_t *name);
   // True when a file and the event buffer are there; otherwise prints why for `where`.
   Bool_t HasFile(const char *where);
   Bool_t HasHisto(const char *where);
   // Puts the walk at the first event (cevent = 1, nothing read).
   void StartAtFirst();
   // Reads event k whole into the event buffer, aligns it, fills the event
   // histogram and subtracts the common mode; cevent = k+1. False (nothing
   // changed) when event k is not whole in the file.
   Bool_t LoadEvent(Int_t k);
   void FillHisto();
   void HistoChanged();
   // The event walk every statistic takes: events s ... e (from 1), reached by a
   // seek, each read whole and conditioned, then fn(k); stops when fn returns
   // false or at the first event not whole in the file (one message naming
   // `where`). Returns the number of events visited.
   Int_t Walk(Int_t s, Int_t e, const char *where, const std::function<Bool_t(Int_t)> &fn);
   // True when the current event passes the common-mode cut (used with CCmode = 1)
   // and, with FOnOff, the filter.
   Bool_t Taken();
   // A new histogram with the binning of the event histogram (one bin from 0 to 1
   // without one), registered in the current directory as any new histogram.
   TH1F *NewLikeEvent(const char *name, const char *title);
   // Sum of the event histograms of the taken events s ... e into sum (bins 1 ... n);
   // returns the number of events taken.
   Int_t SumTaken(Int_t s, Int_t e, const char *where, std::vector<Double_t> &sum);
   // The average of events s ... e as a new "AverHis"; prints the summary line.
   TH1F *AverageOf(Int_t s, Int_t e, Int_t shownStart, Int_t shownEnd);

   ClassDef(MultiWF, 1) // multi-event record file with event conditioning and the event walk
};

// Landau density convolved with a Gaussian, at x[0]: par[0] Landau width (scale),
// par[1] most probable value of the Landau (not the peak of the convolution),
// par[2] area, par[3] Gaussian sigma. 0 when the width or sigma is not positive.
Double_t langaufun(Double_t *x, Double_t *par);

// langaufun for the fit of a spectrum: a function object that evaluates the
// convolution on the centres of all bins of the spectrum at once for each new
// parameter set, and then answers every bin centre from that table. The Landau
// density is tabulated on a grid that the bins share (spacing: a whole fraction of the
// bin width, at most a quarter of the Landau width and half of sigma) and summed with
// the Gaussian weights over +-5 sigma; when sigma is far below the bin width, each bin
// gets a short grid of its own. The values agree with langaufun's 300-point sum to
// better than 1e-4 of the peak density (1e-7 ... 1e-5 in the tests); any x that is not a bin centre (drawing, another
// histogram) is answered by langaufun itself. One fit at a time per object.
class LangauBins {
public:
   LangauBins(); // no bins: every x is answered by langaufun
   explicit LangauBins(const TH1 *spectrum); // the bins of the spectrum (uniform binning; otherwise none)
   LangauBins(Int_t nbins, Double_t first, Double_t last); // uniform bins: number, lower and upper edge
   virtual ~LangauBins() {}
   // langaufun(x, par), from the table of the bins when x is a bin centre.
   Double_t operator()(Double_t *x, Double_t *par);
   // The convolution at every bin centre for par (4 values) into out (GetNbins() values).
   void Evaluate(const Double_t *par, Double_t *out) const;
   Int_t GetNbins() const { return fN; }

private:
   Int_t fN;                          // number of bins (0: none)
   Double_t fFirst;                   // centre of the first bin
   Double_t fWidth;                   // bin width
   std::vector<Double_t> fTable;      // values at the bin centres for fPar
   Double_t fPar[4];                  // parameters of fTable
   Bool_t fValid;                     // whether fTable holds fPar's values
   mutable std::vector<Double_t> fGrid, fKernel; // scratch: Landau on the grid, Gaussian weights
};

// A TF1 `name` of langaufun's parameters ("width", "MPV", "area", "sigma") over the
// range of the spectrum, evaluated by a LangauBins of its bins: a fit of the spectrum
// costs milliseconds where langaufun's TF1 takes seconds. Owned by the caller.
TF1 *LangauFunction(const TH1 *spectrum, const char *name = "langau"); // spectrum to be fitted, name of the function

#endif

// MeasureWF: the waveforms of one detector measured at a series of bias
// voltages (one current pulse per voltage), with the per-voltage current and
// temperature, the date of the measurement and the analyses run on them.
//
// Units: time axis of the waveforms in ns, amplitude in V over 50 Ohm,
// voltages in V, currents in A, temperatures in degrees C, CAP in F.
// A voltage finds its waveform by exact single-precision equality.
#ifndef DRIFTKIT_MEASUREWF_H
#define DRIFTKIT_MEASUREWF_H

#include "TObject.h"
#include "TClonesArray.h"
#include "TArrayF.h"
#include "TArrayI.h"
#include "TString.h"
#include "TH1.h"

#include <cmath>
#include <vector>

class TGraph;
class TPaveText;
class Elec;
class TTree;
class TDirectory;
class PulseMeter;
class MeasureWF;

namespace DriftKitIO {
// Run by ROOT's I/O after a set is read from a file: the counts and arrays are
// checked against each other and made consistent, with a message, so that a
// corrupted file cannot give back a set that reads past its arrays.
void AfterRead(MeasureWF *m);
// The waveforms of m's filled slots, for the checks of objects that hold sets.
std::vector<TH1F *> WavesOf(MeasureWF *m);
} // namespace DriftKitIO

// Peak on a constant, for TF1 user functions:
// par[0]*exp(-(x-par[1])^2/par[2]) + par[3]  (par[2] divides the squared distance).
Double_t sg(Double_t *x, Double_t *par);

class MeasureWF : public TObject {
private:
   Int_t Multiple;           // Number of Voltages
   Float_t Frequency;        // Frequency of trigger
   TClonesArray *histo;      //-> waveforms (TH1F), slot i belongs to voltage index i
   TArrayF Voltages;         // Array of Voltages  
   TArrayF Current;          // Array of Currents
   TArrayF Temperature;      // Array of Temperatures
   TArrayF Date;             // Date of the Measurement (or simulation)
   TArrayF Frequencies;      // Array of Frequnecies
   Float_t AnnealTime;       // annealing time of the sample

   friend class TCTScan;     // a series reads the dates of its sets for its time axis

public:
   TPaveText *pt;            //! legend box of the last Legend call, owned by the set
   Double_t CAP;             //! Capacitance of the diode 
   TString Header;           // Header of the file
   bool DrawMode;            // multi-waveform plots: true draws copies, false the waveforms
   char suffix[10];          // unit text behind each value in legends
   char prefix[10];          // label text before each value in legends

   // --- construction (waveform set container) ---
   MeasureWF(Int_t num = 60);
   // TCT file: Bins bins from Start [ns] (-1111: the file's start time t0).
   // Bins = 0: one bin per sample centred on the sample times t0 + k*dt, axis from
   // the file's start time whatever Start is.
   // The readers take regular files of at most 1 GiB and refuse more than 10 million
   // bins per waveform or 20 million in all; a set has at most a million voltages.
   MeasureWF(const Char_t *FileName, Int_t Bins = 5001, Float_t Start = 0);
   MeasureWF(Int_t NumOfFiles, const Char_t *FileName, Float_t offset = 0);
   virtual ~MeasureWF();
   // Deep copies: the copy owns copies of the waveforms; the legend box stays with the original.
   MeasureWF(const MeasureWF &other);
   MeasureWF &operator=(const MeasureWF &other);

   // --- filling ---
   void AddHisto(Int_t index, Float_t voltage, TH1F *hisin); // voltage index, voltage, histogram
   void AddHisto(Float_t voltage, TH1F *hisin);              // voltage, histogram

   // --- per-voltage data ---
   void SetVoltages(Float_t *voltages);
   void SetCurrents(Float_t *currents);
   void SetTemperatures(Float_t *temperatures);
   void SetFrequencies(Float_t *freq);
   void SetDate(Float_t *date);
   void SetVoltage(Int_t index, Float_t voltage);
   void SetVoltages(Float_t svol, Float_t step);
   void SetVoltages(Int_t num, Float_t svol, Float_t step);
   void SetTemperatures(Float_t T);
   void SetAnnealTime(Float_t x);
   Float_t GetAnnealTime();
   void SetCapacitance(Double_t x);

   // --- lookup and getters ---
   Int_t GetEntries();
   Int_t GetIndex(Float_t Volt);
   Float_t GetVoltage(Int_t index);
   Float_t GetCurrent(Int_t index);
   Float_t GetCurrent(Float_t Volt);
   Float_t GetT();
   Float_t GetT(Int_t index);
   Float_t GetT(Float_t Volt);
   TH1F *GetHA(Int_t index);
   TH1F *GetHA(Double_t voltage);
   TH1F *operator()(Int_t index);
   TH1F *operator()(Double_t voltage);
   void GetHistogram(Int_t number, TH1F *his);   // voltage index, histogram to copy original to
   void GetHistogram(Float_t voltage, TH1F *his); // voltage, histogram
   Float_t GetTime(Float_t scale = 3600);

   // --- edits of the waveforms in place ---
   void ScaleHisto(Float_t fac = -1);
   void ScaleHisto(Int_t number, Float_t fac); // voltage index , factor to scale
   void SetHistoTime(int ind, Float_t start);
   void SetHistoTime(int num, Float_t *start);
   void CorrectBaseLine(Int_t method = 0);

   // --- quiet mode, one switch for every class of the library (off at start) ---
   // On, the readers and analyses of all classes print no progress lines, no echo of the file
   // headers and no results (the results stay available from the objects and getters); error
   // messages are always printed, and methods called to print (Info, PrintVoltages, ...) still print.
   static void SetQuiet(Bool_t quiet = kTRUE); // kTRUE: no progress, header echo or results on standard output
   static Bool_t IsQuiet();                    // kTRUE while quiet mode is on

   // --- utilities ---
   void NormArray(Int_t num, Float_t *array);
   void Info();
   void PrintVoltages();

   // --- plots ---
   // Draw: a copy without statistics box, drawn as a line when the option names no style
   // ("" or "SAME"); a frame gets pad margins that hold its axis titles.
   void Draw(Int_t number, Option_t *option, Float_t low = -1111, Float_t high = -1111); // Voltage Index, Graphics Option, low bin , high bin
   void Draw(Float_t Volt, Option_t *opt, Float_t low = -1111, Float_t high = -1111);    // Voltage, Graphics Option, low bin , high bin
   void DrawTest(Int_t number);
   void CompareHisto(TH1F *his, Float_t voltage); // Plots Two Histograms on top of each other :: histogram , voltage
   // Legend box in the displayed range of ch, one line "prefix value suffix" per voltage
   // index start, start+Step, ... <= end; beyond 66 lines the colours repeat. The curves
   // that Draw put on the current pad for those indices take the colours of their lines.
   void Legend(TH1 *ch, Int_t start, Int_t end, Int_t Step = 1, Int_t model = 0);
   TGraph *DrawIV(Int_t model = 0); // current vs. voltage 
   TGraph *DrawTV(Int_t model = 0); // tempetature vs. voltage
   Int_t int2ascii(Char_t *v, Float_t vol, Int_t sign = 1);

   // --- charge collection and depletion voltage ---
   Float_t Integral(Int_t i, Float_t mint = -1111, Float_t maxt = -1111);   // index of the voltage, mint, maxt of the integration
   Float_t Integral(Float_t y, Float_t mint = -1111, Float_t maxt = -1111); // voltage, mint, maxt of the integration
   void GetIntegral(Float_t *x, Float_t *y, Float_t scale = 1, Float_t mint = -1111, Float_t maxt = -1111); // in - array of voltages, in - array of integrals, scale , min time , high time 
   void GetIntegral(Float_t *y, Float_t scale = 1, Float_t mint = -1111, Float_t maxt = -1111);             // in - array of integrals, scale , min time , high time 
   TGraph *CCE(Float_t mint = -1111, Float_t maxt = -1111, Int_t model = 0, Int_t Show = 1); // Draw CCE: start time, end time, model(sqrt,lin), option (time , T)
   TGraph *CCEFit(Float_t mint = -1111, Float_t maxt = -1111, Float_t U1 = 1, Float_t U2 = 200, Int_t model = 0, Int_t Show = 1); // Draw CCE: start time, end time, model(sqrt,lin), option (time , T)
   TGraph *CCEE(Elec *el, Float_t normalize = -1111, Int_t model = 0, Int_t Show = 1); // Draw CCEE: electrinics, normalization, model(sqrt,lin), option (time , T)
   Float_t GetFDV(Float_t low, Float_t hi, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model = 0, Int_t show = 0); // Get FDV: start time, end time, intervals (4x), model, show
   Float_t GetFDV(Elec *el, Float_t x0, Float_t x1, Float_t x2, Float_t x3, Int_t model = 0, Int_t show = 0); // Get FDV: electronics, intervals (4x), model, show

   // --- read-out chain on one waveform (time axis of the result in s) ---
   TH1F *EShaping(Elec *el, Int_t index);
   TH1F *EShaping(Elec *el, Float_t Volt);

   // --- trapping times by charge correction (tau in ns) ---
   TGraph *Tau(Float_t tau, Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t Show = 0, Int_t model = 0, TArrayI exlist = 0);
   TGraph *Tau(Float_t tau, Int_t start, Int_t end, Float_t mint = 0, Float_t maxt = 50, Int_t Show = 0, Int_t model = 0, TArrayI exlist = 0);
   TGraph *Tau(Elec *el, Float_t tau, Int_t start, Int_t end, Float_t mintime = 0, Float_t maxtime = 50, Int_t Show = 0, Int_t model = 0, TArrayI exlist = 0);
   TGraph *TauVolt(Float_t taus, Float_t taue, Int_t start, Int_t end, Float_t mint = 0, Float_t maxt = 50, Int_t res = 1, Int_t model = 0);
   TGraph *VoltTau(Float_t taus, Float_t taue, Int_t start, Int_t end, Float_t mint = 0, Float_t maxt = 50, Int_t Show = 0, Int_t model = 0, Int_t res = 1, TArrayI exlist = 0);

   // --- pulse derivative and charge shape ---
   TH1F *Derivation(Float_t Volt, Int_t nump = 6, Int_t Option = 1);
   TH1F *ChargeShape(Float_t Volt);
   void Derivation(Int_t start, Int_t end, Int_t step = 1);
   void ChargeShape(Int_t start, Int_t end, Int_t step = 1);

   // --- mobility model and velocity-field conversions ---
   // E in V/cm (its magnitude is used), T in K (0 for T <= 0), Charg > 0 holes, <= 0 electrons,
   // Neff in cm^-3; result in cm^2/(V s)
   Double_t Mobility(Float_t E, Float_t T, Float_t Charg, Double_t Neff, Int_t which = 0);
   double GetVelE(double E, double charge = -1);   // drift velocity [cm/s] at field E [V/cm]
   double GetEVel(double vel, double charge = -1); // field [V/cm] giving velocity vel [cm/s], or -1
   TH1F *GetVelHisto(Float_t ltime, Float_t htime, Int_t mode = 0);
   double GetVelField(TH1F *his, Float_t U, Float_t low, Float_t hi);
   double GetElField(TH1F *his, Float_t U, Float_t low, Float_t hi);

   // --- trees: one entry per waveform (src/MeasureWFTree.cxx) ---
   // Tree `name` with one entry per filled slot: "index", "voltage" [V], "current" [A],
   // "temperature" [C], "time" (GetTime, h), "t0" and "dt" (first bin centre and bin width,
   // ns), "samples" (the bin contents, V) and "features." (PulseFeatures measured with meter;
   // its defaults when null). A WaveTreeInfo with the time base, date, frequency, CAP and
   // Header is in the user info. dir null: the tree is in memory and the caller owns it;
   // otherwise it is written to dir, which owns it, with the info as "<name>_info"
   // (a TFile opened with another compression, e.g. 404 for LZ4, writes faster).
   TTree *MakeTree(const char *name = "wf", const PulseMeter *meter = 0, TDirectory *dir = 0); // tree name, pulse settings (null: defaults), directory (null: memory)
   // MakeTree into the file fileName opened with mode (RECREATE, UPDATE, NEW, CREATE);
   // the number of entries written, or -1 with a message.
   Long64_t WriteTree(const char *fileName, const char *name = "wf", Option_t *mode = "RECREATE", const PulseMeter *meter = 0, Int_t compression = -1); // file name, tree name, file mode, pulse settings, ROOT compression setting (algorithm * 100 + level; -1: LZ4 at level 1)
   // The same table as an RNTuple `name` with the same columns (RDataFrame, uproot).
   Long64_t WriteNTuple(const char *fileName, const char *name = "wf", Option_t *mode = "RECREATE", const PulseMeter *meter = 0, Int_t compression = -1); // file name, RNTuple name, file mode, pulse settings, ROOT compression setting (-1: LZ4 at level 1)

   // --- timing and multi-voltage pulse analyses (times in ns) ---
   // Waveforms Start, Start+Step, ... <= End (-1: first / last) on one frame; model 1
   // deconvolves them, indsub != -1111 subtracts waveform indsub.
   void DrawMulti(Float_t low = -1111., Float_t high = -1111., Int_t Start = -1, Int_t End = -1, Int_t Step = 1, Int_t model = 0, Int_t indsub = -1111);
   TGraph *RiseTime(Float_t low = -1111., Float_t high = -1111., Int_t Start = -1, Int_t End = -1, Int_t Step = 1, Int_t model = 0, Int_t indsub = -1111); // slope [V/ns] in low...high vs. voltage
   TGraph *PosTime(Float_t low = -1111., Float_t high = -1111., Int_t Start = -1, Int_t End = -1, Int_t Step = 1, Int_t model = 0, Int_t indsub = -1111);  // voltage vs. time of the pulse minimum
   // Position scan (stored voltages are positions in um): time at which each pulse crosses
   // `limit`; mode 0 position vs. time, 1 velocity [um/ns] vs. position, 2 field [V/cm] of
   // electrons, other values field of holes.
   TGraph *AnalysePSTCT(Int_t Start = -1, Int_t End = -1, Int_t Step = 1, Float_t X0 = 0, Float_t limit = 0, Int_t lrbin = 2, Int_t mode = 1, Int_t sign = 1);

   // --- Neff and trapping time from the exponential decay of the pulse tails ---
   // Fit windows [mint, maxt] ns per voltage index start...end; eh > 0 holes, <= 0 electrons;
   // Vdep full depletion voltage [V].
   // EffTau: detector thickness D in um (field U / (D 1e-4) V/cm).
   void EffTau(Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t eh, Float_t Vdep, Float_t D = 300); // Determination of effective doping concentration from the slope
   void EffTau(Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t eh, Float_t Vdep, Float_t D = 300);   // Determination of effective doping concentration from the slope
   // EffTauSave: detector thickness D in cm; drift times dt [ns], dt[i-startV] for voltage index i.
   void EffTauSave(Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t eh, Float_t *dt, Int_t startV, Float_t D = 0.03); // Neff from the slope with the mobility from drift times (D in cm)
   // EffTauComplex: detector thickness D in um; the fitted pulse model stays on each waveform.
   void EffTauComplex(Int_t start, Int_t end, Float_t *mint, Float_t *maxt, Int_t eh, Float_t Vdep, Float_t D = 300); // trapping time from a pulse model with linearised mobility (D in um)
   void EffTauComplex(Int_t start, Int_t end, Float_t mint, Float_t maxt, Int_t eh, Float_t Vdep, Float_t D = 300);   // trapping time from a pulse model with linearised mobility (D in um)

   // --- single-carrier field profile (301 um thick detector) ---
   // Waveform hisnum, trapping time tau [ns], pulse window ts...te [ns], carrier nab (-1
   // electrons, > 0 holes), what: 0 "xvst", 1 "Evst", 2 "E vs x" fitted, 3 fitted quietly,
   // other "E vs x" unfitted; MobMod the mobility model.
   TH1F *ElField(Int_t hisnum, Float_t tau, Float_t ts, Float_t te, Int_t nab = -1, Int_t what = 2, Int_t MobMod = 0);

   // --- results of the last analyses as numbers (NaN until the analysis ran, or when it found none) ---
   Float_t GetLastVoltTau();      // VoltTau: trapping time [ns] where the slope of the corrected charge vs. voltage crosses zero
   Float_t GetLastTauVolt();      // TauVolt: trapping time [ns] where the curves of the first and the last voltage cross
   Double_t GetLastNeff();        // EffTau: average Neff [cm^-3]
   Double_t GetLastFDV();         // EffTau: full depletion voltage [V] of that average Neff
   Double_t GetLastTauTr();       // EffTau: average trapping time [s]; EffTauComplex: average trapping time [s]
   std::vector<Double_t> GetLastNeffs(); // EffTauSave: Neff [cm^-3] per voltage whose tail was fitted, start ... end
   // ElField fitted (what 2 or 3): coefficient k = 0, 1, 2 of the field profile E(x) = a0 + a1 x + a2 x^2
   // [V/cm, depth x in um] as printed (c, b, a); NaN for other k.
   Double_t GetLastFieldPar(Int_t k);
   Double_t GetLastVelScale();    // GetVelField (also each trial of GetElField): factor that scaled the velocity profile

private:
   // Results of the last analyses, for the getters above (not stored in files).
   Float_t fLastVoltTau = NAN;         //! VoltTau zero crossing [ns]
   Float_t fLastTauVolt = NAN;         //! TauVolt crossing [ns]
   Double_t fLastNeff = NAN;           //! EffTau average Neff [cm^-3]
   Double_t fLastFDV = NAN;            //! EffTau full depletion voltage [V]
   Double_t fLastTauTr = NAN;          //! EffTau / EffTauComplex average trapping time [s]
   std::vector<Double_t> fLastNeffs;   //! EffTauSave Neff per voltage [cm^-3]
   Double_t fLastFieldPar[3] = {NAN, NAN, NAN}; //! ElField parabola a0, a1, a2
   Double_t fLastVelScale = NAN;       //! GetVelField scaling factor

   // Shared steps of the timing and pulse-tail analyses.
   // Resolves Start/End = -1 and checks the range and the step; false with a message.
   Bool_t PulseRange(Int_t &Start, Int_t &End, Int_t Step, const char *who);
   // Frame of DrawMulti, RiseTime and PosTime (zoom, titles, minimum from the bin contents,
   // legend); false with a message when there is no waveform to show.
   Bool_t PulseFrame(Float_t low, Float_t high, Int_t Start, Int_t End, Int_t Step, Int_t model,
                     Bool_t largeTitles, Elec &el);
   // The set-up of DrawMulti, RiseTime and PosTime: PulseRange, the reference waveform indsub
   // (when given) and PulseFrame; false with a message.
   Bool_t PulseSetUp(Float_t low, Float_t high, Int_t &Start, Int_t &End, Int_t Step, Int_t model, Int_t indsub,
                     Bool_t largeTitles, const char *who, Elec &el);
   // Working copy of waveform i (owned by the caller, outside any directory): deconvolved by
   // el for model 1, with waveform indsub subtracted for indsub != -1111; null when the
   // stored waveform is used as it is.
   TH1F *WorkingPulse(Int_t i, Int_t model, Int_t indsub, Elec &el);
   // Exponential fits of the deconvolved tails of voltage indices start...end in their windows
   // [ns], drawn on one frame; tauM [s] per index (NaN for a failed fit), the extent of the
   // windows and the largest waveform maximum. False with a message for bad arguments.
   Bool_t TailSlopes(Int_t start, Int_t end, const Float_t *mint, const Float_t *maxt, const char *who,
                     std::vector<Double_t> &tauM, Float_t &MinTime, Float_t &MaxTime, Float_t &maxh);

private:
   friend void DriftKitIO::AfterRead(MeasureWF *m);
   friend std::vector<TH1F *> DriftKitIO::WavesOf(MeasureWF *m);
   void ReadTCTForm(TString FileName, Int_t Bins, Float_t StartBin = -1111, Float_t EndBin = -1111, Int_t show = 0);
   // Reads the TCT file `name` into the set (the lines of date, frequency and time base
   // printed when timeBase is set); false (with a message) when the file cannot be read
   // or is malformed, and then the set is unchanged.
   Bool_t ParseTCT(const char *name, Int_t Bins, Float_t StartBin, Float_t EndBin, Int_t show, Bool_t timeBase);
   void InitEmpty(Int_t num);
   void SetLegendDefaults();
   // Gives the waveform copies that Draw put on the current pad for the voltage indices
   // start, start+Step, ... <= end the colours of their legend lines.
   void ColourDrawnCurves(Int_t start, Int_t end, Int_t Step);
   // Stores a copy of hisin in slot index (0 <= index < Multiple), replacing what was there.
   void PutWave(Int_t index, TH1F *hisin);
   // Waveform of slot i, or null with the message "No waveform in slot %d!".
   TH1F *Wave(Int_t i);
   // Element i of a per-voltage array with ROOT's bounds check ("TArrayF::operator[]"
   // message, then element 0); an array without elements yields 0, not a crash.
   static Float_t &Elem(TArrayF &a, Int_t i);

   // Shared analysis steps (defined beside the analyses that use them).
   // Bins of the window [mint, maxt] in ns; -1111 means bin 1 resp. n-1.
   static void WindowBins(TH1 *h, Float_t mint, Float_t maxt, Int_t &lo, Int_t &hi);
   // Charge of bins lo..hi times the width of bin 1, in V ns.
   static Float_t BinCharge(TH1 *h, Int_t lo, Int_t hi);
   // "+20 C"-style text of the mean temperature for plot titles.
   TString TemperatureText();
   // Charge of pulse index in [tmin, tmax] ns before and after the trapping
   // correction exp((t-t0)/tau), t0 the centre of the first window bin; his holds
   // the corrected copy (deconvolved by el->Revpreamp first when el is given; his
   // null: no copy is kept), minit/maxit the window bins. False (charges 0) for an
   // empty slot.
   Bool_t CorrectedCharge(Int_t index, Float_t tmin, Float_t tmax, Float_t tau, Elec *el,
                          TH1F *his, Float_t &uncorrected, Float_t &corrected,
                          Int_t &minit, Int_t &maxit);
   // Corrected and uncorrected charge versus voltage for one trial tau, shared by
   // the three Tau forms; el given: deconvolution, abscissa as stored.
   TGraph *TauGraph(Elec *el, Float_t tau, Int_t start, Int_t end, const Float_t *mint,
                    const Float_t *maxt, Int_t Show, Int_t model, const TArrayI &exlist);
   // Bisection on the mobility model `which` (Neff = 1e12 cm^-3, T in K) for the field
   // [V/cm] between 0 and Emax at which the drift velocity of the carriers (electrons
   // for carriers<0, holes for >0, their sum for 0) equals vel [cm/s]. Halves [lo, hi]
   // until |lo-hi| <= 0.01 V/cm or 1e5 steps (or no further halving is possible);
   // singleMid forms the midpoint in single precision. Returns false, with lo = 0 and
   // hi = Emax, when the first step does not bracket vel; an exact hit at lo ends the
   // search with hi = lo.
   Bool_t FieldForVelocity(Double_t vel, Float_t T, Int_t carriers, Double_t &lo, Double_t &hi,
                           Double_t Emax = 1e6, Int_t which = 1, Bool_t singleMid = kFALSE);

   ClassDef(MeasureWF, 2) // waveform set: one current pulse per bias voltage
};

#endif

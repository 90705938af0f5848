// PSTCT: one position-sensitive scan. The beam moves over a grid of positions
// (x, y, z); at every position one current waveform is stored for each pair of
// bias voltages (U1, U2) and each enabled oscilloscope channel (up to four),
// together with a beam-monitor (BM) value used to normalise the waveforms.
//
// Numbering: grid position k = x + Nx*(y + Ny*z); waveform ii = k + numxyz*(j + NU2*i)
// for voltage indices i (into U1) and j (into U2). Channel arguments count from 0.
// Units: positions as stored in the file (um), voltages in V, time axis of the
// waveforms in ns, t0 and dt in s.
//
// Corrections handed out by GetHA/GetHABM (reference waveform, BM division) are
// applied to a stored waveform at most once; the scan remembers what each stored
// waveform carries, so a changed reference or BM value still gives the right result.
#ifndef DRIFTKIT_PSTCT_H
#define DRIFTKIT_PSTCT_H

#include "TCTReflect.h"
#include "TArrayF.h"
#include "TArrayI.h"
#include "TClonesArray.h"

#include <cstdio>
#include <string>
#include <vector>

class TH1F;
class TH2F;
class TGraph;
class MeasureWF;
class TTree;
class TDirectory;
class PulseMeter;
class PSTCT;

namespace DriftKitIO {
// Run by ROOT's I/O after a scan is read from a file: its counts are checked
// against its tables, arrays and waveforms; a scan that fails is left empty,
// with a message.
void AfterRead(PSTCT *s);
// Run by ROOT's I/O after a scan of class version 1 is read. Files of version 1
// hold one of two layouts. The first (the layout of version 3 without NumWF,
// the value tables and the correction records) keeps the channel tables in
// place, as version 3 does, so its waveforms read as they are; it stored no
// value tables (ROOT drops an array of pointers without a length), so NumWF and
// the positions, voltages and currents are rebuilt from the grid and the
// voltage lists, and the BM values are 0. The later layout (value tables of
// length NumWF, correction records, tables by pointer) reads whole through
// AdoptTables.
void AfterReadV1(PSTCT *s);
// Run by ROOT's I/O for the layouts that stored the channel tables by pointer
// (version 2 and the later layout of version 1): the tables read take the place
// of the scan's own; a channel stored without a table gets an empty one. The
// pointers given are taken over and set to null.
void AdoptTables(PSTCT *s, TClonesArray *&t1, TClonesArray *&t2, TClonesArray *&t3, TClonesArray *&t4);
} // namespace DriftKitIO

class PSTCT : public TCTReflect {
private:
   int BLE_CODE;              // byte order of the binary file: 1 big-endian words, 0 little-endian words

public:
   FILE *in;                  //! the scan file, open after reading, positioned after the last value read
   TArrayI Date;              // Date of the Measurement (or simulation)
   TClonesArray *histo1;      //-> waveforms (TH1F) of channel 1; empty when the channel is off
   TClonesArray *histo2;      //-> waveforms (TH1F) of channel 2; empty when the channel is off
   TClonesArray *histo3;      //-> waveforms (TH1F) of channel 3; empty when the channel is off
   TClonesArray *histo4;      //-> waveforms (TH1F) of channel 4; empty when the channel is off
   Int_t NumWF;               // number of waveforms per channel = entries of each value table
   Float_t *xyz[9];           //[NumWF] x coordinates coresponing to histo array change from 8
   TArrayF ta;                // ta coordinates coresponing to histo array
   Int_t abstime;             // integer following the date in the header
   Int_t Nx;                  // number of grid positions along x
   Int_t Ny;                  // number of grid positions along y
   Int_t Nz;                  // number of grid positions along z
   Int_t RefInd;              // waveform number of the reference for ModGetHA (-1: none)
   Float_t dx;                // grid step along x
   Float_t dy;                // grid step along y
   Float_t dz;                // grid step along z
   Float_t x0;                // grid origin x
   Float_t y0;                // grid origin y
   Float_t z0;                // grid origin z
   Int_t NU1;                 // number of first voltages
   Int_t NU2;                 // number of second voltages
   TArrayF U1;                // first voltages [V]
   TArrayF U2;                // second voltages [V]
   TArrayF I1;                // currents with each voltage pair, element i*NU2+j
   TArrayF I2;                // Array of voltages
   Float_t t0;                // time of the first sample [s]
   Float_t dt;                // sampling interval [s]
   Int_t NP;                  // number of samples per waveform
   int WFOnOff[4];            // channel flags of channels 1 ... 4: 0 off, 1 on
   Int_t type;                // file type code: 11, 22, 33 or 51
   Int_t numxyz;              // number of grid positions Nx*Ny*Nz
   Float_t T;                 // temperature
   Float_t Source;            // type of e-h generation
   Char_t *User;              // user taking the measurements
   Char_t *Sample;            // Sample name
   Char_t *Comment;           // Comment

   // Corrections applied in place to the stored waveforms, channel-major
   // (element ch*NumWF + ii); empty while no waveform carries one. (Their order
   // differs from version 2's so that the two layouts differ in their checksum:
   // ROOT reads a layout whose checksum is the class's own as the class's own.)
   TObjArray InPlaceRefs;           // copies of the references subtracted, generation g at g-1
   TArrayI InPlaceRef;              // generation of the reference subtracted (0: none)
   TArrayF InPlaceBM;               // BM value the waveform is divided by (1: none)

   // --- construction and files ---
   PSTCT();                   // an empty scan (ROOT I/O)
   PSTCT(const Char_t *FileName, Float_t time0 = 0, Int_t Bin = 0);
   virtual ~PSTCT();
   PSTCT(const PSTCT &) = delete;
   PSTCT &operator=(const PSTCT &) = delete;

   void ReadWFs(Float_t time0 = 0);    // read the data section of a text file from the current position
   void ReadWFsBin(Float_t time0 = 0); // read the data section of a binary file from the current position
   void PrintInfo();                   // print the header information of the scan

   // --- indexing ---
   Int_t indx(Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2);
   void cords(Int_t x, Int_t y, Int_t z, Int_t nu1, Int_t nu2);
   bool IsBMused();
   Float_t GetBMdata(Int_t x, Int_t y, Int_t z, Int_t U1, Int_t U2);
   TGraph *GetIV();

   // --- single waveforms ---
   TH1F *GetHA(int ch, int index);
   TH1F *GetHA(Int_t ch, Int_t x, Int_t y, Int_t z, Int_t nu1 = 0, Int_t nu2 = 0);
   TH1F *GetHABM(int ch, int index);
   TH1F *GetHABM(Int_t ch, Int_t x, Int_t y, Int_t z, Int_t nu1 = 0, Int_t nu2 = 0);
   // ModGetHA: the waveform with the reference RefInd subtracted in [lrange, rrange] ns (RefInd -1: the
   // waveform GetHA gives); always a new histogram, in no directory, that the caller deletes.
   TH1F *ModGetHA(Int_t ch, Int_t index1, Float_t lrange = -1111, Float_t rrange = -1111);
   TH1F *ModGetHA(Int_t ch, Int_t x, Int_t y, Int_t z, Int_t nu1 = 0, Int_t nu2 = 0, Float_t lrange = -1111, Float_t rrange = -1111);
   TH1F *AverageGetHA(Int_t ch, Int_t start = -1111, Int_t stop = -1111, Int_t avrg = 0, Int_t v1 = 0, Int_t v2 = 0, Int_t v3 = 0, Int_t v4 = 0);

   // --- in-place corrections ---
   void CorrectBaseLine(Float_t xc = 0.0);
   int clip(int n, int min, int max);
   void SmoothBM(int nstat);

   // --- maps, graphs, overlays, projections ---
   TH2F *Draw(Int_t ch = 0, Int_t stype = 0, Int_t mode = 0, Int_t v1 = 0, Int_t v2 = 0, Int_t v3 = 0, Float_t tlow = 0, Float_t thi = 25);
   TH2F *DrawBM(Int_t ch = 0, Int_t stype = 0, Int_t mode = 0, Int_t v1 = 0, Int_t v2 = 0, Int_t v3 = 0, Float_t tlow = 0, Float_t thi = 25);
   TGraph *DrawArray(Int_t wh1, Int_t wh2);
   void DrawList(Int_t num, Int_t *List);
   void DrawList(Int_t num, Int_t *ListC, Int_t *ListP);
   MeasureWF *Projection(int num, int *List);
   MeasureWF *Projection(int ch, int dir, int x, int y, int z, int nu1, int nu2, int num);
   Float_t GetWidth(TH1F *his, Int_t &lbin, Int_t &hbin, Float_t tleft = 0, Float_t tright = 25, Float_t minwidth = -1111, Float_t maxwidth = -1111, Int_t percentage = 50);

   // --- trees: one entry per stored waveform and channel (src/PSTCTTree.cxx) ---
   // Tree `name`: "index" (waveform number ii), "channel" (0 ... 3), "x", "y", "z" (as stored,
   // um), "u1", "u2" [V], "i1", "i2" (currents of the voltage pair), "bm" (beam monitor),
   // "samples" (the stored waveform as it is now, V) and "features." (PulseFeatures measured
   // with meter; its defaults when null). The time base [ns], date and header values (grid,
   // user, sample, comment) are in the WaveTreeInfo of the user info. dir null: the tree is
   // in memory and the caller owns it; otherwise dir owns it, with the info as "<name>_info".
   TTree *MakeTree(const char *name = "scan", const PulseMeter *meter = 0, TDirectory *dir = 0); // tree name, pulse settings (null: defaults), directory (null: memory)
   // MakeTree into the file fileName opened with mode (RECREATE, UPDATE, NEW, CREATE);
   // the number of entries written, or -1 with a message.
   Long64_t WriteTree(const char *fileName, const char *name = "scan", Option_t *mode = "RECREATE", const PulseMeter *meter = 0, Int_t compression = -1); // file name, tree name, file mode, pulse settings, ROOT compression setting (algorithm * 100 + level; -1: LZ4 at level 1)
   // The same table as an RNTuple `name` with the same columns (RDataFrame, uproot).
   Long64_t WriteNTuple(const char *fileName, const char *name = "scan", Option_t *mode = "RECREATE", const PulseMeter *meter = 0, Int_t compression = -1); // file name, RNTuple name, file mode, pulse settings, ROOT compression setting (-1: LZ4 at level 1)

private:
   void swoo(char *a, char *b);
   void swooip(float *in, int s);

   friend void DriftKitIO::AfterRead(PSTCT *s);
   friend void DriftKitIO::AfterReadV1(PSTCT *s);
   void Clear();                                  // back to the empty scan (file stays as it is)
   void DropTables();                             // delete the four channel tables, leaving null pointers
   void KeepTables();                             // a table (empty) for every channel that has none
   void ClearCorrections();                       // forget the in-place correction records
   TClonesArray *Table(Int_t ch) const;           // channel table, null when it holds no waveforms
   TH1F *Stored(Int_t ch, Int_t index, const char *where); // stored waveform or null, with a message
   void Settle(Int_t ch, Int_t index, bool ref, Float_t bm); // bring the in-place corrections to the wanted state
   Int_t RefGeneration();                         // generation of the current reference (a new one when it changed)
   TH1F *Hand(Int_t ch, Int_t index, bool bm);    // GetHA / GetHABM
   TH2F *Map(Int_t ch, Int_t stype, Int_t mode, Int_t v1, Int_t v2, Int_t v3, Float_t tlow, Float_t thi, bool bm);
   void ReleaseCopy(Int_t ch, Int_t index, TH1F *h); // delete h when it is a copy, not the stored waveform
   bool ReadHeaderText(const std::string &text, size_t &pos);
   bool ReadHeaderBin();
   bool ReadDataText(const std::string &text, size_t &pos, Float_t time0);
   bool ReadDataBin(Float_t time0);

   // Version 3: the channel tables in place ("->", never null: a channel that is
   // off has an empty table), as in version 1, with the value tables of length
   // NumWF and the correction records of version 2; the open file is transient.
   // Version 2 stored the tables by pointer (null for a channel that is off).
   // Raise the version when the persistent members change, with a read rule
   // (include/LinkDef.h) for the layouts before.
   ClassDef(PSTCT, 3) // position-sensitive scan: waveforms by position, voltage pair and channel
};

#endif

// Writes a four-channel scan of class version 1 to a ROOT file, for the test that
// such files are still read. Version 1 came in two layouts: that of the first
// builds (the default here: channel tables in place, the value tables not
// stored, the open file a member) and, with PSTCT_LATER_LAYOUT defined, the
// later one (value tables of length NumWF, in-place correction records, the file
// transient, channel tables by pointer). With PSTCT_VERSION 2 as well, the later
// layout is written as class version 2, with channel 4 off and without a table;
// with PSTCT_SHARED too, channel 2 shares the table of channel 1 (as a damaged
// file can give it).
// Run by root.exe WITHOUT the DriftKit library on the library path: the classes
// below are declared here and streamed by ROOT from their interpreted form.
//   root.exe -l -b -q 'pstct_v1_writer.cxx("old.root")'
//   root.exe -l -b -q -e '#define PSTCT_LATER_LAYOUT 1' 'pstct_v1_writer.cxx("later.root")'
//   root.exe -l -b -q -e '#define PSTCT_LATER_LAYOUT 1' -e '#define PSTCT_VERSION 2' 'pstct_v1_writer.cxx("v2.root")'
#include "TArrayF.h"
#include "TArrayI.h"
#include "TClonesArray.h"
#include "TFile.h"
#include "TH1.h"
#include "TObjArray.h"

#include <cstdio>
#include <cstring>

#ifndef PSTCT_VERSION
#define PSTCT_VERSION 1
#endif

class TCTReflect {
public:
   Float_t RefC;      // reflection coefficient per repetition (-1: no correction)
   Float_t RefTs;     // start of the primary-signal window [ns]
   Float_t RefTe;     // end of that window = start of the first repetition [ns]
   TH1F *SubHis;      // reference waveform subtracted by SubRefWF (owned, may be null)
   Int_t SubHisCopy;  // PSTCT: non-zero subtracts the reference from a copy
   TCTReflect() : RefC(-1), RefTs(-1), RefTe(-1), SubHis(nullptr), SubHisCopy(0) {}
   virtual ~TCTReflect() {}
   ClassDef(TCTReflect, 1)
};

class PSTCT : public TCTReflect {
private:
   int BLE_CODE;
public:
#ifdef PSTCT_LATER_LAYOUT
   FILE *in;                  //!
   TArrayI Date;              // Date of the Measurement (or simulation)
   TClonesArray *histo1;      // waveforms of channel 1
   TClonesArray *histo2;      // waveforms of channel 2
   TClonesArray *histo3;      // waveforms of channel 3
   TClonesArray *histo4;      // waveforms of channel 4
   Int_t NumWF;               // waveforms per channel
   Float_t *xyz[9];           //[NumWF] x coordinates coresponing to histo array change from 8
#else
   FILE *in;
   TArrayI Date;              // Date of the Measurement (or simulation)
   TClonesArray *histo1;      //->
   TClonesArray *histo2;      //->
   TClonesArray *histo3;      //->
   TClonesArray *histo4;      //->
   Float_t *xyz[9];           // x coordinates coresponing to histo array change from 8
#endif
   TArrayF ta;                // ta coordinates coresponing to histo array
   Int_t abstime;
   Int_t Nx;
   Int_t Ny;
   Int_t Nz;
   Int_t RefInd;
   Float_t dx;
   Float_t dy;
   Float_t dz;
   Float_t x0;
   Float_t y0;
   Float_t z0;
   Int_t NU1;
   Int_t NU2;
   TArrayF U1;
   TArrayF U2;
   TArrayF I1;
   TArrayF I2;                // Array of voltages
   Float_t t0;
   Float_t dt;
   Int_t NP;
   int WFOnOff[4];
   Int_t type;
   Int_t numxyz;
   Float_t T;                 // temperature
   Float_t Source;            // type of e-h generation
   Char_t *User;              // user taking the measurements
   Char_t *Sample;            // Sample name
   Char_t *Comment;           // Comment
#ifdef PSTCT_LATER_LAYOUT
   TArrayI InPlaceRef;        // generation of the reference subtracted (0: none)
   TArrayF InPlaceBM;         // BM value the waveform is divided by (1: none)
   TObjArray InPlaceRefs;     // copies of the references subtracted
#endif
   PSTCT() : BLE_CODE(1), in(nullptr), Date(6), histo1(nullptr), histo2(nullptr), histo3(nullptr), histo4(nullptr),
#ifdef PSTCT_LATER_LAYOUT
             NumWF(0),
#endif
             xyz{}, abstime(0), Nx(0), Ny(0), Nz(0), RefInd(-1), dx(0), dy(0), dz(0), x0(0), y0(0), z0(0), NU1(0),
             NU2(0), t0(0), dt(0), NP(0), WFOnOff{0, 0, 0, 0}, type(0), numxyz(0), T(0), Source(0), User(nullptr),
             Sample(nullptr), Comment(nullptr) {}
   virtual ~PSTCT() {}
   ClassDef(PSTCT, PSTCT_VERSION)
};

void pstct_v1_writer(const char *path = "pstct_v1.root")
{
   PSTCT s;
   s.type = 33;
   s.Nx = 3; s.Ny = 2; s.Nz = 1; s.numxyz = 6;
   s.dx = 10; s.dy = -5; s.dz = 1; s.x0 = 100; s.y0 = 50; s.z0 = 0;
   s.NU1 = 2; s.NU2 = 1;
   s.U1.Set(2); s.U1[0] = 100; s.U1[1] = 150;
   s.U2.Set(1); s.U2[0] = 0;
   s.I1.Set(2); s.I1[0] = 1e-6; s.I1[1] = 2e-6;
   s.I2.Set(2);
   s.t0 = -5e-9; s.dt = 1e-10; s.NP = 100;
#ifdef PSTCT_LATER_LAYOUT
   s.in = fopen("/dev/null", "r"); // open while the scan is written, as after reading a scan file (transient)
#endif
   // (the first layout streams the file as a member: ROOT cannot write an open
   // one, so such scans were written with it null)
   s.T = 21; s.Source = 1;
   for (int k = 0; k < 6; k++) s.Date[k] = k + 1;
   s.abstime = 1234;
   auto str = [](const char *t) { char *c = new char[strlen(t) + 1]; strcpy(c, t); return c; };
   s.User = str("tester"); s.Sample = str("strip detector"); s.Comment = str("old layout");
   const int n = 12;
#ifdef PSTCT_LATER_LAYOUT
   s.NumWF = n;
#endif
   for (int k = 0; k < 9; k++) s.xyz[k] = new Float_t[n];
   TClonesArray **tabs[4] = {&s.histo1, &s.histo2, &s.histo3, &s.histo4};
   TH1::AddDirectory(kFALSE);
   const int channels = PSTCT_VERSION == 2 ? 3 : 4;
   for (int c = 0; c < channels; c++) {
      s.WFOnOff[c] = 1;
      *tabs[c] = new TClonesArray("TH1F", n);
      for (int ii = 0; ii < n; ii++) {
         TH1F *h = new ((**tabs[c])[ii]) TH1F(Form("CH%d: id=%d", c + 1, ii), "", 100, -5, 5);
         for (int b = 1; b <= 100; b++) h->SetBinContent(b, 0.001 * (c + 1) * ii + 1e-5 * b);
      }
   }
   for (int ii = 0; ii < n; ii++) {
      const int k = ii % 6, i = ii / 6;
      s.xyz[0][ii] = s.x0 + (k % 3) * s.dx;
      s.xyz[1][ii] = s.y0 + (k / 3) * s.dy;
      s.xyz[2][ii] = 0;
      s.xyz[3][ii] = s.U1[i];
      s.xyz[4][ii] = 0;
      s.xyz[5][ii] = s.I1[i];
      s.xyz[6][ii] = 0;
      s.xyz[7][ii] = 1 + 0.1 * ii;
      s.xyz[8][ii] = 0;
   }
#ifdef PSTCT_SHARED
   TClonesArray *own2 = s.histo2;
   s.histo2 = s.histo1;
#endif
   TFile f(path, "RECREATE");
   f.WriteObjectAny(&s, "PSTCT", "scan");
   f.Close();
#ifdef PSTCT_SHARED
   s.histo2 = own2;
#endif
   if (s.in)
      fclose(s.in);
   printf("WRITER OK\n");
}

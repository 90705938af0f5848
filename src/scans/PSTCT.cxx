// Position-sensitive scan: the data model, construction from a scan file, the
// printed summary and the byte helpers of the binary reader.
#include "PSTCT.h"
#include "TextScan.h"
#include "FileOpen.h"
#include "Say.h"

#include "TH1.h"

#include <cstring>
#include <sys/stat.h>

ClassImp(PSTCT);

PSTCT::PSTCT()
    : TCTReflect(-1, -1, -1), BLE_CODE(0), in(nullptr), Date(6), histo1(nullptr), histo2(nullptr), histo3(nullptr),
      histo4(nullptr), NumWF(0), xyz{}, abstime(0), Nx(0), Ny(0), Nz(0), RefInd(-1), dx(0), dy(0), dz(0), x0(0), y0(0),
      z0(0), NU1(0), NU2(0), t0(0), dt(0), NP(0), WFOnOff{0, 0, 0, 0}, type(0), numxyz(0), T(0), Source(0),
      User(nullptr), Sample(nullptr), Comment(nullptr)
{
   InPlaceRefs.SetOwner(kTRUE);
   KeepTables();
}

PSTCT::PSTCT(const Char_t *FileName, Float_t time0, Int_t Bin) : PSTCT()
{
   dksay::Call call("PSTCT");
   // Bin 1 (and any other non-zero value) reads big-endian words, 2 little-endian ones
   BLE_CODE = (Bin != 0 && Bin != 2) ? 1 : 0;
   dksay::Begin("PSTCT");
   // only a regular file of bounded size is read: a directory or a stream without
   // end (/dev/zero) would give no header or grow the text without limit; a FIFO
   // is refused before it could block
   const dkfmt::Opened o = dkfmt::OpenRegular(FileName, Bin ? "rb" : "r");
   in = o.file;
   if (!in) {
      if (o.directory || o.special)
         dksay::Fail("PSTCT", "PSTCT: %s %s; empty scan\n", FileName, o.Why().c_str());
      else
         dksay::Fail("PSTCT", "\n Error opening file for reading\n");
      return;
   }
   if (o.size > dkio::kMaxFileBytes) {
      dksay::Fail("PSTCT", "PSTCT: %s is larger than the limit of %lld bytes; empty scan\n", FileName,
                  dkio::kMaxFileBytes);
      fclose(in);
      in = nullptr;
      return;
   }
   setvbuf(in, nullptr, _IOFBF, 1 << 20); // waveforms are read a few kB at a time
   if (Bin == 0) {
      // the text form is parsed from memory; `in` is then placed after the last value read
      std::string text;
      const long start = ftell(in);
      char buf[1 << 16];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, in)) > 0)
         text.append(buf, n);
      size_t pos = 0;
      if (ReadHeaderText(text, pos) && !ReadDataText(text, pos, time0))
         Clear();
      fseek(in, start + (long)pos, SEEK_SET);
   } else {
      if (ReadHeaderBin() && !ReadDataBin(time0))
         Clear();
   }
   KeepTables(); // the readers give a channel that is off no table
   RefInd = -1;
}

PSTCT::~PSTCT()
{
   Clear();
   DropTables();
   if (in)
      fclose(in);
}

void PSTCT::DropTables()
{
   for (TClonesArray **t : {&histo1, &histo2, &histo3, &histo4}) {
      if (*t)
         (*t)->Delete();
      delete *t;
      *t = nullptr;
   }
}

void PSTCT::KeepTables()
{
   // the tables are streamed in place, which needs an object for each
   for (TClonesArray **t : {&histo1, &histo2, &histo3, &histo4})
      if (!*t)
         *t = new TClonesArray("TH1F", 0);
}

void PSTCT::ClearCorrections()
{
   InPlaceRef.Set(0);
   InPlaceBM.Set(0);
   InPlaceRefs.Delete();
}

void PSTCT::Clear()
{
   ClearCorrections();
   DropTables();
   KeepTables();
   for (Float_t *&tab : xyz) {
      delete[] tab;
      tab = nullptr;
   }
   for (Char_t **s : {&User, &Sample, &Comment}) {
      delete[] * s;
      *s = nullptr;
   }
   NumWF = 0;
   if (Date.GetSize() > 0)
      Date.Reset(); // an empty array has no storage to clear
   ta.Set(0);
   U1.Set(0);
   U2.Set(0);
   I1.Set(0);
   I2.Set(0);
   abstime = Nx = Ny = Nz = NU1 = NU2 = NP = type = numxyz = 0;
   dx = dy = dz = x0 = y0 = z0 = t0 = dt = T = Source = 0;
   for (int &f : WFOnOff)
      f = 0;
}

void DriftKitIO::AfterReadV1(PSTCT *s)
{
   s->in = nullptr;
   if (s->NumWF > 0 && s->xyz[0])
      return; // the later layout of version 1: value tables with their length
   // the first layout: channel tables in place, no value tables
   s->ClearCorrections();
   for (Float_t *&tab : s->xyz) {
      delete[] tab;
      tab = nullptr;
   }
   s->NumWF = 0;
   const Long64_t grid = (Long64_t)s->Nx * s->Ny * s->Nz;
   const Long64_t n = grid * s->NU1 * s->NU2;
   if (!(s->Nx > 0 && s->Ny > 0 && s->Nz > 0 && s->NU1 > 0 && s->NU2 > 0 && grid == s->numxyz && n <= 100000000 &&
         s->U1.GetSize() >= s->NU1 && s->U2.GetSize() >= s->NU2 && s->I1.GetSize() >= n / grid &&
         s->I2.GetSize() >= n / grid)) {
      dksay::Problem("PSTCT: the grid of the scan read (%d x %d x %d positions, %d x %d voltages) does not fit its lists; no "
             "positions are given\n",
             s->Nx, s->Ny, s->Nz, s->NU1, s->NU2);
      // waveforms without positions cannot be addressed: the check after reading
      // finds tables longer than NumWF and leaves the scan empty
      return;
   }
   // positions, voltages and currents of every waveform number, as the readers fill them
   s->NumWF = (Int_t)n;
   for (Float_t *&tab : s->xyz)
      tab = new Float_t[n]();
   for (Int_t ii = 0; ii < s->NumWF; ii++) {
      const Int_t k = ii % s->numxyz, pair = ii / s->numxyz; // pair = j + NU2*i
      const Int_t i = pair / s->NU2, j = pair % s->NU2;
      s->xyz[0][ii] = s->x0 + (k % s->Nx) * s->dx;
      s->xyz[1][ii] = s->y0 + ((k / s->Nx) % s->Ny) * s->dy;
      s->xyz[2][ii] = s->z0 + (k / (s->Nx * s->Ny)) * s->dz;
      s->xyz[3][ii] = s->U1[i];
      s->xyz[4][ii] = s->U2[j];
      s->xyz[5][ii] = s->I1[i * s->NU2 + j];
      s->xyz[6][ii] = s->I2[i * s->NU2 + j];
   }
   printf("PSTCT: a scan of class version 1 stored no positions and no BM values; positions are rebuilt from the "
          "grid, BM values are 0\n");
}

void DriftKitIO::AdoptTables(PSTCT *s, TClonesArray *&t1, TClonesArray *&t2, TClonesArray *&t3, TClonesArray *&t4)
{
   TClonesArray **read[4] = {&t1, &t2, &t3, &t4};
   TClonesArray **own[4] = {&s->histo1, &s->histo2, &s->histo3, &s->histo4};
   for (int c = 0; c < 4; c++) {
      if (*own[c])
         (*own[c])->Delete();
      delete *own[c];
      *own[c] = *read[c]; // null for a channel stored without a table
      *read[c] = nullptr;
   }
   // a damaged file may give one table to two channels: the check after
   // reading lets the second go, then every channel without one gets an empty
   // table
}

TClonesArray *PSTCT::Table(Int_t ch) const
{
   switch (ch) {
   case 0:
      return histo1 && histo1->GetEntriesFast() > 0 ? histo1 : nullptr;
   case 1:
      return histo2 && histo2->GetEntriesFast() > 0 ? histo2 : nullptr;
   case 2:
      return histo3 && histo3->GetEntriesFast() > 0 ? histo3 : nullptr;
   case 3:
      return histo4 && histo4->GetEntriesFast() > 0 ? histo4 : nullptr;
   default:
      return nullptr;
   }
}

void PSTCT::PrintInfo()
{
   dksay::Call call("PSTCT::PrintInfo");
   printf("Format of the file %d\n", type);
   puts("*************************************");
   if (User)
      printf("User: %s \n", User);
   if (Sample)
      printf("Sample: %s \n", Sample);
   if (Comment)
      printf("Comment: %s \n", Comment);
   puts("*************************************");
   printf("Date and time of the meaurement: %d.%d.%d %d:%d:%d\n", Date[0], Date[1], Date[2], Date[3], Date[4], Date[5]);
   printf("Active osciloscope ch: Ch1=%d Ch2=%d Ch3=%d Ch4=%d \n", WFOnOff[0], WFOnOff[1], WFOnOff[2], WFOnOff[3]);
   printf("Number of points %d (X=%d, Y=%d, Z=%d)\n", Nx * Ny * Nz, Nx, Ny, Nz);
   printf("Positions: r0=(%f,%f,%f) dr=(%f,%f,%f) \n", x0, y0, z0, dx, dy, dz);
   printf("Time scale: points=%d, t0=%e, dt=%e\n", NP, t0, dt);
   printf("Temperature: %f\n", T);
   printf("Type of generation: %4.0f\n", Source);
   printf("Voltages: NU1=%d , NU2=%d::\n", NU1, NU2);
   for (Int_t i = 0; i < NU1; i++)
      for (Int_t j = 0; j < NU2; j++)
         printf("U1,U2(%f,%f)::I1,I2(%e,%e)\n", U1[i], U2[j], I1[i * NU2 + j], I2[i * NU2 + j]);
   printf("\n");
}

void PSTCT::swoo(char *a, char *b)
{
   const char c = *a;
   *a = *b;
   *b = c;
}

void PSTCT::swooip(float *in, int s)
{
   char *p = reinterpret_cast<char *>(in);
   for (int i = 0; i < s; i++, p += 4) {
      swoo(p, p + 3);
      swoo(p + 1, p + 2);
   }
}

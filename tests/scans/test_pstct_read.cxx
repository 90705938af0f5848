// Scan files: the text form and both binary byte orders, the tables they fill,
// the printed summary, bad files, and ROOT I/O of a scan.
#include "MeasureWF.h"
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "ScanSim.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TFile.h"
#include "TGraph.h"
#include "TH1.h"
#include "TH2.h"
#include "TBufferFile.h"
#include "TROOT.h"
#include "TStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <type_traits>

using namespace dktest;

namespace {

// A scan with every kind of content: 3 x 2 x 2 positions, 2 x 2 voltage pairs,
// channels 1, 3 and 4 on (with negative pulses on one), BM values that vary,
// noise and a baseline offset before the pulse.
scansim::Model Rich()
{
   scansim::Model m;
   m.type = 33;
   m.nx = 3, m.ny = 2, m.nz = 2;
   m.x0 = -10, m.dx = 2.5, m.y0 = 5, m.dy = -1, m.z0 = 100, m.dz = 20;
   m.u1 = {-50, -100};
   m.u2 = {0, 5};
   m.flags[0] = 1, m.flags[1] = 0, m.flags[2] = 1, m.flags[3] = 1;
   m.gain[2] = -0.7;
   m.np = 37;
   m.bm_spread = 0.2;
   m.noise = 5e-4;
   m.baseline = 0.003;
   return m;
}

void ExpectSameTables(PSTCT &a, PSTCT &b)
{
   EXPECT_EQ(a.type, b.type);
   EXPECT_EQ(a.NumWF, b.NumWF);
   for (int k = 0; k < 6; k++)
      EXPECT_EQ(a.Date[k], b.Date[k]);
   EXPECT_EQ(a.abstime, b.abstime);
   EXPECT_EQ(a.Nx, b.Nx);
   EXPECT_EQ(a.Ny, b.Ny);
   EXPECT_EQ(a.Nz, b.Nz);
   EXPECT_EQ(a.numxyz, b.numxyz);
   EXPECT_EQ(a.x0, b.x0);
   EXPECT_EQ(a.dx, b.dx);
   EXPECT_EQ(a.y0, b.y0);
   EXPECT_EQ(a.dy, b.dy);
   EXPECT_EQ(a.z0, b.z0);
   EXPECT_EQ(a.dz, b.dz);
   EXPECT_EQ(a.NU1, b.NU1);
   EXPECT_EQ(a.NU2, b.NU2);
   EXPECT_EQ(a.NP, b.NP);
   EXPECT_EQ(a.t0, b.t0);
   EXPECT_EQ(a.dt, b.dt);
   for (int c = 0; c < 4; c++)
      EXPECT_EQ(a.WFOnOff[c], b.WFOnOff[c]);
   for (int i = 0; i < a.NU1 * a.NU2; i++) {
      EXPECT_EQ(a.I1[i], b.I1[i]);
      EXPECT_EQ(a.I2[i], b.I2[i]);
   }
   for (int i = 0; i < a.NU1; i++)
      EXPECT_EQ(a.U1[i], b.U1[i]);
   for (int j = 0; j < a.NU2; j++)
      EXPECT_EQ(a.U2[j], b.U2[j]);
   for (int t = 0; t < 8; t++)
      for (int ii = 0; ii < a.NumWF; ii++)
         ASSERT_EQ(a.xyz[t][ii], b.xyz[t][ii]) << "table " << t << " waveform " << ii;
   TClonesArray *ta[4] = {a.histo1, a.histo2, a.histo3, a.histo4};
   TClonesArray *tb[4] = {b.histo1, b.histo2, b.histo3, b.histo4};
   for (int c = 0; c < 4; c++) {
      // every channel has a table, empty when the channel is off
      ASSERT_NE(ta[c], nullptr) << "channel " << c;
      ASSERT_NE(tb[c], nullptr) << "channel " << c;
      ASSERT_EQ(ta[c]->GetEntriesFast(), tb[c]->GetEntriesFast()) << "channel " << c;
      if (ta[c]->GetEntriesFast() == 0)
         continue;
      for (int ii = 0; ii < a.NumWF; ii++) {
         TH1F *ha = (TH1F *)ta[c]->At(ii), *hb = (TH1F *)tb[c]->At(ii);
         ASSERT_EQ(ha->GetNbinsX(), hb->GetNbinsX());
         EXPECT_EQ(ha->GetXaxis()->GetXmin(), hb->GetXaxis()->GetXmin());
         EXPECT_EQ(ha->GetXaxis()->GetXmax(), hb->GetXaxis()->GetXmax());
         for (int k = 0; k <= ha->GetNbinsX() + 1; k++)
            ASSERT_EQ(ha->GetBinContent(k), hb->GetBinContent(k)) << "channel " << c << " waveform " << ii;
      }
   }
}

} // namespace

TEST(PSTCTRead, ThreeFormsGiveIdenticalTables)
{
   TempDir dir;
   const scansim::Model m = Rich();
   std::string out[3];
   std::unique_ptr<PSTCT> s[3];
   for (int f = 0; f < 3; f++)
      s[f] = ReadScan(WriteScan(dir, m, f), f, 0, &out[f]);
   EXPECT_EQ(out[kTextForm], "");
   EXPECT_EQ(out[kBigEndianForm], "File type = 33 - reading \n");
   EXPECT_EQ(out[kLittleEndianForm], "File type = 33 - reading \n");
   ExpectSameTables(*s[kTextForm], *s[kBigEndianForm]);
   ExpectSameTables(*s[kTextForm], *s[kLittleEndianForm]);

   // and the tables are the model's
   PSTCT &p = *s[kBigEndianForm];
   ASSERT_EQ(p.NumWF, 48);
   EXPECT_EQ(p.RefInd, -1);
   ASSERT_NE(p.histo2, nullptr); // channel 2 is off: an empty table
   EXPECT_EQ(p.histo2->GetEntriesFast(), 0);
   EXPECT_FLOAT_EQ(p.t0, -5e-9f);
   EXPECT_STREQ(p.User, "tester");
   EXPECT_STREQ(p.Comment, "edge scan");
   EXPECT_EQ(s[kTextForm]->User, nullptr); // the text form carries no texts
   for (int i = 0; i < 2; i++)
      for (int j = 0; j < 2; j++)
         for (int iz = 0; iz < 2; iz++)
            for (int iy = 0; iy < 2; iy++)
               for (int ix = 0; ix < 3; ix++) {
                  const int ii = ix + 3 * (iy + 2 * iz) + 12 * (j + 2 * i);
                  ASSERT_EQ(p.indx(ix, iy, iz, i, j), ii);
                  EXPECT_EQ(p.xyz[0][ii], scansim::X(m, ix));
                  EXPECT_EQ(p.xyz[1][ii], scansim::Y(m, iy));
                  EXPECT_EQ(p.xyz[2][ii], scansim::Z(m, iz));
                  EXPECT_EQ(p.xyz[3][ii], m.u1[i]);
                  EXPECT_EQ(p.xyz[4][ii], m.u2[j]);
                  EXPECT_EQ(p.xyz[5][ii], scansim::Current1(m, i, j));
                  EXPECT_EQ(p.xyz[7][ii], scansim::BM(m, ii));
                  const std::vector<float> w = scansim::Waveform(m, 2, ix, iy, iz, i, j);
                  TH1F *h = (TH1F *)p.histo3->At(ii);
                  for (int k = 0; k < m.np; k++)
                     ASSERT_EQ(h->GetBinContent(k + 1), w[k]);
               }
   // names follow the form: text "Ch. c:x=...", binary "CHc: x=..."
   EXPECT_STREQ(((TH1F *)s[kTextForm]->histo1->At(13))->GetName(),
                "Ch. 1:x=-7.5e+00,y=5.0e+00,z=1.0e+02,U1=-50.00, U2=5.00 - id=13");
   EXPECT_STREQ(((TH1F *)p.histo4->At(13))->GetName(), "CH4: x= -7.5, y=  5.0, z=100.0, U1=-50.0, U2= 5.0 - id=13");
   EXPECT_STREQ(((TH1F *)p.histo4->At(13))->GetTitle(), ((TH1F *)p.histo4->At(13))->GetName());
   // time axis: NP bins from t0 to t0 + NP dt, in ns
   TH1F *h = (TH1F *)p.histo1->At(0);
   EXPECT_EQ(h->GetNbinsX(), 37);
   EXPECT_NEAR(h->GetXaxis()->GetXmin(), -5, 1e-6);
   EXPECT_NEAR(h->GetXaxis()->GetXmax(), -5 + 3.7, 1e-5);
   EXPECT_EQ(h->GetDirectory(), nullptr);
}

// A small text file written by hand: type 22, two positions, one voltage pair
// whose record replaces the header's first voltage, channel 1 with 3 samples.
TEST(PSTCTRead, SmallTextFileAndVoltageRecord)
{
   TempDir dir;
   const std::string path = dir.File("small.txt");
   WriteFile(path, "22\n1 2 2003 4 5 6\n77\n0 10 2\n0 0 1\n0 0 1\n1 0 0\n1 10\n1 0\n20 0.5 3\n"
                   "12 0 1e-6 2e-6\n0 0 0 7\n1 2 3\n10 0 0 8\n4.5 +5 6e0\n");
   auto s = ReadScan(path, kTextForm);
   ASSERT_EQ(s->NumWF, 2);
   EXPECT_EQ(s->abstime, 77);
   EXPECT_EQ(s->Date[2], 2003);
   EXPECT_EQ(s->U1[0], 12); // the voltage record wins over the header's list
   EXPECT_FLOAT_EQ(s->I2[0], 2e-6f);
   ASSERT_NE(s->histo1, nullptr);
   for (TClonesArray *off : {s->histo2, s->histo3, s->histo4}) { // channels off: empty tables
      ASSERT_NE(off, nullptr);
      EXPECT_EQ(off->GetEntriesFast(), 0);
   }
   TH1F *h = (TH1F *)s->histo1->At(1);
   EXPECT_EQ(h->GetBinContent(1), 4.5f);
   EXPECT_EQ(h->GetBinContent(2), 5.f);
   EXPECT_EQ(h->GetBinContent(3), 6.f);
   EXPECT_EQ(s->xyz[0][1], 10);
   EXPECT_EQ(s->xyz[7][1], 8);
   EXPECT_EQ(s->xyz[3][1], 12);
   // a text t0 of 20 is 20 s: the axis starts at 2e10 ns
   EXPECT_DOUBLE_EQ(h->GetXaxis()->GetXmin(), 2e10);
   EXPECT_STREQ(h->GetName(), "Ch. 1:x=1.0e+01,y=0.0e+00,z=0.0e+00,U1=12.00, U2=0.00 - id=1");

   const std::string info = CaptureStdout([&] { s->PrintInfo(); });
   EXPECT_EQ(info, "Format of the file 22\n"
                   "*************************************\n"
                   "*************************************\n"
                   "Date and time of the meaurement: 1.2.2003 4:5:6\n"
                   "Active osciloscope ch: Ch1=1 Ch2=0 Ch3=0 Ch4=0 \n"
                   "Number of points 2 (X=2, Y=1, Z=1)\n"
                   "Positions: r0=(0.000000,0.000000,0.000000) dr=(10.000000,0.000000,0.000000) \n"
                   "Time scale: points=3, t0=2.000000e+01, dt=5.000000e-01\n"
                   "Temperature: 0.000000\n"
                   "Type of generation:    0\n"
                   "Voltages: NU1=1 , NU2=1::\n"
                   "U1,U2(12.000000,0.000000)::I1,I2(1.000000e-06,2.000000e-06)\n"
                   "\n");
}

TEST(PSTCTRead, PrintInfoOfBinaryScanWithTexts)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 2, m.dx = 5, m.np = 4;
   m.u1 = {100, 200};
   m.temperature = -20.5, m.source = 2;
   m.user = "Ana", m.sample = "W7 strip", m.comment = "";
   auto s = Simulate(dir, m, kLittleEndianForm);
   const std::string info = CaptureStdout([&] { s->PrintInfo(); });
   const std::string expect =
       std::string("Format of the file 33\n"
                   "*************************************\n"
                   "User: Ana \n"
                   "Sample: W7 strip \n"
                   "Comment:  \n"
                   "*************************************\n"
                   "Date and time of the meaurement: 21.12.2026 11:30:15\n"
                   "Active osciloscope ch: Ch1=1 Ch2=0 Ch3=0 Ch4=0 \n"
                   "Number of points 2 (X=2, Y=1, Z=1)\n"
                   "Positions: r0=(0.000000,0.000000,0.000000) dr=(5.000000,1.000000,1.000000) \n"
                   "Time scale: points=4, t0=-5.000000e-09, dt=1.000000e-10\n"
                   "Temperature: -20.500000\n"
                   "Type of generation:    2\n"
                   "Voltages: NU1=2 , NU2=1::\n") +
       Form("U1,U2(100.000000,0.000000)::I1,I2(%e,%e)\n", scansim::Current1(m, 0, 0), scansim::Current2(m, 0, 0)) +
       Form("U1,U2(200.000000,0.000000)::I1,I2(%e,%e)\n", scansim::Current1(m, 1, 0), scansim::Current2(m, 1, 0)) +
       "\n";
   EXPECT_EQ(info, expect);
}

// Binary names as printf's "%5.1f" writes them, ties and negative zero included.
TEST(PSTCTRead, BinaryNamesFollowPrintf)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 40, m.x0 = -5.05f, m.dx = 0.25f; // -5.05, -4.8, ..., 0.25 steps give ties
   m.ny = 3, m.y0 = -0.1f, m.dy = 0.05f;   // -0.1, -0.05, 0: "-0.1", "-0.1", "0.0"
   m.z0 = 12345.67f;
   m.u1 = {-0.04f, 999.95f, 1e20f};
   m.np = 2;
   auto s = Simulate(dir, m, kLittleEndianForm);
   ASSERT_EQ(s->NumWF, 360);
   for (int ii = 0; ii < s->NumWF; ii++) {
      const float *v[5] = {&s->xyz[0][ii], &s->xyz[1][ii], &s->xyz[2][ii], &s->xyz[3][ii], &s->xyz[4][ii]};
      ASSERT_STREQ(
          ((TH1F *)s->histo1->At(ii))->GetName(),
          Form("CH1: x=%5.1f, y=%5.1f, z=%5.1f, U1=%4.1f, U2=%4.1f - id=%i", *v[0], *v[1], *v[2], *v[3], *v[4], ii));
   }
}

// The reader makes the waveforms after the first without TH1F's constructor: each must
// still be the constructor's object (same streamed bytes as a TH1F made with the
// constructor, the drawing defaults and the same contents), in every form and with
// the style's attributes of the time of reading.
TEST(PSTCTRead, WaveformsAreTheConstructorsObjects)
{
   TempDir dir;
   const Color_t keep = gStyle->GetHistLineColor();
   gStyle->SetHistLineColor(kBlue);
   for (int form : {kTextForm, kBigEndianForm, kLittleEndianForm}) {
      auto s = Simulate(dir, Rich(), form);
      ASSERT_GT(s->NumWF, 1);
      TClonesArray *tab[4] = {s->histo1, s->histo2, s->histo3, s->histo4};
      for (int c = 0; c < 4; c++)
         for (int ii = 0; ii < tab[c]->GetEntriesFast(); ii++) {
            const TH1F *h = (const TH1F *)tab[c]->At(ii);
            // made as the reader made every waveform before: in a table, with the
            // constructor, in no directory
            const Bool_t addDir = TH1::AddDirectoryStatus();
            TH1::AddDirectory(kFALSE);
            TClonesArray table("TH1F", 1);
            TH1F &ref = *new (table[0])
                TH1F(h->GetName(), h->GetTitle(), h->GetNbinsX(), h->GetXaxis()->GetXmin(), h->GetXaxis()->GetXmax());
            TH1::AddDirectory(addDir);
            ref.SetStats(kFALSE);
            ref.SetOption("HIST");
            for (int k = 0; k <= h->GetNbinsX() + 1; k++)
               ref.SetBinContent(k, h->GetBinContent(k));
            ref.SetEntries(h->GetEntries());
            EXPECT_EQ(h->GetLineColor(), kBlue);
            TBufferFile a(TBuffer::kWrite), b(TBuffer::kWrite);
            a.WriteObject(h);
            b.WriteObject(&ref);
            ASSERT_EQ(a.Length(), b.Length()) << "form " << form << " channel " << c << " waveform " << ii;
            int at = 0;
            while (at < a.Length() && a.Buffer()[at] == b.Buffer()[at])
               at++;
            ASSERT_EQ(at, a.Length()) << "form " << form << " channel " << c << " waveform " << ii;
         }
   }
   gStyle->SetHistLineColor(keep);
}

TEST(PSTCTRead, TimesAndTimeShift)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 1, m.np = 10, m.t0_s = 20e-9, m.dt_s = 0.5e-9;
   m.times_in_ns = true; // stored as 20 and 0.5: taken to be ns
   auto ns = Simulate(dir, m, kBigEndianForm, "ns");
   EXPECT_FLOAT_EQ(ns->t0, 2e-8f);
   EXPECT_FLOAT_EQ(ns->dt, 5e-10f);
   m.times_in_ns = false;
   auto s = Simulate(dir, m, kBigEndianForm, "s");
   EXPECT_FLOAT_EQ(s->t0, 2e-8f);
   TH1F *h = (TH1F *)s->histo1->At(0);
   EXPECT_NEAR(h->GetXaxis()->GetXmin(), 20, 1e-5);
   EXPECT_NEAR(h->GetXaxis()->GetXmax(), 25, 1e-5);
   auto shifted = ReadScan(dir.File("s_be.bin"), kBigEndianForm, 5);
   TH1F *g = (TH1F *)shifted->histo1->At(0);
   EXPECT_NEAR(g->GetXaxis()->GetXmin(), 15, 1e-5);
   EXPECT_NEAR(g->GetXaxis()->GetXmax(), 20, 1e-5);
}

// A flag of 2 gives a table of empty waveforms; the next channel's samples
// follow directly. Type 51 binary has a five-value position record; its text
// form has none. Type 11 enables no channel.
TEST(PSTCTRead, ChannelFlagsAndFileTypes)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 4, m.np = 6;
   m.flags[0] = 2, m.flags[1] = 1;
   for (int f = 0; f < 3; f++) {
      auto s = Simulate(dir, m, f, Form("flag%d", f));
      ASSERT_EQ(s->NumWF, 4);
      ASSERT_NE(s->histo1, nullptr);
      TH1F *empty = (TH1F *)s->histo1->At(2), *full = (TH1F *)s->histo2->At(2);
      EXPECT_EQ(empty->Integral(), 0) << "form " << f;
      const std::vector<float> w = scansim::Waveform(m, 1, 2, 0, 0, 0, 0);
      for (int k = 0; k < 6; k++)
         EXPECT_EQ(full->GetBinContent(k + 1), w[k]);
   }

   scansim::Model t51;
   t51.type = 51, t51.nx = 3, t51.np = 5;
   auto b = Simulate(dir, t51, kBigEndianForm, "t51");
   ASSERT_EQ(b->NumWF, 3);
   EXPECT_EQ(b->xyz[0][2], scansim::X(t51, 2));
   EXPECT_EQ(b->xyz[8][2], 9.5f);
   EXPECT_EQ(b->xyz[7][2], scansim::BM(t51, 2));
   auto t = Simulate(dir, t51, kTextForm, "t51");
   ASSERT_EQ(t->NumWF, 3);
   EXPECT_EQ(((TH1F *)t->histo1->At(2))->GetBinContent(3), scansim::Waveform(t51, 0, 2, 0, 0, 0, 0)[2]);

   scansim::Model t11;
   t11.type = 11, t11.nx = 2, t11.ny = 3, t11.u1 = {40, 80};
   auto e = Simulate(dir, t11, kTextForm, "t11");
   EXPECT_EQ(e->NumWF, 12);
   EXPECT_EQ(e->NU2, 1);
   EXPECT_EQ(e->U2[0], 0);
   ASSERT_NE(e->histo1, nullptr); // no channel is on: empty tables
   EXPECT_EQ(e->histo1->GetEntriesFast(), 0);
   EXPECT_EQ(e->xyz[1][e->indx(1, 2, 0, 1, 0)], scansim::Y(t11, 2));
   EXPECT_EQ(e->xyz[3][e->indx(1, 2, 0, 1, 0)], 80);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(e->GetHA(0, 0), nullptr); }), "GetHA: channel 0 holds no waveforms\n");
}

// ----------------------------------------------------------------- bad files

namespace {
// Everything a user may call on a scan that could not be read must be safe.
void ExpectEmptyAndSafe(PSTCT &s, const std::string &what)
{
   SCOPED_TRACE(what);
   EXPECT_EQ(s.NumWF, 0);
   EXPECT_EQ(s.numxyz, 0);
   ASSERT_NE(s.histo1, nullptr); // an empty table
   EXPECT_EQ(s.histo1->GetEntriesFast(), 0);
   for (Float_t *t : s.xyz)
      EXPECT_EQ(t, nullptr);
   CaptureStdout([&] {
      s.PrintInfo();
      EXPECT_EQ(s.GetHA(0, 0), nullptr);
      EXPECT_EQ(s.GetHA(0, 0, 0, 0), nullptr);
      EXPECT_EQ(s.GetHABM(0, 0), nullptr);
      EXPECT_EQ(s.ModGetHA(0, 0), nullptr);
      EXPECT_EQ(s.AverageGetHA(0), nullptr);
      EXPECT_EQ(s.Draw(), nullptr);
      EXPECT_EQ(s.DrawBM(), nullptr);
      EXPECT_EQ(s.DrawArray(0, 7), nullptr);
      EXPECT_EQ(s.Projection(0, 0, 0, 0, 0, 0, 0, 3), nullptr);
      int list[6] = {0, 0, 0, 0, 0, 0};
      std::unique_ptr<MeasureWF> proj(s.Projection(1, list));
      auto pad = NewPad();
      s.DrawList(1, list);
      s.cords(0, 0, 0, 0, 0);
      EXPECT_FALSE(s.IsBMused());
      EXPECT_EQ(s.GetBMdata(0, 0, 0, 0, 0), 0);
      std::unique_ptr<TGraph> iv(s.GetIV());
      EXPECT_EQ(iv->GetN(), 0);
      s.CorrectBaseLine();
      s.SmoothBM(4);
      s.ReadWFs();
      s.ReadWFsBin();
   });
}

std::string Bytes(const std::string &path)
{
   std::ifstream f(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(f), {});
}
void PutBytes(const std::string &path, const std::string &b)
{
   std::ofstream(path, std::ios::binary).write(b.data(), b.size());
}
// Replaces 4-byte word k of a big-endian file by the float v.
void PokeBE(std::string &b, int k, float v)
{
   uint32_t w;
   memcpy(&w, &v, 4);
   for (int i = 0; i < 4; i++)
      b[4 * k + i] = (char)(w >> (24 - 8 * i));
}
} // namespace

TEST(PSTCTRead, BadFilesGiveMessageAndEmptyScan)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 3, m.ny = 2, m.np = 20, m.u1 = {10, 20};
   const std::string text = Bytes(WriteScan(dir, m, kTextForm, "good"));
   const std::string bin = Bytes(WriteScan(dir, m, kBigEndianForm, "good"));
   // header of the binary type 33: 28 + NU1 + NU2 = 31 words, then the texts
   const size_t binHeader = 4 * 31 + 3 * 4 + m.user.size() + m.sample.size() + m.comment.size();

   struct Case {
      const char *what;
      std::string content;
      int form;
      const char *message; // start of what is printed
   };
   std::string withWord = text;
   withWord.insert(withWord.find(' ', 2 * text.size() / 3) + 1, "x ");
   std::string hugeText = text, negText = text, nanBin = bin, bigNU = bin, longStr = bin, manyNP = bin;
   hugeText.replace(hugeText.find("0 2 3\n"), 6, "0 2 100000\n"); // Nx: 3 -> 100000
   negText.replace(negText.find("\n2 10"), 5, "\n-2 10");         // NU1 = -2
   PokeBE(nanBin, 10, NAN);                                       // Nx
   PokeBE(bigNU, 21, 190);                                        // NU1 beyond the header block
   PokeBE(manyNP, 28, 1e9);                                       // NP = 1e9 samples
   for (int i = 0; i < 4; i++)
      longStr[4 * 31 + i] = (char)(i == 0 ? 0x7f : 0xff); // the first text is 2^31-1 bytes long
   const Case cases[] = {
       {"empty text file", "", kTextForm, "PSTCT: scan header without a file type; empty scan\n"},
       {"unknown type", "7\n1 2 3 4 5 6\n", kTextForm, "Can not read other formats than waveform: 7!\n"},
       {"text cut in the header", text.substr(0, 40), kTextForm, "PSTCT: scan header"},
       {"text cut in the data", text.substr(0, text.size() / 2), kTextForm, "PSTCT: the scan file ends early"},
       {"text without its last numbers", text.substr(0, text.size() - 30), kTextForm,
        "PSTCT: the scan file ends early"},
       {"text value not a number", withWord, kTextForm,
        "PSTCT: the scan file ends early or holds a value that is not a number"},
       {"text of 1e5 x 2 positions", hugeText, kTextForm, "PSTCT: the scan announces"},
       {"text with a negative count", negText, kTextForm, "PSTCT: scan header without a complete list"},
       {"empty binary file", "", kBigEndianForm, "PSTCT: the file is too short for a scan header; empty scan\n"},
       {"binary cut in the header", bin.substr(0, 60), kBigEndianForm,
        "File type = 33 - reading \nPSTCT: binary scan header"},
       {"binary cut in the texts", bin.substr(0, binHeader - 5), kBigEndianForm,
        "File type = 33 - reading \nPSTCT: binary scan header"},
       {"binary cut in the data", bin.substr(0, bin.size() - 1), kBigEndianForm,
        "File type = 33 - reading \nPSTCT: the scan announces"},
       {"binary with a NaN count", nanBin, kBigEndianForm, "File type = 33 - reading \nPSTCT: binary scan header"},
       {"binary header beyond 200 words", bigNU, kBigEndianForm,
        "File type = 33 - reading \nPSTCT: binary scan header"},
       {"binary text longer than the file", longStr, kBigEndianForm,
        "File type = 33 - reading \nPSTCT: binary scan header announces a text longer"},
       {"binary of 1e9 samples per waveform", manyNP, kBigEndianForm,
        "File type = 33 - reading \nPSTCT: the scan announces"},
       {"big-endian file read as little-endian", bin, kLittleEndianForm,
        "File type = 0 - reading \nPSTCT: binary scan header"},
   };
   for (const Case &c : cases) {
      const std::string path = dir.File("bad");
      PutBytes(path, c.content);
      std::string out;
      auto s = ReadScan(path, c.form, 0, &out);
      EXPECT_EQ(out.substr(0, strlen(c.message)), c.message) << c.what << ": " << out;
      ExpectEmptyAndSafe(*s, c.what);
   }
   std::string out;
   auto none = ReadScan(dir.File("missing.txt"), kTextForm, 0, &out);
   EXPECT_EQ(out, "\n Error opening file for reading\n");
   ExpectEmptyAndSafe(*none, "missing file");
   std::unique_ptr<PSTCT> nullName;
   EXPECT_EQ(CaptureStdout([&] { nullName.reset(new PSTCT(nullptr)); }), "\n Error opening file for reading\n");
   ExpectEmptyAndSafe(*nullName, "null file name");

   // any other non-zero Bin reads big-endian words, like 1
   auto seven = ReadScan(dir.File("good_be.bin"), 7);
   EXPECT_EQ(seven->NumWF, 12);
}

// A later read at the end of the file finds no data and keeps what is loaded;
// a second data section after the first is read on from where the file stands.
TEST(PSTCTRead, LaterReadKeepsLoadedData)
{
   {
      TempDir dir;
      const std::string path = dir.File("two.txt");
      WriteFile(path, "22\n1 2 2003 4 5 6\n77\n0 10 2\n0 0 1\n0 0 1\n1 0 0\n1 10\n1 0\n20 0.5 3\n"
                      "12 0 1e-6 2e-6\n0 0 0 7\n1 2 3\n10 0 0 8\n4 5 6\n"
                      "13 0 1e-6 2e-6\n0 0 0 7\n-1 -2 -3\n10 0 0 9\n-4 -5 -6\n");
      auto s = ReadScan(path, kTextForm);
      EXPECT_EQ(((TH1F *)s->histo1->At(1))->GetBinContent(2), 5);
      EXPECT_EQ(CaptureStdout([&] { s->ReadWFs(); }), "");
      EXPECT_EQ(((TH1F *)s->histo1->At(1))->GetBinContent(2), -5);
      EXPECT_EQ(s->xyz[7][1], 9);
      EXPECT_EQ(s->U1[0], 13);
   }
   TempDir dir;
   scansim::Model m;
   m.nx = 2, m.np = 5;
   for (int f : {kTextForm, kBigEndianForm}) {
      auto s = Simulate(dir, m, f);
      const float v = ((TH1F *)s->histo1->At(1))->GetBinContent(3);
      const std::string out = CaptureStdout([&] {
         if (f == kTextForm)
            s->ReadWFs();
         else
            s->ReadWFsBin();
      });
      EXPECT_NE(out.find("no waveforms read"), std::string::npos) << out;
      ASSERT_EQ(s->NumWF, 2);
      EXPECT_EQ(((TH1F *)s->histo1->At(1))->GetBinContent(3), v);
   }
}

// ------------------------------------------------------------------ ROOT I/O

// A scan is deleted through its base class; copying it would delete its tables twice.
TEST(PSTCTRead, DeletedThroughBaseAndNotCopyable)
{
   static_assert(std::has_virtual_destructor<TCTReflect>::value, "a scan is deleted through TCTReflect");
   static_assert(!std::is_copy_constructible<PSTCT>::value && !std::is_copy_assignable<PSTCT>::value,
                 "a scan owns its tables");
   TempDir dir;
   auto s = Simulate(dir, Rich());
   TH1F ref(*(TH1F *)s->histo1->At(0));
   ref.SetDirectory(nullptr);
   s->SetSubRefWF(&ref);
   s->GetHA(0, 1);
   std::unique_ptr<TCTReflect> base(s.release());
   base.reset(); // the scan's destructor runs: tables, texts and the file are released
   PSTCT empty;  // the constructor ROOT I/O uses
   EXPECT_EQ(empty.NumWF, 0);
   EXPECT_EQ(empty.RefInd, -1);
   EXPECT_EQ(empty.in, nullptr);
}

TEST(PSTCTRead, WaveformsStayOutOfTheCurrentFile)
{
   TempDir dir;
   const std::string path = WriteScan(dir, Rich(), kBigEndianForm);
   std::unique_ptr<PSTCT> s;
   {
      TFile f(dir.File("current.root").c_str(), "RECREATE");
      s = ReadScan(path, kBigEndianForm);
      EXPECT_EQ(f.GetList()->GetSize(), 0);
   } // closing the current file must not delete the waveforms
   ASSERT_EQ(s->NumWF, 48);
   EXPECT_EQ(((TH1F *)s->histo1->At(47))->GetNbinsX(), 37);
}

TEST(PSTCTRead, FileRoundTripGivesTheSameScan)
{
   TempDir dir;
   auto s = Simulate(dir, Rich(), kBigEndianForm);
   // a reference subtracted in place and a BM division are part of the state
   TH1F ref(*(TH1F *)s->histo1->At(0));
   ref.SetDirectory(nullptr);
   s->SetSubRefWF(&ref);
   s->RefC = 0.1, s->RefTs = -2, s->RefTe = -1;
   delete s->GetHABM(0, 5); // a reflection-corrected copy, the caller's
   s->RefC = -1;
   s->RefInd = 3;
   const std::string file = dir.File("scan.root");
   {
      TFile f(file.c_str(), "RECREATE");
      f.WriteObject(s.get(), "scan");
   }
   std::unique_ptr<PSTCT> r;
   {
      TFile f(file.c_str());
      r.reset(f.Get<PSTCT>("scan"));
   }
   ASSERT_TRUE(r);
   ExpectSameTables(*s, *r);
   for (int ii = 0; ii < s->NumWF; ii++)
      EXPECT_EQ(r->xyz[8][ii], s->xyz[8][ii]);
   EXPECT_STREQ(r->User, s->User);
   EXPECT_STREQ(r->Sample, s->Sample);
   EXPECT_EQ(r->in, nullptr);
   EXPECT_EQ(r->RefInd, 3);
   EXPECT_EQ(r->RefTs, -2);
   ASSERT_TRUE(r->SubHis);
   EXPECT_EQ(r->SubHis->GetBinContent(10), ref.GetBinContent(10));
   // both hand out the same corrected waveforms, once: waveform 5 (x 2, y 1)
   // minus waveform 0, divided by its BM value
   const scansim::Model m = Rich();
   const std::vector<float> w5 = scansim::Waveform(m, 0, 2, 1, 0, 0, 0), w0 = scansim::Waveform(m, 0, 0, 0, 0, 0, 0);
   const float bm = scansim::BM(m, 5);
   for (PSTCT *p : {s.get(), r.get()})
      for (int k = 0; k < 2; k++) {
         EXPECT_NEAR(p->GetHABM(0, 5)->GetBinContent(20), (w5[19] - w0[19]) / bm, 1e-8);
         EXPECT_NEAR(p->GetHA(0, 5)->GetBinContent(20), w5[19] - w0[19], 1e-8);
      }
   // the scan read back is the ROOT class of version 3 (channel tables in place,
   // value tables with their length, the correction records)
   EXPECT_EQ(TClass::GetClass("PSTCT")->GetClassVersion(), 3);
}

namespace {
// A scan of an earlier layout, written by pstct_v1_writer.cxx (its layouts and
// macros are described there) in a root without the library.
std::string WriteOldLayout(TempDir &dir, const std::string &name, const std::string &defines)
{
   const std::string here = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/'));
   const std::string file = dir.File(name);
   const std::string cmd = std::string("env -u ROOT_INCLUDE_PATH LD_LIBRARY_PATH=") + gROOT->GetLibDir().Data() + " " +
                           gROOT->GetBinDir().Data() + "/root.exe -l -b -q " + defines + " '" + here +
                           "/pstct_v1_writer.cxx(\"" + file + "\")' > " + dir.File("writer.log") + " 2>&1";
   EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
   return file;
}
} // namespace

// Class version 1 came in two layouts. A file of the later one (value tables of
// length NumWF, channel tables by pointer), and one of class version 2 (the same
// layout, channel 4 off and stored without a table), written by a writer that
// declares that class itself and runs in a root without the library, read
// whole: waveforms, positions and BM values; the channel without a table gets an
// empty one. Regression: the layout had changed while the version stayed 1, and
// version 3 keeps the tables in place, which ROOT does not read from pointers by
// itself. (The first layout is read in test_pstct_py.py: ROOT keeps one layout
// per class version in a process.)
TEST(PSTCTRead, FilesOfTheLayoutsWithTablesByPointer)
{
   const struct {
      const char *file, *defines;
      int channels;
   } cases[] = {{"later.root", "-e '#define PSTCT_LATER_LAYOUT 1'", 4},
                {"v2.root", "-e '#define PSTCT_LATER_LAYOUT 1' -e '#define PSTCT_VERSION 2'", 3}};
   TempDir dir;
   {
      // a scan of the present version read first: ROOT then knows its layout,
      // and an old layout of the same checksum would be taken for it
      const std::string now = dir.File("now.root");
      PSTCT empty;
      {
         TFile g(now.c_str(), "RECREATE");
         g.WriteObject(&empty, "scan");
      }
      TFile g(now.c_str());
      std::unique_ptr<PSTCT> r(g.Get<PSTCT>("scan"));
      ASSERT_NE(r, nullptr);
   }
   for (const auto &k : cases) {
      SCOPED_TRACE(k.file);
      const std::string file = WriteOldLayout(dir, k.file, k.defines);
      TFile f(file.c_str());
      PSTCT *s = nullptr;
      std::string out = CaptureStdout([&] { f.GetObject("scan", s); });
      ASSERT_NE(s, nullptr);
      std::unique_ptr<PSTCT> owned(s);
      EXPECT_EQ(out, "");
      EXPECT_EQ(s->NumWF, 12);
      EXPECT_EQ(s->in, nullptr);
      EXPECT_STREQ(s->Comment, "old layout");
      for (int c = 0; c < k.channels; c++) {
         TH1F *h = s->GetHA(c, 7);
         ASSERT_NE(h, nullptr) << c;
         EXPECT_FLOAT_EQ(h->GetBinContent(10), 0.001f * (c + 1) * 7 + 1e-5f * 10) << c;
      }
      for (int c = k.channels; c < 4; c++) {
         TClonesArray *t[4] = {s->histo1, s->histo2, s->histo3, s->histo4};
         ASSERT_NE(t[c], nullptr) << c;
         EXPECT_EQ(t[c]->GetEntriesFast(), 0) << c;
         EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s->GetHA(c, 7), nullptr); }),
                   "GetHA: channel " + std::to_string(c) + " holds no waveforms\n");
      }
      EXPECT_FLOAT_EQ(s->xyz[0][11], 120);
      EXPECT_FLOAT_EQ(s->xyz[7][11], 2.1f);
      EXPECT_TRUE(s->IsBMused());
      // and back through a file of the present version, whole
      const std::string back = dir.File("back.root");
      {
         TFile g(back.c_str(), "RECREATE");
         g.WriteObject(s, "scan");
      }
      TFile g(back.c_str());
      std::unique_ptr<PSTCT> r(g.Get<PSTCT>("scan"));
      ASSERT_NE(r, nullptr);
      ExpectSameTables(*s, *r);
   }
}

// A damaged file of version 2 can give two channels one table (a pointer and a
// reference to it): ROOT would hand the object out twice and deleting the scan
// freed it twice. The scan read is left empty, with every channel its own
// (empty) table.
TEST(PSTCTRead, FileOfVersion2WithOneTableForTwoChannels)
{
   TempDir dir;
   const std::string file = WriteOldLayout(
       dir, "shared.root", "-e '#define PSTCT_LATER_LAYOUT 1' -e '#define PSTCT_VERSION 2' -e '#define PSTCT_SHARED 1'");
   TFile f(file.c_str());
   PSTCT *s = nullptr;
   const std::string out = CaptureStdout([&] { f.GetObject("scan", s); });
   ASSERT_NE(s, nullptr);
   std::unique_ptr<PSTCT> owned(s);
   EXPECT_EQ(out, "PSTCT: the scan read from the file is inconsistent (two channels with one waveform table); it is "
                  "left empty\n");
   EXPECT_EQ(s->NumWF, 0);
   std::set<TClonesArray *> tables = {s->histo1, s->histo2, s->histo3, s->histo4};
   EXPECT_EQ(tables.size(), 4u);
   EXPECT_EQ(tables.count(nullptr), 0u);
}

// Bad input found by fuzzing the readers and by nonsense arguments: each case
// gets a message and a set that is safe to use and delete, and nothing that was
// loaded before is lost.
#include "DriftSim.h"
#include "MeasureWF.h"
#include "TCTConv.h"
#include "TestUtil.h"

#include "TBufferFile.h"
#include "TFile.h"
#include "TGraph.h"
#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::ReadFile;
using dktest::TempDir;
using dktest::WriteFile;

namespace {

bool Contains(const std::string &text, const std::string &part)
{
   return text.find(part) != std::string::npos;
}

// A small TCT file: P samples of N voltages, time step 1 ns.
std::string SmallTCT(int P, int N)
{
   std::ostringstream s;
   s << "12 5 2009 10 30 0\n1000 0\n0 1e-09 " << P << " " << N << "\n";
   for (int l = 0; l < 3; l++)
      for (int j = 0; j < N; j++)
         s << (l == 1 ? 100 * (j + 1) : 20) << (j + 1 < N ? " " : "\n");
   for (int k = 0; k < P; k++)
      for (int j = 0; j < N; j++)
         s << k + j << (j + 1 < N ? " " : "\n");
   return s.str();
}

std::string NumberedFile(int points)
{
   std::ostringstream s;
   s << ":Bias Volatge: 100 :Points " << points << " :Detla t[ns] 1\nBEGIN\n";
   for (int i = 0; i < points && i < 10; i++)
      s << i << " " << i + 1 << "\n";
   return s.str();
}

} // namespace

// ------------------------------------------------ directories and endless streams

TEST(BadInput, DirectoriesAndDevicesAreNoMeasurementFiles)
{
   TempDir dir;
   const std::string d = dir.File("d");
   mkdir(d.c_str(), 0755);
   // on ext4 ftell of a directory gives 2^63-1: the whole-file read once threw
   std::unique_ptr<MeasureWF> m;
   EXPECT_EQ(CaptureStdout([&] { m.reset(new MeasureWF(d.c_str())); }),
             "\n Error opening file for reading\nMeasureWF: " + d + " is a directory\n");
   EXPECT_EQ(m->GetEntries(), 0);
   // a stream without end: /dev/zero once grew memory without bound
   EXPECT_EQ(CaptureStdout([&] { m.reset(new MeasureWF("/dev/zero")); }),
             "\n Error opening file for reading\nMeasureWF: /dev/zero is not a regular file\n");
   EXPECT_EQ(m->GetEntries(), 0);

   // numbered files: file 2 a directory, or a link to /dev/zero; file 1 is kept
   const std::string stem = dir.File("wf");
   WriteFile(stem + "1.txt", NumberedFile(3));
   mkdir((stem + "2.txt").c_str(), 0755);
   std::string out = CaptureStdout([&] { m.reset(new MeasureWF(3, stem.c_str())); });
   EXPECT_TRUE(Contains(out, "Can not read the file\nMeasureWF: " + stem + "2.txt is a directory\n")) << out;
   ASSERT_EQ(m->GetEntries(), 1);
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetBinContent(0), 1);
   const std::string zero = dir.File("z");
   WriteFile(zero + "1.txt", NumberedFile(3));
   ASSERT_EQ(symlink("/dev/zero", (zero + "2.txt").c_str()), 0);
   out = CaptureStdout([&] { m.reset(new MeasureWF(2, zero.c_str())); });
   EXPECT_TRUE(Contains(out, "MeasureWF: " + zero + "2.txt is not a regular file\n")) << out;
   EXPECT_EQ(m->GetEntries(), 1);

   // the transfer-function reader: the response stays as it was
   TCTConv c(4, 0.1);
   for (int i = 0; i < 4; i++)
      c.TranF[i] = i + 1;
   for (const std::string &bad : {d, std::string("/dev/zero")}) {
      EXPECT_EQ(CaptureStdout([&] { c.Load(bad.c_str()); }),
                "Load: " + bad + " is not a regular file, transfer function unchanged\n");
      for (int i = 0; i < 4; i++)
         EXPECT_EQ(c.TranF[i], i + 1);
   }
}

// ---------------------------------------------- bin counts beyond the limit

TEST(BadInput, BinCountsBeyondTheLimitAreRefusedBeforeAllocating)
{
   TempDir dir;
   const std::string f = dir.File("a.tct");
   WriteFile(f, SmallTCT(4, 2));
   struct Case {
      int bins;
      const char *message;
   } cases[] = {
       // ROOT makes no contents for 2^31-1 bins and the fill wrote through null
       {INT_MAX, "2 waveforms of 2147483647 bins are beyond the limit of 10000000 bins per waveform and 20000000 in "
                 "all"},
       {100000000, "2 waveforms of 100000000 bins are beyond the limit"}, // once 11.5 GB
       {9999999, "2 waveforms of 9999999 bins are beyond the limit"},     // 20 million in all
   };
   for (const Case &c : cases) {
      std::unique_ptr<MeasureWF> m;
      const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(f.c_str(), c.bins)); });
      EXPECT_TRUE(Contains(out, "Error reading file " + f + ": " + c.message)) << c.bins << ": " << out;
      EXPECT_EQ(m->GetEntries(), 0) << c.bins;
   }
   // at the limit a waveform of 10 million bins is read
   std::unique_ptr<MeasureWF> big;
   CaptureStdout([&] { big.reset(new MeasureWF(f.c_str(), 5000000)); });
   ASSERT_EQ(big->GetEntries(), 2);
   EXPECT_EQ(big->GetHA(1)->GetNbinsX(), 5000000);

   // 900 KB announcing 100000 voltages of one sample: 6 GB with the default 5001 bins
   std::string many = SmallTCT(1, 100000);
   const std::string g = dir.File("many.tct");
   WriteFile(g, many);
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(g.c_str())); });
   EXPECT_TRUE(Contains(out, "100000 waveforms of 5001 bins are beyond the limit")) << out;
   EXPECT_EQ(m->GetEntries(), 0);
   // with one bin each the same file fits
   CaptureStdout([&] { m.reset(new MeasureWF(g.c_str(), 1)); });
   EXPECT_EQ(m->GetEntries(), 100000);

   // numbered files: a number of points beyond the limit, and a total beyond it
   const std::string stem = dir.File("wf");
   WriteFile(stem + "1.txt", NumberedFile(2000000000));
   CaptureStdout([&] { m.reset(new MeasureWF(1, stem.c_str())); });
   EXPECT_EQ(m->GetEntries(), 0);
   const std::string tot = dir.File("tot");
   for (int k = 1; k <= 3; k++) {
      std::ostringstream s;
      s << ":Bias Volatge: " << k << " :Points 8000000 :Detla t[ns] 1\nBEGIN\n";
      std::string text = s.str();
      text.reserve(text.size() + 8000000 * 4);
      for (int i = 0; i < 8000000; i++)
         text += "0 1\n";
      WriteFile(tot + std::to_string(k) + ".txt", text);
   }
   const std::string out2 = CaptureStdout([&] { m.reset(new MeasureWF(3, tot.c_str())); });
   EXPECT_TRUE(Contains(out2, "8000000 points are beyond the limit of 20000000 bins in all")) << out2;
   EXPECT_EQ(m->GetEntries(), 2); // the first two files are kept

   // slots and fine points beyond their limits
   EXPECT_EQ(CaptureStdout([&] { m.reset(new MeasureWF(INT_MAX)); }),
             "MeasureWF: 2147483647 voltages are beyond the limit of 1000000, the set has no slots\n");
   EXPECT_EQ(m->GetEntries(), 0);
   std::unique_ptr<TCTConv> c;
   EXPECT_EQ(CaptureStdout([&] { c.reset(new TCTConv(INT_MAX)); }),
             "TCTConv: 2147483647 fine points are beyond the limit of 10000000, no points made\n");
   EXPECT_EQ(c->Nfine, 0);
   std::unique_ptr<TGraph> gr(c->Draw(0));
   ASSERT_NE(gr, nullptr);
   EXPECT_EQ(gr->GetN(), 0);
}

TEST(BadInput, DateFieldsBeyondTheIntegerRangeInTheSummary)
{
   // found by the TCT harness: seconds of 20E09 converted to int undefined in Info
   TempDir dir;
   const std::string f = dir.File("d.tct");
   std::string text = SmallTCT(2, 1);
   text.replace(0, text.find('\n'), "1 5 2009 2 nan 20E09");
   WriteFile(f, text);
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m.reset(new MeasureWF(f.c_str())); });
   ASSERT_EQ(m->GetEntries(), 1);
   const std::string info = CaptureStdout([&] { m->Info(); });
   EXPECT_TRUE(Contains(info, "DATE: not valid (1 5 2009 2 nan 2e+10)\n")) << info;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->GetTime(), 0); }).empty(), false); // a message, no conversion
}

// ------------------------------------------------------ nonsense arguments

TEST(BadInput, EmptyRangeOfVoltTau)
{
   // the empty range 0 ... -1 of a set without slots once read slot 0
   MeasureWF m(0);
   TGraph *g = nullptr;
   EXPECT_EQ(CaptureStdout([&] { g = m.VoltTau(1, 2, 0, -1); }), "VoltTau: the voltage range 0 ... -1 is empty\n");
   EXPECT_EQ(g, nullptr);
}

TEST(BadInput, NullArraysGiveAMessage)
{
   MeasureWF m(3);
   m.SetVoltages(10.f, 5.f);
   const struct {
      std::function<void()> call;
      const char *message;
   } cases[] = {
       {[&] { m.SetVoltages((Float_t *)nullptr); }, "SetVoltages: no array given, nothing changed\n"},
       {[&] { m.SetCurrents(nullptr); }, "SetCurrents: no array given, nothing changed\n"},
       {[&] { m.SetTemperatures((Float_t *)nullptr); }, "SetTemperatures: no array given, nothing changed\n"},
       {[&] { m.SetFrequencies(nullptr); }, "SetFrequencies: no array given, nothing changed\n"},
       {[&] { m.SetDate(nullptr); }, "SetDate: no array given, nothing changed\n"},
       {[&] { m.SetHistoTime(3, (Float_t *)nullptr); }, "SetHistoTime: no array given, nothing changed\n"},
       {[&] { m.NormArray(3, nullptr); }, "NormArray: no array given\n"},
       {[&] { EXPECT_EQ(m.int2ascii(nullptr, 20.f), 0); }, "int2ascii: no text buffer given\n"},
       {[&] { EXPECT_EQ(sg(nullptr, nullptr), 0); }, "sg: no abscissa or parameters given\n"},
   };
   for (const auto &c : cases)
      EXPECT_EQ(CaptureStdout(c.call), c.message);
   for (int i = 0; i < 3; i++)
      EXPECT_FLOAT_EQ(m.GetVoltage(i), 10 + 5 * i);
   // the parameters of sg still work as before: a peak of 2 at 1 on a constant 0.5
   Double_t x = 1, par[4] = {2, 1, 3, 0.5};
   EXPECT_DOUBLE_EQ(sg(&x, par), 2.5);
}

TEST(BadInput, ShiftsBeyondTheSetAreCapped)
{
   MeasureWF m(2);
   std::unique_ptr<TH1F> h(MakeHist("p", 10, 0, 10, [](double) { return 1; }));
   m.AddHisto(0, 10.f, h.get());
   m.AddHisto(1, 20.f, h.get());
   Float_t shifts[2] = {1, 2};
   // the caller says 2^31-1 shifts: one message, not one per missing slot
   EXPECT_EQ(CaptureStdout([&] { m.SetHistoTime(INT_MAX, shifts); }),
             "SetHistoTime: 2147483647 shifts for 2 voltages, the first 2 are used\n");
   EXPECT_FLOAT_EQ(m.GetHA(1)->GetXaxis()->GetXmax(), 12);
}

// ------------------------------------------------------ legend texts on file

TEST(BadInput, LegendTextsCarryNoLeftoverBytes)
{
   // the bytes behind " V" and "U=" went to files as whatever memory held
   alignas(MeasureWF) unsigned char raw[sizeof(MeasureWF)];
   memset(raw, 0xAB, sizeof raw);
   MeasureWF *m = new (raw) MeasureWF(2);
   for (size_t i = 2; i < sizeof m->suffix; i++) {
      EXPECT_EQ(m->suffix[i], 0) << i;
      EXPECT_EQ(m->prefix[i], 0) << i;
   }
   // the streamed set holds the texts with zeros behind them
   TBufferFile b(TBuffer::kWrite);
   m->Streamer(b);
   const std::string bytes(b.Buffer(), b.Length());
   EXPECT_TRUE(Contains(bytes, std::string(" V\0\0\0\0\0\0\0\0U=\0\0\0\0\0\0\0\0", 20)));
   m->~MeasureWF();
}

// ------------------------------------------------- corrupted ROOT files

namespace {

// An uncompressed ROOT file holding obj under the key "o"; returns its bytes and
// the offset at which obj's streamed data (as `payload`) starts.
template <class T> size_t WriteUncompressed(const std::string &path, T *obj, const std::string &payload)
{
   {
      TFile f(path.c_str(), "RECREATE", "", 0);
      f.WriteObjectAny(obj, T::Class(), "o");
   }
   const std::string bytes = ReadFile(path);
   return bytes.find(payload);
}

template <class T> std::string Streamed(T *obj)
{
   TBufferFile b(TBuffer::kWrite);
   b.WriteClassBuffer(T::Class(), obj);
   return std::string(b.Buffer(), b.Length());
}

// Overwrites the big-endian Int_t at `at` of the file.
void PatchInt(const std::string &path, size_t at, int value)
{
   std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
   f.seekp(at);
   const unsigned char be[4] = {(unsigned char)(value >> 24), (unsigned char)(value >> 16), (unsigned char)(value >> 8),
                                (unsigned char)value};
   f.write((const char *)be, 4);
}

} // namespace

TEST(BadInput, CorruptedSetFromAFileIsMadeConsistent)
{
   TempDir dir;
   const std::string path = dir.File("set.root");
   // a set of no slots whose count of voltages is changed to 2 on the file: two
   // slots with empty per-voltage arrays, on which GetT() and Info() read null
   MeasureWF empty(0);
   const std::string payload = Streamed(&empty);
   const size_t at = WriteUncompressed(path, &empty, payload);
   ASSERT_NE(at, std::string::npos);
   // byte count, version, TObject (version, id, bits), then the count of voltages
   const size_t multiple = at + 4 + 2 + 2 + 4 + 4;
   ASSERT_EQ(ReadFile(path).substr(multiple, 4), std::string(4, '\0'));
   PatchInt(path, multiple, 2);

   // an intact set, here one read from a TCT file (no per-voltage frequencies), reads back silently
   const std::string tct = dir.File("a.tct"), intact = dir.File("intact.root");
   WriteFile(tct, SmallTCT(3, 2));
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m.reset(new MeasureWF(tct.c_str(), 3)); });
   WriteUncompressed(intact, m.get(), "");
   {
      TFile in(intact.c_str());
      std::unique_ptr<MeasureWF> r;
      EXPECT_EQ(CaptureStdout([&] { r.reset(in.Get<MeasureWF>("o")); }), "");
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->GetEntries(), 2);
      EXPECT_FLOAT_EQ(r->GetHA(1)->GetBinContent(2), 2);
   }

   TFile f(path.c_str());
   EXPECT_EQ(CaptureStdout([&] { m.reset(f.Get<MeasureWF>("o")); }),
             "MeasureWF: the set read from the file is inconsistent (0 voltages; 0 currents; 0 temperatures for 2 "
             "voltages); repaired\n");
   ASSERT_NE(m, nullptr);
   ASSERT_EQ(m->GetEntries(), 2);
   dktest::RootMessages msgs;
   EXPECT_FLOAT_EQ(m->GetT(), 0);
   const std::string info = CaptureStdout([&] { m->Info(); });
   EXPECT_TRUE(Contains(info, " Temperature= 0.0  Voltage= 0.0  Current=0.00e+00\n")) << info;
   EXPECT_EQ(m->GetHA(1), nullptr);
   EXPECT_EQ(msgs.ErrorCount(), 0);
   std::unique_ptr<TH1F> h(MakeHist("p", 4, 0, 4, [](double) { return 1; }));
   m->AddHisto(1, 50.f, h.get());
   EXPECT_FLOAT_EQ(m->Integral(1), 3);

   // a count of voltages beyond any set: the set is left without slots
   const std::string path2 = dir.File("huge.root");
   const size_t at2 = WriteUncompressed(path2, &empty, payload);
   PatchInt(path2, at2 + 16, 2000000000);
   TFile f2(path2.c_str());
   EXPECT_TRUE(Contains(CaptureStdout([&] { m.reset(f2.Get<MeasureWF>("o")); }), "number of voltages 2000000000"));
   ASSERT_NE(m, nullptr);
   EXPECT_EQ(m->GetEntries(), 0);
   EXPECT_FLOAT_EQ(m->GetT(), 0);
}

TEST(BadInput, CorruptedTransferFunctionFromAFileIsMadeConsistent)
{
   TempDir dir;
   TCTConv none(0, 0.1);
   const std::string payload = Streamed(&none);
   // the count of points comes right after the byte count and version
   struct Case {
      int nfine;
      const char *message;
      int points;
   } cases[] = {
       {5, "TCTConv: the object read from the file lacks arrays of its 5 fine points; they are set to zero\n", 5},
       {16711744,
        "TCTConv: the object read from the file has 16711744 fine points (limit 10000000); it is left "
        "without points\n",
        0},
   };
   for (const Case &c : cases) {
      const std::string path = dir.File("conv" + std::to_string(c.nfine) + ".root");
      const size_t at = WriteUncompressed(path, &none, payload);
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(ReadFile(path).substr(at + 6, 4), std::string(4, '\0'));
      PatchInt(path, at + 6, c.nfine);
      TFile f(path.c_str());
      std::unique_ptr<TCTConv> r;
      EXPECT_EQ(CaptureStdout([&] { r.reset(f.Get<TCTConv>("o")); }), c.message);
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->Nfine, c.points);
      // the graph of the response and a reset touch every point
      std::unique_ptr<TGraph> g(r->Draw(0));
      ASSERT_EQ(g->GetN(), c.points);
      for (int i = 0; i < c.points; i++) {
         EXPECT_DOUBLE_EQ(g->GetX()[i], 0.1 * i);
         EXPECT_EQ(g->GetY()[i], 0);
      }
      r->Reset(0);
   }
}

// --------------------------------------------------------------- writers

TEST(BadInput, WritesToPathsThatCannotBeWritten)
{
   TempDir dir;
   TCTConv c(3, 0.1);
   for (int i = 0; i < 3; i++)
      c.TranF[i] = 0.5 * i;
   WriteFile(dir.File("plain"), "x");
   for (const std::string &p : {dir.File("missing/tf.txt"), dir.File("plain/tf.txt")})
      EXPECT_EQ(CaptureStdout([&] { c.Save(p.c_str()); }), "Save: cannot write transfer-function file " + p + "\n");
   // a full disk: the file opens, the writing fails
   EXPECT_EQ(CaptureStdout([&] { c.Save("/dev/full"); }),
             "Save: writing transfer-function file /dev/full failed, the file is incomplete\n");
   if (geteuid() != 0) { // a folder without write permission stops all but root
      const std::string ro = dir.File("ro");
      mkdir(ro.c_str(), 0555);
      EXPECT_EQ(CaptureStdout([&] { c.Save((ro + "/tf.txt").c_str()); }),
                "Save: cannot write transfer-function file " + ro + "/tf.txt\n");
   }
   for (int i = 0; i < 3; i++)
      EXPECT_EQ(c.TranF[i], 0.5 * i);

   // a set written to a ROOT file that cannot be created: ROOT's messages, the set unchanged
   MeasureWF m(2);
   m.SetVoltages(100.f, 50.f);
   const std::string before = CaptureStdout([&] { m.Info(); });
   dktest::RootMessages msgs;
   {
      TFile f(dir.File("missing/set.root").c_str(), "RECREATE");
      EXPECT_TRUE(f.IsZombie());
      gROOT->cd();
      EXPECT_EQ(m.Write("set"), 0);
   }
   EXPECT_GE(msgs.ErrorCount(), 1);
   EXPECT_EQ(CaptureStdout([&] { m.Info(); }), before);
}

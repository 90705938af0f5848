// The readers take the measurement text in chunks: whatever the chunk size
// (down to one byte, so that every number, header word and the free text is
// cut by a chunk edge somewhere), the waveforms, the printed lines and the
// messages of broken files are those of the default read; also with ROOT's
// implicit multithreading on, and for a file that grows while it is read.
#include "MeasureWF.h"
#include "TCTScan.h"
#include "TestUtil.h"

#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>
#include <vector>

using dktest::CaptureStdout;
using dktest::ExpectSameWave;
using dktest::TempDir;
using dktest::WriteFile;

namespace dkio {
void SetStreamChunkBytes(size_t n);
void SetStreamReadHook(void (*hook)());
} // namespace dkio

namespace {

struct ChunkBytes {
   explicit ChunkBytes(size_t n) { dkio::SetStreamChunkBytes(n); }
   ~ChunkBytes() { dkio::SetStreamChunkBytes(0); }
};

// A TCT file of `blocks` blocks of P rows of N samples in s and V: a baseline
// offset with noise-like digits, a negative pulse, numbers of many lengths
// (signs, exponents, a leading '+').
std::string TCTText(int P, int N, int blocks, const std::string &tail)
{
   std::ostringstream s;
   s.precision(9);
   s << "21 12 2026 13 5 0\n" << (blocks > 1 ? blocks : 1000) << " 0\n-2e-09 1e-10 " << P << " " << N << "\n";
   for (int j = 0; j < N; j++)
      s << 20 + 0.1 * j << (j + 1 < N ? " " : "\n");
   for (int j = 0; j < N; j++)
      s << -25.5 * (j + 1) << (j + 1 < N ? " " : "\n");
   for (int j = 0; j < N; j++)
      s << 1e-7 * (j + 1) << (j + 1 < N ? " " : "\n");
   unsigned r = 12345;
   for (int b = 0; b < blocks; b++)
      for (int k = 0; k < P; k++)
         for (int j = 0; j < N; j++) {
            r = r * 1103515245u + 12345u;
            const double noise = ((r >> 8) % 2001 - 1000) * 1e-6; // V
            const double t = -2 + 0.1 * k;                        // ns
            const double v = 0.003 + noise - (t > 0 && t < 5 ? 0.02 * (j + 1) : 0);
            if ((k + j) % 7 == 3)
               s << "+" << v;
            else if ((k + j) % 5 == 1)
               s << std::scientific << v << std::defaultfloat;
            else
               s << v;
            s << (j + 1 < N ? (k % 3 ? "\t" : "  ") : "\r\n");
         }
   s << tail;
   return s.str();
}

void ExpectSameSet(MeasureWF *a, MeasureWF *b, const std::string &what)
{
   ASSERT_EQ(a->GetEntries(), b->GetEntries()) << what;
   for (int j = 0; j < a->GetEntries(); j++) {
      ExpectSameWave(a->GetHA(j), b->GetHA(j), what + ", voltage " + std::to_string(j));
      EXPECT_EQ(a->GetVoltage(j), b->GetVoltage(j)) << what;
   }
}

// What one read gives: its printed text and the sets it made.
struct Read {
   std::string out;
   std::vector<std::unique_ptr<MeasureWF>> sets; // the channels of a multi-channel file
   std::unique_ptr<TCTScan> scan;
};

enum Kind { kTCT, kBinned, kMulti, kNumbered };

Read DoRead(Kind kind, const std::string &path)
{
   Read r;
   r.out = CaptureStdout([&] {
      if (kind == kTCT) {
         r.sets.emplace_back(new MeasureWF(path.c_str(), 0, -1111));
      } else if (kind == kBinned) {
         r.sets.emplace_back(new MeasureWF(path.c_str(), 77, -1.f)); // samples outside the axis too
      } else if (kind == kMulti) {
         r.scan.reset(new TCTScan(path.c_str()));
      } else {
         r.sets.emplace_back(new MeasureWF(3, path.c_str(), -0.5f));
      }
   });
   return r;
}

void ExpectSameRead(Kind kind, Read &a, Read &b, const std::string &what)
{
   EXPECT_EQ(a.out, b.out) << what;
   if (kind == kMulti) {
      ASSERT_EQ(a.scan->GetNum(), b.scan->GetNum()) << what;
      for (int ch = 0; ch < a.scan->GetNum(); ch++) {
         ExpectSameSet(a.scan->Get(ch), b.scan->Get(ch), what + ", channel " + std::to_string(ch));
         EXPECT_EQ(a.scan->Get(ch)->Header, b.scan->Get(ch)->Header) << what;
      }
   } else {
      ExpectSameSet(a.sets[0].get(), b.sets[0].get(), what);
   }
}

std::string Numbered(float volts, int points, const std::string &samples)
{
   std::ostringstream s;
   s << ":start 03/11/2010 12:00:00 :Bias Volatge: " << volts << " :Points " << points
     << " :Detla t[ns] 0.1 :desired temperature[C] -20\nBEGIN\n"
     << samples;
   return s.str();
}

std::string NumberedSamples(int points)
{
   std::ostringstream s;
   for (int i = 0; i < points; i++)
      s << 0.1 * i << " " << -0.001 * i * (i % 7) + 0.0031 << "\n";
   return s.str();
}

} // namespace

TEST(ReadChunks, EveryChunkSizeGivesTheDefaultRead)
{
   TempDir dir;
   const std::string good = TCTText(41, 5, 1, "  free text: run 7, 3 V\n  end\n");
   const std::string multi = TCTText(23, 4, 3, "operator: A. B.\n");
   const size_t samplesAt = good.find("\n", good.find("1e-07")) + 1;
   WriteFile(dir.File("good.tct"), good);
   WriteFile(dir.File("multi.tct"), multi);
   WriteFile(dir.File("cutnumber.tct"), good.substr(0, good.size() / 2 + 3));  // ends inside a sample
   WriteFile(dir.File("cutheader.tct"), good.substr(0, good.find("-51") + 2)); // ends inside the voltages
   WriteFile(dir.File("cutmulti.tct"), multi.substr(0, multi.size() * 5 / 6)); // the last channel short
   std::string word = good;
   word.replace(word.find('\n', samplesAt + 300) + 1, 4, "0.x1");
   WriteFile(dir.File("word.tct"), word);
   // three numbered files, the third one short
   const std::string stem = dir.File("wf");
   WriteFile(stem + "1.txt", Numbered(150, 97, NumberedSamples(97)));
   WriteFile(stem + "2.txt", Numbered(-200, 97, NumberedSamples(97) + "trailing words\n"));
   WriteFile(stem + "3.txt", Numbered(250, 97, NumberedSamples(60)));

   struct Case {
      const char *file;
      Kind kind;
      const char *expect; // a piece of what the default read prints
   };
   const Case cases[] = {
       {"good.tct", kTCT, "NumVoltages=5\nfree text: run 7, 3 V\n  end\n"},
       {"good.tct", kBinned, "Start Time=-2.00e-09, TimeStep=1.00e-10, Points=41, NumVoltages=5"},
       {"cutnumber.tct", kTCT, "cannot be read (the file announces 41 x 5 samples)"},
       {"cutheader.tct", kTCT, "the line of voltages holds fewer than 5 numbers"},
       {"word.tct", kTCT, "cannot be read (the file announces 41 x 5 samples)"},
       {"multi.tct", kMulti, "Number of Channels =3"},
       {"cutmulti.tct", kMulti, "of channel 2 cannot be read"},
       {"wf", kNumbered, "MeasureWF: 2 of 3 files read"},
   };
   for (const Case &c : cases) {
      const std::string path = c.kind == kNumbered ? stem : dir.File(c.file);
      Read ref = DoRead(c.kind, path);
      EXPECT_NE(ref.out.find(c.expect), std::string::npos) << c.file << ":\n" << ref.out;
      for (size_t chunk : {1, 2, 3, 5, 17, 64, 1000}) {
         ChunkBytes size(chunk);
         Read r = DoRead(c.kind, path);
         ExpectSameRead(c.kind, ref, r, std::string(c.file) + " in chunks of " + std::to_string(chunk));
      }
   }
   // the good file as written: sample 3 of voltage 2 in bin 4 (one bin per sample)
   Read r = DoRead(kTCT, dir.File("good.tct"));
   ASSERT_EQ(r.sets[0]->GetEntries(), 5);
   std::istringstream in(good.substr(samplesAt));
   float v = 0;
   for (int i = 0; i < 3 * 5 + 2 + 1; i++)
      in >> v;
   EXPECT_EQ(r.sets[0]->GetHA(2)->GetBinContent(4), v);
}

TEST(ReadChunks, ParallelReadInSmallChunksEqualsSerial)
{
   TempDir dir;
   // above 1 MB of text: the parallel parse, over many chunks
   const std::string good = TCTText(20011, 7, 1, "free text 1 2 3\n");
   std::string broken = good;
   broken.replace(broken.find('\n', broken.size() * 3 / 4) + 1, 1, "x");
   WriteFile(dir.File("good.tct"), good);
   WriteFile(dir.File("broken.tct"), broken);
   WriteFile(dir.File("cut.tct"), good.substr(0, good.size() * 2 / 3));
   WriteFile(dir.File("multi.tct"), TCTText(4001, 60, 2, ""));
   const std::pair<const char *, Kind> files[] = {
       {"good.tct", kTCT}, {"good.tct", kBinned}, {"broken.tct", kTCT}, {"cut.tct", kTCT}, {"multi.tct", kMulti}};
   for (const auto &f : files) {
      Read serial = DoRead(f.second, dir.File(f.first));
      ROOT::EnableImplicitMT(4);
      for (size_t chunk : {99991, 0}) {
         ChunkBytes size(chunk);
         Read parallel = DoRead(f.second, dir.File(f.first));
         ExpectSameRead(f.second, serial, parallel,
                        std::string(f.first) + " in parallel, chunks of " + std::to_string(chunk));
      }
      ROOT::DisableImplicitMT();
   }
}

namespace {
std::function<void()> gOnRead;
void OnRead()
{
   if (gOnRead) {
      auto f = std::move(gOnRead);
      gOnRead = nullptr;
      f(); // once, after the first chunk
   }
}
} // namespace

TEST(ReadChunks, FileGrowingWhileRead)
{
   TempDir dir;
   const std::string text = TCTText(300, 6, 1, "written while read\n");
   const std::string path = dir.File("growing.tct"), whole = dir.File("whole.tct");
   WriteFile(whole, text);
   Read ref = DoRead(kTCT, whole);
   ASSERT_EQ(ref.sets[0]->GetEntries(), 6);
   dkio::SetStreamReadHook(OnRead);
   dkio::SetStreamChunkBytes(4096);
   // the samples still being written when the read begins are read as the whole file
   const size_t first = text.size() / 5;
   WriteFile(path, text.substr(0, first));
   gOnRead = [&] {
      FILE *f = fopen(path.c_str(), "ab");
      fwrite(text.data() + first, 1, text.size() - first, f);
      fclose(f);
   };
   Read grown = DoRead(kTCT, path);
   dkio::SetStreamChunkBytes(0);
   ExpectSameRead(kTCT, ref, grown, "grown file");

   // a file that grows beyond 1 GiB while read (a sparse file) is refused, the set stays empty
   WriteFile(path, text);
   gOnRead = [&] { ASSERT_EQ(0, truncate(path.c_str(), (1LL << 30) + 1)); };
   MeasureWF::SetQuiet(kTRUE);
   Read big = DoRead(kTCT, path);
   MeasureWF::SetQuiet(kFALSE);
   dkio::SetStreamReadHook(nullptr);
   EXPECT_EQ(big.out, "\n Error opening file for reading\nMeasureWF: " + path +
                          " is larger than the limit of 1073741824 bytes\n");
   EXPECT_EQ(big.sets[0]->GetEntries(), 0);
}

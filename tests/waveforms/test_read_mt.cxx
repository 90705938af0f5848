// The TCT readers filled row by row and in parallel: waveforms equal, bit for
// bit, to ROOT's weighted fill sample by sample, and the read with ROOT's
// implicit multithreading on equal to the read with it off, for sizes around
// the parse's batches (files above 1 MB take the parallel parse), binnings
// with samples outside the axis, and files that end or break in the middle.
#include "MeasureWF.h"
#include "TCTScan.h"
#include "TestUtil.h"

#include "TH1.h"
#include "TROOT.h"
#include "TRandom3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

using dktest::CaptureStdout;
using dktest::ExpectSameWave;
using dktest::TempDir;
using dktest::WriteFile;

namespace dkio {
void SetStreamChunkBytes(size_t n);
} // namespace dkio

namespace {

// A TCT file of `blocks` blocks of P rows of N samples: noise around a baseline
// offset with a negative pulse after t = 0, bias going negative; column 0 holds
// only 1 (a waveform without squared weights of its own). Time base in s.
std::vector<float> WriteTCTFile(const std::string &path, int P, int N, int blocks = 1, const std::string &tail = "")
{
   TRandom3 rnd(P * 31 + N);
   std::ostringstream s;
   s.precision(9); // every float as written
   s << "21 12 2026 13 5 0\n" << (blocks > 1 ? blocks : 1000) << " 0\n-2e-09 1e-10 " << P << " " << N << "\n";
   for (int j = 0; j < N; j++)
      s << 20 + 0.1 * j << (j + 1 < N ? " " : "\n");
   for (int j = 0; j < N; j++)
      s << -5.0 * (j + 1) << (j + 1 < N ? " " : "\n");
   for (int j = 0; j < N; j++)
      s << 1e-7 * (j + 1) << (j + 1 < N ? " " : "\n");
   std::vector<float> samples;
   for (int b = 0; b < blocks; b++)
      for (int k = 0; k < P; k++)
         for (int j = 0; j < N; j++) {
            const double t = -2 + 0.1 * k; // ns
            const float v = j == 0 ? 1.f : (float)(0.003 + rnd.Gaus(0, 1e-3) - (t > 0 && t < 8 ? 0.02 * j : 0));
            samples.push_back(v);
            s << v << (j + 1 < N ? "\t" : "\n");
         }
   s << tail;
   WriteFile(path, s.str());
   return samples;
}

struct ImtOn {
   ImtOn() { ROOT::EnableImplicitMT(4); }
   ~ImtOn() { ROOT::DisableImplicitMT(); }
};

struct Size {
   int P, N, bins; // bins -1111: as many as samples over the file's time span; 0: one per sample
   float start;
};

} // namespace

TEST(ReadMT, SerialAndParallelEqualRootFill)
{
   TempDir dir;
   // 65536 samples make a batch of the single-threaded parse; 1 MB of text the smallest parallel parse
   const Size sizes[] = {
       {5, 3, 5, -1111},     {65536, 1, 0, -1111},    {21845, 3, 0, -1111}, {21846, 3, 300, -1111},
       {20011, 7, 0, -1111}, {9973, 13, 4000, -1.5f}, {4001, 60, 0, -1111}, {3001, 60, 300, -5.f},
   };
   for (const Size &z : sizes) {
      const std::string what = std::to_string(z.P) + " x " + std::to_string(z.N) + " bins " + std::to_string(z.bins);
      const std::string path = dir.File("f" + std::to_string(z.P) + "_" + std::to_string(z.N) + ".tct");
      const std::vector<float> samples = WriteTCTFile(path, z.P, z.N);
      MeasureWF *serial = nullptr, *parallel = nullptr;
      CaptureStdout([&] { serial = new MeasureWF(path.c_str(), z.bins, z.start); });
      {
         ImtOn imt;
         CaptureStdout([&] { parallel = new MeasureWF(path.c_str(), z.bins, z.start); });
      }
      ASSERT_EQ(serial->GetEntries(), z.N) << what;
      ASSERT_EQ(parallel->GetEntries(), z.N) << what;
      for (int j = 0; j < z.N; j++) {
         TH1F *s = serial->GetHA(j);
         // ROOT's own fill, sample by sample, at the file's times in ns (single precision)
         TH1F ref(s->GetName(), "", s->GetNbinsX(), s->GetXaxis()->GetXmin(), s->GetXaxis()->GetXmax());
         ref.SetDirectory(nullptr);
         const float t0 = z.bins == 0 ? -2.f : s->GetXaxis()->GetXmin(), dt = 0.1f;
         for (int k = 0; k < z.P; k++) {
            const Float_t kt = k * dt;
            const Float_t t = kt + t0;
            ref.Fill(t, samples[(size_t)k * z.N + j]);
         }
         ExpectSameWave(&ref, s, what + " serial, voltage " + std::to_string(j));
         ExpectSameWave(s, parallel->GetHA(j), what + " parallel, voltage " + std::to_string(j));
      }
      delete serial;
      delete parallel;
   }
}

TEST(ReadMT, BrokenFilesGiveTheSameMessages)
{
   TempDir dir;
   const int P = 20011, N = 7;
   WriteTCTFile(dir.File("good.tct"), P, N, 1, "free text 1 2 3\n");
   const std::string good = dktest::ReadFile(dir.File("good.tct"));
   // a word in place of a sample far into the file, the file cut in the middle, and the free text kept
   std::string broken = good;
   const size_t at = broken.find('\n', broken.size() * 3 / 4) + 1;
   broken.replace(at, 1, "x");
   WriteFile(dir.File("broken.tct"), broken);
   WriteFile(dir.File("cut.tct"), good.substr(0, good.size() * 2 / 3));
   for (const char *f : {"good.tct", "broken.tct", "cut.tct"}) {
      const std::string path = dir.File(f);
      std::unique_ptr<MeasureWF> serial, parallel;
      const std::string serialOut = CaptureStdout([&] { serial.reset(new MeasureWF(path.c_str(), 0, -1111)); });
      std::string parallelOut;
      {
         ImtOn imt;
         parallelOut = CaptureStdout([&] { parallel.reset(new MeasureWF(path.c_str(), 0, -1111)); });
      }
      EXPECT_EQ(serialOut, parallelOut) << f;
      if (std::string(f) == "good.tct") {
         EXPECT_NE(serialOut.find("free text 1 2 3"), std::string::npos);
         EXPECT_EQ(serial->GetEntries(), N);
      } else {
         EXPECT_NE(serialOut.find("cannot be read"), std::string::npos) << serialOut;
         EXPECT_EQ(serial->GetEntries(), 0) << f; // an empty set, safe to use
         EXPECT_EQ(parallel->GetEntries(), 0) << f;
      }
   }
}

TEST(ReadMT, MultiChannelSerialAndParallelEqual)
{
   TempDir dir;
   const int P = 7001, N = 11, blocks = 3;
   const std::string path = dir.File("multi.tct");
   const std::vector<float> samples = WriteTCTFile(path, P, N, blocks);
   std::unique_ptr<TCTScan> serial, parallel;
   CaptureStdout([&] { serial.reset(new TCTScan(path.c_str())); });
   {
      ImtOn imt;
      CaptureStdout([&] { parallel.reset(new TCTScan(path.c_str())); });
   }
   for (int ch = 0; ch < blocks; ch++)
      for (int j = 0; j < N; j++) {
         TH1F *s = serial->Get(ch)->GetHA(j);
         ASSERT_TRUE(s);
         // sample k of a column in bin k
         EXPECT_EQ(s->GetBinContent(5), samples[((size_t)ch * P + 5) * N + j]);
         ExpectSameWave(s, parallel->Get(ch)->GetHA(j),
                        "channel " + std::to_string(ch) + " voltage " + std::to_string(j));
      }
}

// The parallel parse hands its pieces and the read-ahead of the next chunk to
// ROOT's executor and joins them before the stream or the waveforms are
// touched again (each task owns its piece, its waveforms and, for the
// read-ahead, the second buffer): many reads in a row with twelve threads,
// through chunks small enough for many joins each, all equal the serial read.
TEST(ReadMT, ManyParallelReadsEqualTheSerialRead)
{
   TempDir dir;
   const std::string path = dir.File("many.tct");
   WriteTCTFile(path, 3001, 60); // about 2 MB of text: the parallel parse
   std::unique_ptr<MeasureWF> serial;
   CaptureStdout([&] { serial.reset(new MeasureWF(path.c_str(), 0, -1111)); });
   ASSERT_EQ(serial->GetEntries(), 60);
   ROOT::EnableImplicitMT(12);
   dkio::SetStreamChunkBytes(1 << 18); // eight chunks a read: eight joins with a read-ahead
   for (int r = 0; r < 165; r++) {
      std::unique_ptr<MeasureWF> parallel;
      CaptureStdout([&] { parallel.reset(new MeasureWF(path.c_str(), 0, -1111)); });
      ASSERT_EQ(parallel->GetEntries(), 60) << "read " << r;
      for (int j = 0; j < 60; j++)
         ExpectSameWave(serial->GetHA(j), parallel->GetHA(j),
                        "read " + std::to_string(r) + ", voltage " + std::to_string(j));
      if (::testing::Test::HasFailure())
         break;
   }
   dkio::SetStreamChunkBytes(0);
   ROOT::DisableImplicitMT();
}

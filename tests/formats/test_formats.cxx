// The descriptions of the file formats (src/formats): which record header types
// fit a file, which form a scan file has, what a look at a TCT file tells
// without reading its samples; the one open step that refuses special files
// before they can block, for every reader; the status each reader keeps.
#include "DKStatus.h"
#include "FileOpen.h"
#include "MeasureWF.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "RecordFormat.h"
#include "ScanFormat.h"
#include "ScanSim.h"
#include "SeriesSim.h"
#include "TCTConv.h"
#include "TCTFile.h"
#include "TCTScan.h"
#include "DriftSim.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

// A multi-event record of header type `type`: 400 points of 0.1 ns per channel,
// `events` events of zeros (the layouts of RecordFormat.h, written word by word).
void WriteRecord(const std::string &path, int type, int events, int channels = 1, int voltages = 1)
{
   const int points = 400;
   const float t0 = -10e-9f, dt = 1e-10f;
   std::vector<float> w;
   const float date[5] = {21, 12, 2026, 10, 30};
   switch (type) {
   case 0:
      w = {date[0], date[1], date[2], date[3], date[4], t0, dt, (float)points, 100, 1e-6f, 20};
      break;
   case 1:
      w = {t0 - dt * 100, dt, 100, 100 + (float)points};
      break;
   case 2:
      w = {date[0],        date[1], date[2], date[3], date[4], t0, dt, (float)points, (float)(events / voltages),
           (float)voltages};
      for (int k = 0; k < 3 * voltages; k++)
         w.push_back(k < voltages ? 100.f * (k + 1) : k < 2 * voltages ? 1e-6f : 20.f);
      break;
   case 3:
      w.assign(30, 0.f);
      std::copy(date, date + 5, w.begin());
      w[6] = t0;
      w[7] = dt * 1e9f;
      w[8] = (float)points;
      w[14] = (float)channels;
      w[17] = (float)events;
      break;
   case 4:
      w.assign(250, 0.f);
      std::copy(date, date + 5, w.begin());
      w[5] = (float)channels;
      w[6] = (float)voltages;
      w[7] = (float)(events / voltages);
      w[10] = (float)points;
      w[11] = t0;
      w[12] = dt * 1e9f;
      break;
   }
   const bool big = dkfmt::record::BigEndian(type);
   std::string bytes;
   for (float f : w) {
      unsigned char c[4];
      std::memcpy(c, &f, 4);
      for (int k = 0; k < 4; k++)
         bytes += (char)c[big ? 3 - k : k];
   }
   if (type == 4)
      bytes.resize(3000, '\0');
   bytes.resize(bytes.size() + 4ull * points * channels * events, '\0');
   std::ofstream(path, std::ios::binary) << bytes;
}

std::string Head(const std::string &path, long long &size)
{
   std::string head, why;
   EXPECT_TRUE(dkfmt::ReadHead(path, 8192, head, size, why)) << why;
   return head;
}

} // namespace

TEST(RecordFormat, EachHeaderTypeIsTheOneThatFitsItsFile)
{
   TempDir dir;
   struct Case {
      int type, channels, voltages;
   } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {3, 2, 1}, {4, 2, 2}};
   for (const Case &c : cases) {
      SCOPED_TRACE("type " + std::to_string(c.type));
      const std::string path = dir.File("rec" + std::to_string(c.type) + ".dat");
      WriteRecord(path, c.type, 10, c.channels, c.voltages);
      long long size = 0;
      const std::string head = Head(path, size);
      EXPECT_EQ(dkfmt::record::TypesThatFit(head, size), std::vector<int>{c.type});
      EXPECT_EQ(dkfmt::record::Channels(head, c.type), c.channels);
      // the reader of the records agrees on the header's size and channels
      std::unique_ptr<MultiWF> m;
      CaptureStdout([&] { m.reset(new MultiWF(path.c_str(), -1111, c.type)); });
      EXPECT_TRUE(dk::LastStatus().IsOk()) << dk::LastStatus().GetMessage();
      EXPECT_EQ(m->GetPoints(), 400);
      EXPECT_EQ(dkfmt::record::HeaderBytes(c.type, m->GetNU()), size - 4LL * 400 * c.channels * 10);
      // cut inside the last event: no longer exact, still a header of that type
      ASSERT_EQ(truncate(path.c_str(), size - 100), 0);
      EXPECT_TRUE(dkfmt::record::TypesThatFit(head, size - 100).empty());
      const std::vector<int> loose = dkfmt::record::TypesThatFit(head, size - 100, false);
      EXPECT_NE(std::find(loose.begin(), loose.end(), c.type), loose.end());
   }
   EXPECT_EQ(dkfmt::record::TypeOfHeaderBytes(76), 2);
   EXPECT_EQ(dkfmt::record::TypeOfHeaderBytes(3000), 4);
}

TEST(ScanFormat, TheThreeFormsAndATctFileThatIsNone)
{
   TempDir dir;
   scansim::Model m;
   m.nx = 5;
   ASSERT_TRUE(scansim::WriteText(dir.File("s.txt"), m));
   ASSERT_TRUE(scansim::WriteBinary(dir.File("be.bin"), m, true));
   ASSERT_TRUE(scansim::WriteBinary(dir.File("le.bin"), m, false));
   ASSERT_TRUE(driftsim::WriteTCT(dir.File("scan.tct"), driftsim::Diode(), driftsim::Scan()));
   const std::pair<const char *, int> cases[] = {{"s.txt", 0}, {"be.bin", 1}, {"le.bin", 2}, {"scan.tct", -1}};
   for (const auto &c : cases) {
      SCOPED_TRACE(c.first);
      long long size = 0;
      EXPECT_EQ(dkfmt::scan::FormOf(Head(dir.File(c.first), size)), c.second);
   }
}

// Single- and multi-channel TCT files told apart from their first and last
// bytes: counted in a small file, estimated from the row size in a large one
// (negative bias, noise and a baseline offset, as measured).
TEST(TCTFile, SingleAndMultiChannelFromTheirEnds)
{
   TempDir dir;
   driftsim::Diode d;
   d.noise = 1e-3;
   driftsim::Scan small, large;
   for (double &u : small.voltages)
      u = -u;
   large.voltages = small.voltages;
   large.points = 20000; // 2.6 MB a channel: far beyond the bytes looked at
   for (const auto *s : {&small, &large}) {
      const std::string tag = s == &small ? "small" : "large";
      SCOPED_TRACE(tag);
      const std::string one = dir.File(tag + "1.tct"), three = dir.File(tag + "3.tct");
      ASSERT_TRUE(driftsim::WriteTCT(one, d, *s));
      ASSERT_TRUE(driftsim::WriteMultiTCT(three, d, *s, {1, 0.5, 2}));
      dkfmt::tct::Look a, b;
      std::string why;
      ASSERT_TRUE(dkfmt::tct::LookAt(one, a, why)) << why;
      ASSERT_TRUE(dkfmt::tct::LookAt(three, b, why)) << why;
      EXPECT_EQ(a.header.P, s->points);
      EXPECT_EQ(a.header.N, 10);
      EXPECT_EQ(a.header.volts.front(), -20);
      EXPECT_EQ(dkfmt::tct::Sureness(a, false), 2);
      EXPECT_EQ(dkfmt::tct::Sureness(a, true), 0);
      EXPECT_EQ(dkfmt::tct::Sureness(b, false), 0);
      EXPECT_EQ(dkfmt::tct::Sureness(b, true), 2);
      // the free text after the samples is what the reader of the series keeps
      std::unique_ptr<TCTScan> series;
      CaptureStdout([&] { series.reset(new TCTScan(three.c_str(), 0)); });
      ASSERT_GE(series->GetNum(), 1);
      EXPECT_EQ(b.freeText, std::string(series->Get(0)->Header.Data()));
      EXPECT_FALSE(a.freeText.empty());
   }
   std::ofstream(dir.File("text.tct")) << "not a TCT file\n";
   dkfmt::tct::Look c;
   std::string why;
   EXPECT_FALSE(dkfmt::tct::LookAt(dir.File("text.tct"), c, why));
}

// Every reader opens its file through one step that refuses what is no regular
// file at once: a FIFO without a writer (which would block a plain open), a
// device without end, a directory, a loop of symbolic links. Each gets its
// message and a failed status, and returns.
TEST(FileOpen, EveryReaderRefusesSpecialFilesWithoutBlocking)
{
   TempDir dir;
   const std::string fifo = dir.File("p.tct"), loop = dir.File("loop.tct");
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
   ASSERT_EQ(mkfifo(dir.File("num1.txt").c_str(), 0600), 0);
   const std::string names[] = {fifo, "/dev/zero", dir.Path(), loop};
   for (const std::string &name : names) {
      SCOPED_TRACE(name);
      dkfmt::Opened o = dkfmt::OpenRegular(name.c_str());
      EXPECT_EQ(o.file, nullptr);
      EXPECT_FALSE(o.Why().empty());
      const std::function<void()> readers[] = {
          [&] { MeasureWF m(name.c_str(), 0); },
          [&] { TCTScan s(name.c_str(), 0); },
          [&] { MultiWF r(name.c_str(), -1111, 0); },
          [&] { PSTCT p(name.c_str(), 0, 0); },
          [&] { PSTCT p(name.c_str(), 0, 1); },
          [&] {
             TCTConv c(100, 0.1);
             c.Load(name.c_str());
          },
      };
      for (const auto &read : readers) {
         const std::string out = CaptureStdout(read);
         EXPECT_FALSE(dk::LastStatus().IsOk()) << out;
         EXPECT_NE(std::string(dk::LastStatus().GetMessage()), "");
      }
   }
   // the numbered reader: its first file a FIFO
   const std::string out = CaptureStdout([&] { MeasureWF m(1, dir.File("num").c_str()); });
   EXPECT_FALSE(dk::LastStatus().IsOk());
   EXPECT_NE(out.find("is not a regular file"), std::string::npos) << out;
}

// The status holds the reader's first error with the words it printed, and ok
// after a good read.
TEST(Status, TheFirstErrorAsPrintedAndOkAfterAGoodRead)
{
   TempDir dir;
   const std::string out = CaptureStdout([&] { MeasureWF m(dir.Path().c_str(), 0); });
   EXPECT_EQ(out, "\n Error opening file for reading\nMeasureWF: " + dir.Path() + " is a directory\n");
   EXPECT_FALSE(dk::LastStatus().IsOk());
   EXPECT_STREQ(dk::LastStatus().GetMessage(), "Error opening file for reading");
   EXPECT_STREQ(dk::LastStatus().GetWhere(), "MeasureWF");
   // a file cut short: the reader's reason for the row
   driftsim::Scan s;
   ASSERT_TRUE(driftsim::WriteTCT(dir.File("good.tct"), driftsim::Diode(), s));
   std::string text = dktest::ReadFile(dir.File("good.tct"));
   dktest::WriteFile(dir.File("short.tct"), text.substr(0, text.size() / 2));
   const std::string cut = CaptureStdout([&] { MeasureWF m(dir.File("short.tct").c_str(), 0); });
   EXPECT_FALSE(dk::LastStatus().IsOk());
   EXPECT_NE(cut.find(dk::LastStatus().GetMessage()), std::string::npos) << cut;
   EXPECT_EQ(std::string(dk::LastStatus().GetMessage()).rfind("Error reading file ", 0), 0u);
   CaptureStdout([&] { MeasureWF m(dir.File("good.tct").c_str(), 0); });
   EXPECT_TRUE(dk::LastStatus().IsOk());
   EXPECT_STREQ(dk::LastStatus().GetMessage(), "");
}

// Bad input for the readers of multi-event records and scan files, found while
// fuzzing them: a directory or a stream without end given as the file gets a
// message and an empty object that is safe to use and delete.
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "ScanSim.h"
#include "TestUtil.h"

#include "TH1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

// The record and scan readers take two kinds of name that are no regular file.
struct NotAFile {
   const char *what;
   std::string name;
   std::string reason;
};

std::vector<NotAFile> NotFiles(const TempDir &dir)
{
   return {{"a directory", dir.Path(), " is a directory"},
           {"an endless stream", "/dev/zero", " is not a regular file"}};
}

} // namespace

TEST(BadInputRecords, MultiWFRefusesWhatIsNoRegularFile)
{
   TempDir dir;
   for (const NotAFile &c : NotFiles(dir)) {
      for (Int_t type = 0; type < 5; type++) {
         SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
         std::unique_ptr<MultiWF> m;
         const std::string out = CaptureStdout([&] { m.reset(new MultiWF(c.name.c_str(), -1111, type)); });
         EXPECT_EQ(out, "MultiWF: " + c.name + c.reason + "\nCan't read file!!!!");
         EXPECT_EQ(m->GetEvents(), 0);
         Int_t size = 0;
         std::unique_ptr<TH1F> ph;
         CaptureStdout([&] {
            size = m->CheckSize();
            m->Info();
            m->GetNextEvent();
            ph.reset(m->PHSpecter());
         });
         EXPECT_EQ(size, -1);
         if (ph) {
            EXPECT_EQ(ph->GetEntries(), 0);
         }
      }
   }
}

TEST(BadInputRecords, PSTCTRefusesWhatIsNoRegularFileInEveryForm)
{
   TempDir dir;
   for (const NotAFile &c : NotFiles(dir)) {
      for (Int_t bin = 0; bin < 3; bin++) {
         SCOPED_TRACE(std::string(c.what) + ", form " + std::to_string(bin));
         std::unique_ptr<PSTCT> p;
         // a text read of /dev/zero grew without limit before
         const std::string out = CaptureStdout([&] { p.reset(new PSTCT(c.name.c_str(), 0, bin)); });
         EXPECT_EQ(out, "PSTCT: " + c.name + c.reason + "; empty scan\n");
         EXPECT_EQ(p->NumWF, 0);
         TH1F *h = nullptr;
         CaptureStdout([&] {
            p->PrintInfo();
            h = p->GetHA(0, 0);
            p->CorrectBaseLine(1);
         });
         EXPECT_EQ(h, nullptr);
      }
   }
}

// Type-4 headers whose points x channels per event form an event size in bytes
// beyond 64 bits (undefined behaviour, then a wrapped size that passed the check
// against the file and an allocation of 2^64 bytes), or an event beyond the
// sample limit in a file large enough to hold it.
TEST(BadInputRecords, MultiWFRefusesEventsBeyondTheFileOrTheSampleLimit)
{
   TempDir dir;
   struct Case {
      float points, channels;
      long long file_bytes; // 0: as written
      std::string why;
   };
   const Case cases[] = {
       {2147483520.f, 2147483520.f, 0, "no whole event of 18446741874686361600 bytes after the header of 3000 bytes"},
       {5000000.f, 5.f, 100003000, "5000000 points x 5 channels per event are beyond the limit of 20000000 samples"},
       {1000.f, 20001.f, 80007000, "1000 points x 20001 channels per event are beyond the limit of 20000000 samples"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.why);
      driftsim::MultiModel model;
      model.type = 4;
      model.points = 50;
      model.events_per_voltage = 3;
      model.header_patch = {{5, c.channels}, {10, c.points}};
      const std::string file = dir.File("big.dat");
      ASSERT_TRUE(driftsim::WriteMulti(file, model, false).ok);
      if (c.file_bytes > 0) { // a sparse file holding one such event
         ASSERT_EQ(truncate(file.c_str(), c.file_bytes), 0);
      }
      std::unique_ptr<MultiWF> m;
      const std::string out = CaptureStdout([&] { m.reset(new MultiWF(file.c_str(), -1111, 4)); });
      EXPECT_EQ(out, "MultiWF: " + file + " (type 4) is not used: " + c.why + "\n");
      EXPECT_EQ(m->GetEvents(), 0);
      CaptureStdout([&] { m->GetNextEvent(); });
   }
   // a record within the limit reads as before
   driftsim::MultiModel ok;
   ok.type = 4;
   ok.channels = 2;
   ok.points = 64;
   ok.events_per_voltage = 3;
   const std::string file = dir.File("ok.dat");
   ASSERT_TRUE(driftsim::WriteMulti(file, ok, false).ok);
   std::unique_ptr<MultiWF> m;
   CaptureStdout([&] { m.reset(new MultiWF(file.c_str(), -1111, 4)); });
   EXPECT_EQ(m->GetEvents(), 3);
   EXPECT_EQ(m->GetPoints(), 64);
}

// Channels flagged for a table without samples get waveforms of NP bins that no
// data in the file backs: a 200-byte scan announcing 2e9 samples asked for 8 GB,
// and a 4 kB one of 311040 positions and three such channels took 15 GB in
// waveform objects of one sample.
TEST(BadInputRecords, PSTCTRefusesWaveformTablesBeyondTheBinLimit)
{
   TempDir dir;
   struct Case {
      int np, nx, flag;
      const char *text; // the message after "PSTCT: "
   };
   const Case cases[] = {
       {2000000000, 1, 2, "2000000000 samples per waveform are beyond the limit of 10000000"},
       {4000, 1250, 3, "the tables without samples would take 20010000 bins, beyond the limit of 20000000"},
       {1, 5001, 22, "the tables without samples would hold 20004 waveforms, beyond the limit of 20000"},
   };
   for (int form = 0; form < 3; form++)
      for (const Case &c : cases) {
         SCOPED_TRACE(std::string(c.text) + ", form " + std::to_string(form));
         scansim::Model m;
         m.nx = c.nx;
         m.np = c.np;
         for (int &f : m.flags)
            f = c.flag;
         // a sample count beyond the limit is patched into a file written with 4097
         const bool patch = c.np > 10000000;
         if (patch)
            m.np = 4097;
         const std::string file = dir.File("big.scan");
         ASSERT_TRUE(form == 0 ? scansim::WriteText(file, m) : scansim::WriteBinary(file, m, form == 1));
         if (patch) {
            std::string bytes = dktest::ReadFile(file);
            std::string from = " 4097\n", to = " " + std::to_string(c.np) + "\n";
            if (form > 0) {
               const float a = 4097.f, b = (float)c.np;
               from.assign(reinterpret_cast<const char *>(&a), 4);
               to.assign(reinterpret_cast<const char *>(&b), 4);
               if (form == 1) {
                  std::reverse(from.begin(), from.end());
                  std::reverse(to.begin(), to.end());
               }
            }
            const size_t at = bytes.find(from);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, from.size(), to);
            dktest::WriteFile(file, bytes);
         }
         std::unique_ptr<PSTCT> p;
         const std::string out = CaptureStdout([&] { p.reset(new PSTCT(file.c_str(), 0, form)); });
         EXPECT_NE(out.find(std::string("PSTCT: ") + c.text + "; no waveforms read\n"), std::string::npos) << out;
         EXPECT_EQ(p->NumWF, 0);
         TH1F *h = nullptr;
         CaptureStdout([&] { h = p->GetHA(0, 0); });
         EXPECT_EQ(h, nullptr);
      }
   // a table without samples within the limit is made, its waveforms empty
   scansim::Model m;
   m.nx = 3;
   m.np = 40;
   m.flags[0] = 2;
   const std::string file = dir.File("ok.scan");
   ASSERT_TRUE(scansim::WriteText(file, m));
   std::unique_ptr<PSTCT> p;
   CaptureStdout([&] { p.reset(new PSTCT(file.c_str(), 0, 0)); });
   ASSERT_EQ(p->NumWF, 3);
   TH1F *h = nullptr;
   CaptureStdout([&] { h = p->GetHA(0, 2); });
   ASSERT_NE(h, nullptr);
   EXPECT_EQ(h->GetNbinsX(), 40);
}

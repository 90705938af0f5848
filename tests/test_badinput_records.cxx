// Bad input for the readers of multi-event records and scan files, found while
// fuzzing them: a directory or a stream without end given as the file gets a
// message and an empty object that is safe to use and delete.
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "TestUtil.h"

#include "TH1.h"

#include <gtest/gtest.h>

#include <memory>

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
         if (ph)
            EXPECT_EQ(ph->GetEntries(), 0);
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
// against the file and an allocation of 2^64 bytes), or merely beyond the limit.
TEST(BadInputRecords, MultiWFRefusesEventsBeyondTheSampleLimit)
{
   TempDir dir;
   struct Case {
      float points, channels;
      const char *text;
   };
   const Case cases[] = {
       {2147483520.f, 2147483520.f, "2147483520 points x 2147483520 channels"},
       {5000000.f, 5.f, "5000000 points x 5 channels"},
       {1000.f, 20001.f, "1000 points x 20001 channels"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.text);
      driftsim::MultiModel model;
      model.type = 4;
      model.points = 50;
      model.events_per_voltage = 3;
      model.header_patch = {{5, c.channels}, {10, c.points}};
      const std::string file = dir.File("big.dat");
      ASSERT_TRUE(driftsim::WriteMulti(file, model, false).ok);
      std::unique_ptr<MultiWF> m;
      const std::string out = CaptureStdout([&] { m.reset(new MultiWF(file.c_str(), -1111, 4)); });
      EXPECT_EQ(out, "MultiWF: " + file + " (type 4) is not used: " + c.text +
                         " per event are beyond the limit of 20000000 samples\n");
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

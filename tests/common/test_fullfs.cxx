// Writers on a full file system: a tmpfs of 8 kB, mounted for the test (it
// needs root, as in CI; elsewhere the test is skipped with a note). Every
// writer says so and reports failure; none returns its count of entries.
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "TCTConv.h"
#include "TestUtil.h"

#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

// A small tmpfs at dir/full while it lives; Ok() is false when it cannot be mounted.
class SmallDisk {
public:
   explicit SmallDisk(const TempDir &dir) : path_(dir.File("full"))
   {
      mkdir(path_.c_str(), 0755);
      ok_ = geteuid() == 0 && mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=8k") == 0;
   }
   ~SmallDisk()
   {
      if (ok_)
         umount(path_.c_str());
   }
   bool Ok() const { return ok_; }
   std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
   std::string path_;
   bool ok_ = false;
};

bool Contains(const std::string &text, const std::string &part)
{
   return text.find(part) != std::string::npos;
}

} // namespace

TEST(FullDisk, WritersReportTheFailure)
{
   TempDir dir;
   SmallDisk disk(dir);
   if (!disk.Ok())
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (root is needed); the writers are not tested on a full disk";

   // each once returned its number of entries while the file was a zombie
   std::vector<float> volts;
   for (int i = 0; i < 10; i++)
      volts.push_back(-50.f * (i + 1));
   auto set = dktest::SetOf(volts, 2000, -5, 95, [](int slot, double t) {
      return t > 0 ? 0.01 * (slot + 1) * std::exp(-t / 8) + 1e-4 * std::sin(37 * t) : 0.0;
   });
   dktest::RootMessages rootSays; // ROOT's own reports of the failed writes
   std::string out = CaptureStdout([&] { EXPECT_EQ(set->WriteTree(disk.File("wf.root").c_str()), -1); });
   EXPECT_TRUE(Contains(out, "MeasureWF::WriteTree: writing " + disk.File("wf.root") +
                                 " failed, the file is incomplete\n"))
       << out;
   EXPECT_GT(rootSays.ErrorCount(), 0);
   unlink(disk.File("wf.root").c_str()); // room for the next writer
   // the RNTuple of the same set, through the same check of the file
   out = CaptureStdout([&] { EXPECT_EQ(set->WriteNTuple(disk.File("wf_nt.root").c_str()), -1); });
   EXPECT_TRUE(Contains(out, "MeasureWF::WriteNTuple: writing " + disk.File("wf_nt.root") + " failed")) << out;
   unlink(disk.File("wf_nt.root").c_str());

   driftsim::MultiModel mod;
   mod.points = 500;
   mod.events_per_voltage = 100;
   mod.noise_rms = 0.002;
   ASSERT_TRUE(driftsim::WriteMulti(dir.File("rec"), mod, false).ok);
   std::unique_ptr<MultiWF> multi;
   CaptureStdout([&] { multi.reset(new MultiWF(dir.File("rec").c_str(), -1111, 2)); });
   out = CaptureStdout([&] { EXPECT_EQ(multi->WriteTree(disk.File("ev.root").c_str(), "ev", "RECREATE", 0, 0), -1); });
   EXPECT_TRUE(Contains(out, "MultiWF::WriteTree: writing " + disk.File("ev.root") + " failed")) << out;
   unlink(disk.File("ev.root").c_str());

   scansim::Model sm;
   sm.nx = 50;
   sm.noise = 1e-3;
   auto scan = dktest::Simulate(dir, sm);
   out = CaptureStdout([&] { EXPECT_EQ(scan->WriteTree(disk.File("scan.root").c_str()), -1); });
   EXPECT_TRUE(Contains(out, "PSTCT::WriteTree: writing " + disk.File("scan.root") + " failed")) << out;
   unlink(disk.File("scan.root").c_str());

   // the text file of a transfer function: Save says whether it is whole
   TCTConv conv(20000, 0.01);
   std::unique_ptr<TH1F> pulse(dktest::MakeHist("p", 200, 0, 20, [](double t) { return t * std::exp(-t); }));
   CaptureStdout([&] { conv.GetTransferFuntion(pulse.get(), pulse.get()); });
   out = CaptureStdout([&] { EXPECT_FALSE(conv.Save(disk.File("tf.txt").c_str())); });
   EXPECT_EQ(out, "Save: writing transfer-function file " + disk.File("tf.txt") + " failed, the file is incomplete\n");
   EXPECT_TRUE(conv.Save(dir.File("tf.txt").c_str()));
}

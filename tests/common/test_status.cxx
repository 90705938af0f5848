// The status of the last call (dk::LastStatus) after analyses: ok after a call
// that printed nothing, the first message as printed after one that failed, the
// method the user called (not the calls it makes inside), left alone by the
// accessors of stored values, and one per thread.
#include "DKStatus.h"
#include "MeasureWF.h"
#include "TCTScan.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TGraph.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using dktest::CaptureStdout;

namespace {

std::unique_ptr<MeasureWF> ThreeVoltages()
{
   return dktest::SetOf({100, 200, 300}, 100, -5, 45, [](int slot, double t) {
      return 0.001 * std::sin(9 * t) + (t > 0 && t < 20 ? -0.01 * (slot + 1) * std::exp(-t / 8) : 0.0);
   });
}

} // namespace

TEST(Status, AnalysesSetItOkOrWithTheirFirstMessage)
{
   auto m = ThreeVoltages();
   auto pad = dktest::NewPad();
   struct Case {
      const char *where;
      std::function<void()> call;
      const char *message; // "" for ok
   } cases[] = {
       {"MeasureWF::Integral", [&] { m->Integral(0, 0.f, 20.f); }, ""},
       {"MeasureWF::Integral", [&] { m->Integral(0, 40.f, 10.f); },
        "MeasureWF::Integral: the time window 40 ... 10 ns is reversed or not finite; no charge"},
       {"MeasureWF::CCE", [&] { delete m->CCE(0, 20, 0, 0); }, ""},
       // the message of the step inside (GetIntegral) is the status of the method called
       {"MeasureWF::GetFDV", [&] { m->GetFDV(20, 0, 100, 150, 200, 300); },
        "MeasureWF::GetIntegral: the time window 20 ... 0 ns is reversed or not finite; no charge"},
       {"MeasureWF::Tau", [&] { delete m->Tau(5.f, 2, 0); }, "Tau: voltage indices 2 ... 0 are outside the set (0 ... 2)"},
       {"MeasureWF::ScaleHisto", [&] { m->ScaleHisto(NAN); },
        "MeasureWF::ScaleHisto: the factor nan is not finite, the waveforms are unchanged"},
       {"MeasureWF::Legend", [&] { m->Legend(m->GetHA(0), 2, 0); },
        "MeasureWF::Legend: the voltage indices 2 ... 0 are reversed, no legend"},
   };
   for (const Case &c : cases) {
      const std::string out = CaptureStdout(c.call);
      const dk::Status &s = dk::LastStatus();
      EXPECT_STREQ(s.GetWhere(), c.where);
      EXPECT_STREQ(s.GetMessage(), c.message) << out;
      EXPECT_EQ(s.IsOk(), std::string(c.message).empty()) << c.where;
      if (!s.IsOk()) {
         EXPECT_NE(out.find(s.GetMessage()), std::string::npos) << out;
      }
   }
}

TEST(Status, FirstMessageKeptAccessorsLeaveItAndThreadsHaveTheirOwn)
{
   auto m = ThreeVoltages();
   // two messages of one call (the voltage is not found, so no waveform is drawn): the first is kept
   std::string out = CaptureStdout([&] { m->Draw(150.f, ""); });
   EXPECT_EQ(out, "No such measurement!\nNo such measurment!!\n");
   EXPECT_STREQ(dk::LastStatus().GetWhere(), "MeasureWF::Draw");
   EXPECT_STREQ(dk::LastStatus().GetMessage(), "No such measurement!");
   out = CaptureStdout([&] {
      TCTScan s(2);
      s.Info(5, 1); // inside one call: the series' message
   });
   EXPECT_FALSE(dk::LastStatus().IsOk());
   EXPECT_STREQ(dk::LastStatus().GetWhere(), "TCTScan::Info");
   const std::string first = dk::LastStatus().GetMessage();
   EXPECT_EQ(out.rfind(first, 0), 0u) << out;
   // a count read after the failed call leaves its status
   EXPECT_EQ(m->GetEntries(), 3);
   m->GetVoltage(1);
   EXPECT_EQ(dk::LastStatus().GetMessage(), first);
   // another thread's calls set that thread's status only
   bool otherOk = false;
   std::thread t([&] {
      m->GetT(1);
      MeasureWF other(2);
      otherOk = dk::LastStatus().IsOk();
   });
   t.join();
   EXPECT_TRUE(otherOk);
   EXPECT_EQ(dk::LastStatus().GetMessage(), first);
   // the next call that prints nothing is ok
   m->Integral(1);
   EXPECT_TRUE(dk::LastStatus().IsOk());
   EXPECT_STREQ(dk::LastStatus().GetWhere(), "MeasureWF::Integral");
}

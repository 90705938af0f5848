// Multi-event record files: the five header layouts, bad and truncated files,
// the printed summary, the event walk, and ROOT I/O, on records written by the
// simulator with the true values of every event.
#include "MultiSim.h"
#include "MultiWF.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TFile.h"
#include "TH1.h"
#include "TMath.h"
#include "Elec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>
#include <unistd.h>

using dktest::CaptureStdout;
using dktest::RootMessages;
using dktest::TempDir;

// The private state the tests look at.
struct MultiWFTestAccess {
   static Int_t HeaderSize(MultiWF &m) { return m.HeaderSize; }
   static Int_t NumCh(MultiWF &m) { return m.NumCh; }
   static Int_t NumUAver(MultiWF &m) { return m.NumUAver; }
   static const char *Comment(MultiWF &m) { return m.Comment; }
   static Int_t SelPlot(MultiWF &m) { return m.SelPlot; }
   static Int_t i2a(MultiWF &m, Char_t *v, Float_t x, Int_t s) { return m.i2a(v, x, s); }
   static void swooip(MultiWF &m, float *w, int n) { m.swooip(w, n); }
   static Int_t Walk(MultiWF &m, Int_t s, Int_t e, const std::function<Bool_t(Int_t)> &fn)
   {
      // The literal "Walk" goes in as the caller's name, and it comes back as the prefix of the
      // walk's own messages, such as "Walk: no whole event 20 in the file". A test that matches
      // such a message depends on this string.
      return m.Walk(s, e, "Walk", fn);
   }
};
using A = MultiWFTestAccess;

namespace {

// Builds the reader with stdout captured, so its summary or refusal can be compared through out
// and does not clutter the test log. newt0 is a start time in ns: with -1111 the tests get the
// start time of the header, while -50 replaces it by -5e-8 s. The object is returned for a refused
// file as well, so callers can test how it answers.
std::unique_ptr<MultiWF> Open(const std::string &f, Float_t newt0 = -1111, Int_t type = 0, std::string *out = nullptr)
{
   std::unique_ptr<MultiWF> m;
   const std::string text = CaptureStdout([&] { m.reset(new MultiWF(f.c_str(), newt0, type)); });
   if (out)
      *out = text;
   return m;
}

// Sample i of channel c of event e as the file holds it.
float Stored(const driftsim::MultiModel &mod, const driftsim::MultiEvent &e, int c, int i)
{
   // The model keeps times in seconds and MultiSample takes ns, hence the 1e9: with t0 = -5e-8 s
   // and 1e-10 s per sample, i = 500 is t = 0 ns. The cast to float matters, since the file holds
   // 4-byte samples and the tests compare for equality.
   return (float)driftsim::MultiSample(mod, e, c, (mod.t0_s + i * mod.dt_s) * 1e9);
}

// True when the event histogram shows channel c of event e exactly (times w).
::testing::AssertionResult Shows(MultiWF &m, const driftsim::MultiModel &mod, const driftsim::MultiEvent &e, int c = 0,
                                 float w = 1)
{
   // Sample i sits in bin i + 1, because bin 0 of a ROOT histogram is the underflow. The product
   // with w is rounded to float before the comparison, as the histogram stores floats. Without
   // that cast a correct bin could differ in its last digits.
   for (int i = 0; i < mod.points; i++)
      if (m.chis->GetBinContent(i + 1) != (float)(w * Stored(mod, e, c, i)))
         return ::testing::AssertionFailure() << "bin " << i + 1 << " differs from event " << e.number;
   return ::testing::AssertionSuccess();
}

// A model whose events can be told apart by their pulse height, so that Shows fails when a
// neighbouring event is loaded. The seed is fixed: two models from here with the same arguments
// describe the same events unless a test changes the seed.
driftsim::MultiModel Varied(int type, int events)
{
   driftsim::MultiModel m;
   m.type = type;
   m.points = 300;
   m.t0_s = -5e-9;
   m.events_per_voltage = events;
   m.landau_width = 0.01; // every event has its own height
   m.jitter_ns = 1;
   m.seed = 7;
   return m;
}

} // namespace

// ------------------------------------------------------------------ layouts

TEST(MultiFile, EveryLayoutDecodesHeaderAndEvents)
{
   TempDir dir;
   struct Case {
      int type, channels;
      std::vector<double> volts;
      int hsize, nU, aver;
   };
   // Header sizes are in bytes. For type 2 the size grows with the voltage table: 40 + 12 per
   // voltage gives 76 for three voltages, 52 for one and 2440 for 200. The last column is the
   // expected number of events averaged per voltage, which is 1 for type 3 although 40 events are
   // written.
   const Case cases[] = {{0, 1, {-150}, 44, 1, 40},
                         {1, 1, {0}, 16, 1, 40},
                         {2, 1, {-50, -100, -150}, 76, 3, 40},
                         {3, 3, {-10, -20, -30}, 120, 3, 1},
                         {4, 2, {-100, -200}, 3000, 2, 40}};
   for (const Case &c : cases) {
      driftsim::MultiModel mod = Varied(c.type, 40);
      mod.channels = c.channels;
      mod.voltages = c.volts;
      mod.currents = {1e-6, 2e-6, 3e-6};
      mod.temperatures = {-20, -21, -22};
      mod.comment = "laser 1064 nm";
      mod.amplitude = -0.05; // negative pulses
      mod.baseline = 0.003;
      const std::string f = dir.File("rec" + std::to_string(c.type));
      const driftsim::MultiRecord r = driftsim::WriteMulti(f, mod);
      ASSERT_TRUE(r.ok);
      auto m = Open(f, -1111, c.type);
      SCOPED_TRACE("type " + std::to_string(c.type));
      ASSERT_NE(m->chis, nullptr);
      EXPECT_EQ(A::HeaderSize(*m), c.hsize);
      EXPECT_EQ(m->GetPoints(), 300);
      EXPECT_EQ(A::NumCh(*m), c.channels);
      EXPECT_EQ(m->GetNU(), c.nU);
      EXPECT_EQ(A::NumUAver(*m), c.aver);
      // Types 2 and 4 repeat the 40 events at each voltage, so three voltages make 120 events and
      // two make 80. Type 3 lists three voltages here too, yet its record still holds 40 events.
      const int nEv = (c.type == 2 || c.type == 4) ? 40 * c.nU : 40;
      EXPECT_EQ(m->GetEvents(), nEv);
      // The header keeps times as floats, so the start time and the sampling period are compared
      // with a tolerance and not for equality.
      EXPECT_NEAR(m->Gett0(), -5e-9, 1e-14);
      EXPECT_NEAR(m->GetDeltat(), 1e-10, 1e-17);
      EXPECT_FLOAT_EQ(m->GetU(c.nU - 1), c.type == 1 ? 0 : c.volts[c.nU - 1]);
      if (c.type >= 2) {
         EXPECT_FLOAT_EQ(m->GetI(1), 2e-6f);
         EXPECT_FLOAT_EQ(m->GetT(1), -21);
      }
      // The model sets the comment for each layout, but only the type-4 header brings it back; the
      // others must leave an empty string.
      EXPECT_STREQ(A::Comment(*m), c.type == 4 ? "laser 1064 nm" : "");
      EXPECT_EQ(m->chis->GetNbinsX(), 300);
      EXPECT_NEAR(m->chis->GetXaxis()->GetXmin(), -5, 1e-5);
      // The upper edge is the end of the last sample: -5 ns + 300 samples x 0.1 ns = 25 ns.
      EXPECT_NEAR(m->chis->GetXaxis()->GetXmax(), 25, 1e-5);
      // every event, every channel, sample for sample
      for (int k = 1; k <= nEv; k++) {
         // GetNextEvent loads the event numbered cevent and then raises cevent. Event k is thus in
         // the buffer in pass k, and after the last one cevent stands at nEv + 1.
         m->GetNextEvent();
         for (int ch = 0; ch < c.channels; ch++)
            for (int i = 0; i < 300; i += 7)
               ASSERT_EQ(m->Ebuf[ch][i], Stored(mod, r.events[k - 1], ch, i)) << "event " << k << " ch " << ch;
      }
      EXPECT_EQ(m->cevent, nEv + 1);
   }
}

// Compares the whole text, so a changed format, order or space fails here. The ten events are five
// at each of two voltages. No start time is passed, so there is no "User start time" line and the
// common mode window prints as [0.00, 0.00].
TEST(MultiFile, PrintedSummaryOfAType4Record)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 4;
   mod.channels = 2;
   mod.points = 100;
   mod.voltages = {-100, -250.5};
   mod.currents = {1.5e-6, 2.25e-6};
   mod.temperatures = {-10, -10.5};
   mod.events_per_voltage = 5;
   mod.comment = "Sr90 source, trigger on scintillator";
   const std::string f = dir.File("r4");
   ASSERT_TRUE(driftsim::WriteMulti(f, mod).ok);
   std::string out;
   auto m = Open(f, -1111, 4, &out);
   EXPECT_EQ(out, "Number of events in file=10\n"
                  "DATE=   21   12 2026   10   30\n"
                  "Points per event   : 100\n"
                  "Time between points: 1.000000e-10\n"
                  "Start time         : -5.000000e-08\n"
                  "Number of channels : 2\n"
                  "Num. of U [5 each]: 2\n"
                  "Voltage            : -100.000,-250.500,\n"
                  "Current            : 1.500e-06,2.250e-06,\n"
                  "Temperature        : -10.000,-10.500,\n"
                  "*********************************\n"
                  "Sr90 source, trigger on scintillator\n"
                  "*********************************\n"
                  "Current Event      : 1\n"
                  "Common mode time   : [0.00, 0.00] \n");
}

TEST(MultiFile, SizeChecks)
{
   TempDir dir;
   // three voltages of ten events, 500 points: 76 header bytes, counted from the size
   driftsim::MultiModel t2;
   t2.points = 500;
   t2.voltages = {10, 20, 30};
   t2.events_per_voltage = 10;
   const driftsim::MultiRecord r2 = driftsim::WriteMulti(dir.File("t2"), t2);
   // One event is 500 samples x 4 bytes = 2000 bytes, and three voltages with ten events give 30
   // of them.
   EXPECT_EQ(r2.file_bytes, 76 + 30 * 2000);
   std::string out;
   auto m2 = Open(dir.File("t2"), -1111, 2, &out);
   EXPECT_EQ(out.rfind("Number of events in file=30\n", 0), 0u);
   EXPECT_EQ(m2->GetEvents(), 30);

   // two channels and one spare channel block: whole channel blocks, silent
   driftsim::MultiModel t4;
   t4.type = 4;
   t4.channels = 2;
   t4.points = 200;
   t4.events_per_voltage = 8;
   // A channel block is 200 samples x 4 bytes = 800 bytes and an event of two channels takes 1600.
   // The extra 800 bytes are half an event, which the size check accepts because they make a whole
   // channel block.
   t4.extra_bytes = 800;
   driftsim::WriteMulti(dir.File("t4a"), t4);
   auto m4 = Open(dir.File("t4a"), -1111, 4, &out);
   EXPECT_EQ(out.rfind("Number of events in file=8\n", 0), 0u);
   EXPECT_EQ(m4->GetEvents(), 8);
   // CheckSize prints the count again and returns 0 for a size it accepts. An object without a
   // file gets -1 instead.
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m4->CheckSize(), 0); }), "Number of events in file=8\n");
   // 100 stray bytes: suspicious, with the whole events counted
   t4.extra_bytes = 100;
   driftsim::WriteMulti(dir.File("t4b"), t4);
   auto m4b = Open(dir.File("t4b"), -1111, 4, &out);
   EXPECT_EQ(out.rfind("Sucpicious file!!!!! Around 8 events in the file!\n", 0), 0u);

   // type 3 announcing 100 events with 99 in the file: the header's count stays
   driftsim::MultiModel t3;
   t3.type = 3;
   t3.points = 50;
   t3.events_per_voltage = 99;
   // For type 3 the count in the header wins over the size of the file. GetEvents can therefore be
   // larger than the number of events that can be read: here it says 100 while the file holds 99.
   t3.header_events = 100;
   driftsim::WriteMulti(dir.File("t3"), t3);
   auto m3 = Open(dir.File("t3"), -1111, 3, &out);
   EXPECT_EQ(out.rfind("Event number missmatch\nNumber of events in file=100\n", 0), 0u);
   EXPECT_EQ(m3->GetEvents(), 100);
}

TEST(MultiFile, Type1TimeBaseAndUserStartTime)
{
   TempDir dir;
   driftsim::MultiModel t1;
   t1.type = 1;
   // The start time of type 1 is put together from the axis origin and the first index: -1e-7 s +
   // 200 x 1e-10 s = -8e-8 s. The number of points is the difference of the indices, 1200 - 200 =
   // 1000.
   t1.t0_s = -8e-8; // written as a = -1e-7 s with f = 200, l = 1200
   t1.type1_first = 200;
   t1.events_per_voltage = 3;
   driftsim::WriteMulti(dir.File("t1"), t1);
   auto m1 = Open(dir.File("t1"), -1111, 1);
   EXPECT_FLOAT_EQ(m1->Gett0(), -8e-8f);
   EXPECT_EQ(m1->GetPoints(), 1000);
   EXPECT_EQ(A::NumUAver(*m1), 3);

   driftsim::MultiModel t2;
   t2.t0_s = 0;
   driftsim::WriteMulti(dir.File("t2"), t2);
   std::string out;
   auto m = Open(dir.File("t2"), -50, 2, &out);
   // The user's start time goes in as ns and is reported in seconds, in front of the rest of the
   // summary. It replaces the header's 0 and also opens the common mode window, which then runs
   // from -50 to 0 ns.
   EXPECT_EQ(out.rfind("User start time    : -5.000000e-08\n", 0), 0u);
   EXPECT_FLOAT_EQ(m->Gett0(), -5e-8f);
   EXPECT_FLOAT_EQ(m->chis->GetXaxis()->GetXmin(), -50);
   EXPECT_FLOAT_EQ(m->cm_mint, -50);
   EXPECT_FLOAT_EQ(m->cm_maxt, 0);
}

TEST(MultiFile, AccessorsWeightAndBounds)
{
   TempDir dir;
   driftsim::MultiModel mod = Varied(2, 5);
   mod.voltages = {100, 200};
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("w"), mod);
   auto m = Open(dir.File("w"), -1111, 2);
   // Weight scales what the histogram shows when an event is loaded. It has to be set before
   // GetNextEvent to act on that event.
   m->Weight = -1;
   m->GetNextEvent();
   EXPECT_TRUE(Shows(*m, mod, r.events[0], 0, -1));
   EXPECT_EQ(m->Ebuf[0][150], Stored(mod, r.events[0], 0, 150)); // the buffer keeps the stored values
   // The message catcher must exist before the call that provokes the error. Index 5 lies beyond
   // the two voltages, so ROOT's array reports it and hands back element 0, which is 100 V.
   RootMessages msgs;
   EXPECT_FLOAT_EQ(m->GetU(5), 100);
   EXPECT_EQ(msgs.Errors("TArrayF::operator[]"), 1);

   // An event in this record has 300 samples. Asking for 301 would run into the next event, so the
   // count stays as it was.
   CaptureStdout([&] { m->SetPoints(301); });
   EXPECT_EQ(m->GetPoints(), 300);
   m->SetNumAver(3);
   EXPECT_EQ(A::NumUAver(*m), 3);

   char t[16];
   // The second number asks for a minus sign. The digits are those of the absolute value, filled
   // up to at least two: 5 gives "05", and 0 with the sign gives "-00". The return value is the
   // length without the closing zero.
   const std::pair<float, int> in[] = {{5, 0}, {-120, 1}, {0, 1}, {1050, 0}};
   const char *want[] = {"05", "-120", "-00", "1050"};
   for (int i = 0; i < 4; i++) {
      EXPECT_EQ(A::i2a(*m, t, in[i].first, in[i].second), (int)strlen(want[i]));
      EXPECT_STREQ(t, want[i]);
   }
   // swooip reverses the four bytes of each float in place: 3f c0 00 00 becomes 00 00 c0 3f. The
   // result is no longer a meaningful number, so its bits are copied out with memcpy and compared
   // as an integer.
   float w[2] = {1.5f, -2.f};
   uint32_t raw;
   A::swooip(*m, w, 2);
   memcpy(&raw, &w[0], 4);
   EXPECT_EQ(raw, 0x0000c03fu); // 1.5f is 0x3fc00000
}

// ------------------------------------------------------------------ bad files

TEST(MultiFile, RejectedFilesGiveAnObjectWithoutAFileThatAnswersSafely)
{
   TempDir dir;
   struct Case {
      const char *what;
      int type;
      std::vector<std::pair<int, float>> patch;
      int points, events;
      long long cut;
      std::string message; // after "MultiWF: <file> (type N) is not used: "
   };
   const float nan = NAN, inf = INFINITY;
   // A patch pair is the index of a float in the header and its new value; the same quantity has a
   // different index in different layouts, such as points at 7 for types 0 and 2 but at 10 for
   // type 4. Patching leaves the samples as written, so a case breaks one header field at a time.
   // The count of 2e9 points also needs 64-bit arithmetic: 2e9 x 4 bytes = 8000000000.
   const std::vector<Case> cases = {
       {"type 5", 5, {}, 100, 2, 0, "the file type must be 0 ... 4"},
       {"type -1", -1, {}, 100, 2, 0, "the file type must be 0 ... 4"},
       {"points NaN", 0, {{7, nan}}, 100, 2, 0, "the number of points in the header is not a finite count"},
       {"points inf", 2, {{7, inf}}, 100, 2, 0, "the number of points in the header is not a finite count"},
       {"points 1e20", 4, {{10, 1e20f}}, 100, 2, 0, "the number of points in the header is not a finite count"},
       {"points 0", 0, {{7, 0}}, 100, 2, 0, "0 points per event (at least 1)"},
       {"points negative", 2, {{7, -5}}, 100, 2, 0, "-5 points per event (at least 1)"},
       {"type 1, last before first", 1, {{3, 100}}, 100, 2, 0, "-100 points per event (at least 1)"},
       {"points beyond the file",
        0,
        {{7, 2e9f}},
        100,
        2,
        0,
        "no whole event of 8000000000 bytes after the header of 44 bytes"},
       {"no event", 0, {}, 100, 0, 0, "no whole event of 400 bytes after the header of 44 bytes"},
       {"half an event", 2, {}, 100, 1, 200, "no whole event of 400 bytes after the header of 52 bytes"},
       {"sampling period 0", 0, {{6, 0}}, 100, 2, 0, "the sampling period 0 s is not positive"},
       {"sampling period negative", 2, {{6, -1e-10f}}, 100, 2, 0, "the sampling period -1e-10 s is not positive"},
       {"sampling period NaN", 4, {{12, nan}}, 100, 2, 0, "the sampling period nan s is not positive"},
       {"start time inf", 3, {{6, inf}}, 100, 2, 0, "the start time in the header is not a finite number"},
       {"channels 0", 4, {{5, 0}}, 100, 2, 0, "0 channels per event (at least 1)"},
       {"channels NaN", 3, {{14, nan}}, 100, 2, 0, "the number of channels in the header is not a finite count"},
       {"type 3, five channels", 3, {{14, 5}}, 100, 2, 0, "5 channels (1 ... 4)"},
       {"type 2, 267 voltages", 2, {{9, 267}}, 100, 2, 0, "267 voltages (1 ... 266)"},
       {"type 2, no voltage", 2, {{9, 0}}, 100, 2, 0, "0 voltages (1 ... 266)"},
       {"type 2, table beyond the file", 2, {{9, 200}}, 100, 2, 0, "the header is shorter than 2440 bytes"},
       {"type 4, 61 voltages", 4, {{6, 61}}, 100, 2, 0, "61 voltages (1 ... 60)"},
       {"type 4, no event per voltage", 4, {{7, 0}}, 100, 2, 0, "0 events per voltage (at least 1)"},
       {"type 3, negative count", 3, {{17, -3}}, 100, 2, 0, "-3 events (must not be negative)"},
       {"short type-0 header", 0, {}, 100, 0, 14, "the header is shorter than 44 bytes"},
       {"short type-4 header", 4, {}, 100, 0, 1000, "the header is shorter than 3000 bytes"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      driftsim::MultiModel mod;
      // There is no layout to write for types 5 and -1, so a sound type-0 file is written and only
      // the reader is given the bad type.
      mod.type = c.type < 0 || c.type > 4 ? 0 : c.type;
      mod.points = c.points;
      mod.events_per_voltage = c.events;
      mod.header_patch = c.patch;
      mod.cut_bytes = c.cut;
      const std::string f = dir.File("bad");
      driftsim::WriteMulti(f, mod);
      // truncate sets the length and does not take bytes off, so the result does not depend on
      // what cut_bytes did before: 44 - 14 = 30 bytes for type 0 and 3000 - 1000 = 2000 for type
      // 4. The "no event" case has cut = 0 and keeps its whole header.
      if (c.cut && c.events == 0) // a header cut short
         truncate(f.c_str(), (c.type == 4 ? 3000 : 44) - c.cut);
      std::string out;
      auto m = Open(f, -1111, c.type, &out);
      // Equality, not a search: a refused file must give this one line and none of the summary.
      EXPECT_EQ(out, "MultiWF: " + f + " (type " + std::to_string(c.type) + ") is not used: " + c.message + "\n");
      // the object without a file answers every call
      EXPECT_EQ(m->chis, nullptr);
      EXPECT_EQ(m->Ebuf, nullptr);
      EXPECT_EQ(m->GetEvents(), 0);
      EXPECT_EQ(m->GetPoints(), 0);
      // Output is captured because most of these calls report that no file is open. The order
      // matters at the end: SetNewFile needs the layout learned from an accepted header, so it
      // refuses too, and the GetNextEvent after it must still find no file.
      const std::string said = CaptureStdout([&] {
         RootMessages quiet;
         m->GetNextEvent();
         m->DrawNextEvent();
         m->Rewind(5);
         EXPECT_EQ((*m)(3), nullptr);
         m->SelectPlot(0);
         m->CommonMode();
         m->CorrectTime(0, -0.1f);
         EXPECT_FALSE(m->Filter());
         EXPECT_EQ(m->Integral(), 0);
         TH1F h("h", "", 10, 0, 1);
         h.SetDirectory(nullptr);
         m->EShaping(nullptr, &h);
         m->Sett0(1e-9);
         m->SetPoints(10);
         EXPECT_EQ(m->CheckSize(), -1);
         m->Info();
         EXPECT_EQ(m->GetU(), 0);
         // CMHisto returns a histogram that the caller owns even when there is nothing to fill it
         // with.
         std::unique_ptr<TH1F> cm(m->CMHisto());
         EXPECT_EQ(cm->GetEntries(), 0);
         m->SetNewFile(f.c_str());
         m->GetNextEvent();
      });
      EXPECT_NE(said.find("GetNextEvent: no record file is open\n"), std::string::npos);
      EXPECT_NE(said.find("SetNewFile: no record layout is known"), std::string::npos);
   }
   // a file that does not exist
   std::string out;
   auto m = Open(dir.File("nothing"), -1111, 2, &out);
   EXPECT_EQ(out, "Can't read file!!!!");
   EXPECT_EQ(CaptureStdout([&] { m->Rewind(3); }), "Rewind: no record file is open\n");
}

// ------------------------------------------------------------------ the walk

TEST(MultiWalk, RewindAndOperatorSeekStraightToTheirEvent)
{
   TempDir dir;
   const driftsim::MultiModel mod = Varied(2, 30);
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("w"), mod);
   auto m = Open(dir.File("w"), -1111, 2);
   // Event numbers start at 1 and the simulator's list at 0.
   auto ev = [&](int k) { return r.events[k - 1]; };
   EXPECT_EQ(m->cevent, 1);
   // cevent is the number of the next event to read, so Rewind(k) loads event k - 1 and leaves
   // cevent at k. There is no event 0, so Rewind(1) and Rewind(0) load event 1 and leave cevent at
   // 2.
   m->Rewind(3); // fresh: event 2 loaded, event 3 next
   EXPECT_EQ(m->cevent, 3);
   EXPECT_TRUE(Shows(*m, mod, ev(2)));
   m->Rewind(1); // back: event 1 loaded
   EXPECT_EQ(m->cevent, 2);
   EXPECT_TRUE(Shows(*m, mod, ev(1)));
   m->Rewind(2); // already there
   EXPECT_EQ(m->cevent, 2);
   // The call operator moves like Rewind and returns the reader's own histogram, not a copy. The
   // next event read overwrites what h shows, and h must not be deleted.
   TH1F *h = (*m)(25);
   EXPECT_EQ(h, m->chis);
   EXPECT_EQ(m->cevent, 25);
   EXPECT_TRUE(Shows(*m, mod, ev(24)));
   m->GetNextEvent();
   EXPECT_TRUE(Shows(*m, mod, ev(25)));
   (*m)(7);
   EXPECT_TRUE(Shows(*m, mod, ev(6)));
   m->Rewind(0);
   EXPECT_EQ(m->cevent, 2);
   EXPECT_TRUE(Shows(*m, mod, ev(1)));

   // Sett0 rebins the same histogram: the pointer handed out stays valid
   m->Sett0(-2e-8);
   EXPECT_EQ(m->chis, h);
   EXPECT_FLOAT_EQ(h->GetXaxis()->GetXmin(), -20);
   EXPECT_TRUE(Shows(*m, mod, ev(1)));
}

TEST(MultiWalk, VisitsExactlyTheEventsAskedForFromAnyState)
{
   TempDir dir;
   const driftsim::MultiModel mod = Varied(4, 60);
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("w"), mod);
   auto m = Open(dir.File("w"), -1111, 4);
   // The order makes the walk seek both ways: after 40 ... 60 cevent is 61 and the next window
   // starts at 1, then 2 is followed by 11, 22 by 2, and 4 by 59.
   const std::pair<int, int> windows[] = {{1, 10}, {5, 5}, {40, 60}, {1, 1}, {11, 21}, {2, 3}, {59, 60}};
   for (int used = 0; used < 2; used++) {
      if (used) // a used object: somewhere in the middle of the file
         (*m)(33);
      for (auto w : windows) {
         std::vector<int> seen;
         A::Walk(*m, w.first, w.second, [&](Int_t k) {
            seen.push_back(k);
            EXPECT_TRUE(Shows(*m, mod, r.events[k - 1])) << k;
            return kTRUE;
         });
         ASSERT_EQ((int)seen.size(), w.second - w.first + 1);
         EXPECT_EQ(seen.front(), w.first);
         EXPECT_EQ(seen.back(), w.second);
         EXPECT_EQ(m->cevent, w.second + 1);
      }
   }
   // a callback that stops the walk
   int n = A::Walk(*m, 10, 50, [](Int_t k) { return k < 12; });
   EXPECT_EQ(n, 3);
   EXPECT_EQ(m->cevent, 13);
}

TEST(MultiWalk, TruncatedFileStopsCleanlyAtTheLastWholeEvent)
{
   TempDir dir;
   driftsim::MultiModel mod = Varied(2, 20);
   // An event takes 300 x 4 = 1200 bytes, so event 20 keeps 1100 of them and must not be counted
   // or shown.
   mod.cut_bytes = 100; // the last event is cut short
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("cut"), mod);
   std::string out;
   auto m = Open(dir.File("cut"), -1111, 2, &out);
   EXPECT_EQ(out.rfind("Sucpicious file!!!!! Around 19 events in the file!\n", 0), 0u);
   EXPECT_EQ(m->GetEvents(), 19);
   int n = 0;
   // The window runs past the end on purpose: events 15 to 19 are visited, which makes 5, and the
   // walk then reports event 20 as the one it could not read.
   out = CaptureStdout([&] { n = A::Walk(*m, 15, 25, [](Int_t) { return kTRUE; }); });
   EXPECT_EQ(n, 5);
   EXPECT_EQ(out, "Walk: no whole event 20 in the file, the walk stops after 5 events\n");
   EXPECT_TRUE(Shows(*m, mod, r.events[18])); // event 19, not a mixture
   out = CaptureStdout([&] { m->GetNextEvent(); });
   EXPECT_EQ(out, "GetNextEvent: no whole event 20 in the file, the last event read stays loaded\n");
   EXPECT_EQ(m->cevent, 20);
   EXPECT_TRUE(Shows(*m, mod, r.events[18]));
   // Rewind(40) would load event 39. The failed move must change neither cevent nor the loaded
   // event, otherwise the following Rewind(3) would start from a false position.
   out = CaptureStdout([&] { m->Rewind(40); });
   EXPECT_EQ(out, "Rewind: no whole event 39 in the file, the walk stays at event 20\n");
   m->Rewind(3); // and the walk goes on
   EXPECT_TRUE(Shows(*m, mod, r.events[1]));

   // CMHisto fills one level per event of the file
   m->CCmode = 0;
   // The histogram is registered in the current directory and also owned by this pointer. That
   // works because a ROOT histogram removes itself from its directory when it is deleted.
   std::unique_ptr<TH1F> cm(m->CMHisto());
   EXPECT_EQ(cm->GetEntries(), 19);
   EXPECT_EQ(cm->GetDirectory(), gDirectory); // "CModeHis" is registered as any new histogram
}

TEST(MultiWalk, SetNewFileStartsAtTheFirstEventAfterItsHeader)
{
   TempDir dir;
   driftsim::MultiModel a = Varied(2, 10), b = Varied(2, 25);
   // A different seed gives the second file other pulse heights, so an event left over from the
   // first file cannot pass for one of the second.
   b.seed = 99;
   driftsim::WriteMulti(dir.File("a"), a);
   const driftsim::MultiRecord rb = driftsim::WriteMulti(dir.File("b"), b);
   auto m = Open(dir.File("a"), -1111, 2);
   (*m)(8);
   const std::string out = CaptureStdout([&] { m->SetNewFile(dir.File("b").c_str()); });
   EXPECT_EQ(out, "Number of events in file=25\n");
   EXPECT_EQ(m->cevent, 1);
   EXPECT_EQ(m->GetEvents(), 25);
   m->GetNextEvent();
   EXPECT_TRUE(Shows(*m, b, rb.events[0]));
   // The header for one voltage takes 52 bytes, which leaves 8 of the 60 bytes where an event
   // needs 1200.
   dktest::WriteFile(dir.File("short"), std::string(60, 'x')); // less than header and one event
   EXPECT_EQ(CaptureStdout([&] { m->SetNewFile(dir.File("short").c_str()); }),
             "SetNewFile: " + dir.File("short") +
                 " holds no whole event after a header of 52 bytes, the file is not used\n");
   EXPECT_EQ(CaptureStdout([&] { m->SetNewFile(dir.File("none").c_str()); }), "Can't read file!!!!");
   EXPECT_EQ(CaptureStdout([&] { m->GetNextEvent(); }), "GetNextEvent: no record file is open\n");
   EXPECT_TRUE(Shows(*m, b, rb.events[0])); // what was loaded stays
}

TEST(MultiWalk, EventHistogramSurvivesAClosingFile)
{
   TempDir dir;
   driftsim::WriteMulti(dir.File("a"), Varied(2, 3));
   std::unique_ptr<MultiWF> m;
   {
      // The ROOT file is opened first so that it is the current directory while the reader is
      // built. ROOT attaches new histograms to that directory and deletes them when the file
      // closes, which would leave chis dangling; the reader must have detached it.
      TFile f(dir.File("cur.root").c_str(), "RECREATE");
      m = Open(dir.File("a"), -1111, 2);
      EXPECT_EQ(m->chis->GetDirectory(), nullptr);
      EXPECT_EQ(f.Get("Event View"), nullptr);
   }
   m->GetNextEvent();
   EXPECT_EQ(m->chis->GetNbinsX(), 300);
}

TEST(MultiWalk, DrawNextEventDrawsACopyAndPrintsItsNumbers)
{
   TempDir dir;
   const driftsim::MultiModel mod = Varied(2, 4);
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("d"), mod);
   auto m = Open(dir.File("d"), -1111, 2);
   auto pad = dktest::NewPad();
   (*m)(3);
   const std::string out = CaptureStdout([&] { m->DrawNextEvent(); });
   EXPECT_TRUE(Shows(*m, mod, r.events[2]));
   char want[200];
   // The event drawn is number 3, but the line prints cevent after the read, which is 4. The level
   // is 0 because no common mode correction has been switched on.
   snprintf(want, sizeof want, "Event=4 :: Max signal=%f, Cmode=%f, Integral=%f\n", m->chis->GetMaximum(), 0.0,
            m->chis->Integral());
   EXPECT_EQ(out, want);
   const auto drawn = dktest::OnPad<TH1F>();
   ASSERT_EQ(drawn.size(), 1u);
   EXPECT_NE(drawn[0], m->chis); // a copy: the pad keeps this event
   EXPECT_EQ(drawn[0]->GetBinContent(100), m->chis->GetBinContent(100));
}

TEST(MultiWalk, EventsBeyondTwoGigabytesAreReachedBySeeking)
{
   // a sparse type-4 record of 600000 events of 1000 samples (2.4 GB), with a
   // known event at its end, 2.4e9 bytes into the file
   TempDir dir;
   const std::string f = dir.File("big");
   driftsim::MultiModel mod;
   mod.type = 4;
   mod.points = 1000;
   mod.events_per_voltage = 600000;
   const std::vector<unsigned char> head = driftsim::MultiHeader(mod);
   {
      // The inner block closes the stream, which flushes the samples, before the reader opens the
      // file.
      std::unique_ptr<FILE, int (*)(FILE *)> out(fopen(f.c_str(), "wb"), &fclose);
      fwrite(head.data(), 1, head.size(), out.get());
      // The LL suffixes are needed: 599999 x 4000 = 2399996000 is beyond the 2147483647 of a
      // 32-bit int. Seeking there without writing leaves a hole that reads as zeros.
      const long long last = 3000LL + 599999LL * 4000;
      ASSERT_EQ(fseeko(out.get(), last, SEEK_SET), 0);
      for (int i = 0; i < 1000; i++) {
         const float v = -0.001f * i;
         uint32_t u;
         memcpy(&u, &v, 4);
         // The record holds floats with the most significant byte first, so the bytes are taken
         // out by shifts. This gives the same file on a machine of either byte order.
         const unsigned char b[4] = {(unsigned char)(u >> 24), (unsigned char)(u >> 16), (unsigned char)(u >> 8),
                                     (unsigned char)u};
         fwrite(b, 1, 4, out.get());
      }
   }
   auto m = Open(f, -1111, 4);
   ASSERT_EQ(m->GetEvents(), 600000);
   TH1F *h = (*m)(600001); // event 600000 loaded
   EXPECT_EQ(m->cevent, 600001);
   EXPECT_EQ(h->GetBinContent(1), 0);
   EXPECT_FLOAT_EQ(h->GetBinContent(1000), -0.999f);
   (*m)(600000); // the one before: a hole of zeros
   EXPECT_EQ(h->GetBinContent(1000), 0);
   m->GetNextEvent();
   EXPECT_FLOAT_EQ(h->GetBinContent(1000), -0.999f);
   EXPECT_EQ(CaptureStdout([&] { m->GetNextEvent(); }),
             "GetNextEvent: no whole event 600001 in the file, the last event read stays loaded\n");
}

// A record keeps its file open: a copy would close it twice.
static_assert(!std::is_copy_constructible<MultiWF>::value && !std::is_copy_assignable<MultiWF>::value,
              "MultiWF must not be copied");

// ------------------------------------------------------------------ conditioning

TEST(MultiCondition, TimeAlignmentPutsEveryCrossingAtZero)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.channels = 2;
   mod.type = 4;
   mod.points = 1000;
   mod.t0_s = -5e-8; // sample 500 is t = 0
   mod.dt_s = 1e-10;
   mod.amplitude = -0.1;
   mod.arrival_ns = 1.95; // first sample below -1 mV: index 520
   mod.events_per_voltage = 2;
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("t"), mod);
   auto m = Open(dir.File("t"), -1111, 4);
   // Time alignment is done while the event is read and changes the samples in Ebuf themselves,
   // unlike Weight and the common mode, which act on the histogram. Both channels move by the same
   // amount: the crossing at 520 goes to 500, so sample k comes from k + 20 and the last 20
   // samples are filled with zeros.
   m->TimeC = 1;
   m->TimeThr = -0.001f;
   m->GetNextEvent();
   for (int c = 0; c < 2; c++) {
      for (int k = 0; k < 980; k++)
         ASSERT_EQ(m->Ebuf[c][k], Stored(mod, r.events[0], c, k + 20)) << c << " " << k;
      for (int k = 980; k < 1000; k++)
         ASSERT_EQ(m->Ebuf[c][k], 0) << k;
   }
   EXPECT_EQ(m->chis->GetBinContent(981), 0);

   // every crossing index, earlier and later: the crossing lands on sample 500
   for (int i = 0; i < 1000; i++) {
      for (int k = 0; k < 1000; k++)
         m->Ebuf[0][k] = m->Ebuf[1][k] = k < i ? 0.f : -1.f;
      m->CorrectTime(0, -0.5f);
      // With the crossing at i = 700 the shift is 200: sample 500 comes from 700, sample 799 from
      // 999, and from 800 on there is no data, so zeros follow. With i = 300 the event moves later
      // and the step reaches the end, so hi stays 1000. The check reads channel 1 although the
      // crossing is looked for in channel 0, which shows that the other channel follows.
      const int shift = i - 500, hi = shift > 0 ? 1000 - shift : 1000;
      for (int k = 0; k < 1000; k++)
         ASSERT_EQ(m->Ebuf[1][k], (k >= 500 && k < hi) ? -1.f : 0.f) << "crossing " << i << " sample " << k;
   }
   // a crossing at t = 0 leaves the event as it is
   for (int k = 0; k < 1000; k++)
      m->Ebuf[0][k] = k < 500 ? 0.5f : -1.f;
   m->CorrectTime(0, 0);
   EXPECT_EQ(m->Ebuf[0][0], 0.5f);
   EXPECT_EQ(m->Ebuf[0][499], 0.5f);
   EXPECT_EQ(m->Ebuf[0][500], -1.f);
   // no crossing (the construction level): the event moves earlier by Points + t0/deltat = 500
   m->Ebuf[0][999] = 7;
   m->CorrectTime(0, -1e9);
   EXPECT_EQ(m->Ebuf[0][499], 7);
   EXPECT_EQ(m->Ebuf[0][500], 0);
   EXPECT_EQ(CaptureStdout([&] { m->CorrectTime(2, 0); }), "CorrectTime: channel 2 is not one of 0 ... 1\n");
}

TEST(MultiCondition, CommonModeIsTheMeanOfTheWindow)
{
   TempDir dir;
   driftsim::MultiModel mod = Varied(2, 20);
   mod.points = 400;
   mod.t0_s = -1e-8; // pulse from 0 ns on, baseline before
   mod.jitter_ns = 0;
   mod.baseline = 0.02;
   mod.baseline_spread = 0.005;
   mod.amplitude = -0.05;
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("cm"), mod);
   auto m = Open(dir.File("cm"), -1111, 2);
   m->cm_mint = -9;
   // The axis starts at -10 ns with bins of 0.1 ns, so -9 ns is 10 bins in, which is bin 11, and
   // -1 ns is bin 91. Both ends lie before the pulse at 0 ns, so the mean is the baseline of that
   // event alone.
   m->cm_maxt = -1; // bins 11 ... 91 (contents = the baseline)
   m->CCmode = 1;
   A::Walk(*m, 1, 20, [&](Int_t k) {
      const driftsim::MultiEvent &e = r.events[k - 1];
      EXPECT_NEAR(m->cmode, e.baseline, 1e-7) << k;
      for (int i = 1; i <= 400; i += 57)
         EXPECT_NEAR(m->chis->GetBinContent(i), Stored(mod, e, 0, i - 1) - e.baseline, 1e-7);
      EXPECT_NEAR(m->chis->GetBinContent(400), Stored(mod, e, 0, 399) - e.baseline, 1e-7); // the last bin too
      EXPECT_EQ(m->Ebuf[0][0], Stored(mod, e, 0, 0));                                      // raw samples kept
      return kTRUE;
   });
   // the window is clamped to the axis
   m->cm_mint = -1000;
   m->cm_maxt = -5;
   m->Rewind(2);
   EXPECT_NEAR(m->cmode, r.events[0].baseline, 1e-7);
   // reversed or outside the axis: one message, level 0, the event as read
   m->cm_mint = 5;
   m->cm_maxt = -5;
   // Four events are read with the same unusable window and the message comes once. Changing the
   // window further down makes it appear again.
   std::string out = CaptureStdout([&] { A::Walk(*m, 3, 6, [](Int_t) { return kTRUE; }); });
   EXPECT_EQ(out, "CommonMode: the window [5.00, -5.00] ns holds no bin of the event, level 0 used\n");
   EXPECT_EQ(m->cmode, 0);
   EXPECT_EQ(m->chis->GetBinContent(1), Stored(mod, r.events[5], 0, 0));
   m->cm_mint = 100;
   m->cm_maxt = 200;
   out = CaptureStdout([&] { m->GetNextEvent(); });
   EXPECT_EQ(out, "CommonMode: the window [100.00, 200.00] ns holds no bin of the event, level 0 used\n");
   // with CCmode off every level in CMHisto is the last one computed
   m->CCmode = 0;
   std::unique_ptr<TH1F> cm(m->CMHisto());
   EXPECT_EQ(cm->GetEntries(), 20);
   EXPECT_EQ(cm->GetMaximum(), 20);
}

TEST(MultiCondition, SelectPlotFilterIntegralAndShaping)
{
   TempDir dir;
   driftsim::MultiModel mod;
   mod.type = 3;
   mod.channels = 2; // channel 1 carries half the pulse
   mod.points = 1000;
   mod.t0_s = -1e-8;
   mod.amplitude = 0.08;
   mod.arrival_ns = 5; // peak at 10 ns
   mod.events_per_voltage = 4;
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("f"), mod);
   auto m = Open(dir.File("f"), -1111, 3);
   m->GetNextEvent();
   // a CR-RC pulse of height A and time constant tau holds the charge A tau e
   EXPECT_NEAR(m->Integral(), 0.08 * 5 * std::exp(1.0), 1e-3);
   // Integral is the sum of the bins times the bin width of 0.1 ns, so it is in V ns: 0.08 x 5 x
   // 2.718 = 1.087.
   EXPECT_FLOAT_EQ(m->Integral(), m->chis->Integral() * 0.1f);
   EXPECT_EQ(CaptureStdout([&] { m->SelectPlot(2); }), "Selection out of range \n");
   m->SelectPlot(1);
   EXPECT_EQ(A::SelPlot(*m), 1);
   EXPECT_TRUE(Shows(*m, mod, r.events[0], 1));
   // Back to channel 0, whose peak of 0.08 V fits the limits 0.07 to 0.09 below. Channel 1 with
   // its 0.04 V would fail them.
   m->SelectPlot();

   // bit 1: a bin strictly between the limits inside the window, printed once
   m->Fmode = 1;
   m->Fxlow = 0;
   m->Fxhi = 20;
   m->Fylow = 0.07f;
   m->Fyhi = 0.09f;
   Bool_t pass = kFALSE;
   std::string out = CaptureStdout([&] { pass = m->Filter(); });
   EXPECT_TRUE(pass);
   // The number printed is cevent, the next event to read, while the event being tested is number
   // 1.
   EXPECT_EQ(out.rfind("Event: 2 , Bin=", 0), 0u);
   m->Fylow = 0.1f;
   m->Fyhi = 0.2f;
   EXPECT_EQ(CaptureStdout([&] { EXPECT_FALSE(m->Filter()); }), "");
   // bit 4: the peak at 10 ns
   m->Fmode = 4;
   m->Fmaxlo = 9;
   m->Fmaxhi = 11;
   EXPECT_TRUE(m->Filter());
   m->Fmaxlo = 11;
   EXPECT_FALSE(m->Filter());
   // bit 2 fails (charge window far off) but bit 8 replaces the verdict:
   // channel 1 peaks at 0.04 V
   m->Fmode = 2 | 8;
   m->FIntPass = 1;
   m->FIntPassHi = 1.05f;
   m->Fyhi = 0.03f;
   EXPECT_TRUE(m->Filter());
   // Bit 8 looks at channel 1 but must put the selection and the histogram back, or later steps
   // would work on the wrong channel.
   EXPECT_EQ(A::SelPlot(*m), 0);
   EXPECT_TRUE(Shows(*m, mod, r.events[0], 0));
   m->Fyhi = 0.05f;
   EXPECT_FALSE(m->Filter());
   // bit 16: the pulse has ended at the window's end
   m->Fmode = 16;
   m->Fxlow = 0;
   // At 35 ns the pulse has fallen to about 0.003 V, below Fylow. At 15 ns, two time constants
   // after its arrival, it is still about 0.059 V, above Fyhi, so the shorter window fails.
   m->Fxhi = 35;
   m->Fyhi = 0.05f;
   m->Fylow = 0.01f;
   EXPECT_TRUE(m->Filter());
   m->Fxhi = 15;
   EXPECT_FALSE(m->Filter());
   m->Fmode = 0;
   EXPECT_TRUE(m->Filter());

   // the read-out chain on a copy; the caller's histogram stays detached
   Elec el;
   TH1F his;
   his.SetDirectory(nullptr);
   m->EShaping(&el, &his, 0);
   EXPECT_EQ(his.GetDirectory(), nullptr);
   EXPECT_FLOAT_EQ(his.GetXaxis()->GetXmin(), m->chis->GetXaxis()->GetXmin());
   EXPECT_FLOAT_EQ(his.GetXaxis()->GetXmax(), m->chis->GetXaxis()->GetXmax());
   // With 7 as the last argument bin 200 comes back equal to the event's own, while the call with
   // 0 is checked for its axis limits and for staying detached.
   m->EShaping(&el, &his, 7);
   EXPECT_EQ(his.GetBinContent(200), m->chis->GetBinContent(200));
}

// ------------------------------------------------------------------ ROOT I/O

TEST(MultiIO, RoundTripKeepsHeaderArraysCommentAndSettings)
{
   TempDir dir;
   driftsim::MultiModel mod = Varied(4, 6);
   mod.channels = 2;
   mod.voltages = {-300, -400};
   mod.comment = "irradiated 1e15 neq/cm2";
   const driftsim::MultiRecord r = driftsim::WriteMulti(dir.File("r"), mod);
   auto m = Open(dir.File("r"), -1111, 4);
   m->cm_mint = -4;
   m->cm_maxt = -1;
   m->Fmode = 5;
   // Set before the event is loaded, so the stored histogram already carries the factor -1. The
   // comparisons after reading it back therefore use a weight of -1.
   m->Weight = -1;
   m->cmcut = 2;
   (*m)(4);
   {
      // The block closes the ROOT file, so the object is completely written before the file is
      // opened again for reading.
      TFile f(dir.File("m.root").c_str(), "RECREATE");
      m->Write("multi");
   }
   // a clone goes through the streamer too: an object without a file, with the same event
   std::unique_ptr<MultiWF> c((MultiWF *)m->Clone());
   EXPECT_EQ(c->Ebuf, nullptr);
   ASSERT_NE(c->chis, m->chis);
   EXPECT_TRUE(Shows(*c, mod, r.events[2], 0, -1));
   EXPECT_EQ(CaptureStdout([&] { c->Rewind(2); }), "Rewind: no record file is open\n");
   TFile f(dir.File("m.root").c_str());
   std::unique_ptr<MultiWF> b(f.Get<MultiWF>("multi"));
   ASSERT_NE(b, nullptr);
   EXPECT_EQ(A::HeaderSize(*b), 3000);
   EXPECT_EQ(b->GetEvents(), 12);
   EXPECT_EQ(b->GetPoints(), 300);
   EXPECT_EQ(A::NumCh(*b), 2);
   EXPECT_EQ(A::NumUAver(*b), 6);
   EXPECT_FLOAT_EQ(b->GetU(1), -400);
   EXPECT_FLOAT_EQ(b->Gett0(), m->Gett0());
   EXPECT_STREQ(A::Comment(*b), "irradiated 1e15 neq/cm2");
   EXPECT_FLOAT_EQ(b->cm_mint, -4);
   EXPECT_EQ(b->Fmode, 5);
   EXPECT_EQ(b->Weight, -1);
   EXPECT_EQ(b->cmcut, 2);
   EXPECT_EQ(b->cevent, 4);
   ASSERT_NE(b->chis, nullptr);
   EXPECT_TRUE(Shows(*b, mod, r.events[2], 0, -1));
   // The ROOT file is closed before the object is used further, so nothing below may depend on
   // that file.
   f.Close();
   // without its file the object answers safely, and takes a file again
   EXPECT_EQ(CaptureStdout([&] { b->GetNextEvent(); }), "GetNextEvent: no record file is open\n");
   // A streamed object still knows its record layout, unlike one built from a refused file, so
   // SetNewFile accepts a record here. Weight has survived as well and applies to the first event
   // read.
   CaptureStdout([&] { b->SetNewFile(dir.File("r").c_str()); });
   b->GetNextEvent();
   EXPECT_TRUE(Shows(*b, mod, r.events[0], 0, -1));
}

// ------------------------------------------------------------------ the simulator

TEST(MultiSim, LandauHeightsFollowTheLandauDistribution)
{
   // the cumulative distribution of the variates against the integrated density
   std::mt19937_64 rng(3);
   // The end points 0 and 1 are kept out of the range, so that the transformation gets numbers
   // strictly inside it.
   std::uniform_real_distribution<double> u(1e-12, 1 - 1e-12);
   const int n = 200000;
   std::vector<double> x(n);
   for (double &v : x)
      v = driftsim::LandauVariate(u(rng), u(rng));
   // Sorted, the position that lower_bound finds for q is the number of variates below q, and
   // divided by n it is the measured cumulative distribution.
   std::sort(x.begin(), x.end());
   for (double q : {-2.0, -1.0, -0.22278, 0.5, 2.0, 10.0}) {
      double cdf = 0;
      // The density is summed at the middle of steps of 0.001. Starting at -8 loses nothing that
      // matters, because the Landau density falls off extremely fast on its lower side.
      const double step = 1e-3;
      for (double t = -8; t < q; t += step)
         cdf += TMath::Landau(t + step / 2, 0, 1) * step;
      const double emp = (std::lower_bound(x.begin(), x.end(), q) - x.begin()) / (double)n;
      // With 200000 variates the statistical error of a fraction is at most sqrt(0.25 / 200000) =
      // 0.0011, so 0.005 leaves more than four standard deviations. The fixed seed makes the
      // outcome repeatable.
      EXPECT_NEAR(emp, cdf, 0.005) << q;
   }
}

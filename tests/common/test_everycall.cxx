// Every public method of every class, called with extreme, null, NaN, infinite,
// huge and reversed arguments on a full object, an empty one and one whose file
// could not be read. Each class has one table of (method, arguments): every
// call returns, the object and what the call gave stay safe to use and delete
// (the sanitizer run checks that), and where the input is bad (or the object
// holds nothing to work on) the call prints a message and its status says so,
// with the words it printed. A call that prints nothing leaves the status ok.
#include "AnnealingFit.h"
#include "DKStatus.h"
#include "DriftSim.h"
#include "Elec.h"
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "PSTCTTestUtil.h"
#include "PulseFeatures.h"
#include "TCTConv.h"
#include "TCTReflect.h"
#include "TCTScan.h"
#include "TestUtil.h"
#include "WaveTreeInfo.h"

#include "TCanvas.h"
#include "TF1.h"
#include "TGraph.h"
#include "TGraphErrors.h"
#include "TH1.h"
#include "TH2.h"
#include "TTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::TempDir;

namespace {

// NaN makes every ordered comparison false, so a range check written as x < lo or x > hi lets it
// pass; the rows that use it ask whether a method tests for that as well. It is a float, so where
// a method can be called by index or by voltage, -1 stands for a bad index and kNaN for a bad
// voltage.
const float kNaN = NAN;
// Paired with NaN as in CCE(NaN, inf), this gives two limits for which to < from is false, so a
// method that looks only for reversed limits would go on with them. Alone, it passes a check for a
// positive value, which is why rows such as ScaleHisto(0, inf) stand beside those with NaN.
const float kInf = INFINITY;

// On which objects a call owes a message: the full one, the empty one, the failed
// one (from a missing file, and where the class reads files, from a malformed one).
enum Due : unsigned { kQuiet = 0, kFull = 1, kEmpty = 2, kFailed = 4, kBad = 7, kNothing = 6 };

// One line of a class's table. RunTable calls run once for each state of the object, so a row must
// be valid for an empty and a failed object too, not just for the full one.
template <class T>
struct Row {
   // Text for the report only: it is joined to the class name and the state's name in a fault line
   // and is not compared with what run does. When a row's arguments change, this label has to be
   // changed by hand.
   const char *call;
   // The lambdas capture the test's locals by reference, which works because RunTable finishes
   // before those locals go out of scope. The object is new for each run, but the captured
   // histograms and arrays are shared by all rows and states of the table.
   std::function<void(T &)> run;
   // A mask of Due bits: 1 for the full object, 2 for the empty one, 4 for the failed ones.
   // kNothing is 2 + 4 = 6, so the full object owes no message. A bit that is not set does not
   // forbid a message: a quiet row may print, as Info() does, as long as its status agrees with
   // the output.
   unsigned due;
};

// One way to build the object under test. The position in the vector carries the meaning, not the
// name: RunTable takes index 0 as full, 1 as empty, and 2 and above as failed, so a new state goes
// at the end and counts as failed.
template <class T>
struct State {
   const char *name;
   // Called again for each row, so that what one call did to the object cannot change the outcome
   // of the next. A table of 19 rows and 4 states, like that of TCTConv, therefore builds 76
   // objects, and files the states read must exist until the table is done.
   std::function<std::unique_ptr<T>()> make;
};

// What a call gave, used and deleted as a caller would.
void Use(TH1 *h)
{
   // A call that refuses its input may hand back null, and that is no fault here: the message and
   // the status are what RunTable checks. The same holds for the other overloads.
   if (h) {
      h->Integral();
      h->GetMean();
      // The caller owns what goes through Use. Rows for methods that lend a histogram held by the
      // object, such as GetHA, must not call it, since the object's own destructor would then
      // delete the histogram a second time.
      delete h;
   }
}
// Graphs with errors come here too, as TGraphErrors derives from TGraph, and the virtual
// destructor deletes the whole object.
void Use(TGraph *g)
{
   if (g) {
      // Reads both arrays to their last point, so that a graph whose point count is larger than
      // its arrays is noticed by the sanitizer. The sum itself is thrown away.
      for (int i = 0; i < g->GetN(); i++)
         (void)(g->GetX()[i] + g->GetY()[i]);
      delete g;
   }
}
// (the set's own methods would set the status: its accessor and its destructor set none)
void Use(MeasureWF *m)
{
   if (m) {
      // Use runs inside the row, before RunTable reads the last status. A method that sets the
      // status here would replace the one left by the call under test, and a missing failure or a
      // false one would be reported.
      m->GetEntries();
      delete m;
   }
}
// For calls that return a function. Evaluating it at x = 1 runs its formula or its code with the
// stored parameters, which shows whether all it refers to still exists after the call has
// returned.
void Use(TF1 *f)
{
   if (f) {
      f->Eval(1);
      delete f;
   }
}
// For the MakeTree rows. The tree is counted and then deleted while the object it was made from
// still exists; RunTable deletes that object later, so the two deletions also show whether they
// share memory.
void Use(TTree *t)
{
   if (t) {
      t->GetEntries();
      delete t;
   }
}

// A status set by a call that succeeds, so that each row starts from ok.
void StatusOk()
{
   // The default constructor is the successful call: it leaves the last status ok, whatever an
   // earlier row or the making of a failed object had left there.
   Elec e;
   // A failed ASSERT leaves this helper only, not RunTable, so the row still runs, but the test is
   // already marked as failed.
   ASSERT_TRUE(dk::LastStatus().IsOk());
}

// Runs every row on a fresh object of each state. A due message that is
// missing, a message the status does not hold and a status failed without a
// message are listed together, one line each (call, object, what was printed).
// A bounds message of ROOT's own arrays (its error handler) counts as the
// message of a plain accessor.
template <class T>
void RunTable(const char *cls, const std::vector<State<T>> &states, const std::vector<Row<T>> &rows,
              const std::function<void(T &)> &after)
{
   // Collected over all states and rows and reported once at the end, so that one faulty call does
   // not hide those after it. One call can add two lines: a due row that prints nothing and leaves
   // a failed status breaks both the first and the third rule below.
   std::vector<std::string> faults;
   for (size_t s = 0; s < states.size(); s++) {
      for (const Row<T> &row : rows) {
         std::unique_ptr<T> obj;
         // Making a failed object prints its own message, for instance about the missing file.
         // Capturing it here keeps it out of the output that is judged for the row.
         CaptureStdout([&] { obj = states[s].make(); });
         // Without an object there is nothing to call, so this ends the whole table for the class,
         // and faults gathered up to here are not listed.
         ASSERT_NE(obj, nullptr);
         // A fresh pad for the calls that draw. It is made before the status is reset and before
         // the output is captured, so nothing it does counts for the row. The object is deleted at
         // the end of the row while this variable still exists.
         auto pad = dktest::NewPad();
         // Must come after the object is made and directly before the call: the constructor of a
         // failed object leaves a failed status, and a quiet row on it would then be blamed for
         // that status.
         StatusOk();
         std::string out;
         int rootErrors = 0;
         {
            // Counts the errors ROOT reports through its own error handler, which do not appear in
            // the captured standard output. The inner block limits it to the one call, so the
            // count has to be copied out before the block ends.
            dktest::RootMessages root;
            out = CaptureStdout([&] { row.run(*obj); });
            rootErrors = root.ErrorCount();
         }
         // Copied at once, since the calls made by after() below set the status again. If a row
         // makes several calls, this is the status left by the last one that set it, while out
         // holds the text of them all.
         const dk::Status st = dk::LastStatus();
         // Gives for example "MeasureWF::GetHA(-1) on the empty object", which is enough to find
         // the row and the state.
         const std::string what = std::string(cls) + "::" + row.call + " on the " + states[s].name + " object";
         // states after the third (a malformed file) are failed objects too
         const bool due = row.due & (1u << std::min<size_t>(s, 2));
         // A ROOT error is accepted in place of printed text, but not in place of a consistent
         // status: with empty output the rule further down still asks for an ok status. A call
         // that relies on ROOT's message must therefore leave the status ok.
         if (due && out.empty() && rootErrors == 0)
            faults.push_back(what + " says nothing");
         else if (due && !out.empty() && st.IsOk())
            faults.push_back(what + " leaves the status ok after printing: " + out.substr(0, 200));
         // These two rules hold for quiet rows as well: a failed status needs a message, and the
         // status text must appear word for word in the output. So a quiet row may report an error
         // without a fault if the text and the status match. The converse, printing with an ok
         // status, is a fault only where a message is due.
         if (out.empty() && !st.IsOk())
            faults.push_back(what + " printed nothing, its status: " + st.GetMessage());
         else if (!st.IsOk() && out.find(st.GetMessage()) == std::string::npos)
            faults.push_back(what + ": the status \"" + st.GetMessage() + "\" is not what it printed: " +
                             out.substr(0, 200));
         {
            // Last step of the row: the object is used once more and then deleted. What it prints
            // or reports to ROOT is swallowed and not judged, because a failed object is expected
            // to complain here. This part fails only by a crash or a sanitizer finding, such as
            // memory freed twice or read after it was freed.
            dktest::RootMessages root;
            CaptureStdout([&] { after(*obj); });
            // Deleted explicitly inside the block, so that ROOT errors raised by the destructor
            // also go to the local handler and cannot reach the next row.
            obj.reset();
         }
      }
   }
   // One string for a single failure message, with one fault per line, headed by their number.
   std::string all;
   for (const std::string &f : faults)
      all += f + "\n";
   EXPECT_TRUE(faults.empty()) << faults.size() << " calls:\n" << all;
}

// Five pulses at 100 ... 500 V on 100 bins from -5 to 45 ns, with a baseline offset and noise before 0.
std::unique_ptr<MeasureWF> FullSet()
{
   // The ripple is a sine and not random noise, so each run sees the same set. The pulse grows
   // with slot + 1 and so with the voltage. Worked out for slot 0 at t = 8: 0.002 + 1e-4 * sin(56)
   // - 0.01 * exp(-1), about -0.0017. The voltages leave two points in the fit interval 100 ...
   // 200 V and three in 300 ... 500 V, as the GetFDV rows use them.
   auto m = dktest::SetOf({100, 200, 300, 400, 500}, 100, -5, 45, [](int slot, double t) {
      return 0.002 + 1e-4 * std::sin(7 * t) + (t > 0 && t < 20 ? -0.01 * (slot + 1) * std::exp(-t / 8) : 0.0);
   });
   // One value per slot, in step with the five voltages above. If the number of pulses changes,
   // this array must change with it, since SetCurrents is given a pointer without a length.
   Float_t cur[5] = {1e-9, 2e-9, 3e-9, 4e-9, 5e-9};
   m->SetCurrents(cur);
   return m;
}

// The caller owns the result; the tests hold it in a unique_ptr and lend the raw pointer to the
// calls. The binning is that of FullSet(), 100 bins of 0.5 ns, so a limit in bins such as 80 or in
// time such as 40 lies inside the record.
TH1F *Wave(const char *name = "wave")
{
   // The pulse of slot 0 without offset and ripple: exactly zero up to t = 0 and from t = 20 on,
   // and about -0.0037 at t = 8.
   return dktest::MakeHist(name, 100, -5, 45, [](double t) { return t > 0 && t < 20 ? -0.01 * std::exp(-t / 8) : 0.0; });
}

} // namespace

// ---------------------------------------------------------------- MeasureWF

TEST(EveryCall, MeasureWF)
{
   // The directory holds all files of this test, and the state and row lambdas keep references to
   // it and to the two paths. It must be declared before them and last until RunTable has
   // returned.
   TempDir dir;
   // No file is written under the first name, so opening it fails. The second is written in the
   // block below.
   const std::string missing = dir.File("missing.tct"), malformed = dir.File("cut.tct");
   {
      driftsim::Scan scan;
      // Stops the test if the file could not be written. Otherwise the malformed state would be
      // made from an empty text and would no longer stand for a damaged record.
      ASSERT_TRUE(driftsim::WriteTCT(dir.File("good.tct"), driftsim::Diode(), scan));
      const std::string text = dktest::ReadFile(dir.File("good.tct"));
      // Half of a good file: the beginning can be read as usual, and the data end long before what
      // was announced. This takes a reader further than a file that is wrong from the first byte.
      dktest::WriteFile(malformed, text.substr(0, text.size() / 2));
   }
   // Four states, in the order RunTable expects: the two file cases sit at indices 2 and 3 and
   // both count as failed. Their constructors print a message, which is captured while the object
   // is made.
   const std::vector<State<MeasureWF>> states = {
       {"full", FullSet},
       {"empty", [] { return std::make_unique<MeasureWF>(); }},
       {"failed", [&] { return std::make_unique<MeasureWF>(missing.c_str(), 0); }},
       {"malformed", [&] { return std::make_unique<MeasureWF>(malformed.c_str(), 0); }},
   };
   // A working set of electronics with default parameters. In rows such as EShaping(el, -1) it
   // makes sure that the other argument is the bad one.
   Elec el;
   // Lent to the rows as a raw pointer and deleted at the end of the test. The rows do not give it
   // to Use, and a set that took over the pointer instead of copying the histogram would show up
   // as a double deletion.
   std::unique_ptr<TH1F> w(Wave());
   // Five entries, one for each waveform of the full set. The methods get these arrays without a
   // length, so a row that covers waveforms 0 ... 4 needs all five of them.
   Float_t arr[5] = {1, 2, 3, 4, 5};
   // Integration limits per waveform, from 0 to 20 in each case, which lies inside the record. The
   // EffTauSave rows with a bad step array, thickness or index thus differ from the good row in
   // one argument.
   Float_t lo5[5] = {0, 0, 0, 0, 0}, hi5[5] = {20, 20, 20, 20, 20};
   // The buffer for int2ascii. Written out in full, 1e30 has 31 digits and would still fit, so
   // those rows test the refusal of the value and not an overflow of this array.
   Char_t text[64];
   using M = MeasureWF;
   // Most rows have a single bad argument among good ones, so that the message can be traced to
   // it. kBad asks for a message from the empty set as well, whichever check comes first there. An
   // unknown mode or model number, 99, is quiet in most rows and kBad in some, such as GetFDV and
   // ElField, so the mask must be looked up per method. The rows at the end repeat the methods
   // with good arguments.
   const std::vector<Row<M>> rows = {
       {"AddHisto(-1, 1, h)", [&](M &m) { m.AddHisto(-1, 1.f, w.get()); }, kBad},
       {"AddHisto(INT_MAX, 1, h)", [&](M &m) { m.AddHisto(INT_MAX, 1.f, w.get()); }, kBad},
       {"AddHisto(0, 1, null)", [](M &m) { m.AddHisto(0, 1.f, nullptr); }, kBad},
       {"AddHisto(V, null)", [](M &m) { m.AddHisto(100.f, nullptr); }, kBad},
       {"AddHisto(NaN, h)", [&](M &m) { m.AddHisto(kNaN, w.get()); }, kQuiet},
       {"SetVoltages(null)", [](M &m) { m.SetVoltages(nullptr); }, kBad},
       {"SetCurrents(null)", [](M &m) { m.SetCurrents(nullptr); }, kBad},
       {"SetTemperatures(null)", [](M &m) { m.SetTemperatures((Float_t *)nullptr); }, kBad},
       {"SetFrequencies(null)", [](M &m) { m.SetFrequencies(nullptr); }, kBad},
       {"SetDate(null)", [](M &m) { m.SetDate(nullptr); }, kBad},
       {"SetVoltage(-1, 1)", [](M &m) { m.SetVoltage(-1, 1); }, kBad},
       {"SetVoltage(INT_MAX, 1)", [](M &m) { m.SetVoltage(INT_MAX, 1); }, kBad},
       {"SetVoltages(NaN, inf)", [](M &m) { m.SetVoltages(kNaN, kInf); }, kBad},
       {"SetVoltages(0, NaN, 1)", [](M &m) { m.SetVoltages(0, kNaN, 1.f); }, kBad},
       {"SetVoltages(-1, 0, 1)", [](M &m) { m.SetVoltages(-1, 0.f, 1.f); }, kBad},
       {"SetVoltages(INT_MAX, 0, 1)", [](M &m) { m.SetVoltages(INT_MAX, 0.f, 1.f); }, kQuiet},
       {"SetTemperatures(NaN)", [](M &m) { m.SetTemperatures(kNaN); }, kQuiet},
       {"SetCapacitance(-inf)", [](M &m) { m.SetCapacitance(-kInf); }, kBad},
       {"SetCapacitance(NaN)", [](M &m) { m.SetCapacitance(kNaN); }, kBad},
       {"SetCapacitance(0)", [](M &m) { m.SetCapacitance(0); }, kBad},
       {"GetCurrent(-1)", [](M &m) { m.GetCurrent(-1); }, kBad},
       {"GetCurrent(NaN V)", [](M &m) { m.GetCurrent(kNaN); }, kBad},
       {"GetT(INT_MAX)", [](M &m) { m.GetT(INT_MAX); }, kBad},
       {"GetT(NaN V)", [](M &m) { m.GetT(kNaN); }, kBad},
       {"GetT()", [](M &m) { m.GetT(); }, kFailed},
       {"GetIndex(NaN)", [](M &m) { m.GetIndex(kNaN); }, kBad},
       {"GetVoltage(-1)", [](M &m) { m.GetVoltage(-1); }, kBad},
       {"operator()(INT_MAX)", [](M &m) { m(INT_MAX); }, kQuiet},
       {"operator()(NaN V)", [](M &m) { m((Double_t)kNaN); }, kQuiet},
       {"SetAnnealTime(NaN), GetAnnealTime()", [](M &m) { m.SetAnnealTime(kNaN); m.GetAnnealTime(); }, kQuiet},
       {"SetQuiet(), IsQuiet(), SetQuiet(false)", [](M &m) { m.SetQuiet(); m.IsQuiet(); m.SetQuiet(kFALSE); }, kQuiet},
       {"GetLast...()",
        [](M &m) {
           // Getters joined by the comma operator, which runs them from left to right in one row.
           // That is enough for calls that owe no message; a fault would name the whole row and
           // not the getter that caused it.
           m.GetLastVoltTau(), m.GetLastTauVolt(), m.GetLastNeff(), m.GetLastFDV(), m.GetLastTauTr(), m.GetLastVelScale();
           m.GetLastNeffs();
        },
        kQuiet},
       {"GetHA(-1)", [](M &m) { m.GetHA(-1); }, kBad},
       {"GetHA(NaN V)", [](M &m) { m.GetHA((Double_t)kNaN); }, kQuiet},
       {"GetHistogram(0, null)", [](M &m) { m.GetHistogram(0, nullptr); }, kBad},
       {"GetHistogram(100 V, null)", [](M &m) { m.GetHistogram(100.f, nullptr); }, kBad},
       {"GetHistogram(INT_MAX, h)", [&](M &m) { m.GetHistogram(INT_MAX, w.get()); }, kBad},
       {"GetHistogram(NaN V, h)", [&](M &m) { m.GetHistogram(kNaN, w.get()); }, kQuiet},
       {"GetTime(0)", [](M &m) { m.GetTime(0); }, kBad},
       {"ScaleHisto(NaN)", [](M &m) { m.ScaleHisto(kNaN); }, kBad},
       {"ScaleHisto(-1, 2)", [](M &m) { m.ScaleHisto(-1, 2.f); }, kBad},
       {"ScaleHisto(0, inf)", [](M &m) { m.ScaleHisto(0, kInf); }, kBad},
       {"SetHistoTime(-1, 0)", [](M &m) { m.SetHistoTime(-1, 0.f); }, kBad},
       {"SetHistoTime(0, NaN)", [](M &m) { m.SetHistoTime(0, kNaN); }, kBad},
       {"SetHistoTime(5, null)", [](M &m) { m.SetHistoTime(5, (Float_t *)nullptr); }, kBad},
       {"CorrectBaseLine(0)", [](M &m) { m.CorrectBaseLine(0); }, kNothing},
       {"CorrectBaseLine(99)", [](M &m) { m.CorrectBaseLine(99); }, kQuiet},
       {"NormArray(5, null)", [](M &m) { m.NormArray(5, nullptr); }, kBad},
       {"NormArray(-1, a)", [&](M &m) { m.NormArray(-1, arr); }, kQuiet},
       {"Info()", [](M &m) { m.Info(); }, kQuiet},
       {"PrintVoltages()", [](M &m) { m.PrintVoltages(); }, kQuiet},
       {"Draw(-1, \"\")", [](M &m) { m.Draw(-1, ""); }, kBad},
       {"Draw(NaN V, \"\")", [](M &m) { m.Draw(kNaN, ""); }, kBad},
       {"Draw(0, \"\", 40, 10)", [](M &m) { m.Draw(0, "", 40, 10); }, kBad},
       {"DrawTest(INT_MAX)", [](M &m) { m.DrawTest(INT_MAX); }, kBad},
       {"CompareHisto(null, 100)", [](M &m) { m.CompareHisto(nullptr, 100); }, kBad},
       {"CompareHisto(h, NaN)", [&](M &m) { m.CompareHisto(w.get(), kNaN); }, kBad},
       {"Legend(null, 0, 4)", [](M &m) { m.Legend(nullptr, 0, 4); }, kBad},
       {"Legend(h, 4, 0)", [&](M &m) { m.Legend(w.get(), 4, 0); }, kBad},
       {"Legend(h, 0, 4, 0)", [&](M &m) { m.Legend(w.get(), 0, 4, 0); }, kBad},
       {"DrawIV(99)", [](M &m) { Use(m.DrawIV(99)); }, kQuiet},
       {"DrawTV(99)", [](M &m) { Use(m.DrawTV(99)); }, kQuiet},
       {"DrawIV()", [](M &m) { Use(m.DrawIV()); }, kFailed},
       {"int2ascii(null, 1)", [](M &m) { m.int2ascii(nullptr, 1); }, kBad},
       {"int2ascii(t, NaN)", [&](M &m) { m.int2ascii(text, kNaN); }, kBad},
       {"int2ascii(t, 1e30)", [&](M &m) { m.int2ascii(text, 1e30f); }, kBad},
       {"Integral(-1)", [](M &m) { m.Integral(-1); }, kBad},
       {"Integral(0, 40, 10)", [](M &m) { m.Integral(0, 40.f, 10.f); }, kBad},
       {"Integral(0, NaN, inf)", [](M &m) { m.Integral(0, kNaN, kInf); }, kBad},
       {"Integral(NaN V)", [](M &m) { m.Integral(kNaN); }, kQuiet},
       {"GetIntegral(null, null)", [](M &m) { m.GetIntegral(nullptr, nullptr); }, kBad},
       {"GetIntegral(null)", [](M &m) { m.GetIntegral((Float_t *)nullptr); }, kBad},
       {"CCE(40, 10)", [](M &m) { Use(m.CCE(40, 10)); }, kBad},
       {"CCE(NaN, inf)", [](M &m) { Use(m.CCE(kNaN, kInf)); }, kBad},
       {"CCE(-1111, -1111, 99)", [](M &m) { Use(m.CCE(-1111, -1111, 99)); }, kQuiet},
       {"CCE()", [](M &m) { Use(m.CCE()); }, kNothing},
       {"CCEFit(0, 20, 200, 1)", [](M &m) { Use(m.CCEFit(0, 20, 200, 1)); }, kBad},
       {"CCEFit(0, 20, NaN, inf)", [](M &m) { Use(m.CCEFit(0, 20, kNaN, kInf)); }, kBad},
       {"CCEE(null)", [](M &m) { Use(m.CCEE(nullptr)); }, kBad},
       {"CCEE(el, NaN)", [&](M &m) { Use(m.CCEE(&el, kNaN)); }, kBad},
       {"GetFDV(20, 0, ...)", [](M &m) { m.GetFDV(20, 0, 100, 200, 300, 500); }, kBad},
       {"GetFDV(NaN, inf, ...)", [](M &m) { m.GetFDV(kNaN, kInf, 100, 200, 300, 500); }, kBad},
       {"GetFDV(0, 20, reversed intervals)", [](M &m) { m.GetFDV(0, 20, 500, 300, 200, 100); }, kBad},
       {"GetFDV(0, 20, ..., model 99)", [](M &m) { m.GetFDV(0, 20, 100, 200, 300, 500, 99); }, kBad},
       {"GetFDV(null, ...)", [](M &m) { m.GetFDV((Elec *)nullptr, 100, 200, 300, 500); }, kBad},
       {"EShaping(null, 0)", [](M &m) { Use(m.EShaping(nullptr, 0)); }, kBad},
       {"EShaping(el, -1)", [&](M &m) { Use(m.EShaping(&el, -1)); }, kBad},
       {"EShaping(el, NaN V)", [&](M &m) { Use(m.EShaping(&el, kNaN)); }, kBad},
       {"Tau(NaN, 0, 4)", [](M &m) { Use(m.Tau(kNaN, 0, 4)); }, kBad},
       {"Tau(5, 4, 0)", [](M &m) { Use(m.Tau(5.f, 4, 0)); }, kBad},
       {"Tau(5, 0, 4, 40, 10)", [](M &m) { Use(m.Tau(5.f, 0, 4, 40.f, 10.f)); }, kBad},
       {"Tau(5, 0, 4, null, null)", [](M &m) { Use(m.Tau(5.f, 0, 4, (Float_t *)nullptr, (Float_t *)nullptr)); }, kBad},
       {"Tau(null, 5, 0, 4)", [](M &m) { Use(m.Tau((Elec *)nullptr, 5.f, 0, 4)); }, kBad},
       {"Tau(5, 0, 4)", [](M &m) { Use(m.Tau(5.f, 0, 4)); }, kNothing},
       {"TauVolt(10, 2, 0, 4)", [](M &m) { Use(m.TauVolt(10, 2, 0, 4)); }, kBad},
       {"TauVolt(2, 10, 4, 0)", [](M &m) { Use(m.TauVolt(2, 10, 4, 0)); }, kBad},
       {"TauVolt(2, 10, 0, 4, 0, 50, 0)", [](M &m) { Use(m.TauVolt(2, 10, 0, 4, 0, 50, 0)); }, kBad},
       {"VoltTau(10, 2, 0, 4)", [](M &m) { Use(m.VoltTau(10, 2, 0, 4)); }, kBad},
       {"VoltTau(2, 10, 0, 4, 0, 50, 0, 0, 0)", [](M &m) { Use(m.VoltTau(2, 10, 0, 4, 0, 50, 0, 0, 0)); }, kBad},
       {"Derivation(NaN V)", [](M &m) { Use(m.Derivation(kNaN)); }, kBad},
       {"Derivation(100 V, -1)", [](M &m) { Use(m.Derivation(100.f, -1)); }, kBad},
       {"Derivation(100 V, 6, 99)", [](M &m) { Use(m.Derivation(100.f, 6, 99)); }, kQuiet},
       {"ChargeShape(NaN V)", [](M &m) { Use(m.ChargeShape(kNaN)); }, kBad},
       {"Derivation(4, 0)", [](M &m) { m.Derivation(4, 0); }, kBad},
       {"Derivation(0, 4, 0)", [](M &m) { m.Derivation(0, 4, 0); }, kBad},
       {"ChargeShape(4, 0)", [](M &m) { m.ChargeShape(4, 0); }, kBad},
       {"ChargeShape(0, 4, -1)", [](M &m) { m.ChargeShape(0, 4, -1); }, kBad},
       {"Mobility(NaN, 300, 1, 1e12)", [](M &m) { m.Mobility(kNaN, 300, 1, 1e12); }, kBad},
       {"Mobility(1e4, 300, 1, 1e12, 99)", [](M &m) { m.Mobility(1e4, 300, 1, 1e12, 99); }, kQuiet},
       {"GetVelE(NaN)", [](M &m) { m.GetVelE(kNaN); }, kBad},
       {"GetEVel(-inf)", [](M &m) { m.GetEVel(-kInf); }, kBad},
       {"GetVelHisto(30, 10)", [](M &m) { Use(m.GetVelHisto(30, 10)); }, kBad},
       {"GetVelHisto(0, 20, 99)", [](M &m) { Use(m.GetVelHisto(0, 20, 99)); }, kQuiet},
       {"GetVelField(null, 100, 0, 300)", [](M &m) { m.GetVelField(nullptr, 100, 0, 300); }, kBad},
       {"GetVelField(h, 100, 300, 0)", [&](M &m) { m.GetVelField(w.get(), 100, 300, 0); }, kBad},
       {"GetElField(null, 100, 0, 300)", [](M &m) { m.GetElField(nullptr, 100, 0, 300); }, kBad},
       {"GetElField(h, NaN, 0, 300)", [&](M &m) { m.GetElField(w.get(), kNaN, 0, 300); }, kBad},
       {"MakeTree(null name)", [](M &m) { Use(m.MakeTree(nullptr)); }, kQuiet},
       {"WriteTree(null file)", [](M &m) { m.WriteTree(nullptr); }, kBad},
       {"WriteTree(f, \"wf\", \"BAD\")", [&](M &m) { m.WriteTree(dir.File("t.root").c_str(), "wf", "BAD"); }, kBad},
       {"WriteTree(f, ..., compression 9999)",
        [&](M &m) { m.WriteTree(dir.File("t.root").c_str(), "wf", "RECREATE", nullptr, 9999); }, kBad},
       {"WriteNTuple(null file)", [](M &m) { m.WriteNTuple(nullptr); }, kBad},
       {"WriteTree(f)", [&](M &m) { m.WriteTree(dir.File("t.root").c_str()); }, kNothing},
       {"DrawMulti(40, 10)", [](M &m) { m.DrawMulti(40, 10); }, kBad},
       {"DrawMulti(..., 4, 0)", [](M &m) { m.DrawMulti(-1111, -1111, 4, 0); }, kBad},
       {"DrawMulti(..., model 99)", [](M &m) { m.DrawMulti(-1111, -1111, -1, -1, 1, 99); }, kQuiet},
       {"DrawMulti(..., indsub 99)", [](M &m) { m.DrawMulti(-1111, -1111, -1, -1, 1, 0, 99); }, kBad},
       {"RiseTime(40, 10)", [](M &m) { Use(m.RiseTime(40, 10)); }, kBad},
       {"RiseTime(..., step 0)", [](M &m) { Use(m.RiseTime(-1111, -1111, -1, -1, 0)); }, kBad},
       {"PosTime(NaN, inf)", [](M &m) { Use(m.PosTime(kNaN, kInf)); }, kBad},
       {"PosTime(..., 4, 0)", [](M &m) { Use(m.PosTime(-1111, -1111, 4, 0)); }, kBad},
       {"AnalysePSTCT(4, 0)", [](M &m) { Use(m.AnalysePSTCT(4, 0)); }, kBad},
       {"AnalysePSTCT(..., limit NaN)", [](M &m) { Use(m.AnalysePSTCT(-1, -1, 1, 0, kNaN)); }, kBad},
       {"AnalysePSTCT(..., mode 99)", [](M &m) { Use(m.AnalysePSTCT(-1, -1, 1, 0, -0.001f, 2, 99)); }, kQuiet},
       {"EffTau(4, 0, 0, 20, 1, 100)", [](M &m) { m.EffTau(4, 0, 0.f, 20.f, 1, 100); }, kBad},
       {"EffTau(0, 4, 20, 0, 1, 100)", [](M &m) { m.EffTau(0, 4, 20.f, 0.f, 1, 100); }, kBad},
       {"EffTau(0, 4, null, null, ...)", [](M &m) { m.EffTau(0, 4, (Float_t *)nullptr, (Float_t *)nullptr, 1, 100); }, kBad},
       {"EffTau(0, 4, 0, 20, 1, NaN)", [](M &m) { m.EffTau(0, 4, 0.f, 20.f, 1, kNaN); }, kBad},
       {"EffTau(0, 4, 0, 20, 1, 100, D 0)", [](M &m) { m.EffTau(0, 4, 0.f, 20.f, 1, 100, 0); }, kBad},
       {"EffTauSave(0, 4, lo, hi, 1, null, 0)", [&](M &m) { m.EffTauSave(0, 4, lo5, hi5, 1, nullptr, 0); }, kBad},
       {"EffTauSave(0, 4, lo, hi, 1, dt, 0, D -1)", [&](M &m) { m.EffTauSave(0, 4, lo5, hi5, 1, arr, 0, -1); }, kBad},
       {"EffTauSave(0, 4, lo, hi, 1, dt, INT_MAX)", [&](M &m) { m.EffTauSave(0, 4, lo5, hi5, 1, arr, INT_MAX); }, kBad},
       {"EffTauSave(0, 4, lo, hi, 1, dt, INT_MIN)", [&](M &m) { m.EffTauSave(0, 4, lo5, hi5, 1, arr, INT_MIN); }, kBad},
       {"EffTauComplex(4, 0, ...)", [](M &m) { m.EffTauComplex(4, 0, 0.f, 20.f, 1, 100); }, kBad},
       {"EffTauComplex(0, 4, ..., Vdep inf)", [](M &m) { m.EffTauComplex(0, 4, 0.f, 20.f, 1, kInf); }, kBad},
       {"ElField(-1, 5, 0, 20)", [](M &m) { Use(m.ElField(-1, 5, 0, 20)); }, kBad},
       {"ElField(0, NaN, 0, 20)", [](M &m) { Use(m.ElField(0, kNaN, 0, 20)); }, kBad},
       {"ElField(0, 5, 20, 0)", [](M &m) { Use(m.ElField(0, 5, 20, 0)); }, kBad},
       {"ElField(0, 5, 0, 20, -1, 99)", [](M &m) { Use(m.ElField(0, 5, 0, 20, -1, 99)); }, kBad},
       {"ElField(0, 5, 0, 20, -1, 2, 99)", [](M &m) { Use(m.ElField(0, 5, 0, 20, -1, 2, 99)); }, kBad},
       {"ElField(0, 5, 0, 1e30)", [](M &m) { Use(m.ElField(0, 5, 0, 1e30f)); }, kBad},
       {"ElField(0, 5, -inf, 20)", [](M &m) { Use(m.ElField(0, 5, -kInf, 20)); }, kBad},
       {"GetLastFieldPar(99)", [](M &m) { m.GetLastFieldPar(99); }, kQuiet},
       // good arguments: the empty and the failed set have nothing to work on
       {"Draw(0, \"\")", [](M &m) { m.Draw(0, ""); }, kNothing},
       {"DrawTest(0)", [](M &m) { m.DrawTest(0); }, kNothing},
       {"Legend(h, 0, 4)", [&](M &m) { m.Legend(w.get(), 0, 4); }, kQuiet},
       {"Integral(0)", [](M &m) { m.Integral(0); }, kNothing},
       {"CCEE(el)", [&](M &m) { Use(m.CCEE(&el)); }, kNothing},
       {"GetFDV(0, 20, 100, 200, 300, 500)", [](M &m) { m.GetFDV(0, 20, 100, 200, 300, 500); }, kNothing},
       {"EShaping(el, 0)", [&](M &m) { Use(m.EShaping(&el, 0)); }, kNothing},
       {"TauVolt(2, 10, 0, 4)", [](M &m) { Use(m.TauVolt(2, 10, 0, 4)); }, kNothing},
       {"VoltTau(2, 10, 0, 4)", [](M &m) { Use(m.VoltTau(2, 10, 0, 4)); }, kNothing},
       {"Derivation(100 V)", [](M &m) { Use(m.Derivation(100.f)); }, kNothing},
       {"ChargeShape(100 V)", [](M &m) { Use(m.ChargeShape(100.f)); }, kNothing},
       {"Derivation(0, 4)", [](M &m) { m.Derivation(0, 4); }, kNothing},
       {"GetVelHisto(0, 20)", [](M &m) { Use(m.GetVelHisto(0, 20)); }, kNothing},
       {"DrawMulti()", [](M &m) { m.DrawMulti(); }, kNothing},
       {"RiseTime()", [](M &m) { Use(m.RiseTime()); }, kNothing},
       {"PosTime()", [](M &m) { Use(m.PosTime()); }, kNothing},
       {"AnalysePSTCT()", [](M &m) { Use(m.AnalysePSTCT()); }, kNothing},
       {"EffTau(0, 4, 0, 20, 1, 100)", [](M &m) { m.EffTau(0, 4, 0.f, 20.f, 1, 100); }, kNothing},
       {"EffTauSave(0, 4, lo, hi, 1, dt, 0)", [&](M &m) { m.EffTauSave(0, 4, lo5, hi5, 1, arr, 0); }, kNothing},
       {"EffTauComplex(0, 4, 0, 20, 1, 100)", [](M &m) { m.EffTauComplex(0, 4, 0.f, 20.f, 1, 100); }, kNothing},
       {"ElField(0, 5, 0, 20)", [](M &m) { Use(m.ElField(0, 5, 0, 20)); }, kNothing},
       {"GetTime()", [](M &m) { m.GetTime(); }, kQuiet},
       {"ScaleHisto(0, 2)", [](M &m) { m.ScaleHisto(0, 2.f); }, kNothing},
       {"SetHistoTime(0, 1)", [](M &m) { m.SetHistoTime(0, 1.f); }, kNothing},
       {"GetHistogram(0, h)", [&](M &m) { m.GetHistogram(0, w.get()); }, kNothing},
   };
   // Ends each row with a copy of the set that is used and destroyed before the original. If the
   // copy constructor shared histograms with the original instead of cloning them, the original's
   // later deletion would touch freed memory. Integral(0) prints a message for a set without
   // waveforms, which is swallowed.
   RunTable<M>("MeasureWF", states, rows, [](M &m) {
      m.Info();
      m.GetEntries();
      MeasureWF copy(m);
      copy.Integral(0);
   });
}

// ---------------------------------------------------------------- MultiWF

TEST(EveryCall, MultiWF)
{
   // Holds the recording, the garbage file and the trees that the WriteTree rows write. Each state
   // writes to the same tree file name again.
   TempDir dir;
   driftsim::MultiModel mod;
   // A small recording, since it is opened anew for each row. With 40 events per voltage, events
   // 10 and 30 both exist, so the rows with events 30 ... 10 are bad by their order alone and not
   // by a missing event.
   mod.points = 300;
   // Given in seconds: the record begins 5 ns before t = 0, which leaves samples ahead of the
   // pulse for the baseline.
   mod.t0_s = -5e-9;
   mod.events_per_voltage = 40;
   mod.noise_rms = 0.001;
   mod.baseline = 0.002;
   const std::string file = dir.File("rec");
   // Without a good recording the full state would be one more failed object and the rows due on
   // it would pass for the wrong reason, so the test stops here.
   ASSERT_TRUE(driftsim::WriteMulti(file, mod, false).ok);
   const std::string missing = dir.File("missing"), garbage = dir.File("garbage");
   // 300 equal bytes and 12 letters. Read as a 32-bit integer in either byte order, four of these
   // bytes give 2139062143, so a reader that trusts a count from such a file would ask for a huge
   // amount of memory or loop for very long.
   dktest::WriteFile(garbage, std::string(300, '\x7f') + "not a record");
   // The last three arguments of the full, failed and malformed states are the same except for the
   // file name, so a difference between them comes from the file. The default constructor opens
   // none.
   const std::vector<State<MultiWF>> states = {
       {"full", [&] { return std::make_unique<MultiWF>(file.c_str(), -1111, 2); }},
       {"empty", [] { return std::make_unique<MultiWF>(); }},
       {"failed", [&] { return std::make_unique<MultiWF>(missing.c_str(), -1111, 2); }},
       {"malformed", [&] { return std::make_unique<MultiWF>(garbage.c_str(), -1111, 2); }},
   };
   Elec el;
   std::unique_ptr<TH1F> w(Wave());
   using R = MultiWF;
   // Not every odd argument is due on the full object: Rewind(-5) and operator()(-1) owe a message
   // only where there is no file, while INT_MAX owes one everywhere. SetNewFile(missing) is the
   // row that turns a working object into one without a readable file; the calls after the row
   // then run on it.
   const std::vector<Row<R>> rows = {
       {"Info()", [](R &r) { r.Info(); }, kNothing},
       {"CheckSize()", [](R &r) { r.CheckSize(); }, kNothing},
       {"GetU(99), GetI(-1), GetT(INT_MAX)", [](R &r) { r.GetU(99), r.GetI(-1), r.GetT(INT_MAX); }, kBad},
       {"GetPoints(), Gett0(), GetDeltat(), GetEvents(), GetNU()",
        [](R &r) { r.GetPoints(), r.Gett0(), r.GetDeltat(), r.GetEvents(), r.GetNU(); }, kQuiet},
       {"Sett0(NaN)", [](R &r) { r.Sett0(kNaN); }, kBad},
       {"Sett0(inf)", [](R &r) { r.Sett0(kInf); }, kBad},
       {"SetPoints(-1)", [](R &r) { r.SetPoints(-1); }, kBad},
       {"SetPoints(INT_MAX)", [](R &r) { r.SetPoints(INT_MAX); }, kBad},
       {"SetNumAver(-1)", [](R &r) { r.SetNumAver(-1); }, kBad},
       {"SelectPlot(99)", [](R &r) { r.SelectPlot(99); }, kBad},
       {"SelectPlot(-1)", [](R &r) { r.SelectPlot(-1); }, kBad},
       {"CommonMode()", [](R &r) { r.CommonMode(); }, kNothing},
       {"CorrectTime(99, 0.01)", [](R &r) { r.CorrectTime(99, 0.01f); }, kBad},
       {"CorrectTime(0, NaN)", [](R &r) { r.CorrectTime(0, kNaN); }, kBad},
       {"Filter()", [](R &r) { r.Filter(); }, kNothing},
       {"Integral(40, 10)", [](R &r) { r.Integral(40, 10); }, kBad},
       {"Integral(NaN, inf)", [](R &r) { r.Integral(kNaN, kInf); }, kBad},
       {"EShaping(null, h)", [&](R &r) { r.EShaping(nullptr, w.get()); }, kBad},
       {"EShaping(el, null)", [&](R &r) { r.EShaping(&el, nullptr); }, kBad},
       {"GetNextEvent()", [](R &r) { r.GetNextEvent(); }, kNothing},
       {"DrawNextEvent()", [](R &r) { r.DrawNextEvent(); }, kNothing},
       {"Rewind(-5)", [](R &r) { r.Rewind(-5); }, kNothing},
       {"Rewind(INT_MAX)", [](R &r) { r.Rewind(INT_MAX); }, kBad},
       {"operator()(INT_MAX)", [](R &r) { r(INT_MAX); }, kBad},
       {"operator()(-1)", [](R &r) { r(-1); }, kNothing},
       {"SetNewFile(null)", [](R &r) { r.SetNewFile(nullptr); }, kBad},
       {"CMHisto()", [](R &r) { Use(r.CMHisto()); }, kNothing},
       {"Average(30, 10)", [](R &r) { Use(r.Average(30, 10)); }, kBad},
       {"Average(1, INT_MAX)", [](R &r) { Use(r.Average(1, INT_MAX)); }, kBad},
       {"Add(30, 10)", [](R &r) { Use(r.Add(30, 10)); }, kBad},
       {"AverPlot(0)", [](R &r) { Use(r.AverPlot(0)); }, kBad},
       {"AverPlot(INT_MAX)", [](R &r) { Use(r.AverPlot(INT_MAX)); }, kBad},
       {"SetNewFile(missing)", [&](R &r) { r.SetNewFile(missing.c_str()); }, kBad},
       {"Persistance(1, 5, 99)", [](R &r) { r.Persistance(1, 5, 99); }, kBad},
       {"AverPlot(5, 99)", [](R &r) { Use(r.AverPlot(5, 99)); }, kBad},
       {"AverPlot(5, 0, -1, 30, 10)", [](R &r) { Use(r.AverPlot(5, 0, -1, 30, 10)); }, kBad},
       {"Persistance(30, 10)", [](R &r) { r.Persistance(30, 10); }, kBad},
       {"Persistance(1, INT_MAX)", [](R &r) { r.Persistance(1, INT_MAX); }, kBad},
       {"WF(30, 10, 1)", [](R &r) { r.WF(30, 10, 1); }, kBad},
       {"WF(1, 10, 0)", [](R &r) { r.WF(1, 10, 0); }, kBad},
       {"WF(1, 10, 1, 30, -5)", [](R &r) { r.WF(1, 10, 1, 30, -5); }, kBad},
       {"Legend(null, 1, 10)", [](R &r) { r.Legend(nullptr, 1, 10); }, kBad},
       {"Legend(h, 10, 1)", [&](R &r) { r.Legend(w.get(), 10, 1); }, kBad},
       {"AverTime(0, 2)", [](R &r) { Use(r.AverTime(0, 2)); }, kBad},
       {"AverTime(2, -1)", [](R &r) { Use(r.AverTime(2, -1)); }, kBad},
       {"GetWF()", [](R &r) { Use(r.GetWF()); }, kNothing},
       {"WaveHisto(1, 0, 0, 1)", [](R &r) { Use(r.WaveHisto(1, 0, 0, 1)); }, kBad},
       {"WaveHisto(1, 100, 1, 0)", [](R &r) { Use(r.WaveHisto(1, 100, 1, 0)); }, kBad},
       {"WaveHisto(NaN, 100, 0, 1)", [](R &r) { Use(r.WaveHisto(kNaN, 100, 0, 1)); }, kBad},
       {"WaveHisto(1, 100, 0, 1, 200, 100)", [](R &r) { Use(r.WaveHisto(1, 100, 0, 1, 200, 100)); }, kBad},
       {"PHSpecter(10, -1)", [](R &r) { Use(r.PHSpecter(10, -1)); }, kBad},
       {"PHSpecter(10, 180, NaN, inf)", [](R &r) { Use(r.PHSpecter(10, 180, kNaN, kInf)); }, kBad},
       {"PHSpecter(..., time 30 ... 10)", [](R &r) { Use(r.PHSpecter(10, 180, 0, 6, 30, 10)); }, kBad},
       {"PHSpecter(..., mode 99)", [](R &r) { Use(r.PHSpecter(10, 180, 0, 6, -1e6, -1e6, 99)); }, kBad},
       {"PHSpecter(..., events 30 ... 10)", [](R &r) { Use(r.PHSpecter(10, 180, 0, 6, -1e6, -1e6, 0, 30, 10)); }, kBad},
       {"Specter(30, 10)", [](R &r) { Use(r.Specter(30, 10)); }, kBad},
       {"Specter(NaN, inf)", [](R &r) { Use(r.Specter(kNaN, kInf)); }, kBad},
       {"Specter(..., events 30 ... 10)", [](R &r) { Use(r.Specter(0, -1111, 1, 100, -0.5, 5, 30, 10)); }, kBad},
       {"Specter(0, -1111, NaN)", [](R &r) { Use(r.Specter(0, -1111, kNaN)); }, kBad},
       {"Time(0)", [](R &r) { Use(r.Time(0)); }, kBad},
       {"Time(1, 30, 10)", [](R &r) { Use(r.Time(1, 30, 10)); }, kBad},
       {"Time(1, 0, -1111, 0)", [](R &r) { Use(r.Time(1, 0, -1111, 0)); }, kBad},
       {"FitShape(-1, 10)", [](R &r) { r.FitShape(-1, 10); }, kBad},
       {"FitShape(2, NaN)", [](R &r) { r.FitShape(2, kNaN); }, kBad},
       {"MakeTree(\"ev\", null, null, -5)", [](R &r) { Use(r.MakeTree("ev", nullptr, nullptr, -5)); }, kBad},
       {"WriteTree(null file)", [](R &r) { r.WriteTree(nullptr); }, kBad},
       {"WriteTree(f, ..., compression -7)",
        [&](R &r) { r.WriteTree(dir.File("t.root").c_str(), "ev", "RECREATE", nullptr, 0, -7); }, kBad},
       {"WriteNTuple(null file)", [](R &r) { r.WriteNTuple(nullptr); }, kBad},
       // good arguments: the empty and the failed object have no file
       {"Average(1, 10)", [](R &r) { Use(r.Average(1, 10)); }, kNothing},
       {"Add()", [](R &r) { Use(r.Add()); }, kNothing},
       {"AverPlot(5)", [](R &r) { Use(r.AverPlot(5)); }, kNothing},
       {"Persistance(1, 5, 0)", [](R &r) { r.Persistance(1, 5, 0); }, kNothing},
       {"WF(1, 10, 2)", [](R &r) { r.WF(1, 10, 2); }, kNothing},
       {"AverTime(2, 3)", [](R &r) { Use(r.AverTime(2, 3)); }, kNothing},
       {"WaveHisto(1, 100, -0.1, 0.1)", [](R &r) { Use(r.WaveHisto(1, 100, -0.1f, 0.1f)); }, kNothing},
       {"PHSpecter()", [](R &r) { Use(r.PHSpecter()); }, kNothing},
       {"Specter()", [](R &r) { Use(r.Specter()); }, kNothing},
       {"Time()", [](R &r) { Use(r.Time()); }, kNothing},
       {"FitShape(2, 10)", [](R &r) { r.FitShape(2, 10); }, kNothing},
       {"EShaping(el, h)", [&](R &r) { r.EShaping(&el, w.get()); }, kNothing},
       {"SelectPlot(0)", [](R &r) { r.SelectPlot(0); }, kNothing},
       {"Sett0(1e-9)", [](R &r) { r.Sett0(1e-9f); }, kNothing},
       {"WriteTree(f)", [&](R &r) { r.WriteTree(dir.File("ev.root").c_str()); }, kNothing},
   };
   // Rewind(0) comes before GetNextEvent() because the row may have left the reading position
   // anywhere, even at the end of the file. Average(1, 3) then reads a range of events by number,
   // and its result is deleted like that of any other call.
   RunTable<R>("MultiWF", states, rows, [](R &r) {
      r.Info();
      r.Rewind(0);
      r.GetNextEvent();
      Use(r.Average(1, 3));
   });
}

// ---------------------------------------------------------------- PSTCT

TEST(EveryCall, PSTCT)
{
   // Must outlive the table: three of the four states read a file from it each time an object is
   // made, and the tree rows write into it.
   TempDir dir;
   scansim::Model model;
   model.nx = 10;
   model.ny = 2;
   model.u1 = {50, 100};
   model.np = 200;
   // The scan is written in the form named here and read back by ReadScan with the same constant
   // in the states below. Both must change together, or the full state would read the file in the
   // wrong layout.
   const std::string file = dktest::WriteScan(dir, model, dktest::kBigEndianForm);
   const std::string missing = dir.File("missing.bin"), cut = dir.File("cut.bin");
   {
      // The first third of a good scan file. The start of the file is intact and the data stop
      // early, so the reader has to notice the end of the file while it is filling waveforms.
      const std::string bytes = dktest::ReadFile(file);
      dktest::WriteFile(cut, bytes.substr(0, bytes.size() / 3));
   }
   const std::vector<State<PSTCT>> states = {
       {"full", [&] { return dktest::ReadScan(file, dktest::kBigEndianForm); }},
       {"empty", [] { return std::make_unique<PSTCT>(); }},
       {"failed", [&] { return dktest::ReadScan(missing, dktest::kBigEndianForm); }},
       {"malformed", [&] { return dktest::ReadScan(cut, dktest::kBigEndianForm); }},
   };
   std::unique_ptr<TH1F> w(Wave());
   // lists of waveforms: channel, x, y, z, nu1, nu2 per waveform (Projection, DrawList)
   Int_t list[18] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, chans[3] = {0, 0, 0};
   // GetWidth is handed these two bin variables. All its rows share them and no row looks at the
   // values afterwards, so their start at 0 does not matter for the outcome.
   Int_t lbin = 0, hbin = 0;
   using S = PSTCT;
   // ReadWFs() and ReadWFsBin() are called directly and owe a message even on a scan that was read
   // well. In the list rows, 3 waveforms go with 18 integers, six for each; a larger count would
   // read past the end of the array. ModGetHA(0, 0, 20, 5) has its limits reversed and is still
   // quiet, unlike the Draw rows with 25 ... 0.
   const std::vector<Row<S>> rows = {
       {"PrintInfo()", [](S &s) { s.PrintInfo(); }, kQuiet},
       {"ReadWFs()", [](S &s) { s.ReadWFs(); }, kBad},
       {"ReadWFsBin()", [](S &s) { s.ReadWFsBin(); }, kBad},
       {"indx(-1, 0, 0, 0, 0)", [](S &s) { s.indx(-1, 0, 0, 0, 0); }, kBad},
       {"IsBMused(), clip(5, 10, 0)", [](S &s) { s.IsBMused(), s.clip(5, 10, 0); }, kQuiet},
       {"indx(0, 0, 0, 0, INT_MAX)", [](S &s) { s.indx(0, 0, 0, 0, INT_MAX); }, kBad},
       {"cords(INT_MAX, 0, 0, 0, 0)", [](S &s) { s.cords(INT_MAX, 0, 0, 0, 0); }, kBad},
       {"GetBMdata(-1, 0, 0, 0, 0)", [](S &s) { s.GetBMdata(-1, 0, 0, 0, 0); }, kBad},
       {"GetIV()", [](S &s) { Use(s.GetIV()); }, kNothing},
       {"GetHA(9, 0)", [](S &s) { s.GetHA(9, 0); }, kBad},
       {"GetHA(0, -1)", [](S &s) { s.GetHA(0, -1); }, kBad},
       {"GetHA(0, INT_MAX, 0, 0)", [](S &s) { s.GetHA(0, INT_MAX, 0, 0); }, kBad},
       {"GetHABM(0, INT_MAX)", [](S &s) { s.GetHABM(0, INT_MAX); }, kBad},
       {"GetHABM(-1, 0, 0, 0)", [](S &s) { s.GetHABM(-1, 0, 0, 0); }, kBad},
       {"ModGetHA(0, -1)", [](S &s) { Use(s.ModGetHA(0, -1)); }, kBad},
       {"ModGetHA(0, 0, 20, 5)", [](S &s) { Use(s.ModGetHA(0, 0, 20, 5)); }, kQuiet},
       {"ModGetHA(0, 99, 0, 0)", [](S &s) { Use(s.ModGetHA(0, 99, 0, 0)); }, kBad},
       {"AverageGetHA(0, 10, 2)", [](S &s) { Use(s.AverageGetHA(0, 10, 2)); }, kBad},
       {"AverageGetHA(0, ..., direction 9)", [](S &s) { Use(s.AverageGetHA(0, -1111, -1111, 9)); }, kBad},
       {"AverageGetHA(3)", [](S &s) { Use(s.AverageGetHA(3)); }, kBad},
       {"AverageGetHA(0, 0, INT_MAX)", [](S &s) { Use(s.AverageGetHA(0, 0, INT_MAX)); }, kBad},
       {"AverageGetHA(0, 5, 2)", [](S &s) { Use(s.AverageGetHA(0, 5, 2)); }, kBad},
       {"Projection(0, 0, 0, 0, 0, 0, 0, INT_MAX)", [](S &s) { Use(s.Projection(0, 0, 0, 0, 0, 0, 0, INT_MAX)); }, kBad},
       {"CorrectBaseLine(NaN)", [](S &s) { s.CorrectBaseLine(kNaN); }, kBad},
       {"CorrectBaseLine(-1e30)", [](S &s) { s.CorrectBaseLine(-1e30f); }, kBad},
       {"SmoothBM(0)", [](S &s) { s.SmoothBM(0); }, kBad},
       {"SmoothBM(INT_MAX)", [](S &s) { s.SmoothBM(INT_MAX); }, kBad},
       {"Draw(9)", [](S &s) { Use(s.Draw(9)); }, kBad},
       {"Draw(0, 99)", [](S &s) { Use(s.Draw(0, 99)); }, kBad},
       {"Draw(0, 0, 99)", [](S &s) { Use(s.Draw(0, 0, 99)); }, kBad},
       {"Draw(0, 0, 0, 0, 0, 0, 25, 0)", [](S &s) { Use(s.Draw(0, 0, 0, 0, 0, 0, 25, 0)); }, kBad},
       {"Draw(0, 0, 0, 0, 0, 0, NaN, inf)", [](S &s) { Use(s.Draw(0, 0, 0, 0, 0, 0, kNaN, kInf)); }, kBad},
       {"Draw(0, 0, 0, INT_MAX)", [](S &s) { Use(s.Draw(0, 0, 0, INT_MAX)); }, kBad},
       {"DrawBM(9)", [](S &s) { Use(s.DrawBM(9)); }, kBad},
       {"DrawBM(0, 0, 0, 0, 0, 0, 25, 0)", [](S &s) { Use(s.DrawBM(0, 0, 0, 0, 0, 0, 25, 0)); }, kBad},
       {"DrawArray(-1, 99)", [](S &s) { Use(s.DrawArray(-1, 99)); }, kBad},
       {"DrawList(3, null)", [](S &s) { s.DrawList(3, nullptr); }, kBad},
       {"DrawList(-1, list)", [&](S &s) { s.DrawList(-1, list); }, kBad},
       {"DrawList(3, null, list)", [&](S &s) { s.DrawList(3, nullptr, list); }, kBad},
       {"DrawList(3, chans, null)", [&](S &s) { s.DrawList(3, chans, nullptr); }, kBad},
       {"Projection(3, null)", [](S &s) { Use(s.Projection(3, nullptr)); }, kBad},
       {"Projection(-1, list)", [&](S &s) { Use(s.Projection(-1, list)); }, kBad},
       {"Projection(0, 9, 0, 0, 0, 0, 0, 5)", [](S &s) { Use(s.Projection(0, 9, 0, 0, 0, 0, 0, 5)); }, kBad},
       {"Projection(0, 0, 0, 0, 0, 0, 0, 0)", [](S &s) { Use(s.Projection(0, 0, 0, 0, 0, 0, 0, 0)); }, kBad},
       {"Projection(0, 0, -5, 0, 0, 0, 0, 5)", [](S &s) { Use(s.Projection(0, 0, -5, 0, 0, 0, 0, 5)); }, kBad},
       {"Projection(9, 0, 0, 0, 0, 0, 0, 5)", [](S &s) { Use(s.Projection(9, 0, 0, 0, 0, 0, 0, 5)); }, kBad},
       {"GetWidth(null, ...)", [&](S &s) { s.GetWidth(nullptr, lbin, hbin); }, kBad},
       {"GetWidth(h, ..., percentage -1)", [&](S &s) { s.GetWidth(w.get(), lbin, hbin, 0, 25, -1111, -1111, -1); }, kBad},
       {"GetWidth(h, ..., 25, 0)", [&](S &s) { s.GetWidth(w.get(), lbin, hbin, 25, 0); }, kBad},
       {"GetWidth(h, ..., NaN, inf)", [&](S &s) { s.GetWidth(w.get(), lbin, hbin, kNaN, kInf); }, kBad},
       {"CorrRefl(null)", [](S &s) { s.CorrRefl(nullptr); }, kBad},
       {"SubRefWF(null)", [](S &s) { Use(s.SubRefWF(nullptr)); }, kBad},
       {"SetSubRefWF(null)", [](S &s) { s.SetSubRefWF(nullptr); }, kBad},
       {"MakeTree()", [](S &s) { Use(s.MakeTree()); }, kNothing},
       {"WriteTree(null file)", [](S &s) { s.WriteTree(nullptr); }, kBad},
       {"WriteNTuple(f, \"scan\", \"NOPE\")", [&](S &s) { s.WriteNTuple(dir.File("n.root").c_str(), "scan", "NOPE"); }, kBad},
       // good arguments: the empty and the failed scan hold nothing
       {"GetHA(0, 0)", [](S &s) { s.GetHA(0, 0); }, kNothing},
       {"GetHABM(0, 0, 0, 0)", [](S &s) { s.GetHABM(0, 0, 0, 0); }, kNothing},
       {"ModGetHA(0, 0)", [](S &s) { Use(s.ModGetHA(0, 0)); }, kNothing},
       {"AverageGetHA(0)", [](S &s) { Use(s.AverageGetHA(0)); }, kNothing},
       {"Draw()", [](S &s) { Use(s.Draw()); }, kNothing},
       {"DrawBM()", [](S &s) { Use(s.DrawBM()); }, kNothing},
       {"DrawArray(0, 1)", [](S &s) { Use(s.DrawArray(0, 1)); }, kNothing},
       {"Projection(0, 0, 0, 0, 0, 0, 0, 5)", [](S &s) { Use(s.Projection(0, 0, 0, 0, 0, 0, 0, 5)); }, kNothing},
       {"Projection(3, list)", [&](S &s) { Use(s.Projection(3, list)); }, kNothing},
       {"DrawList(3, list)", [&](S &s) { s.DrawList(3, list); }, kNothing},
       {"CorrectBaseLine()", [](S &s) { s.CorrectBaseLine(); }, kNothing},
       {"SmoothBM(3)", [](S &s) { s.SmoothBM(3); }, kNothing},
       {"GetBMdata(0, 0, 0, 0, 0)", [](S &s) { s.GetBMdata(0, 0, 0, 0, 0); }, kNothing},
       {"cords(0, 0, 0, 0, 0)", [](S &s) { s.cords(0, 0, 0, 0, 0); }, kNothing},
       {"WriteTree(f)", [&](S &s) { s.WriteTree(dir.File("scan.root").c_str()); }, kNothing},
   };
   // Shows the two kinds of ownership side by side: GetHA lends a histogram of the scan and its
   // result is left alone, while ModGetHA and Draw give new objects that Use deletes. On an empty
   // or failed scan they may return null.
   RunTable<S>("PSTCT", states, rows, [](S &s) {
      s.PrintInfo();
      s.GetHA(0, 0);
      Use(s.ModGetHA(0, 0));
      Use(s.Draw());
   });
}

// ---------------------------------------------------------------- TCTScan

TEST(EveryCall, TCTScan)
{
   TempDir dir;
   driftsim::Scan scan;
   // The row arguments are chosen from these voltages: 100 V is one of them, and the FDV intervals
   // 50 ... 100 and 150 ... 250 hold two and three of them.
   scan.voltages = {50, 100, 150, 200, 250};
   scan.points = 300;
   const std::string file = dir.File("set.tct");
   // The full state adds this file three times, so a failed write has to end the test before the
   // table starts.
   ASSERT_TRUE(driftsim::WriteTCT(file, driftsim::Diode(), scan));
   const std::string missing = dir.File("missing.tct"), garbage = dir.File("garbage.tct");
   // Opens with a plausible first line and a line of numbers and then turns to words, so a reader
   // gets past the beginning before it meets text where numbers should be.
   dktest::WriteFile(garbage, "TCT\n 1 2 3\nnot numbers at all\n");
   const std::vector<State<TCTScan>> states = {
       {"full",
        [&] {
           // Room for three sets, which the loop fills with the same file. The sets are equal, and
           // the indices 0 ... 2 are the valid ones for the rows below.
           auto s = std::make_unique<TCTScan>(3);
           for (int i = 0; i < 3; i++)
              s->AddMeasureWF(i, file.c_str(), 0, 0);
           return s;
        }},
       {"empty", [] { return std::make_unique<TCTScan>(); }},
       {"failed", [&] { return std::make_unique<TCTScan>(missing.c_str()); }},
       {"malformed", [&] { return std::make_unique<TCTScan>(garbage.c_str()); }},
   };
   Elec el;
   // Three values for the three sets, as NormArray(3, ...) would use them. The row with -1 passes
   // the same array, so the count is what is wrong there.
   Float_t arr[3] = {1, 2, 3};
   // Two steps, matching the count 2 in the ReadFile rows. There the name, the array and the count
   // are made bad in turn.
   Int_t steps[2] = {1, 2};
   std::unique_ptr<TH1F> w(Wave());
   using T = TCTScan;
   // In AddMeasureWF(INT_MAX, set) the set is a local of the lambda and is gone when the row ends.
   // A series that kept its address after refusing the index would read freed stack memory in the
   // calls that follow. Merge(itself) is quiet, yet it has to finish and leave the sets intact,
   // which the same later calls look at.
   const std::vector<Row<T>> rows = {
       {"SetNum(-1)", [](T &s) { s.SetNum(-1); }, kBad},
       {"AddMeasureWF(-1, file)", [&](T &s) { s.AddMeasureWF(-1, file.c_str(), 0); }, kBad},
       {"AddMeasureWF(0, null)", [](T &s) { s.AddMeasureWF(0, (const Char_t *)nullptr, 0); }, kBad},
       {"AddMeasureWF(0, missing)", [&](T &s) { s.AddMeasureWF(0, missing.c_str(), 0); }, kBad},
       {"AddMeasureWF(0, file, NaN)", [&](T &s) { s.AddMeasureWF(0, file.c_str(), kNaN); }, kBad},
       {"AddMeasureWF(INT_MAX, set)", [](T &s) { MeasureWF m(1); s.AddMeasureWF(INT_MAX, &m); }, kBad},
       {"AddMeasureWF(0, null set)", [](T &s) { s.AddMeasureWF(0, (MeasureWF *)nullptr); }, kBad},
       {"ReadFile(null, steps, 2, 0)", [&](T &s) { s.ReadFile(nullptr, steps, 2, 0); }, kBad},
       {"ReadFile(\"x@\", null, 2, 0)", [](T &s) { s.ReadFile("x@", nullptr, 2, 0); }, kBad},
       {"ReadFile(\"x@\", steps, -1, 0)", [&](T &s) { s.ReadFile("x@", steps, -1, 0); }, kBad},
       {"Merge(null)", [](T &s) { s.Merge(nullptr); }, kBad},
       {"Merge(itself)", [](T &s) { s.Merge(&s); }, kQuiet},
       {"Get(-1)", [](T &s) { s.Get(-1); }, kBad},
       {"operator()(-1), operator()(INT_MAX, 100)", [](T &s) { s(-1), s(INT_MAX, 100.f); }, kBad},
       {"GetHA(0, NaN)", [](T &s) { s.GetHA(0, kNaN); }, kBad},
       {"GetHA(INT_MAX, 100)", [](T &s) { s.GetHA(INT_MAX, 100); }, kBad},
       {"Info(5, 1)", [](T &s) { s.Info(5, 1); }, kBad},
       {"Info(-5, INT_MAX)", [](T &s) { s.Info(-5, INT_MAX); }, kBad},
       {"CorrectBaseLine()", [](T &s) { s.CorrectBaseLine(); }, kNothing},
       {"SetCapacitance(NaN)", [](T &s) { s.SetCapacitance(kNaN); }, kBad},
       {"NormArray(3, null)", [](T &s) { s.NormArray(3, nullptr); }, kBad},
       {"NormArray(-1, a)", [&](T &s) { s.NormArray(-1, arr); }, kQuiet},
       {"FDV(20, 0, ...)", [](T &s) { Use(s.FDV(20, 0, 50, 100, 150, 250)); }, kBad},
       {"FDV(NaN, inf, ...)", [](T &s) { Use(s.FDV(kNaN, kInf, 50, 100, 150, 250)); }, kBad},
       {"FDV(0, 20, ..., opt 99)", [](T &s) { Use(s.FDV(0, 20, 50, 100, 150, 250, 0, 99)); }, kBad},
       {"FDV(0, 20, ..., fluence 0)", [](T &s) { Use(s.FDV(0, 20, 50, 100, 150, 250, 0, 2, -1111, 0)); }, kBad},
       {"FDV(null, ...)", [](T &s) { Use(s.FDV((Elec *)nullptr, 50, 100, 150, 250)); }, kBad},
       {"CCE(NaN)", [](T &s) { Use(s.CCE(kNaN)); }, kBad},
       {"CCE(100, 0, 20, 0)", [](T &s) { Use(s.CCE(100, 0, 20, 0)); }, kBad},
       {"CCEE(null, 100)", [](T &s) { Use(s.CCEE(nullptr, 100)); }, kBad},
       {"CCEE(el, NaN)", [&](T &s) { Use(s.CCEE(&el, kNaN)); }, kBad},
       {"DrawIT(NaN)", [](T &s) { Use(s.DrawIT(kNaN)); }, kBad},
       {"DrawIT(100, 99)", [](T &s) { Use(s.DrawIT(100, 99)); }, kQuiet},
       {"DrawMulti(NaN)", [](T &s) { s.DrawMulti(kNaN); }, kBad},
       {"DrawMulti(100, 40, 10)", [](T &s) { s.DrawMulti(100, 40, 10); }, kBad},
       {"DrawMulti(100, ..., 2, 0)", [](T &s) { s.DrawMulti(100, -1111, -1111, 2, 0); }, kBad},
       {"DrawMulti(100, ..., step 0)", [](T &s) { s.DrawMulti(100, -1111, -1111, -1, -1, 0); }, kBad},
       {"DrawMultiCS(NaN)", [](T &s) { s.DrawMultiCS(kNaN); }, kBad},
       {"DrawMultiCS(100, ..., 2, 0)", [](T &s) { s.DrawMultiCS(100, -1111, -1111, 2, 0); }, kBad},
       {"DrawMultiCCE(20, 0)", [](T &s) { s.DrawMultiCCE(20, 0); }, kBad},
       {"DrawMultiCCE(0, 20, 2, 0)", [](T &s) { s.DrawMultiCCE(0, 20, 2, 0); }, kBad},
       {"Legend(null, 0, 2)", [](T &s) { s.Legend(nullptr, 0, 2); }, kBad},
       {"Legend(h, 2, 0)", [&](T &s) { s.Legend(w.get(), 2, 0); }, kBad},
       {"MakeTree()", [](T &s) { Use(s.MakeTree()); }, kNothing},
       {"WriteTree(null file)", [](T &s) { s.WriteTree(nullptr); }, kBad},
       {"WriteNTuple(null file)", [](T &s) { s.WriteNTuple(nullptr); }, kBad},
       // good arguments: the empty and the failed series hold no sets
       {"Get(0)", [](T &s) { s.Get(0); }, kFailed},
       {"GetHA(0, 100)", [](T &s) { s.GetHA(0, 100); }, kNothing},
       {"Info()", [](T &s) { s.Info(); }, kNothing},
       {"FDV(0, 20, 50, 100, 150, 250)", [](T &s) { Use(s.FDV(0, 20, 50, 100, 150, 250)); }, kNothing},
       {"FDV(el, 50, 100, 150, 250)", [&](T &s) { Use(s.FDV(&el, 50, 100, 150, 250)); }, kNothing},
       {"CCE(100)", [](T &s) { Use(s.CCE(100)); }, kNothing},
       {"CCEE(el, 100)", [&](T &s) { Use(s.CCEE(&el, 100)); }, kNothing},
       {"DrawIT(100)", [](T &s) { Use(s.DrawIT(100)); }, kNothing},
       {"DrawMulti(100)", [](T &s) { s.DrawMulti(100); }, kNothing},
       {"DrawMultiCS(100)", [](T &s) { s.DrawMultiCS(100); }, kNothing},
       {"DrawMultiCCE(0, 20)", [](T &s) { s.DrawMultiCCE(0, 20); }, kNothing},
       {"SetCapacitance(2e-12)", [](T &s) { s.SetCapacitance(2e-12); }, kNothing},
       {"WriteTree(f)", [&](T &s) { s.WriteTree(dir.File("series.root").c_str()); }, kNothing},
   };
   // Runs after rows such as SetNum(-1) and the refused additions, when the number of sets and the
   // array behind it must still agree. The set from Get(0) belongs to the series and is not
   // deleted here.
   RunTable<T>("TCTScan", states, rows, [](T &s) {
      s.Info();
      s.GetNum();
      s.Get(0);
   });
}

// ---------------------------------------------------------------- TCTConv

TEST(EveryCall, TCTConv)
{
   TempDir dir;
   const std::string missing = dir.File("missing.txt"), shortFile = dir.File("short.txt");
   // Two numbers and then a letter, loaded into an object made with 200 points: the file is both
   // too short and not numeric.
   dktest::WriteFile(shortFile, "0.1\n0.2\nx\n");
   // The empty state has 0 points. The failed and malformed ones begin as good objects of 200
   // points and then fail in Load, so they show what a refused file leaves behind in an object
   // that was usable before.
   const std::vector<State<TCTConv>> states = {
       {"full", [] { return std::make_unique<TCTConv>(200, 0.1); }},
       {"empty", [] { return std::make_unique<TCTConv>(0, 0.1); }},
       {"failed",
        [&] {
           auto c = std::make_unique<TCTConv>(200, 0.1);
           // The status and the message of this failed Load belong to the making of the object;
           // RunTable captures the text and sets the status back to ok before the row.
           c->Load(missing.c_str());
           return c;
        }},
       {"malformed",
        [&] {
           auto c = std::make_unique<TCTConv>(200, 0.1);
           c->Load(shortFile.c_str());
           return c;
        }},
   };
   std::unique_ptr<TH1F> w(Wave());
   // Six arrays because DivideFFT takes six. Each has 200 entries like the full object, since the
   // methods get bare pointers and take the length from the object. All start at zero and are
   // shared by the rows.
   std::vector<Double_t> a(200), b(200), c(200), d(200), e(200), f(200);
   using C = TCTConv;
   // Save(file) is due on the empty object alone, because a refused Load still leaves an object of
   // 200 points that can be written. In the FFT rows one pointer is null and the others are valid,
   // so the null check is tested for one position at a time. The range 80 ... 10 lies inside the
   // 100 bins of the histogram and is only reversed.
   const std::vector<Row<C>> rows = {
       {"Load(null)", [](C &t) { t.Load(nullptr); }, kBad},
       {"Load(missing)", [&](C &t) { t.Load(missing.c_str()); }, kBad},
       {"Save(null)", [](C &t) { t.Save(nullptr); }, kBad},
       {"Save(file)", [&](C &t) { t.Save(dir.File("tf.txt").c_str()); }, kEmpty},
       {"SplineIt(null, h)", [&](C &t) { t.SplineIt(nullptr, w.get()); }, kBad},
       {"SplineIt(v, null)", [&](C &t) { t.SplineIt(a.data(), nullptr); }, kBad},
       {"SplineIt(v, h, 80, 10)", [&](C &t) { t.SplineIt(a.data(), w.get(), 80, 10); }, kBad},
       {"SplineIt(v, h, -5, INT_MAX)", [&](C &t) { t.SplineIt(a.data(), w.get(), -5, INT_MAX); }, kBad},
       {"FFT(null, ...)", [&](C &t) { t.FFT(nullptr, b.data(), c.data()); }, kBad},
       {"IFFT(v, null, ...)", [&](C &t) { t.IFFT(a.data(), nullptr, c.data()); }, kBad},
       {"DivideFFT(null, ...)",
        [&](C &t) { t.DivideFFT(nullptr, b.data(), c.data(), d.data(), e.data(), f.data()); }, kBad},
       {"GetIndCur(null, 1, 50)", [](C &t) { t.GetIndCur(nullptr, 1, 50); }, kBad},
       {"GetIndCur(h, 80, 10)", [&](C &t) { t.GetIndCur(w.get(), 80, 10); }, kBad},
       {"GetTransferFuntion(null, h)", [&](C &t) { t.GetTransferFuntion(nullptr, w.get()); }, kBad},
       {"GetTransferFuntion(h, h, 80, 10)", [&](C &t) { t.GetTransferFuntion(w.get(), w.get(), 80, 10); }, kBad},
       {"Convolute(null, 0)", [](C &t) { Use(t.Convolute(nullptr, kFALSE)); }, kBad},
       {"Draw(99)", [](C &t) { Use(t.Draw(99)); }, kBad},
       {"Draw(-1)", [](C &t) { Use(t.Draw(-1)); }, kBad},
       {"Reset(99)", [](C &t) { t.Reset(99); }, kBad},
   };
   // The copy is reset and destroyed before the original. If both pointed to the same arrays, the
   // reset would alter the original and the second destructor would free the arrays again.
   RunTable<C>("TCTConv", states, rows, [](C &t) {
      Use(t.Draw(0));
      TCTConv copy(t);
      copy.Reset();
   });
}

// ---------------------------------------------------------------- Elec, TCTReflect, PulseMeter, AnnealingFit

TEST(EveryCall, Elec)
{
   // No file is involved here, so failed means unusable parameters: all NaN, while empty has all
   // zeros. Both constructors accept these values, and the shaping rows marked kNothing are where
   // a message is owed.
   const std::vector<State<Elec>> states = {
       {"full", [] { return std::make_unique<Elec>(); }},
       {"empty", [] { return std::make_unique<Elec>(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }},
       {"failed", [] { return std::make_unique<Elec>(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN); }},
   };
   std::unique_ptr<TH1F> w(Wave());
   // A new histogram for each call, because the shaping stages change the one they get, and a
   // shared one would carry the result of one row into the next. The temporary unique_ptr lives
   // until the end of the full expression, so the raw pointer is valid during the call and the
   // histogram is deleted right after it.
   auto fresh = [] { return std::unique_ptr<TH1F>(Wave("stage")); };
   using E = Elec;
   const std::vector<Row<E>> rows = {
       {"PrintPar()", [](E &e) { e.PrintPar(); }, kQuiet},
       {"SetCp(NaN) ... SetMethod(99), GetPeakTime()",
        [](E &e) {
           // The setters take these values without owing a message. The check comes with their
           // use: after this row RunTable calls preamp() on the same object, which then has to
           // cope with a NaN capacitance, a negative resistance and an unknown method.
           e.SetCp(kNaN), e.SetRp(-1), e.SetCrc(0), e.SetR1rc(kInf), e.SetR2rc(0), e.SetCcr(0), e.SetR1cr(0), e.SetR2cr(0);
           e.SetIntTime(kNaN), e.SetMethod(99), e.GetPeakTime();
        },
        kQuiet},
       {"Trapez(null, 5, 1)", [](E &e) { e.Trapez(nullptr, 5, 1); }, kBad},
       {"Trapez(h, INT_MAX, 1)", [&](E &e) { e.Trapez(w.get(), INT_MAX, 1); }, kBad},
       {"Simpson(null, 5, 1)", [](E &e) { e.Simpson(nullptr, 5, 1); }, kBad},
       {"Simpson(h, -1, 1)", [&](E &e) { e.Simpson(w.get(), -1, 1); }, kBad},
       {"preamp(null)", [](E &e) { e.preamp(nullptr); }, kBad},
       {"preamp(C 0, R 0, h)", [&](E &e) { e.preamp(0, 0, fresh().get()); }, kBad},
       {"preamp(C NaN, R 50, h)", [&](E &e) { e.preamp(kNaN, 50, fresh().get()); }, kBad},
       {"preamp(h)", [&](E &e) { e.preamp(fresh().get()); }, kNothing},
       {"Revpreamp(null)", [](E &e) { e.Revpreamp(nullptr); }, kBad},
       {"Revpreamp(C inf, R 50, h)", [&](E &e) { e.Revpreamp(kInf, 50, fresh().get()); }, kBad},
       {"Revpreamp(h, unit 0)", [&](E &e) { e.Revpreamp(fresh().get(), 0); }, kBad},
       {"RCshape(null)", [](E &e) { e.RCshape(nullptr); }, kBad},
       {"RCshape(0, 0, 0, h)", [&](E &e) { e.RCshape(0, 0, 0, fresh().get()); }, kBad},
       {"RCshape(h)", [&](E &e) { e.RCshape(fresh().get()); }, kNothing},
       {"CRshape(null)", [](E &e) { e.CRshape(nullptr); }, kBad},
       {"CRshape(NaN, 1, 1, h)", [&](E &e) { e.CRshape(kNaN, 1, 1, fresh().get()); }, kBad},
       {"CRshape(h)", [&](E &e) { e.CRshape(fresh().get()); }, kNothing},
   };
   // One stage run on a fresh pulse. For objects with zero or NaN parameters it is a second
   // refused call, and its message is swallowed.
   RunTable<E>("Elec", states, rows, [&](E &e) { e.preamp(fresh().get()); });
}

TEST(EveryCall, TCTReflect)
{
   // The reference waveform belongs to the test and is declared before the states, so it outlives
   // each object that was given its address.
   std::unique_ptr<TH1F> ref(Wave("ref"));
   const std::vector<State<TCTReflect>> states = {
       {"full",
        [&] {
           // The full object needs both parts: the three numbers for the reflection and the
           // reference waveform for SubRefWF. The other two states have no reference, so
           // SubRefWF(h, 0) owes a message on them.
           auto r = std::make_unique<TCTReflect>(0.3, 0, 10);
           r->SetSubRefWF(ref.get());
           return r;
        }},
       {"empty", [] { return std::make_unique<TCTReflect>(); }},
       {"failed", [] { return std::make_unique<TCTReflect>(kNaN, kInf, -kInf); }},
   };
   auto fresh = [] { return std::unique_ptr<TH1F>(Wave("pulse")); };
   using F = TCTReflect;
   // CorrReflCopy(h) passes its result to Use, which deletes it, and the temporary pulse is
   // deleted after that. A method that returned its argument instead of a copy would thus cause a
   // double deletion.
   const std::vector<Row<F>> rows = {
       {"CorrRefl(null)", [](F &r) { r.CorrRefl(nullptr); }, kBad},
       {"CorrRefl(h)", [&](F &r) { r.CorrRefl(fresh().get()); }, kNothing},
       {"CorrReflCopy(null)", [](F &r) { Use(r.CorrReflCopy(nullptr)); }, kBad},
       {"CorrReflCopy(h)", [&](F &r) { Use(r.CorrReflCopy(fresh().get())); }, kNothing},
       {"SubRefWF(null)", [](F &r) { Use(r.SubRefWF(nullptr)); }, kBad},
       {"SubRefWF(h, 0)", [&](F &r) { r.SubRefWF(fresh().get(), 0); }, kNothing},
       {"SetSubRefWF(null)", [](F &r) { r.SetSubRefWF(nullptr); }, kBad},
   };
   RunTable<F>("TCTReflect", states, rows, [&](F &r) { Use(r.CorrReflCopy(fresh().get())); });
}

TEST(EveryCall, PulseMeter)
{
   // The states differ in their settings only. Empty has no fractions, which is allowed when the
   // count is 0 even with a null pointer; failed has a reversed signal window and a NaN threshold.
   const std::vector<State<PulseMeter>> states = {
       {"full", [] { return std::make_unique<PulseMeter>(); }},
       {"empty",
        [] {
           auto m = std::make_unique<PulseMeter>();
           m->SetFractions(0, nullptr);
           return m;
        }},
       {"failed",
        [] {
           auto m = std::make_unique<PulseMeter>();
           // These fields are public and are written without a check, so it is left to Measure()
           // to find that the window 40 ... 10 is reversed and the threshold is no number. This is
           // why Measure(h) is due on the failed object alone.
           m->SignalFrom = 40;
           m->SignalTo = 10;
           m->Threshold = kNaN;
           return m;
        }},
   };
   std::unique_ptr<TH1F> w(Wave());
   // Four samples with a single peak at index 1. The rows with a bad count, a null pointer or a
   // NaN start change one argument of a measurement on these samples.
   const Float_t y[4] = {0, 1, 0, 0};
   // All twelve values lie between 0 and 1 and rise, so SetFractions(12, f) is refused for the
   // count. The bad values, NaN and 2, have rows of their own, and with -1 it is again the count.
   Float_t fr[12] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f, 0.96f, 0.97f};
   using P = PulseMeter;
   const std::vector<Row<P>> rows = {
       {"SetFractions(NaN)", [](P &m) { m.SetFractions(kNaN); }, kBad},
       {"SetFractions(2)", [](P &m) { m.SetFractions(2.f); }, kBad},
       {"SetFractions(12, f)", [&](P &m) { m.SetFractions(12, fr); }, kBad},
       {"SetFractions(3, null)", [](P &m) { m.SetFractions(3, nullptr); }, kBad},
       {"SetFractions(-1, f)", [&](P &m) { m.SetFractions(-1, fr); }, kBad},
       {"Measure(null)", [](P &m) { m.Measure((const TH1 *)nullptr); }, kBad},
       {"Measure(-1, y, 0, 1)", [&](P &m) { m.Measure(-1, y, 0, 1); }, kBad},
       {"Measure(4, null, 0, 1)", [](P &m) { m.Measure(4, (const Float_t *)nullptr, 0, 1); }, kBad},
       {"Measure(4, y, NaN, 0)", [&](P &m) { m.Measure(4, y, kNaN, 0); }, kBad},
       {"Measure(h)", [&](P &m) { m.Measure(w.get()); }, kFailed},
   };
   // Measure() returns its result by value, so it can be printed, copied and reset on its own. The
   // copy is reset while the first result still exists, which would show memory shared between
   // them.
   RunTable<P>("PulseMeter", states, rows, [&](P &m) {
      const PulseFeatures f = m.Measure(w.get());
      f.Print();
      f.HasFlag(PulseFeatures::kNoSamples);
      PulseFeatures copy = f;
      copy.Reset();
   });
}

TEST(EveryCall, AnnealingFit)
{
   // Six points that fall from 3e12 to 2.2e12 at 10 h and then rise to 4.5e12 at 300 h, so the
   // full object has both a decrease and a later increase to fit. The FitVfd row uses the same
   // arrays, where the zero thickness is the bad argument.
   const Double_t hours[6] = {1, 3, 10, 30, 100, 300}, neff[6] = {3e12, 2.6e12, 2.2e12, 2.4e12, 3.1e12, 4.5e12};
   const std::vector<State<AnnealingFit>> states = {
       {"full",
        [&] {
           auto a = std::make_unique<AnnealingFit>();
           // The fit is done while the object is made, so Print() has a result on the full object.
           // The empty one was never fitted and the failed one was given a null graph; both owe a
           // message there.
           a->Fit(6, hours, neff);
           return a;
        }},
       {"empty", [] { return std::make_unique<AnnealingFit>(); }},
       {"failed",
        [] {
           auto a = std::make_unique<AnnealingFit>();
           a->Fit((const TGraph *)nullptr);
           return a;
        }},
   };
   // Passed as times and as values, so no usable point is left although the count and both
   // pointers are good.
   const Double_t nan6[6] = {NAN, NAN, NAN, NAN, NAN, NAN};
   using A = AnnealingFit;
   // A temperature of -300 lies below absolute zero whether read in Celsius or in kelvin.
   // GetCurve() and GetGraph() are quiet on objects without a fit, so they may return null there,
   // which Use accepts. Model, NeffFromVfd and VfdFromNeff are static: their lambdas leave the
   // object unnamed, and the state makes no difference to them.
   const std::vector<Row<A>> rows = {
       {"SetOrder(7)", [](A &a) { a.SetOrder(7); }, kBad},
       {"SetTemperature(-300)", [](A &a) { a.SetTemperature(-300); }, kBad},
       {"SetTemperature(NaN)", [](A &a) { a.SetTemperature(kNaN); }, kBad},
       {"SetTemperature(60, 20, -1)", [](A &a) { a.SetTemperature(60, 20, -1); }, kBad},
       {"Fit(null graph)", [](A &a) { a.Fit((const TGraph *)nullptr); }, kBad},
       {"Fit(-1, ...)", [&](A &a) { a.Fit(-1, hours, neff); }, kBad},
       {"Fit(6, null, null)", [](A &a) { a.Fit(6, nullptr, nullptr); }, kBad},
       {"Fit(6, NaN, NaN)", [&](A &a) { a.Fit(6, nan6, nan6); }, kBad},
       {"FitVfd(null graph, 300)", [](A &a) { a.FitVfd((const TGraph *)nullptr, 300); }, kBad},
       {"FitVfd(6, ..., thickness 0)", [&](A &a) { a.FitVfd(6, hours, neff, nullptr, 0); }, kBad},
       {"GetParameter(99)", [](A &a) { a.GetParameter(99); }, kQuiet},
       {"getters", [](A &a) {
           // Indices 99 and -1 are out of range for any fit, and these getters owe no message for
           // them; they just have to return without reading outside their arrays.
           a.ErrorsFromScatter(), a.GetActivationEnergy(99), a.GetChi2(), a.GetCovariance(-1, 99), a.GetError(99);
           a.GetNDF(), a.GetNPoints(), a.GetOrder(), AnnealingFit::GetParName(99), AnnealingFit::GetParUnit(-1);
           a.GetReferenceTemperature(), a.GetTemperature(), a.GetTimeFactor(99), a.HasTemperature(), a.IsValid();
           a.Status(), a.Eval(kNaN), a.GetUncertaintyScale();
        },
        kQuiet},
       {"SetNoTemperature()", [](A &a) { a.SetNoTemperature(); }, kQuiet},
       {"Model(1, null)", [](A &) { AnnealingFit::Model(1, nullptr, 2); }, kBad},
       {"NeffFromVfd(100, 0)", [](A &) { AnnealingFit::NeffFromVfd(100, 0); }, kBad},
       {"VfdFromNeff(1e12, -300)", [](A &) { AnnealingFit::VfdFromNeff(1e12, -300); }, kBad},
       {"GetCurve(10, 1)", [](A &a) { Use(a.GetCurve(10, 1)); }, kQuiet},
       {"GetGraph()", [](A &a) { Use(a.GetGraph()); }, kQuiet},
       {"Print()", [](A &a) { a.Print(); }, kNothing},
   };
   // Print() and GetGraph() after each row, for instance after a refused Fit() on an object that
   // held a good one before. The graph is the caller's to delete.
   RunTable<A>("AnnealingFit", states, rows, [](A &a) {
      a.Print();
      Use(a.GetGraph());
   });
}

TEST(EveryCall, WaveTreeInfo)
{
   // Plain fields set by hand. The failed state has a negative number of samples and a NaN period,
   // which no call has checked before Print() meets them.
   const std::vector<State<WaveTreeInfo>> states = {
       {"full",
        [] {
           auto i = std::make_unique<WaveTreeInfo>();
           i->NSamples = 100;
           i->Dt = 0.1;
           return i;
        }},
       {"empty", [] { return std::make_unique<WaveTreeInfo>(); }},
       {"failed",
        [] {
           auto i = std::make_unique<WaveTreeInfo>();
           i->NSamples = -5;
           i->Dt = NAN;
           return i;
        }},
   };
   // A tree that carries none of the information Of() looks for. It stands on the stack, so it is
   // not given to Use, and it is destroyed when the test ends, after the table has run.
   TTree bare("bare", "a tree without info");
   using W = WaveTreeInfo;
   // Of() is static and runs the same way on all three states. Print() writes text without owing a
   // message: the output is not a fault so long as the status stays ok.
   const std::vector<Row<W>> rows = {
       {"Of(null)", [](W &) { WaveTreeInfo::Of(nullptr); }, kBad},
       {"Of(a tree without info)", [&](W &) { WaveTreeInfo::Of(&bare); }, kBad},
       {"Print()", [](W &i) { i.Print(); }, kQuiet},
   };
   RunTable<W>("WaveTreeInfo", states, rows, [](W &i) { i.Print(); });
}

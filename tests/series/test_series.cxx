// The series container: slots, owned and borrowed sets, merging, the file
// series by pattern, the printed summaries, measurement times, and ROOT I/O.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TFile.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::TempDir;
using dktest::WriteFile;

namespace {

// A set of n pulses of content c+i in every bin (0.5 ns bins from -5 ns), voltages from `volts`.
std::unique_ptr<MeasureWF> MakeSet(std::vector<float> volts, float c = 1, int bins = 20)
{
   // Bin contents encode the slot: with c = 5 and three voltages, the sets' histograms hold 5, 6
   // and 7, so a mixed-up slot shows in the values.
   auto m = std::make_unique<MeasureWF>((Int_t)volts.size());
   for (size_t i = 0; i < volts.size(); i++) {
      const double v = c + i;
      // The histogram dies at the end of each pass while tests read the set much later, so this
      // helper relies on AddHisto not needing the original afterwards.
      std::unique_ptr<TH1F> h(MakeHist(Form("w%zu", i), bins, -5, -5 + 0.5 * bins, [v](double) { return v; }));
      m->AddHisto((Int_t)i, volts[i], h.get());
   }
   return m;
}

// A TCT file text: the given date, line 2, time base, then N columns of lists and P rows.
std::string TCTText(const std::string &line2, const std::string &timebase, int N, int rows, int blocks = 1,
                    const std::string &date = "12 5 2009 10 30 0")
{
   // The time base line has four fields: start, step, rows and columns. The last two must agree
   // with the arguments rows and N, because nothing here checks them against each other.
   std::string t = date + "\n" + line2 + "\n" + timebase + "\n";
   // Three lists come before the data. For N = 2 they are "20 21", "100 200" and "1 2", so every
   // column has its own value in each list.
   for (int l = 0; l < 3; l++)
      for (int j = 0; j < N; j++)
         t += std::to_string(l == 0 ? 20 + j : l == 1 ? 100 * (j + 1) : j + 1) + (j + 1 < N ? " " : "\n");
   // Each sample names its own place: block 1, row 2, column 1 is 1000 + 20 + 1 = 1021. This is
   // unambiguous as long as there are fewer than 10 columns and 100 rows.
   for (int b = 0; b < blocks; b++)
      for (int k = 0; k < rows; k++)
         for (int j = 0; j < N; j++)
            t += std::to_string(1000 * b + 10 * k + j) + (j + 1 < N ? "\t" : "\n");
   return t;
}

} // namespace

// ------------------------------------------------------------- slots

TEST(Series, EmptySeriesAndIndexChecks)
{
   TCTScan s(5);
   EXPECT_EQ(s.GetNum(), 5);
   EXPECT_EQ(s.pt, nullptr);
   EXPECT_EQ(s.TypeOfGeneration, 0);
   for (int i = 0; i < 5; i++)
      EXPECT_EQ(s.Get(i), nullptr);
   // The check inside the lambda tests the returned null pointer while the outer one compares the
   // message, so one call covers both.
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.Get(5), nullptr); }), "Get: no set 5 in the series (sets 0 to 4)\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s(-1), nullptr); }), "Get: no set -1 in the series (sets 0 to 4)\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(s.GetHA(2, 100), nullptr); }), "GetHA: slot 2 of the series holds no set\n");
   EXPECT_EQ(TCTScan().GetNum(), 40);

   std::unique_ptr<TCTScan> neg;
   // The constructor runs inside the capture because it prints the message itself; the pointer
   // keeps the resulting series for the checks on zero slots below.
   EXPECT_EQ(CaptureStdout([&] { neg.reset(new TCTScan(-2)); }),
             "TCTScan: the number of sets must not be negative (-2), the series has no slots\n");
   EXPECT_EQ(neg->GetNum(), 0);
   EXPECT_EQ(CaptureStdout([&] { neg->AddMeasureWF(0, "x.tct", 0); }), "AddMeasureWF: no set 0, the series is empty\n");
   EXPECT_EQ(CaptureStdout([&] { neg->Info(); }), "Info: the series holds no sets\n");
}

TEST(Series, GetHATakesTheLastExactVoltageElseSlotZero)
{
   // Two entries share 100 V, so the lookup must settle on index 2, the later one. 75 V matches
   // nothing and falls back to index 0, without interpolation or nearest match.
   auto m = MakeSet({50, 100, 100});
   TCTScan s(1);
   s.AddMeasureWF(0, m.get());
   EXPECT_EQ(s.Get(0), m.get());
   EXPECT_EQ(s.GetHA(0, 100), m->GetHA(2));
   EXPECT_EQ(s(0, 100), m->GetHA(2));
   EXPECT_EQ(s.GetHA(0, 75), m->GetHA(0));
   EXPECT_EQ(s.GetHA(0, 50), m->GetHA(0));
}

TEST(Series, BorrowedSetsOutliveTheSeriesOwnedOnesGoWithIt)
{
   TempDir dir;
   WriteFile(dir.File("a.tct"), TCTText("1000 0", "0 1e-9 4 2", 2, 4));
   auto mine = MakeSet({10, 20});
   {
      // The series lives in an inner scope so that its destructor runs while mine still exists;
      // the checks after the scope then show whether a borrowed set was wrongly deleted.
      TCTScan s(3);
      // The last argument asks for 3 bins and the histogram gets one more, 4. The later call
      // without it ends up with 1001.
      CaptureStdout([&] { s.AddMeasureWF(0, dir.File("a.tct").c_str(), 0, 3); });
      ASSERT_NE(s.Get(0), nullptr);
      EXPECT_EQ(s.Get(0)->GetEntries(), 2);
      EXPECT_EQ(s.Get(0)->GetHA(0)->GetNbinsX(), 4); // bins + 1
      s.AddMeasureWF(1, mine.get());
      // an owned set replaced by a borrowed one, and back: the borrowed set is not touched
      s.AddMeasureWF(0, mine.get());
      EXPECT_EQ(s.Get(0), mine.get());
      CaptureStdout([&] { s.AddMeasureWF(0, dir.File("a.tct").c_str(), 0); });
      EXPECT_NE(s.Get(0), mine.get());
      EXPECT_EQ(s.Get(0)->GetHA(0)->GetNbinsX(), 1001);
      s.AddMeasureWF(1, mine.get()); // the same set again: nothing changes
      EXPECT_EQ(s.Get(1), mine.get());
      // Slot 2 now points at a set that slot 0 owns. Replacing slot 0 destroys that set, so slot 2
      // has to be emptied as well or it would keep a dangling pointer.
      s.AddMeasureWF(2, s.Get(0)); // a set of this series in a second slot
      EXPECT_EQ(s.Get(2), s.Get(0));
      // replacing that set empties the slot that referred to it
      EXPECT_EQ(CaptureStdout([&] { s.AddMeasureWF(0, mine.get()); }),
                "TCTScan: slot 2 referred to the set of slot 0, which is replaced; slot 2 is now empty\n");
      EXPECT_EQ(s.Get(2), nullptr);
      CaptureStdout([&] { s.AddMeasureWF(0, dir.File("a.tct").c_str(), 0); });
      // Sets up the shared reference again. No later line replaces slot 0 before the scope ends,
      // so the destructor too has to cope with a set that was entered in two slots.
      s.AddMeasureWF(2, s.Get(0));
      EXPECT_EQ(CaptureStdout([&] { s.AddMeasureWF(2, (MeasureWF *)nullptr); }),
                "AddMeasureWF: no waveform set given\n");
      EXPECT_EQ(CaptureStdout([&] { s.AddMeasureWF(3, mine.get()); }),
                "AddMeasureWF: no set 3 in the series (sets 0 to 2)\n");
   }
   // the caller's set is whole after the series is gone
   EXPECT_EQ(mine->GetEntries(), 2);
   ASSERT_NE(mine->GetHA(1), nullptr);
   // Entry 1 was filled with c + 1 = 2 in every bin, so reading 2 shows that the contents
   // survived, not just the entry count.
   EXPECT_FLOAT_EQ(mine->GetHA(1)->GetBinContent(3), 2);

   // SetNum discards the sets: the series' own are destroyed, the caller's kept
   TCTScan s(2);
   s.AddMeasureWF(0, mine.get());
   // Changing the size does not carry sets over, even when the series grows: slot 0 is empty
   // afterwards although 4 is more than 2. Callers must add their sets again.
   s.SetNum(4);
   EXPECT_EQ(s.GetNum(), 4);
   EXPECT_EQ(s.Get(0), nullptr);
   EXPECT_EQ(mine->GetEntries(), 2);
   // A refused size must leave the series usable, hence the check that the count is still 4.
   EXPECT_EQ(CaptureStdout([&] { s.SetNum(-1); }),
             "SetNum: the number of sets must not be negative (-1), the series is left as it was\n");
   EXPECT_EQ(s.GetNum(), 4);
}

TEST(Series, MergeAppendsTheOtherSeriesSetsByReference)
{
   auto a = MakeSet({10}), b = MakeSet({20}), c = MakeSet({30});
   TCTScan other(2);
   other.AddMeasureWF(0, b.get());
   other.AddMeasureWF(1, c.get());
   {
      TCTScan s(3);
      // The same borrowed set may fill several slots; destroying the series must not delete it
      // even once.
      for (int i = 0; i < 3; i++)
         s.AddMeasureWF(i, a.get());
      EXPECT_EQ(CaptureStdout([&] { s.Merge(&other); }), "Expanding finished\nLooping finished\n");
      EXPECT_EQ(s.GetNum(), 5);
      // The merged sets follow the 3 existing slots in order, so slots 0 and 1 of the other series
      // become 3 and 4. The pointers are equal: nothing is copied, and the other series must
      // outlive their use here.
      EXPECT_EQ(s.Get(3), other.Get(0));
      EXPECT_EQ(s.Get(4), c.get());
      EXPECT_EQ(CaptureStdout([&] { s.Merge(nullptr); }), "Merge: no series given\n");
      EXPECT_EQ(s.GetNum(), 5);
   }
   // the merged series is gone; the other one and its sets are whole
   EXPECT_EQ(other.Get(0), b.get());
   EXPECT_EQ(b->GetEntries(), 1);

   // a series merged with itself holds each set twice; a baseline is still taken off once
   TempDir dir;
   // One column in two blocks of six rows yields two sets. The first number of the second line is
   // the count of sets, the second one the type of generation.
   WriteFile(dir.File("m.tct"), TCTText("2 1", "-2e-9 1e-9 6 1", 1, 6, 2));
   TCTScan s(dir.File("m.tct").c_str());
   ASSERT_EQ(s.GetNum(), 2);
   // Here source and destination are the same object, so the merge has to work from the old count
   // of 2; the slots it appends must not be taken for further input.
   CaptureStdout([&] { s.Merge(&s); });
   ASSERT_EQ(s.GetNum(), 4);
   EXPECT_EQ(s.Get(2), s.Get(0));
   EXPECT_EQ(s.Get(3), s.Get(1));
   // channel 0 holds 0, 10, 20, ... in bins 0, 1, 2 (axis -2 ... 4 ns, t = 0 in bin 3)
   const double before = s.Get(0)->GetHA(0)->GetBinContent(1);
   // Each set sits in two slots, so a plain loop over slots would correct it twice. One pass takes
   // bin 1 from 10 to -20; a second would find a baseline of -30 / 2 = -15 and leave -5.
   CaptureStdout([&] { s.CorrectBaseLine(1); });
   // bins 1 ... 3 hold 10, 20, 30: baseline 60 / (3 - 1) = 30
   EXPECT_DOUBLE_EQ(s.Get(0)->GetHA(0)->GetBinContent(1), before - 30);
}

TEST(Series, OperationsOnAllSetsSkipEmptySlotsWithAMessage)
{
   auto a = MakeSet({10}), b = MakeSet({20});
   TCTScan s(3);
   s.AddMeasureWF(0, a.get());
   // Slot 1 stays empty between two filled ones, so the checks on b show that the loop goes on
   // past the gap instead of stopping there.
   s.AddMeasureWF(2, b.get());
   EXPECT_EQ(CaptureStdout([&] { s.SetCapacitance(2e-12); }), "SetCapacitance: slot 1 of the series holds no set\n");
   EXPECT_DOUBLE_EQ(a->CAP, 2e-12);
   EXPECT_DOUBLE_EQ(b->CAP, 2e-12);
   const std::string out = CaptureStdout([&] { s.CorrectBaseLine(); });
   EXPECT_NE(out.find("CorrectBaseLine: slot 1 of the series holds no set\n"), std::string::npos);
   // Bins are 0.5 ns wide from -5 ns, so bin 11 starts at t = 0 and is still counted. The baseline
   // is 11 / 10 = 1.1 and a content of 1 becomes -0.1.
   EXPECT_FLOAT_EQ(a->GetHA(0)->GetBinContent(1), 1 - 11. / 10); // eleven bins up to t = 0 hold 1: 11/(11-1)
}

TEST(Series, NormArrayDividesByTheLargestOfZeroAndTheValues)
{
   TCTScan s(1);
   Float_t a[3] = {2, 4, 1};
   s.NormArray(3, a);
   EXPECT_FLOAT_EQ(a[0], 0.5);
   EXPECT_FLOAT_EQ(a[1], 1);
   EXPECT_FLOAT_EQ(a[2], 0.25);
   // The maximum starts from zero, so an all-negative array is divided by 0 and -2 becomes minus
   // infinity. Callers need at least one positive value for a finite result.
   Float_t b[2] = {-2, -1};
   s.NormArray(2, b); // no positive value: divided by 0
   EXPECT_TRUE(std::isinf(b[0]) && b[0] < 0);
   // A length of zero and a null array have no result to compare; these calls pass simply by
   // returning.
   s.NormArray(0, b);
   s.NormArray(3, nullptr);
}

// ----------------------------------------------------------- file series

TEST(Series, ReadFileBuildsNamesFromThePatternAndLeavesItAlone)
{
   TempDir dir;
   const std::string pattern = dir.File("run@.txt");
   TCTScan s(2);
   Int_t steps[2] = {1, 2};
   // files that do not exist: each slot holds the reader's empty set
   EXPECT_EQ(CaptureStdout([&] { s.ReadFile(pattern.c_str(), steps, 2, 0); }),
             "2 " + dir.File("run1.txt") + "\n\n Error opening file for reading\n" + "2 " + dir.File("run2.txt") +
                 "\n\n Error opening file for reading\n");
   // The same string was passed through c_str(), so a reader that replaced the '@' in place would
   // have changed it here.
   EXPECT_EQ(pattern, dir.File("run@.txt"));
   ASSERT_NE(s.Get(1), nullptr);
   EXPECT_EQ(s.Get(1)->GetEntries(), 0);

   // a string literal as the pattern, long names, and the checks
   EXPECT_EQ(CaptureStdout([&] { s.ReadFile("no_step_number.txt", steps, 2, 0); }),
             "ReadFile: the file-name pattern no_step_number.txt has no '@' for the step number\n");
   EXPECT_EQ(CaptureStdout([&] { s.ReadFile(nullptr, steps, 2, 0); }), "ReadFile: no file-name pattern given\n");
   EXPECT_EQ(CaptureStdout([&] { s.ReadFile("a@", nullptr, 2, 0); }), "ReadFile: no step numbers given\n");
   EXPECT_EQ(CaptureStdout([&] { s.ReadFile("a@", steps, -1, 0); }),
             "ReadFile: the number of files must not be negative (-1)\n");
   // The finished name has 801 characters and must be printed whole, which rules out a short fixed
   // buffer for building it.
   const std::string longName(400, 'x');
   Int_t three[3] = {7, 8, 9};
   const std::string out = CaptureStdout([&] { s.ReadFile((longName + "@" + longName).c_str(), three, 3, 0); });
   EXPECT_NE(out.find("3 " + longName + "7" + longName + "\n"), std::string::npos);
   // more files than sets: the one beyond the series is refused
   EXPECT_NE(out.find("AddMeasureWF: no set 2 in the series (sets 0 to 1)\n"), std::string::npos);
   EXPECT_EQ(s.GetNum(), 2);
   // The histogram gets one bin more than requested, and 2147483647 + 1 does not fit a 32-bit
   // integer, so the largest count accepted is one lower.
   EXPECT_EQ(CaptureStdout([&] { s.AddMeasureWF(0, "x.tct", 0, 2147483647); }),
             "AddMeasureWF: the number of bins must lie between 0 and 2147483646 (2147483647)\n");
   EXPECT_EQ(CaptureStdout([&] { s.AddMeasureWF(0, (const char *)nullptr, 0); }), "AddMeasureWF: no file name given\n");
}

TEST(Series, ReadFileReadsEachStepIntoItsSlot)
{
   TempDir dir;
   // Steps 0, 10 and 30 are dated 1, 11 and 31 May. First and last lie 30 days apart, which is the
   // 720 h compared at the end, so a file read into the wrong slot is noticed.
   for (int step : {0, 10, 30})
      WriteFile(dir.File("anneal_" + std::to_string(step) + "min.txt"),
                TCTText("1000 0", "0 1e-9 4 1", 1, 4, 1, std::to_string(step + 1) + " 5 2009 10 30 0"));
   TCTScan s(3);
   Int_t steps[3] = {0, 10, 30};
   // The last two arguments are the start of the time axis and the bin count: -2.5 becomes the
   // lower edge and 9 gives 10 bins.
   CaptureStdout([&] { s.ReadFile(dir.File("anneal_@min.txt").c_str(), steps, 3, -2.5, 9); });
   for (int i = 0; i < 3; i++) {
      ASSERT_NE(s.Get(i), nullptr);
      TH1F *w = s.Get(i)->GetHA(0);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->GetNbinsX(), 10);
      EXPECT_DOUBLE_EQ(w->GetXaxis()->GetXmin(), -2.5);
   }
   // the dates tell the steps apart
   EXPECT_NEAR(s.Get(2)->GetTime() - s.Get(0)->GetTime(), 30 * 24, 2);
}

// ------------------------------------------------------------ summaries

TEST(Series, InfoPrintsEachEntryWithTheSetsOwnSummary)
{
   auto a = MakeSet({10}), b = MakeSet({20, 30});
   b->Header = "free text";
   TCTScan s(2);
   s.AddMeasureWF(0, a.get());
   s.AddMeasureWF(1, b.get());
   // The sets print their own summaries first, and these texts become part of the expected output.
   // The test thus fixes how the series frames them, not their wording.
   const std::string ia = CaptureStdout([&] { a->Info(); }), ib = CaptureStdout([&] { b->Info(); });
   EXPECT_EQ(CaptureStdout([&] { s.Info(); }),
             ">>>>>>>> ENTRY NUMBER = 0 !\n" + ia + "\n>>>>>>>> ENTRY NUMBER = 1 !\n" + ib + "\n");
   // Both limits are inclusive: (1, 1) prints one set, while (0, 2) asks for a third set that does
   // not exist and is refused as a whole.
   EXPECT_EQ(CaptureStdout([&] { s.Info(1, 1); }), ">>>>>>>> ENTRY NUMBER = 1 !\n" + ib + "\n");
   EXPECT_EQ(CaptureStdout([&] { s.Info(0, 2); }), "Info: sets 0 to 2 are not in the series (sets 0 to 1)\n");
   TCTScan holes(2);
   holes.AddMeasureWF(1, b.get());
   EXPECT_EQ(CaptureStdout([&] { holes.Info(); }),
             ">>>>>>>> ENTRY NUMBER = 0 !\nInfo: slot 0 of the series holds no set\n\n>>>>>>>> ENTRY NUMBER = 1 !\n" +
                 ib + "\n");
}

// ------------------------------------------------------ measurement times

TEST(MeasurementTime, NovemberAndDecemberFollowOnTheirMonths)
{
   struct Case {
      float before[3], after[3]; // day, month, year one day apart
   };
   // The pairs cross month ends where a wrong month length would show, in both a common and a leap
   // year; 28 to 29 February 2008 checks the leap day itself.
   const Case cases[] = {
       {{31, 10, 2009}, {1, 11, 2009}}, {{30, 11, 2009}, {1, 12, 2009}}, {{31, 10, 2008}, {1, 11, 2008}},
       {{30, 11, 2008}, {1, 12, 2008}}, {{28, 2, 2008}, {29, 2, 2008}},  {{29, 2, 2008}, {1, 3, 2008}},
       {{30, 9, 2009}, {1, 10, 2009}},
   };
   for (const Case &c : cases) {
      // Only the difference of two times is compared, so the test does not depend on the zero
      // point of the time scale. The argument 86400 is the unit in seconds.
      MeasureWF a(1), b(1);
      Float_t da[6] = {c.before[0], c.before[1], c.before[2], 0, 0, 0};
      Float_t db[6] = {c.after[0], c.after[1], c.after[2], 0, 0, 0};
      a.SetDate(da);
      b.SetDate(db);
      // in days the single-precision scale still resolves a day
      EXPECT_FLOAT_EQ(b.GetTime(86400) - a.GetTime(86400), 1) << c.after[0] << "." << c.after[1];
   }
}

TEST(MeasurementTime, DatesThatAreNoNumbersAreInvalid)
{
   // 3e9 is finite but beyond the largest 32-bit integer, 2147483647. Converting such a value, a
   // NaN or an infinity to int is undefined in C++, so each must be caught before the conversion.
   const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 3e9f, -3e9f};
   for (float v : bad) {
      // These indexes are the month, the year and the seconds; the other fields keep valid values,
      // so one bad field must be enough to reject the date.
      for (int field : {1, 2, 5}) {
         MeasureWF m(1);
         Float_t d[6] = {1, 11, 2009, 10, 30, 0};
         d[field] = v;
         m.SetDate(d);
         // Starts at -1 so that the 0 expected below can only come from GetTime.
         Float_t t = -1;
         EXPECT_EQ(CaptureStdout([&] { t = m.GetTime(); }), "GetTime: the date of the measurement is not valid\n");
         EXPECT_EQ(t, 0);
         const std::string info = CaptureStdout([&] { m.Info(); });
         // A format string printed without its values would leave a literal "%d" in the summary.
         EXPECT_EQ(info.find("DATE: %d"), std::string::npos);
         EXPECT_NE(info.find("DATE: not valid ("), std::string::npos) << info;
      }
   }
   MeasureWF m(1);
   Float_t d[6] = {1, 11, 2009, 10, 30, 5};
   m.SetDate(d);
   EXPECT_NE(CaptureStdout([&] { m.Info(); }).find("DATE: 1.11.2009  TIME: 10:30:5\n"), std::string::npos);
}

// ----------------------------------------------------------------- ROOT I/O

TEST(Series, FileRoundTripOwnsOwnedAndBorrowedSets)
{
   TempDir dir;
   WriteFile(dir.File("m.tct"), TCTText("2 3", "-2e-9 1e-9 6 2", 2, 6, 2) + "tail of the file\n");
   // Declared before both series that refer to it, so it is destroyed after them.
   auto mine = MakeSet({10, 20, 30}, 5);
   mine->Header = "borrowed";
   TCTScan other(1);
   other.AddMeasureWF(0, mine.get());
   std::unique_ptr<TCTScan> s;
   CaptureStdout([&] {
      s.reset(new TCTScan(dir.File("m.tct").c_str()));
      // Gives the series two sets read from the file in slots 0 and 1 and a borrowed one in slot
      // 2, so that both kinds go through one write.
      s->Merge(&other);
   });
   ASSERT_EQ(s->GetNum(), 3);
   const std::string path = dir.File("series.root");
   {
      TFile f(path.c_str(), "RECREATE");
      s->Write("series");
   }
   std::unique_ptr<TCTScan> r;
   {
      // The file closes at the end of this block, before any comparison, so the series must be
      // complete in memory by then.
      TFile f(path.c_str());
      r.reset((TCTScan *)f.Get("series"));
   }
   ASSERT_TRUE(r);
   EXPECT_EQ(r->GetNum(), 3);
   // The value 3 comes from the second line of the text file, "2 3", and has to survive both the
   // reader and the ROOT file.
   EXPECT_EQ(r->TypeOfGeneration, 3);
   EXPECT_EQ(r->pt, nullptr);
   for (int i = 0; i < 3; i++) {
      MeasureWF *a = s->Get(i), *b = r->Get(i);
      ASSERT_NE(b, nullptr) << i;
      // Different addresses with equal contents: the series read back has sets of its own, even
      // where the written one only borrowed.
      EXPECT_NE(a, b);
      EXPECT_EQ(b->GetEntries(), a->GetEntries());
      EXPECT_EQ(b->Header, a->Header);
      EXPECT_FLOAT_EQ(b->GetTime(), a->GetTime());
      for (int j = 0; j < a->GetEntries(); j++) {
         EXPECT_FLOAT_EQ(b->GetVoltage(j), a->GetVoltage(j));
         EXPECT_FLOAT_EQ(b->GetT(j), a->GetT(j));
         EXPECT_FLOAT_EQ(b->GetCurrent(j), a->GetCurrent(j));
         ASSERT_NE(b->GetHA(j), nullptr);
         EXPECT_STREQ(b->GetHA(j)->GetTitle(), a->GetHA(j)->GetTitle());
         // ROOT numbers the underflow bin 0 and the overflow bin one past the last, so this range
         // compares them too.
         for (int k = 0; k <= a->GetHA(j)->GetNbinsX() + 1; k++)
            EXPECT_FLOAT_EQ(b->GetHA(j)->GetBinContent(k), a->GetHA(j)->GetBinContent(k));
      }
   }
   EXPECT_EQ(r->Get(2)->Header, "borrowed");
   // an empty slot stays empty through the file
   TCTScan holes(3);
   // Only the last of three slots is filled, so the gaps must be stored as well; otherwise the set
   // would come back in slot 0.
   holes.AddMeasureWF(2, mine.get());
   {
      TFile f(path.c_str(), "RECREATE");
      holes.Write("holes");
   }
   std::unique_ptr<TCTScan> h;
   {
      TFile f(path.c_str());
      h.reset((TCTScan *)f.Get("holes"));
   }
   ASSERT_TRUE(h);
   EXPECT_EQ(h->GetNum(), 3);
   EXPECT_EQ(h->Get(0), nullptr);
   ASSERT_NE(h->Get(2), nullptr);
   EXPECT_EQ(h->Get(2)->GetEntries(), 3);
   CaptureStdout([&] { h->AddMeasureWF(1, dir.File("m.tct").c_str(), 0); });
   // a slot of storage the file did not fill takes a new set (the first channel, read as a single-channel file)
   ASSERT_NE(h->Get(1), nullptr);
   EXPECT_EQ(h->Get(1)->GetEntries(), 2);
   // read back, the series owns every set: replacing and deleting leave the original alone
   r->SetNum(1);
   r.reset();
   // The series read back is gone by now, and the set it was written from still has its entries
   // and its place in slot 2 of the first series.
   EXPECT_EQ(mine->GetEntries(), 3);
   EXPECT_EQ(s->Get(2), mine.get());
}

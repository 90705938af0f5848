// Readers of the measurement files: the TCT file and the numbered
// single-waveform files, on small fixture files written here and on the
// simulated diode.
#include "DriftSim.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TFile.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

using dktest::CaptureStdout;
using dktest::TempDir;
using dktest::WriteFile;

namespace {

// A TCT file text: date, frequency line, time base, lists and P rows of N samples.
std::string TCTText(const std::string &timebase, int P, int N, const std::string &tail = "",
                    const std::vector<float> &volts = {})
{
   // The texts are built so that a value shows where it came from. Temperatures run 20, 21, ...,
   // voltages 100, 200, ... unless volts gives them, currents 1e-6, 2e-6, .... A non-empty volts
   // must hold at least N values, as it is indexed up to N - 1. With N = 0 the three lists leave
   // no line at all, not even an empty one.
   std::ostringstream s;
   s << "12 5 2009 10 30 0\n1000 7\n" << timebase << "\n";
   for (int j = 0; j < N; j++)
      s << 20 + j << (j + 1 < N ? " " : "\n");
   for (int j = 0; j < N; j++)
      s << (volts.empty() ? 100 * (j + 1) : volts[j]) << (j + 1 < N ? " " : "\n");
   for (int j = 0; j < N; j++)
      s << 1e-6 * (j + 1) << (j + 1 < N ? " " : "\n");
   // Row k, column j holds (k + 1) * (j + 1), so the third sample of the second waveform is 3 * 2
   // = 6 and a waveform's first sample equals its column number.
   for (int k = 0; k < P; k++)
      for (int j = 0; j < N; j++)
         s << (k + 1) * (j + 1) << (j + 1 < N ? "\t" : "\n");
   s << tail;
   return s.str();
}

// Tests of the readers on the files they write (SimulatedFileTest: dir, WriteScan, Read).
class ReadTCT : public dktest::SimulatedFileTest {};
// The empty subclass gives these tests a suite name of their own, while the directory and the
// reading helpers stay those of the shared fixture.
class ReadNumbered : public dktest::SimulatedFileTest {};

} // namespace

TEST_F(ReadTCT, HeaderValuesNamesAndPrintedLines)
{
   const std::string f = dir.File("a.tct");
   WriteFile(f, TCTText("0 1e-09 4 2", 4, 2, "free text\nof the operator\n"));
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(f.c_str(), 4)); });
   // The whole output is compared, so spelling, padding and number formats count. The time base is
   // echoed in the file's unit, seconds, although the axis checked below is in ns.
   EXPECT_EQ(out, "DATE=   12    5 2009   10   30    0\n"
                  "Frequnecy=1000.00 GeneralVar= 7.00\n"
                  "Start Time=0.00e+00, TimeStep=1.00e-09, Points=4, NumVoltages=2\n"
                  "free text\nof the operator\n");
   ASSERT_EQ(m->GetEntries(), 2);
   EXPECT_FLOAT_EQ(m->GetVoltage(1), 200);
   EXPECT_FLOAT_EQ(m->GetT(1), 21);
   EXPECT_FLOAT_EQ(m->GetCurrent(1), 2e-6f);
   TH1F *w = m->GetHA(1);
   ASSERT_NE(w, nullptr);
   // The name is the date and time joined by underscores, then the voltage code with no separator:
   // the seconds "0" followed by "200" read as "0200".
   EXPECT_STREQ(w->GetName(), "MWF_12_5_2009_10_30_0200");
   EXPECT_STREQ(w->GetTitle(), "Measured Waveform_200");
   EXPECT_EQ(w->GetNbinsX(), 4);
   EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmin(), 0);
   EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmax(), 4);
   // sample k at k ns lands in the bin starting there
   for (int k = 0; k < 4; k++)
      EXPECT_FLOAT_EQ(w->GetBinContent(k + 1), 2 * (k + 1)) << k;
   EXPECT_EQ(m->Header, ""); // the free text is printed, not stored
   EXPECT_NE(CaptureStdout([&] { m->Info(); }).find("DATE: 12.5.2009  TIME: 10:30:0\nFrequency: 1000.00 \n"),
             std::string::npos);
}

TEST_F(ReadTCT, TimeAxisFromStartOrFileAndRebinning)
{
   const std::string f = dir.File("t.tct");
   WriteFile(f, TCTText("-5e-9 1e-10 100 1", 100, 1));
   std::unique_ptr<MeasureWF> a, b;
   CaptureStdout([&] {
      // A start of -1111 makes the axis begin at the file's own start time, -5e-9 s = -5 ns, and
      // 100 steps of 0.1 ns end it at 5 ns. Without that argument the same samples are laid on 0
      // to 10 ns.
      a.reset(new MeasureWF(f.c_str(), 100, -1111));
      b.reset(new MeasureWF(f.c_str(), 100));
   });
   EXPECT_FLOAT_EQ(a->GetHA(0)->GetXaxis()->GetXmin(), -5);
   EXPECT_FLOAT_EQ(a->GetHA(0)->GetXaxis()->GetXmax(), 5);
   EXPECT_FLOAT_EQ(b->GetHA(0)->GetXaxis()->GetXmin(), 0);
   EXPECT_FLOAT_EQ(b->GetHA(0)->GetXaxis()->GetXmax(), 10);

   // 1000 samples of 1 ns into 500 bins: each bin holds two samples
   const std::string g = dir.File("r.tct");
   // Here the step is written as 1 and is taken as 1 ns, not 1 s: the axis is 1000 ns long and 500
   // bins make it 2 ns per bin.
   WriteFile(g, TCTText("0 1 1000 1", 1000, 1));
   std::unique_ptr<MeasureWF> c;
   CaptureStdout([&] { c.reset(new MeasureWF(g.c_str(), 500)); });
   TH1F *w = c->GetHA(0);
   EXPECT_EQ(w->GetNbinsX(), 500);
   EXPECT_FLOAT_EQ(w->GetBinWidth(1), 2);
   // A bin holds the sum of its samples, not their mean. Bin 2 takes the samples at 2 and 3 ns
   // with values 3 and 4, so 7 is expected.
   for (int bin : {1, 2, 250, 500})
      EXPECT_FLOAT_EQ(w->GetBinContent(bin), (2 * bin - 1) + 2 * bin) << bin;
   // The last sample lies at 999 ns, below the upper edge of 1000 ns, so the overflow bin stays
   // empty.
   EXPECT_FLOAT_EQ(w->GetBinContent(501), 0);
}

TEST_F(ReadTCT, SamplesAddUpAsROOTsWeightedFill)
{
   // the reader must leave each waveform as ROOT's Fill(t, amplitude) of every
   // sample would: contents, errors, entries and statistics
   driftsim::Diode d;
   d.noise = 2e-3;
   driftsim::Scan s;
   s.voltages = {50, 150};
   s.points = 300;
   ASSERT_TRUE(WriteScan("n.tct", d, s));
   // the reader's time base: the file's values in s, in single precision, times 1e9
   const float dt = (float)(1e-10f * 1e9), t0 = (float)(-5e-9f * 1e9);
   // The bin counts cover one sample per bin (300), bin edges that slide against the samples
   // (299), two samples per bin (150) and at least 700 empty bins (1000).
   for (int bins : {300, 299, 150, 1000}) {
      std::unique_ptr<MeasureWF> m;
      CaptureStdout([&] { m.reset(new MeasureWF(dir.File("n.tct").c_str(), bins, -1111)); });
      for (int j = 0; j < 2; j++) {
         // The pulse is simulated a second time instead of being read back. The exact comparison
         // below therefore needs the simulation to return the same noise for the same settings as
         // when the file was written.
         const std::vector<double> p = driftsim::Pulse(d, s.voltages[j], s.t0_s * 1e9, s.dt_s * 1e9, s.points);
         TH1F ref("ref", "ref", bins, t0, s.points * dt + t0);
         // Detaching the histogram leaves this scope as its one owner and lets the name "ref" be
         // used again in the next pass.
         ref.SetDirectory(nullptr);
         for (int k = 0; k < s.points; k++) {
            char buf[32];
            // Printing and parsing repeat the rounding the amplitude went through in the file, six
            // digits after the point and then single precision. Filling with p[k] itself would
            // differ in the last digits and break the exact equality.
            snprintf(buf, sizeof buf, "%e", p[k]); // as the file holds it
            // Product and sum are each rounded to single precision, in this order. With 300 bins
            // the samples sit on bin edges, where the last bit decides which bin a sample falls
            // into, so merging the two steps into one expression in double could move samples.
            const Float_t kt = k * dt;
            const Float_t t = kt + t0;
            ref.Fill(t, std::strtof(buf, nullptr));
         }
         TH1F *w = m->GetHA(j);
         // The loop takes in underflow (0) and overflow (bins + 1), so a sample that rounding
         // pushes off the axis is compared too.
         for (int b = 0; b <= bins + 1; b++) {
            ASSERT_EQ(w->GetBinContent(b), ref.GetBinContent(b)) << bins << " " << b;
            // ROOT keeps the sum of squared weights once a weight other than 1 is filled. The
            // error is then the root of that sum, not of the content, and a reader that adds up
            // contents alone would fail here.
            ASSERT_EQ(w->GetBinError(b), ref.GetBinError(b)) << bins << " " << b;
         }
         // Entries count the fills, one per sample and so 300, whatever the amplitudes are.
         EXPECT_EQ(w->GetEntries(), ref.GetEntries());
         EXPECT_DOUBLE_EQ(w->GetMean(), ref.GetMean());
         EXPECT_DOUBLE_EQ(w->GetStdDev(), ref.GetStdDev());
         EXPECT_DOUBLE_EQ(w->GetSumOfWeights(), ref.GetSumOfWeights());
      }
   }
}

TEST_F(ReadTCT, VoltageCodesInNames)
{
   const std::string f = dir.File("v.tct");
   WriteFile(f, TCTText("0 1e-9 2 4", 2, 4, "", {1100, 5.5, 100, -100}));
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m.reset(new MeasureWF(f.c_str(), 2)); });
   ASSERT_EQ(m->GetEntries(), 4);
   EXPECT_STREQ(m->GetHA(0)->GetName(), "MWF_12_5_2009_10_30_0;00");
   EXPECT_STREQ(m->GetHA(1)->GetName(), "MWF_12_5_2009_10_30_0005");
   // 100 V and -100 V share a name; both waveforms stay in the set
   EXPECT_STREQ(m->GetHA(2)->GetName(), m->GetHA(3)->GetName());
   // The fourth waveform starts with 1 * 4 = 4, which shows that it was not replaced by the third
   // one of the same name.
   EXPECT_FLOAT_EQ(m->GetHA(3)->GetBinContent(1), 4);
}

TEST_F(ReadTCT, BadFilesGiveMessageAndEmptySet)
{
   struct Case {
      const char *what;
      std::string text;
      const char *message;
   };
   // Cutting six characters removes the 6 that ends row 3 and the whole of row 4, which leaves 5
   // of the 8 samples.
   std::string full = TCTText("0 1e-9 4 2", 4, 2);
   // The last two cases announce far more than their text holds. 2000000000 x 2000000000 is 4e18
   // samples, too many for any memory, so the reader has to end with a message instead of
   // reserving space for the announced counts.
   const Case cases[] = {
       {"no voltages", TCTText("0 1e-9 4 0", 4, 0), "number of voltages and of points must be at least 1"},
       {"no points", TCTText("0 1e-9 0 2", 0, 2), "number of voltages and of points must be at least 1"},
       {"truncated data", full.substr(0, full.size() - 6), "fewer than the 4 x 2 samples"},
       {"a word among the samples", TCTText("0 1e-9 4 2", 3, 2) + "x 8\n", "sample 1 of row 4 cannot be read"},
       {"broken time base", "12 5 2009 10 30 0\n1000 7\n0 1e-9 four 2\n", "the time-base line"},
       {"short lists", "12 5 2009 10 30 0\n1000 7\n0 1e-9 4 3\n1 2 3\n1 2\n", "the file is too short"},
       {"empty file", "", "the date line"},
       {"announces a huge scan", TCTText("0 1e-9 2000000000 2000000000", 1, 1), "too short"},
       {"announces many samples", TCTText("0 1e-9 1000000 3", 2, 3), "fewer than the 1000000 x 3 samples"},
   };
   for (const Case &c : cases) {
      const std::string f = dir.File("bad.tct");
      WriteFile(f, c.text);
      std::unique_ptr<MeasureWF> m;
      const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(f.c_str())); });
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find("Error reading file"), std::string::npos) << c.what;
      EXPECT_EQ(m->GetEntries(), 0) << c.what;
      EXPECT_EQ(m->GetHA(0), nullptr) << c.what;
      // The printed text is of no interest here. The calls show that an empty set can be printed
      // and corrected without touching a waveform that is not there.
      CaptureStdout([&] {
         m->Info();
         m->CorrectBaseLine();
      });
   }
   // a file that does not exist
   std::unique_ptr<MeasureWF> m;
   // The comparison is exact, so a file that cannot be opened gives this one message, without the
   // "Error reading file" of the cases above.
   EXPECT_EQ(CaptureStdout([&] { m.reset(new MeasureWF(dir.File("none.tct").c_str())); }),
             "\n Error opening file for reading\n");
   EXPECT_EQ(m->GetEntries(), 0);
   EXPECT_FLOAT_EQ(m->GetT(), 0);
}

TEST_F(ReadTCT, NoDirectoryOwnsTheWaveforms)
{
   // waveforms read while a file is the current directory stay with the set
   const std::string f = dir.File("a.tct");
   WriteFile(f, TCTText("0 1e-09 4 2", 4, 2));
   std::unique_ptr<MeasureWF> m;
   {
      // Opening the file makes it ROOT's current directory, where new histograms are registered by
      // default. The inner block closes it again, and a closing file deletes the histograms it
      // owns.
      TFile out(dir.File("out.root").c_str(), "RECREATE");
      CaptureStdout([&] { m.reset(new MeasureWF(f.c_str(), 4)); });
      EXPECT_EQ(out.GetList()->GetSize(), 0);
   }
   // Read after the file is gone: a waveform that belonged to it would have been deleted by now.
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetBinContent(1), 1);
}

TEST_F(ReadTCT, SimulatedScanKeepsItsPhysics)
{
   driftsim::Diode d;
   driftsim::Scan s;
   ASSERT_TRUE(WriteScan("ir.tct", d, s));
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(dir.File("ir.tct").c_str(), s.points, -1111)); });
   EXPECT_NE(out.find("DriftKit simulated diode: thickness_um= 300 Vfd_V= 100"), std::string::npos);
   ASSERT_EQ(m->GetEntries(), 10);
   // below full depletion the charge grows like sqrt(U), above it is flat
   const double q20 = m->GetHA(0)->Integral(), q80 = m->GetHA(3)->Integral();
   const double q100 = m->GetHA(4)->Integral(), q200 = m->GetHA(9)->Integral();
   // The depletion voltage is 100 V, so 20 V and 80 V both lie below it and the ratio is sqrt(80 /
   // 20) = 2. Integral() without a range sums bin contents without the bin width, which cancels in
   // a ratio.
   EXPECT_NEAR(q80 / q20, 2.0, 0.02);
   EXPECT_NEAR(q200 / q100, 1.0, 0.01);
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetXaxis()->GetXmin(), -5);
   EXPECT_NEAR(m->GetCurrent(4), 1e-6, 1e-9);
}

// ----------------------------------------------------------- numbered files

namespace {
std::string Numbered(const std::string &header, const std::string &samples)
{
   return header + "\nBEGIN\n" + samples;
}
} // namespace

TEST_F(ReadNumbered, ThreeSamplesAndPrintedProgress)
{
   const std::string stem = dir.File("wf");
   // The key spellings are input data. The voltage, points and period expected below are taken
   // from them, so they must stay as they are.
   WriteFile(stem + "1.txt", Numbered(":start 03/11/2010 12:00:00 :Bias Volatge: 150 :Points 3 :Detla t[ns] 1 "
                                      ":desired temperature[C] -20",
                                      "0 1.5\n1 2.5\n2 3.5\n"));
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(1, stem.c_str())); });
   EXPECT_EQ(out, "Reading File Name=" + stem +
                      "1.txt ::: \nChecking the format\n"
                      "Napetost = 150.000000\nPoints = 3\nDelta t[ns] = 1.000000\nT = -20.000000 O.K.\n");
   ASSERT_EQ(m->GetEntries(), 1);
   TH1F *w = m->GetHA(0);
   EXPECT_STREQ(w->GetName(), "Measured WF 150.00 V");
   EXPECT_STREQ(w->GetTitle(), "Measured WF 150.00 V");
   EXPECT_EQ(w->GetNbinsX(), 3);
   EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmin(), 0);
   EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmax(), 3);
   // The bin number equals the sample number counted from 0. The first sample, 1.5, is thus
   // expected in the underflow bin 0 and bin 3 stays empty; the later tests of numbered files
   // count the same way.
   const float expect[4] = {1.5, 2.5, 3.5, 0};
   for (int b = 0; b < 4; b++)
      EXPECT_FLOAT_EQ(w->GetBinContent(b), expect[b]) << b;
   // Of the :start value the date shows up in the set, while the time 12:00:00 is reported as
   // 0:0:0. The frequency, which this header does not give, is printed as -1.
   EXPECT_NE(CaptureStdout([&] { m->Info(); }).find("DATE: 3.11.2010  TIME: 0:0:0\nFrequency: -1.00 \n"),
             std::string::npos);
   EXPECT_FLOAT_EQ(m->GetT(), -20);
   EXPECT_FLOAT_EQ(m->GetCurrent(0), 0);
}

TEST_F(ReadNumbered, HeaderKeyRules)
{
   const std::string stem = dir.File("k");
   // file 1: period in seconds, an offset; file 2 keeps the points and period of
   // file 1 and ends its header with BEGIN as the value of an unknown key; a key
   // as value of a key is lost
   WriteFile(stem + "1.txt", Numbered("words :Bias Volatge: 10 :Points 2 :Detla t[ns] 2e-10", "0 1\n0 2\n"));
   WriteFile(stem + "2.txt", ":unknown :Bias Volatge: 30 :Comment BEGIN\n0 5\n0 6\n");
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(2, stem.c_str(), -1.f)); });
   ASSERT_EQ(m->GetEntries(), 2) << out;
   EXPECT_NE(out.find("Delta t[ns] = 0.200000"), std::string::npos);
   EXPECT_FLOAT_EQ(m->GetVoltage(0), 10);
   // Unlike points and period, the voltage is not carried over from file 1: it is 0 here, not 10.
   EXPECT_FLOAT_EQ(m->GetVoltage(1), 0); // ":Bias" was the lost value of ":unknown"
   TH1F *w = m->GetHA(1);
   EXPECT_EQ(w->GetNbinsX(), 2);
   EXPECT_NEAR(w->GetXaxis()->GetXmin(), -1, 1e-6);
   // The axis is built from the period, not from the time column, which is 0 in both rows: -1 + 2
   // * 0.2 = -0.6, with the 0.2 ns inherited from file 1.
   EXPECT_NEAR(w->GetXaxis()->GetXmax(), -0.6, 1e-6);
   EXPECT_FLOAT_EQ(w->GetBinContent(0), 5);
   EXPECT_FLOAT_EQ(w->GetBinContent(1), 6);
}

TEST_F(ReadNumbered, BadFilesStopTheReadingButKeepWhatWasRead)
{
   struct Case {
      const char *what;
      std::string second; // text of file 2 ("" = missing)
      const char *message;
   };
   // File 2 inherits the 2 points and the period of 1 ns from this text. That is why the "short"
   // case, which names no points, is expected to miss "the 2 samples".
   const std::string good = Numbered(":Bias Volatge: 10 :Points 2 :Detla t[ns] 1", "0 1\n0 2\n");
   const Case cases[] = {
       {"missing", "", "Can not read the file\n"},
       {"no BEGIN", ":Bias Volatge: 20 :Points 2", "the header has no BEGIN"},
       {"short", Numbered(":Bias Volatge: 20", "0 1\n"), "fewer than the 2 samples"},
       {"word among samples", Numbered(":Points 3", "0 1\n0 x\n1 2\n"), "sample 2 of 3 cannot be read"},
       {"bad voltage", Numbered(":Bias Volatge: high", "0 1\n0 2\n"), "is not a number: high"},
       {"no points", Numbered(":Points 0", "0 1\n"), "at least 1"},
   };
   for (const Case &c : cases) {
      // c refers to an element of the array, so &c - cases is its index. Stems s0_, s1_, ... keep
      // the files of one case from being found by another.
      const std::string stem = dir.File(std::string("s") + std::to_string(&c - cases) + "_");
      WriteFile(stem + "1.txt", good);
      if (!c.second.empty())
         WriteFile(stem + "2.txt", c.second);
      std::unique_ptr<MeasureWF> m;
      const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(3, stem.c_str())); });
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find("MeasureWF: 1 of 3 files read"), std::string::npos) << c.what;
      ASSERT_EQ(m->GetEntries(), 1) << c.what;
      // Bin 1 holds the second sample of file 1, which is 2.
      EXPECT_FLOAT_EQ(m->GetHA(0)->GetBinContent(1), 2) << c.what;
      EXPECT_FLOAT_EQ(m->GetVoltage(0), 10) << c.what;
   }
   // the first file without a period: nothing to fall back on
   const std::string stem = dir.File("np");
   WriteFile(stem + "1.txt", Numbered(":Points 2", "0 1\n0 2\n"));
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(1, stem.c_str())); });
   EXPECT_NE(out.find("no positive :Detla t[ns]"), std::string::npos);
   EXPECT_EQ(m->GetEntries(), 0);
   // a stem that makes names longer than 199 characters
   const std::string longstem(250, 'x');
   // The stem alone, at 250 characters, is over the limit, so the very first name is refused and
   // the set stays empty.
   const std::string out2 = CaptureStdout([&] { m.reset(new MeasureWF(2, longstem.c_str())); });
   EXPECT_NE(out2.find("longer than 199 characters"), std::string::npos);
   EXPECT_EQ(m->GetEntries(), 0);
}

TEST_F(ReadNumbered, SimulatedFilesMatchTheTCTFile)
{
   driftsim::Diode d;
   driftsim::Scan s;
   ASSERT_TRUE(driftsim::WriteNumbered(dir.File("ir"), d, s));
   std::unique_ptr<MeasureWF> m;
   // The start of -5 ns is passed in to match the time at which the reference pulse below begins.
   CaptureStdout([&] { m.reset(new MeasureWF(10, dir.File("ir").c_str(), -5.f)); });
   ASSERT_EQ(m->GetEntries(), 10);
   EXPECT_FLOAT_EQ(m->GetVoltage(9), 200);
   EXPECT_FLOAT_EQ(m->GetT(), 20);
   EXPECT_NEAR(m->GetHA(0)->GetBinWidth(1), 0.1, 1e-6);
   const std::vector<double> p = driftsim::Pulse(d, 200, -5, 0.1, s.points);
   // Bin i is compared with sample i, from the underflow bin 0 on; i = 60, 100 and 300 are the
   // samples at 1, 5 and 25 ns. The 1 in the tolerance keeps it from shrinking to zero where the
   // pulse is zero.
   for (int i : {0, 60, 100, 300})
      EXPECT_NEAR(m->GetHA(9)->GetBinContent(i), p[i], 1e-6 * (1 + std::fabs(p[i]))) << i;
}

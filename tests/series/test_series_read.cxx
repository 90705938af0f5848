// The multi-channel TCT file: what is printed while reading, one waveform set
// per channel with the file's temperatures, names, titles and binning, the tail
// of the file as the header, and malformed files giving an empty series.
#include "TCTScan.h"
#include "MeasureWF.h"
#include "SeriesSim.h"
#include "TestUtil.h"

#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using dktest::CaptureStdout;
using dktest::TempDir;
using dktest::WriteFile;

namespace {

// Two channels, three voltages (one negative), four samples, a time step in s.
const char *kTwoChannels = "3 11 2010 9 5 7\n"
                           "2 4\n"
                           "-2e-9 1e-9 4 3\n"
                           "-20.5 -19.5 -21\n"
                           "50 100 -150.25\n"
                           "1e-6 2e-6 3.5e-6\n"
                           "1\t2\t3\n4\t5\t6\n7\t8\t9\n10\t11\t12\n"
                           "-1\t-2\t-3\n-4\t-5\t-6\n-7\t-8\t-9\n-10\t-11\t-12\n"
                           "  \nfree text of the file\n  second line\n";

} // namespace

// Feeds a hand-written file whose numbers all differ within a channel, so a swapped row, column or
// channel shows up as a wrong bin content. Samples come one row per time step with one column per
// voltage, and the second channel's block follows the first.
TEST(MultiChannel, ReadsOneSetPerChannelAndPrintsAsItGoes)
{
   TempDir dir;
   const std::string f = dir.File("two.tct");
   WriteFile(f, kTwoChannels);
   std::unique_ptr<TCTScan> s;
   // The second argument, 1.5, shifts the time axis in ns: the file's -2e-9 s becomes -2 ns, the
   // axis starts at -2 + 1.5 = -0.5 and ends 4 steps of 1 ns later at 3.5.
   const std::string out = CaptureStdout([&] { s.reset(new TCTScan(f.c_str(), 1.5)); });
   // The whole output is compared, trailing blanks included, so a change of any print format in
   // the reader breaks this test. The path is spliced in because the temporary directory differs
   // from run to run.
   EXPECT_EQ(out, "DATE=    3   11 2010    9    5    7\n"
                  "Number of Channels =2 , Type of Generation=4\n"
                  "Start Time=-2.00e-09, TimeStep=1.00e-09, Points=4, NumVoltages=3\n"
                  "-20.5 -19.5 -21.0\n"
                  "50.00 100.00 -150.25 \n"
                  "1.00e-06 2.00e-06 3.50e-06\n"
                  "Start Bin=-5.00e-01, End Bin=3.50e+00, Bins=4\n"
                  "Defining histograms \n"
                  "channel = 0\nvectors filled\nAdopting histograms \n"
                  "channel = 1\nvectors filled\nAdopting histograms \n"
                  "File " +
                      f + " read and closed!\n");
   ASSERT_EQ(s->GetNum(), 2);
   EXPECT_EQ(s->TypeOfGeneration, 4);
   for (int c = 0; c < 2; c++) {
      MeasureWF *m = s->Get(c);
      ASSERT_NE(m, nullptr);
      // Stops the test on a wrong count, as the loop below goes through waveforms 0 to 2.
      ASSERT_EQ(m->GetEntries(), 3);
      // the file's temperatures, not 300
      EXPECT_FLOAT_EQ(m->GetT(0), -20.5);
      EXPECT_FLOAT_EQ(m->GetT(2), -21);
      EXPECT_FLOAT_EQ(m->GetVoltage(2), -150.25);
      EXPECT_FLOAT_EQ(m->GetCurrent(1), 2e-6);
      // The blank line between the last sample and the text is dropped, while the indentation of
      // the second text line is kept.
      EXPECT_EQ(m->Header, "free text of the file\n  second line\n");
      EXPECT_NE(CaptureStdout([&] { m->Info(); }).find("DATE: 3.11.2010  TIME: 9:5:7\n"), std::string::npos);
      for (int j = 0; j < 3; j++) {
         TH1F *w = m->GetHA(j);
         ASSERT_NE(w, nullptr);
         EXPECT_EQ(w->GetNbinsX(), 4);
         EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmin(), -0.5); // t0 + Start
         EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmax(), 3.5);
         // A histogram without a directory is not deleted by ROOT when some directory closes.
         EXPECT_EQ(w->GetDirectory(), nullptr);
         // sample k in bin k: the first in the underflow bin, the last regular bin empty
         const double sign = c == 0 ? 1 : -1;
         // For example, k = 2 and j = 1 give 3*2 + 1 + 1 = 8, the second number of the third row;
         // channel 1 holds the same numbers with a minus sign.
         for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(w->GetBinContent(k), sign * (3 * k + j + 1)) << c << " " << j << " " << k;
         EXPECT_FLOAT_EQ(w->GetBinContent(4), 0);
      }
   }
   // The title carries the channel and two decimals, the name six decimals and no channel, so
   // waveforms of the same voltage and index share their name across channels.
   EXPECT_STREQ(s->Get(1)->GetHA(2)->GetTitle(), "Ch=1 : MWF : Vbias=-150.25(2)");
   EXPECT_STREQ(s->Get(1)->GetHA(2)->GetName(), "MWF : Vbias=-150.250000(2)");
   EXPECT_STREQ(s->Get(0)->GetHA(0)->GetTitle(), "Ch=0 : MWF : Vbias=50.00(0)");
   // no scratch waveform is left in ROOT's current directory
   EXPECT_EQ(gROOT->FindObject("MWF : Vbias=50.000000(0)"), nullptr);
   // the legends print the stored temperatures
   EXPECT_FLOAT_EQ(s->Get(0)->GetT(), (-20.5f + -19.5f + -21.f) / 3);
}

TEST(MultiChannel, TimeBaseInNanosecondsAndOneVoltage)
{
   TempDir dir;
   const std::string f = dir.File("ns.tct");
   // The time base -5 and 0.5 is taken as ns without scaling, unlike the 1e-9 step of the
   // two-channel file. Three points then end the axis at -5 + 3*0.5 = -3.5. Nothing follows the
   // last sample, which is why the header is expected to be empty.
   WriteFile(f, "1 1 2011 0 0 0\n1 0\n-5 0.5 3 1\n20\n200\n1e-6\n0.1\n0.2\n0.3\n");
   std::unique_ptr<TCTScan> s;
   CaptureStdout([&] { s.reset(new TCTScan(f.c_str())); });
   ASSERT_EQ(s->GetNum(), 1);
   TH1F *w = s->Get(0)->GetHA(0);
   ASSERT_NE(w, nullptr);
   EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmin(), -5);
   EXPECT_FLOAT_EQ(w->GetXaxis()->GetXmax(), -3.5);
   EXPECT_FLOAT_EQ(w->GetBinContent(2), 0.3f);
   EXPECT_EQ(s->Get(0)->Header, "");
}

TEST(MultiChannel, SimulatedChannelsAreScaledCopies)
{
   TempDir dir;
   driftsim::Diode d;
   d.noise = 2e-4;
   driftsim::Scan scan;
   scan.voltages = {50, 150}; // written as -50 and -150 V with negative pulses
   scan.points = 333;
   driftsim::SeriesOptions o;
   o.negative = true;
   // The list holds the scale of each channel, and the 2 after it is the type of generation read
   // back below.
   ASSERT_TRUE(driftsim::WriteMultiTCT(dir.File("m.tct"), d, scan, {1, 0.5, 2}, 2, o));
   std::unique_ptr<TCTScan> s;
   CaptureStdout([&] { s.reset(new TCTScan(dir.File("m.tct").c_str())); });
   ASSERT_EQ(s->GetNum(), 3);
   EXPECT_EQ(s->TypeOfGeneration, 2);
   EXPECT_FLOAT_EQ(s->Get(2)->GetVoltage(1), -150);
   // The pulses are negative, so the minimum is the pulse height. A tolerance of 1e-6 lies far
   // below the noise of 2e-4, so the comparison holds only if the noise is scaled along with the
   // pulse.
   EXPECT_NEAR(s->Get(2)->GetHA(1)->GetMinimum(), 2 * s->Get(0)->GetHA(1)->GetMinimum(), 1e-6);
}

// Each case spoils one part of an otherwise plausible file, then looks for the message and for an
// object that still answers calls. A missing file and a null name are checked at the end, with a
// different message.
TEST(MultiChannel, MalformedFilesGiveAMessageAndAnEmptySeries)
{
   TempDir dir;
   // The label what only identifies the case in a failure report; reason is a fragment searched
   // for in the output, not the full message.
   struct Case {
      const char *what;
      std::string text;
      const char *reason;
   };
   const std::string head = "12 5 2009 10 30 0\n";
   const std::string lists = "20 21\n100 200\n1e-6 2e-6\n";
   // One complete block of two samples at two voltages, matching the announcement "2 2" used in
   // most cases.
   const std::string rows = "1\t2\n3\t4\n";
   // The case with a word has a spare row, so the file still holds nine numbers for the eight
   // announced and a plain count would not notice the x. The huge announcement asks for 8e18
   // samples, which no memory could hold, so it has to be refused by comparison with the file.
   const Case cases[] = {
       {"empty file", "", "the date line (6 numbers) cannot be read"},
       {"no line 2", head, "the line of channels and type of generation (2 numbers) cannot be read"},
       {"no channels", head + "0 1\n0 1e-9 2 2\n" + lists + rows,
        "the number of channels must be at least 1 and the type of generation a whole number, the file gives 0 and 1"},
       {"channels not a number", head + "nan 1\n0 1e-9 2 2\n" + lists + rows, "the file gives nan and 1"},
       {"channels beyond the integers", head + "1e20 1\n0 1e-9 2 2\n" + lists + rows, "the file gives 1e+20 and 1"},
       {"type not a number", head + "1 inf\n0 1e-9 2 2\n" + lists + rows, "the file gives 1 and inf"},
       {"no voltages", head + "1 1\n0 1e-9 2 0\n", "the number of voltages and of points must be at least 1"},
       {"short lists", head + "1 1\n0 1e-9 2 3\n20 21 22\n100 200 300\n1e-6 none of the currents\n",
        "the line of currents holds fewer than 3 numbers"},
       {"no time step", head + "1 1\n0 0 2 2\n" + lists + rows, "the time axis has no length (time step 0)"},
       {"second block missing", head + "2 1\n0 1e-9 2 2\n" + lists + rows,
        "the file holds fewer than the 2 channels of 2 x 2 samples it announces"},
       {"a word in the second block", head + "2 1\n0 1e-9 2 2\n" + lists + rows + "5\tx\n7\t8\n9\t9\n",
        "sample 2 of row 1 of channel 1 cannot be read (the file announces 2 channels of 2 x 2 samples)"},
       {"a huge announcement", head + "2000000000 1\n0 1e-9 2000000000 2\n" + lists + rows,
        "fewer than the 2000000000 channels of 2000000000 x 2 samples"},
   };
   for (const Case &c : cases) {
      const std::string f = dir.File("bad.tct");
      WriteFile(f, c.text);
      std::unique_ptr<TCTScan> s;
      const std::string out = CaptureStdout([&] { s.reset(new TCTScan(f.c_str())); });
      EXPECT_NE(out.find("\n Error reading file " + f + ": "), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << ": " << out;
      // This line is printed just before the channels are built, so its absence shows that the
      // file was refused before that stage.
      EXPECT_EQ(out.find("Defining histograms"), std::string::npos) << c.what;
      EXPECT_EQ(s->GetNum(), 0) << c.what;
      EXPECT_EQ(s->pt, nullptr);
      // an empty series is safe to use
      CaptureStdout([&] {
         EXPECT_EQ(s->FDV(0, 10, 1, 2, 3, 4), nullptr);
         s->DrawMulti(100);
         s->Info();
         s->CorrectBaseLine();
      });
   }
   std::unique_ptr<TCTScan> s;
   EXPECT_EQ(CaptureStdout([&] { s.reset(new TCTScan(dir.File("none.tct").c_str())); }),
             "\n Error opening file for reading\n");
   EXPECT_EQ(s->GetNum(), 0);
   // The cast makes the argument a file name, so a null name takes the same path as a file that
   // cannot be opened.
   EXPECT_EQ(CaptureStdout([&] { s.reset(new TCTScan((const char *)nullptr)); }),
             "\n Error opening file for reading\n");
}

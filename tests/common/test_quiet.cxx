// First use in batch jobs and on screen: results of the analyses as numbers,
// the quiet mode that silences progress and header echo but not errors, and
// plots that read well without style settings of the caller.
#include "DriftSim.h"
#include "MeasureWF.h"
#include "MultiSim.h"
#include "MultiWF.h"
#include "PSTCT.h"
#include "PulseSim.h"
#include "ScanSim.h"
#include "TCTConv.h"
#include "TCTScan.h"
#include "TestUtil.h"

#include "TCanvas.h"
#include "TFile.h"
#include "TGraph.h"
#include "TH1.h"
#include "TPaveText.h"
#include "TROOT.h"
#include "TText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;
using dktest::TempDir;
using dktest::WriteFile;

namespace {

// Quiet mode for the life of the object, off again afterwards.
struct Quiet {
   Quiet() { MeasureWF::SetQuiet(kTRUE); }
   ~Quiet() { MeasureWF::SetQuiet(kFALSE); }
};

// Samples of the simulated diode at -5 + 0.1 k ns, centred in their bins, with
// the squared weights a reader gives them; the pulse of |U| at each bias.
std::unique_ptr<MeasureWF> Simulated(const driftsim::Diode &d, const std::vector<float> &volts)
{
   dktest::SimulatedBins bins;
   bins.magnitude = true;
   bins.weighted = true;
   return dktest::SimulatedSet(d, volts, bins);
}

driftsim::Diode Red(double tau)
{
   return dktest::RedDiode(tau);
}

using dktest::kOverDepleted;

// Every number that follows `key` in the printed text.
std::vector<double> Values(const std::string &out, const std::string &key)
{
   std::vector<double> v;
   for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
      v.push_back(std::strtod(out.c_str() + at + key.size(), nullptr));
   return v;
}

// A pulse decaying as exp(-t/5 ns) after its rise at t = 0.
double Decay(double a, double t)
{
   return t < 0 ? 0 : a * std::exp(-t / 5);
}

std::unique_ptr<MeasureWF> Decays()
{
   auto m = std::make_unique<MeasureWF>(3);
   const float volts[3] = {-100, -150, -200};
   for (int i = 0; i < 3; i++) {
      std::unique_ptr<TH1F> h(
          MakeHist(Form("w%d", i), 300, -5, 25, [i](double t) { return Decay(0.01 * (i + 1), t); }));
      m->AddHisto(i, volts[i], h.get());
   }
   m->SetTemperatures(20.f);
   return m;
}

bool Near(double a, double b, double rel)
{
   return std::fabs(a - b) <= rel * std::fabs(b);
}

} // namespace

// ------------------------------------------------------------ results as numbers

TEST(Results, TrappingTimeOfVoltTauAndTauVolt)
{
   // Red laser above full depletion: the electrons lose exp(-t/tau_eff) on their
   // way through the diode, longer at lower bias. Corrected with tau_eff, every
   // bias collects the same charge: the slope of VoltTau crosses zero there, and
   // the corrected-charge curves of the lowest and highest bias of TauVolt cross.
   for (double tau : {10.0, 20.0, -20.0}) {
      std::vector<float> volts;
      for (float u : kOverDepleted)
         volts.push_back(tau < 0 ? -u : u); // negative bias: negative pulses, drawn negated (model 1)
      auto m = Simulated(Red(std::fabs(tau)), volts);
      if (tau < 0)
         m->ScaleHisto(-1.f);
      const double t = std::fabs(tau);
      EXPECT_TRUE(std::isnan(m->GetLastVoltTau()));
      EXPECT_TRUE(std::isnan(m->GetLastTauVolt()));
      auto pad = dktest::NewPad();
      const std::string out = CaptureStdout([&] { delete m->VoltTau(t / 2, t * 2, 0, 4, 0, 50, 2, tau < 0 ? 1 : 0); });
      const std::vector<double> printed = Values(out, "Interpolation of Slope to slope=0 gives ");
      ASSERT_EQ(printed.size(), 1u) << out;
      EXPECT_FLOAT_EQ(m->GetLastVoltTau(), (float)printed[0]) << out;
      EXPECT_NEAR(m->GetLastVoltTau(), t, 0.005 * t);

      pad->cd();
      delete m->TauVolt(t / 2, t * 2, 0, 4, 0, 50, 4, 0);
      EXPECT_NEAR(m->GetLastTauVolt(), t, 0.01 * t) << tau;
   }
}

TEST(Results, NoCrossingGivesNaN)
{
   auto m = Simulated(Red(19.5), kOverDepleted);
   auto pad = dktest::NewPad();
   CaptureStdout([&] { delete m->VoltTau(17, 21, 0, 4, 0, 50, 2); });
   EXPECT_NEAR(m->GetLastVoltTau(), 19.5, 0.1);
   // the slope keeps its sign: the earlier result does not stay
   CaptureStdout([&] { delete m->VoltTau(25, 35, 0, 4, 0, 50, 2); });
   EXPECT_TRUE(std::isnan(m->GetLastVoltTau()));
   delete m->TauVolt(10, 30, 0, 4, 0, 50, 1, 0);
   EXPECT_NEAR(m->GetLastTauVolt(), 19.5, 0.3);
   delete m->TauVolt(25, 35, 0, 4, 0, 50, 1, 0); // all trial times too long
   EXPECT_TRUE(std::isnan(m->GetLastTauVolt()));
   delete m->TauVolt(10, 30, 2, 2, 0, 50, 1, 0); // one voltage: one curve, no crossing
   EXPECT_TRUE(std::isnan(m->GetLastTauVolt()));
   // a result is not stored in files and does not travel with a copy
   MeasureWF copy(*m);
   EXPECT_TRUE(std::isnan(copy.GetLastVoltTau()));
}

TEST(Results, ExponentialTailsGiveTheirPrintedNumbers)
{
   auto m = Decays();
   auto pad = dktest::NewPad();
   EXPECT_TRUE(std::isnan(m->GetLastNeff()));
   std::string out = CaptureStdout([&] { m->EffTau(0, 2, 2.f, 12.f, -1, 50); });
   const std::vector<double> neff = Values(out, "Average Neff="), fdv = Values(out, "---> FDV="),
                             tauTr = Values(out, "Average TauTr=");
   ASSERT_EQ(neff.size(), 1u) << out;
   ASSERT_EQ(fdv.size(), 1u);
   ASSERT_EQ(tauTr.size(), 1u);
   EXPECT_TRUE(Near(m->GetLastNeff(), neff[0], 1e-6)) << m->GetLastNeff();
   EXPECT_TRUE(Near(m->GetLastFDV(), fdv[0], 1e-6)) << m->GetLastFDV();
   EXPECT_TRUE(Near(m->GetLastTauTr(), tauTr[0], 1e-6)) << m->GetLastTauTr();
   // the average of the per-voltage values printed above it
   const std::vector<double> each = Values(out, ", Neff=");
   ASSERT_EQ(each.size(), 3u);
   EXPECT_TRUE(Near(m->GetLastNeff(), (each[0] + each[1] + each[2]) / 3, 1e-6));

   // EffTauSave: Neff per voltage, as in the printed array
   std::vector<float> lo = {2, 2, 2}, hi = {12, 12, 12}, dt = {9, 8, 7};
   out = CaptureStdout([&] { m->EffTauSave(0, 2, lo.data(), hi.data(), 0, dt.data(), 0); });
   const std::vector<double> saved = m->GetLastNeffs(), shown = Values(out, "Neff=");
   ASSERT_EQ(saved.size(), 3u);
   ASSERT_EQ(shown.size(), 3u);
   for (int j = 0; j < 3; j++)
      EXPECT_TRUE(Near(saved[j], shown[j], 1e-6)) << j;
   // drift times that start after the first index: a message and no values
   CaptureStdout([&] { m->EffTauSave(0, 2, lo.data(), hi.data(), 0, dt.data(), 1); });
   EXPECT_TRUE(m->GetLastNeffs().empty());
}

TEST(Results, PulseModelGivesItsAverageTrappingTime)
{
   std::vector<float> volts = {-150, -200, -250};
   auto m = std::make_unique<MeasureWF>(3);
   for (int i = 0; i < 3; i++) {
      driftsim::SingleCarrier c = driftsim::UniformDiode(true, volts[i], 10, 300);
      c.tau_ns = 10;
      c.rc_ns = 0;
      const std::vector<double> p = driftsim::SingleCarrierPulse(c, -5, 0.1, 400);
      TH1F h(Form("h%d", i), "", 400, -5.05, 34.95);
      h.SetDirectory(nullptr);
      for (int k = 0; k < 400; k++)
         h.SetBinContent(k + 1, p[k]);
      m->AddHisto(i, volts[i], &h);
   }
   m->SetTemperatures(20.f);
   auto pad = dktest::NewPad();
   const std::string out = CaptureStdout([&] { m->EffTauComplex(0, 2, 1.f, 10.f, 1, 10); });
   const std::vector<double> mean = Values(out, "Average trapping time=");
   ASSERT_EQ(mean.size(), 1u) << out;
   EXPECT_TRUE(Near(m->GetLastTauTr(), mean[0], 1e-6));
   EXPECT_NEAR(m->GetLastTauTr(), 10e-9, 0.01 * 10e-9);
}

TEST(Results, FieldProfileParabola)
{
   // electrons in a field 3000 + 20 x V/cm (x in um) of the 301 um detector
   driftsim::SingleCarrier c;
   c.E0 = 3000;
   c.slope = 20;
   c.tau_ns = 1e9;
   const double U = (3000 * 301 + 20 * 301 * 301 / 2.) * 1e-4;
   const double transit = driftsim::TransitTime(c);
   const double dt = 0.025;
   const int n = (int)std::lround(40 / dt);
   const std::vector<double> p = driftsim::SingleCarrierPulse(c, -2, dt, n);
   MeasureWF m(1);
   TH1F h("pulse", "", n, -2 - dt / 2, -2 + (n - 0.5) * dt);
   h.SetDirectory(nullptr);
   for (int k = 0; k < n; k++)
      h.SetBinContent(k + 1, p[k]);
   m.AddHisto(0, (float)-U, &h);
   m.SetTemperatures((float)c.temperature_C);
   auto pad = dktest::NewPad();
   const std::string out = CaptureStdout([&] { m.ElField(0, 1e9, (float)dt, (float)transit); });
   const std::vector<double> a = Values(out, "a="), b = Values(out, ", b="), cc = Values(out, ", c=");
   ASSERT_EQ(a.size(), 1u) << out;
   EXPECT_TRUE(Near(m.GetLastFieldPar(2), a[0], 1e-6));
   EXPECT_TRUE(Near(m.GetLastFieldPar(1), b[0], 1e-6));
   EXPECT_TRUE(Near(m.GetLastFieldPar(0), cc[0], 1e-6));
   EXPECT_NEAR(m.GetLastFieldPar(0), 3000, 60);
   EXPECT_NEAR(m.GetLastFieldPar(1), 20, 0.4);
   EXPECT_TRUE(std::isnan(m.GetLastFieldPar(3)));
   for (const char *name : {"xvst", "Evst", "E vs x", "E vs x (temp)"})
      while (TObject *o = gROOT->GetList()->FindObject(name))
         delete o;
}

TEST(Results, VelocityScaleOfTheFieldProfile)
{
   // a uniform velocity profile over 10 ... 90 um becomes the average field
   MeasureWF m(1);
   m.SetTemperatures(27.f);
   std::unique_ptr<TH1F> his(MakeHist("prof", 10, 0, 100, [](double) { return 2; }));
   EXPECT_TRUE(std::isnan(m.GetLastVelScale()));
   const std::string out = CaptureStdout([&] { m.GetVelField(his.get(), 7, 15, 85); });
   const std::vector<double> factor = Values(out, "Scaling Factor=");
   ASSERT_EQ(factor.size(), 1u) << out;
   EXPECT_TRUE(Near(m.GetLastVelScale(), factor[0], 1e-6));
   CaptureStdout([&] { m.GetVelField(nullptr, 7, 15, 85); });
   EXPECT_TRUE(std::isnan(m.GetLastVelScale()));
}

// ------------------------------------------------------------ quiet mode

namespace {

// The readers on files written here; each one prints progress or header lines.
struct Reader {
   const char *name;
   std::function<void()> read;
};

std::vector<Reader> Readers(const TempDir &dir)
{
   driftsim::Diode d;
   d.noise = 0.001;
   driftsim::Scan s;
   s.voltages = {-50, -100, -150};
   s.points = 333;
   const std::string tct = dir.File("scan.tct"), stem = dir.File("wf");
   EXPECT_TRUE(driftsim::WriteTCT(tct, d, s));
   EXPECT_TRUE(driftsim::WriteNumbered(stem, d, s));
   WriteFile(dir.File("two.tct"), "1 1 2011 0 0 0\n1 0\n-5 0.5 3 1\n20\n200\n1e-6\n0.1\n0.2\n0.3\n");
   scansim::Model sm;
   sm.nx = 3;
   EXPECT_TRUE(scansim::WriteBinary(dir.File("scan.bin"), sm, false));
   driftsim::MultiModel mm;
   mm.type = 0; // the layout MultiWF reads by default
   mm.events_per_voltage = 5;
   EXPECT_TRUE(driftsim::WriteMulti(dir.File("rec.bin"), mm).ok);
   const std::string series = dir.File("s@.tct"), two = dir.File("two.tct"), scan = dir.File("scan.bin"),
                     rec = dir.File("rec.bin");
   EXPECT_TRUE(driftsim::WriteTCT(dir.File("s1.tct"), d, s));
   return {
       {"TCT file", [=] { MeasureWF m(tct.c_str(), 0); }},
       {"numbered files", [=] { MeasureWF m(3, stem.c_str()); }},
       {"multi-channel TCT file", [=] { TCTScan t(two.c_str()); }},
       {"series of TCT files",
        [=] {
           TCTScan t(2);
           Int_t step[1] = {1};
           t.ReadFile(series.c_str(), step, 1, 0, 0);
        }},
       {"scan file (little-endian binary)", [=] { PSTCT p(scan.c_str(), 0, 2); }},
       {"multi-event record", [=] { MultiWF w(rec.c_str()); }},
   };
}

} // namespace

TEST(Quiet, ReadersPrintNothingButErrors)
{
   TempDir dir;
   for (const Reader &r : Readers(dir)) {
      const std::string loud = CaptureStdout(r.read);
      EXPECT_FALSE(loud.empty()) << r.name;
      {
         Quiet q;
         EXPECT_TRUE(MeasureWF::IsQuiet());
         EXPECT_EQ(CaptureStdout(r.read), "") << r.name;
      }
      // switched off again: exactly what it printed before
      EXPECT_FALSE(MeasureWF::IsQuiet());
      EXPECT_EQ(CaptureStdout(r.read), loud) << r.name;
   }
   // errors still reach the terminal
   Quiet q;
   EXPECT_EQ(CaptureStdout([&] { MeasureWF m(dir.File("none.tct").c_str(), 0); }),
             "\n Error opening file for reading\n");
   WriteFile(dir.File("short.tct"), "1 1 2011 0 0 0\n");
   EXPECT_NE(CaptureStdout([&] { MeasureWF m(dir.File("short.tct").c_str(), 0); }).find("Error reading file"),
             std::string::npos);
   EXPECT_EQ(CaptureStdout([&] { MeasureWF m(2, dir.File("none").c_str()); }),
             "Can not read the file\nMeasureWF: 0 of 2 files read\n");
}

TEST(Quiet, AnalysesPrintNothingButErrors)
{
   auto m = Decays();
   auto red = Simulated(Red(20), kOverDepleted);
   auto pad = dktest::NewPad();
   MeasureWF neg(*red); // negative pulses for PosTime, which looks for the minimum
   neg.ScaleHisto(-1.f);
   TCTConv conv(300, 0.1);
   TH1F *w = m->GetHA(0);
   const std::vector<std::pair<const char *, std::function<void()>>> calls = {
       {"EffTau", [&] { m->EffTau(0, 2, 2.f, 12.f, -1, 50); }},
       {"VoltTau", [&] { delete red->VoltTau(15, 25, 0, 4, 0, 50, 2); }},
       {"GetTransferFuntion", [&] { conv.GetTransferFuntion(w, w); }},
       {"GetIndCur", [&] { conv.GetIndCur(w, -1, -1); }},
       {"CCEFit (ROOT's fit result)", [&] { delete red->CCEFit(0, 30, 100, 250, 0, 1); }},
       {"PosTime (ROOT's fit results)", [&] { delete neg.PosTime(0, 10); }},
       {"CorrectBaseLine",
        [&] {
           MeasureWF c(*m);
           c.CorrectBaseLine(1);
        }},
   };
   for (const auto &c : calls) {
      const std::string loud = CaptureStdout(c.second);
      EXPECT_FALSE(loud.empty()) << c.first;
      Quiet q;
      EXPECT_EQ(CaptureStdout(c.second), "") << c.first;
   }
   Quiet q;
   // the results are there all the same
   EXPECT_NEAR(red->GetLastVoltTau(), 20, 0.1);
   // errors and warnings are printed
   EXPECT_EQ(CaptureStdout([&] { delete red->VoltTau(25, 35, 0, 4, 0, 50, 2); }),
             "Slope does not change sign between tau=25 and 35 ns: no interpolation to slope=0\n");
   EXPECT_EQ(CaptureStdout([&] { m->EffTau(0, 5, 2.f, 12.f, -1, 50); }),
             "EffTau: voltage indices 0 ... 5 are outside the set (0 ... 2)\n");
   // a waveform without samples before t = 0 is named on a line of its own
   MeasureWF late(1);
   std::unique_ptr<TH1F> h(MakeHist("late", 10, 1, 11, [](double) { return 1; }));
   late.AddHisto(0, 10.f, h.get());
   MeasureWF two(2);
   two.AddHisto(0, 10.f, m->GetHA(0));
   two.AddHisto(1, 20.f, h.get());
   EXPECT_EQ(CaptureStdout([&] { two.CorrectBaseLine(1); }),
             "CorrectBaseLine: waveform 1 has no samples before t=0, unchanged\n");
   // asked for, a summary still prints
   EXPECT_NE(CaptureStdout([&] { m->PrintVoltages(); }), "");
}

// The statistics of a multi-event record print their progress lines through
// the same switch.
TEST(Quiet, RecordStatisticsPrintNothingButErrors)
{
   TempDir dir;
   driftsim::MultiModel mm;
   mm.type = 0;
   mm.events_per_voltage = 8;
   ASSERT_TRUE(driftsim::WriteMulti(dir.File("rec.bin"), mm).ok);
   std::unique_ptr<MultiWF> w;
   CaptureStdout([&] { w = std::make_unique<MultiWF>(dir.File("rec.bin").c_str()); });
   auto pad = dktest::NewPad();
   const std::vector<std::pair<const char *, std::function<void()>>> calls = {
       {"Average", [&] { delete w->Average(1, 5); }},
       {"PHSpecter", [&] { delete w->PHSpecter(); }},
       {"Persistance", [&] { w->Persistance(1, 6, 0); }},
   };
   for (const auto &c : calls) {
      const std::string loud = CaptureStdout(c.second);
      EXPECT_FALSE(loud.empty()) << c.first;
      Quiet q;
      EXPECT_EQ(CaptureStdout(c.second), "") << c.first;
   }
   Quiet q;
   EXPECT_EQ(CaptureStdout([&] { delete w->AverPlot(0); }),
             "AverPlot: the number of windows must be at least 1 (0)\n");
}

// ------------------------------------------------------------ plots

TEST(Plots, WaveformsDrawAsLinesWithoutStatisticsBox)
{
   TempDir dir;
   driftsim::Diode d;
   d.noise = 0.002;
   driftsim::Scan s;
   ASSERT_TRUE(driftsim::WriteTCT(dir.File("scan.tct"), d, s));
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m.reset(new MeasureWF(dir.File("scan.tct").c_str())); });
   TH1F *stored = m->GetHA(9);
   ASSERT_GT(stored->GetSumw2N(), 0); // the reader's weighted fill
   // drawn by hand without an option, a read waveform paints as a line
   EXPECT_STREQ(stored->GetOption(), "HIST");
   EXPECT_TRUE(stored->TestBit(TH1::kNoStats));

   struct Case {
      const char *option;
      bool line; // painted as a line: HIST, or no squared weights left to paint
   };
   for (const Case &c : {Case{"", true}, Case{"SAME", true}, Case{"same", true}, Case{"E", false}}) {
      auto pad = dktest::NewPad();
      pad->SetLeftMargin(0.1);
      pad->SetBottomMargin(0.1);
      m->Draw(9, c.option);
      auto drawn = dktest::OnPad<TH1>(pad.get());
      ASSERT_EQ(drawn.size(), 1u);
      TH1 *h = drawn[0];
      EXPECT_NE(h, stored);
      EXPECT_STREQ(h->GetDrawOption(), c.option); // the caller's option as given
      EXPECT_TRUE(h->TestBit(TH1::kNoStats)) << c.option;
      EXPECT_EQ(h->GetSumw2N() == 0, c.line) << c.option;
      EXPECT_EQ(h->GetLineColor(), 1);
      // a frame leaves room for the titles; "SAME" keeps the margins of the pad
      const bool frame = TString(c.option).Contains("same", TString::kIgnoreCase) == kFALSE;
      EXPECT_EQ(pad->GetLeftMargin() >= 0.13f, frame) << c.option;
      EXPECT_EQ(pad->GetBottomMargin() >= 0.12f, frame) << c.option;
   }
   // the stored waveform keeps its weights whatever was drawn
   EXPECT_GT(stored->GetSumw2N(), 0);
   // a pad with wider margins keeps them
   auto pad = dktest::NewPad();
   pad->SetLeftMargin(0.2);
   m->Draw(9, "");
   EXPECT_FLOAT_EQ(pad->GetLeftMargin(), 0.2f);
   // graphs too
   auto graphPad = dktest::NewPad();
   delete m->DrawIV();
   EXPECT_GE(graphPad->GetLeftMargin(), 0.13f);
}

TEST(Plots, OverlayCurvesTakeTheColoursOfTheirLegendLines)
{
   auto m = Simulated(Red(20), {40, 80, 120, 160, 200, 220});
   auto pad = dktest::NewPad();
   m->Draw(4, "", -2, 20); // the largest pulse first: its frame holds them all
   for (int i : {0, 2})
      m->Draw(i, "SAME");
   m->Draw(1, "SAME"); // not in the legend
   auto drawn = dktest::OnPad<TH1>(pad.get());
   ASSERT_EQ(drawn.size(), 4u);
   m->Legend(drawn[0], 0, 4, 2); // lines for 0, 2, 4
   auto lines = m->pt->GetListOfLines();
   ASSERT_EQ(lines->GetSize(), 3);
   auto colourOf = [&](int line) { return ((TText *)lines->At(line))->GetTextColor(); };
   EXPECT_EQ(drawn[0]->GetLineColor(), colourOf(2)); // index 4
   EXPECT_EQ(drawn[1]->GetLineColor(), colourOf(0)); // index 0
   EXPECT_EQ(drawn[2]->GetLineColor(), colourOf(1)); // index 2
   EXPECT_EQ(drawn[3]->GetLineColor(), 1);           // index 1 keeps its colour
   EXPECT_NE(colourOf(0), colourOf(1));
   // a histogram of the caller on the pad is left alone
   std::unique_ptr<TH1F> own(MakeHist("own", 10, 0, 10, [](double) { return 0.01; }));
   own->SetLineColor(7);
   own->SetUniqueID(1);
   own->Draw("SAME");
   m->Legend(drawn[0], 0, 4, 2);
   EXPECT_EQ(own->GetLineColor(), 7);
}

TEST(Plots, ReadSetRoundTripKeepsTheLook)
{
   TempDir dir;
   driftsim::Diode d;
   driftsim::Scan s;
   ASSERT_TRUE(driftsim::WriteTCT(dir.File("scan.tct"), d, s));
   std::unique_ptr<MeasureWF> m;
   CaptureStdout([&] { m.reset(new MeasureWF(dir.File("scan.tct").c_str(), 0)); });
   const std::string path = dir.File("set.root");
   {
      TFile f(path.c_str(), "RECREATE");
      f.WriteObject(m.get(), "set");
   }
   TFile f(path.c_str());
   std::unique_ptr<MeasureWF> back(f.Get<MeasureWF>("set"));
   ASSERT_TRUE(back);
   for (int i = 0; i < m->GetEntries(); i++) {
      EXPECT_STREQ(back->GetHA(i)->GetOption(), "HIST");
      EXPECT_TRUE(back->GetHA(i)->TestBit(TH1::kNoStats));
      EXPECT_EQ(back->GetHA(i)->GetBinContent(100), m->GetHA(i)->GetBinContent(100));
   }
   EXPECT_TRUE(std::isnan(back->GetLastVoltTau()));
}

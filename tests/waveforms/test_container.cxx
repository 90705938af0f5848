// The waveform-set container: filling, lookups by index and voltage, setters,
// in-place edits, printed summaries and ROOT I/O.
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TFile.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <memory>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {

// A set of n slots holding pulses with content (slot+1) in every bin, voltages 10, 20, ...
std::unique_ptr<MeasureWF> FilledSet(int n, int bins = 10)
{
   auto m = std::make_unique<MeasureWF>(n);
   for (int i = 0; i < n; i++) {
      // AddHisto stores a copy, so this local histogram may be destroyed at the end of each pass.
      // MakeHist calls the lambda with the bin centre, which is ignored here to give a flat pulse.
      std::unique_ptr<TH1F> h(MakeHist(Form("w%d", i), bins, 0, bins, [i](double) { return i + 1; }));
      m->AddHisto(i, 10.f * (i + 1), h.get());
   }
   return m;
}

} // namespace

// A set built without a slot count has 60 slots, so index 59 is the last valid one. The defaults
// of DrawMode, prefix, suffix and CAP matter again in RoundTripThroughTFile, which sets other
// values to tell stored members from constructed ones.
TEST(Container, EmptySetDefaults)
{
   MeasureWF m;
   EXPECT_EQ(m.GetEntries(), 60);
   EXPECT_EQ(m.GetHA(0), nullptr);
   EXPECT_EQ(m.pt, nullptr);
   EXPECT_DOUBLE_EQ(m.CAP, 1.3e-11);
   EXPECT_TRUE(m.DrawMode);
   EXPECT_STREQ(m.suffix, " V");
   EXPECT_STREQ(m.prefix, "U=");
   EXPECT_EQ(m.Header, "");
   EXPECT_FLOAT_EQ(m.GetVoltage(59), 0);
   EXPECT_FLOAT_EQ(m.GetTime(), 0); // no date: month 0 has no days before it
}

TEST(Container, NegativeNumberOfVoltagesGivesNoSlots)
{
   std::unique_ptr<MeasureWF> m;
   EXPECT_EQ(CaptureStdout([&] { m.reset(new MeasureWF(-3)); }),
             "MeasureWF: the number of voltages must not be negative (-3), the set has no slots\n");
   EXPECT_EQ(m->GetEntries(), 0);
   EXPECT_EQ(m->GetHA(0), nullptr);
   // With no slots even index 0 is out of range, and the index is rejected before the null
   // histogram matters.
   EXPECT_EQ(CaptureStdout([&] { m->AddHisto(0, 1.f, nullptr); }), "Array out of bonds\n");
}

TEST(Container, AddHistoChecksIndexAndCopies)
{
   MeasureWF m(5);
   std::unique_ptr<TH1F> h(MakeHist("pulse", 4, 0, 4, [](double t) { return t; }));
   // In a set of 5 slots, 5 is one past the end and -1 one before the start. The loop below then
   // confirms that the rejected calls stored neither a waveform nor the 50 V.
   for (int bad : {5, -1}) {
      EXPECT_EQ(CaptureStdout([&] { m.AddHisto(bad, 50.f, h.get()); }), "Array out of bonds\n");
   }
   for (int i = 0; i < 5; i++) {
      EXPECT_EQ(m.GetHA(i), nullptr);
      EXPECT_FLOAT_EQ(m.GetVoltage(i), 0);
   }
   m.AddHisto(4, 50.f, h.get());
   ASSERT_NE(m.GetHA(4), nullptr);
   EXPECT_NE(m.GetHA(4), h.get());
   EXPECT_STREQ(m.GetHA(4)->GetName(), "pulse");
   EXPECT_FLOAT_EQ(m.GetVoltage(4), 50);
   // the caller keeps its histogram: changing it leaves the stored copy alone
   h->SetBinContent(2, 100);
   // Bin 2 spans 1 to 2, so its centre 1.5 is the content MakeHist gave it before the caller's
   // copy was changed to 100.
   EXPECT_FLOAT_EQ(m.GetHA(4)->GetBinContent(2), 1.5);
   EXPECT_EQ(m(4), m.GetHA(4));
   // filling the slot again replaces the waveform
   std::unique_ptr<TH1F> g(MakeHist("other", 8, 0, 8, [](double) { return 7; }));
   m.AddHisto(4, 60.f, g.get());
   EXPECT_STREQ(m.GetHA(4)->GetName(), "other");
   EXPECT_EQ(m.GetHA(4)->GetNbinsX(), 8);
}

// Two slots share 99.9 V so that the lookups can be told apart: GetIndex and GetCurrent stop at
// the first match, while GetHA, operator() and GetHistogram return the last one.
TEST(Container, FirstLastAndDoublePrecisionVoltageRules)
{
   MeasureWF m(4);
   std::unique_ptr<TH1F> a(MakeHist("a", 2, 0, 2, [](double) { return 1; }));
   std::unique_ptr<TH1F> b(MakeHist("b", 2, 0, 2, [](double) { return 2; }));
   std::unique_ptr<TH1F> c(MakeHist("c", 2, 0, 2, [](double) { return 3; }));
   m.AddHisto(0, 10.f, a.get());
   m.AddHisto(1, 99.9f, b.get());
   m.AddHisto(2, 99.9f, c.get());
   // The setter receives a bare pointer without a length, so the array needs one entry for each of
   // the 4 slots, including slot 3, which has no waveform.
   Float_t cur[4] = {1e-6f, 2e-6f, 3e-6f, 4e-6f};
   m.SetCurrents(cur);

   EXPECT_EQ(m.GetIndex(99.9f), 1);                        // first match
   EXPECT_FLOAT_EQ(m.GetCurrent(99.9f), 2e-6f);            // first match
   // The cast widens the single-precision value without changing it, so it equals the stored
   // voltage exactly. An integer argument would select a slot index instead.
   EXPECT_STREQ(m.GetHA((Double_t)99.9f)->GetName(), "c"); // last match
   EXPECT_STREQ(m((Double_t)99.9f)->GetName(), "c");
   TH1F into;
   m.GetHistogram(99.9f, &into);
   EXPECT_STREQ(into.GetName(), "c"); // last match
   // 99.9 in double is not the widened single-precision 99.9: slot 0, silently
   std::string out = CaptureStdout([&] { EXPECT_STREQ(m.GetHA(99.9)->GetName(), "a"); });
   EXPECT_EQ(out, "");

   // AddHisto by voltage fills every matching slot
   std::unique_ptr<TH1F> d(MakeHist("d", 2, 0, 2, [](double) { return 4; }));
   m.AddHisto(99.9f, d.get());
   EXPECT_STREQ(m.GetHA(1)->GetName(), "d");
   EXPECT_STREQ(m.GetHA(2)->GetName(), "d");
   // No slot is at 5 V. Unlike GetIndex, which prints a message, filling by an unknown voltage
   // passes silently.
   EXPECT_EQ(CaptureStdout([&] { m.AddHisto(5.f, d.get()); }), "");
}

TEST(Container, MissingVoltageMessages)
{
   auto m = FilledSet(3);
   Float_t T[3] = {21, 22, 23};
   m->SetTemperatures(T);
   EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(m->GetIndex(15.f), -1); }), "No such measurement!\n");
   EXPECT_EQ(CaptureStdout([&] { EXPECT_FLOAT_EQ(m->GetCurrent(15.f), -1); }), "No such measurement!\n");
   // GetT by an unknown voltage: the bounds check reports index -1 and element 0 is used
   dktest::RootMessages msgs;
   float t = 0;
   EXPECT_EQ(CaptureStdout([&] { t = m->GetT(15.f); }), "No such measurement!\n");
   EXPECT_FLOAT_EQ(t, 21);
   EXPECT_EQ(msgs.Errors("TArrayF::operator[]"), 1);
   // The error caught above must be dropped first, or the count below would include it.
   msgs.Clear();
   // Index 7 is beyond the 3 slots: the array's bounds check reports it and yields element 0,
   // which is 10 V.
   EXPECT_FLOAT_EQ(m->GetVoltage(7), 10);
   EXPECT_EQ(msgs.Errors("TArrayF::operator[]"), 1);
   EXPECT_FLOAT_EQ(m->GetT(), 22);
   // The argument type picks the lookup: the integer 2 is a slot index, while 30.f is a voltage,
   // and both lead to slot 2 with 23.
   EXPECT_FLOAT_EQ(m->GetT(2), 23);
   EXPECT_FLOAT_EQ(m->GetT(30.f), 23);
}

TEST(Container, VoltageSetters)
{
   MeasureWF m(5);
   Float_t v[5] = {1, 2, 3, 4, 5};
   m.SetVoltages(v);
   // The arguments are first slot, first voltage and step: slots 2, 3 and 4 get 100, 150 and 200,
   // and the slots before them keep 1 and 2.
   m.SetVoltages(2, 100, 50);
   const float expect[5] = {1, 2, 100, 150, 200};
   for (int i = 0; i < 5; i++)
      EXPECT_FLOAT_EQ(m.GetVoltage(i), expect[i]) << i;
   // Without a first slot the ramp covers the whole set from slot 0: -20, -10, 0, 10, 20.
   m.SetVoltages(-20, 10);
   for (int i = 0; i < 5; i++)
      EXPECT_FLOAT_EQ(m.GetVoltage(i), -20 + 10 * i);
   m.SetVoltage(3, 7);
   EXPECT_FLOAT_EQ(m.GetVoltage(3), 7);
   m.SetTemperatures(-10.f);
   EXPECT_FLOAT_EQ(m.GetT(), -10);
   m.SetAnnealTime(80);
   EXPECT_FLOAT_EQ(m.GetAnnealTime(), 80);
   m.SetCapacitance(2e-12);
   EXPECT_DOUBLE_EQ(m.CAP, 2e-12);
}

TEST(Container, ScaleAndShift)
{
   auto m = FilledSet(3);
   // The call without arguments multiplies all waveforms by -1, so a second call restores them.
   m->ScaleHisto();
   EXPECT_FLOAT_EQ(m->GetHA(1)->GetBinContent(3), -2);
   m->ScaleHisto();
   EXPECT_FLOAT_EQ(m->GetHA(1)->GetBinContent(3), 2);
   // Only slot 2 is scaled, from 3 to 1.5; slot 0 keeps its 1.
   m->ScaleHisto(2, 0.5);
   EXPECT_FLOAT_EQ(m->GetHA(2)->GetBinContent(3), 1.5);
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetBinContent(3), 1);

   // 10 bins of 1 ns from 0: the new axis runs from -1+5 to 10+5 with bins of 1.1 ns
   TH1F *h = m->GetHA(0);
   // A distinct value in one bin shows whether contents move when the axis is replaced.
   h->SetBinContent(4, 9);
   m->SetHistoTime(0, 5.f);
   EXPECT_EQ(h->GetNbinsX(), 10);
   EXPECT_FLOAT_EQ(h->GetXaxis()->GetXmin(), 4);
   EXPECT_FLOAT_EQ(h->GetXaxis()->GetXmax(), 15);
   EXPECT_FLOAT_EQ(h->GetBinWidth(1), 1.1);
   EXPECT_FLOAT_EQ(h->GetBinContent(4), 9); // contents stay with their bin numbers
   Float_t shifts[2] = {1, 2};
   // The first argument is the number of waveforms to shift, starting at slot 0, and the array
   // holds one shift for each.
   m->SetHistoTime(2, shifts);
   EXPECT_FLOAT_EQ(m->GetHA(1)->GetXaxis()->GetXmin(), 1);
   // Slot 0 was already shifted above, so its bins are now 1.1 ns wide. The lower edge drops by
   // one such bin before the shift of 1 is added: 4 - 1.1 + 1 = 3.9.
   EXPECT_FLOAT_EQ(m->GetHA(0)->GetXaxis()->GetXmin(), 4 - 1.1 + 1);
}

TEST(Container, GetTimeCountsLeapDays)
{
   MeasureWF m(1);
   auto at = [&](float d, float mo, float y, float h = 0, float mi = 0, float s = 0) {
      Float_t date[6] = {d, mo, y, h, mi, s};
      m.SetDate(date);
      return m.GetTime();
   };
   // GetTime without an argument counts in hours. From 1 January to 1 March 2008 there are 31 + 29
   // = 60 days, or 1440 hours.
   const float mar1 = at(1, 3, 2008), feb29 = at(29, 2, 2008), jan1 = at(1, 1, 2008);
   EXPECT_NEAR(mar1 - feb29, 24, 0.5);
   EXPECT_NEAR(mar1 - jan1, 60 * 24, 0.5);
   // not a leap year: 1 March follows 28 February
   EXPECT_NEAR(at(1, 3, 2009) - at(28, 2, 2009), 24, 0.5);
   // hours, minutes and seconds, in units of `scale` seconds
   Float_t date[6] = {1, 1, 0, 2, 30, 30};
   m.SetDate(date);
   EXPECT_FLOAT_EQ(m.GetTime(1), 86400 + 2 * 3600 + 30 * 60 + 30);
   EXPECT_FLOAT_EQ(m.GetTime(60), (86400 + 2 * 3600 + 30 * 60 + 30) / 60.f);
}

TEST(Container, NormArray)
{
   MeasureWF m(1);
   Float_t a[3] = {1, 4, 2};
   // The array is divided in place by its largest element, here 4.
   m.NormArray(3, a);
   EXPECT_FLOAT_EQ(a[0], 0.25);
   EXPECT_FLOAT_EQ(a[1], 1);
   EXPECT_FLOAT_EQ(a[2], 0.5);
   Float_t b[2] = {3, 6};
   // A count of 0 leaves the array as it is.
   m.NormArray(0, b);
   EXPECT_FLOAT_EQ(b[0], 3);
}

TEST(Container, CorrectBaseLine)
{
   // 20 bins of 1 ns from -10 ns: t = 0 lies in bin 11, so the baseline is the
   // sum of bins 1..11 over 10
   const float c = 2;
   // The function sees bin centres: bin 11 has its centre at 0.5 and still holds c, so the step to
   // 5 starts in bin 12, outside the baseline sum.
   auto pulse = [&](double t) { return t < 1 ? c : 5.0; };
   {
      MeasureWF m(1);
      std::unique_ptr<TH1F> h(MakeHist("p", 20, -10, 10, pulse));
      m.AddHisto(0, 100.f, h.get());
      const int b = m.GetHA(0)->FindBin(0.);
      ASSERT_EQ(b, 11);
      // With argument 1 each waveform gets its own baseline, and the message lists the slots that
      // were corrected.
      EXPECT_EQ(CaptureStdout([&] { m.CorrectBaseLine(1); }), "Baseline correction:: 0, \n");
      // Eleven bins of 2 over a divisor of 10 give 22 / 10 = 2.2, so bin 1 ends at -0.2 and bin 19
      // at 2.8.
      const float base = c * b / (b - 1);
      EXPECT_FLOAT_EQ(m.GetHA(0)->GetBinContent(1), c - base);
      EXPECT_FLOAT_EQ(m.GetHA(0)->GetBinContent(19), 5 - base);
      EXPECT_FLOAT_EQ(m.GetHA(0)->GetBinContent(20), 5); // the last bin is left alone
      EXPECT_FLOAT_EQ(m.GetHA(0)->GetBinContent(0), c);  // and so is the underflow bin
   }
   {
      // method 0: one baseline for all, from the total over both waveforms
      MeasureWF m(2);
      std::unique_ptr<TH1F> h1(MakeHist("p1", 20, -10, 10, [](double t) { return t < 1 ? 1.0 : 0.0; }));
      std::unique_ptr<TH1F> h2(MakeHist("p2", 20, -10, 10, [](double t) { return t < 1 ? 3.0 : 0.0; }));
      m.AddHisto(0, 1.f, h1.get());
      m.AddHisto(1, 2.f, h2.get());
      EXPECT_EQ(CaptureStdout([&] { m.CorrectBaseLine(); }), "Baseline correction:: \n");
      // The total 11 + 33 = 44 over 2 x 10 gives 2.2 for both waveforms, leaving -1.2 in slot 0
      // and 0.8 in slot 1.
      const float base = (11 * 1 + 11 * 3) / (2.f * 10);
      EXPECT_FLOAT_EQ(m.GetHA(0)->GetBinContent(5), 1 - base);
      EXPECT_FLOAT_EQ(m.GetHA(1)->GetBinContent(5), 3 - base);
   }
   {
      // no samples before t = 0: the divisor b-1 would be 0, nothing is changed
      MeasureWF m(1);
      std::unique_ptr<TH1F> h(MakeHist("p", 20, 0, 20, [](double) { return 1.0; }));
      m.AddHisto(0, 1.f, h.get());
      std::string out = CaptureStdout([&] { m.CorrectBaseLine(); });
      EXPECT_NE(out.find("no samples before t=0"), std::string::npos);
      EXPECT_FLOAT_EQ(m.GetHA(0)->GetBinContent(5), 1);
   }
}

TEST(Container, PrintedSummaries)
{
   MeasureWF m(2);
   Float_t date[6] = {12, 5, 2009, 10, 30, 7};
   m.SetDate(date);
   Float_t v[2] = {100, -50.5};
   // -10.25 is exact in binary and lies halfway between two one-decimal values; the printed
   // summary shows it as -10.2.
   Float_t T[2] = {20, -10.25};
   Float_t I[2] = {1.5e-6f, 2e-7f};
   m.SetVoltages(v);
   m.SetTemperatures(T);
   m.SetCurrents(I);
   m.Header = "sample 7";
   EXPECT_EQ(CaptureStdout([&] { m.Info(); }), "Mesurement information:\n"
                                               "DATE: 12.5.2009  TIME: 10:30:7\n"
                                               "Frequency: 0.00 \n"
                                               " Temperature=20.0  Voltage=100.0  Current=1.50e-06\n"
                                               " Temperature=-10.2  Voltage=-50.5  Current=2.00e-07\n"
                                               "--- HEADER ------------\n sample 7 \n");
   EXPECT_EQ(CaptureStdout([&] { m.PrintVoltages(); }), "Defined Voltages::\n(0,100.000000)\n(1,-50.500000)\n");
}

TEST(Container, SetWithoutSlotsIsSafe)
{
   MeasureWF m(0);
   dktest::RootMessages msgs;
   // GetT(5.f) searches by voltage and prints the message checked below, whereas the loops over
   // slots in ScaleHisto, CorrectBaseLine and Info have nothing to visit.
   std::string out = CaptureStdout([&] {
      EXPECT_FLOAT_EQ(m.GetT(), 0);
      EXPECT_FLOAT_EQ(m.GetT(5.f), 0);
      EXPECT_FLOAT_EQ(m.GetVoltage(0), 0);
      EXPECT_EQ(m.GetHA(0), nullptr);
      EXPECT_EQ(m.GetHA(10.0), nullptr);
      m.ScaleHisto();
      m.CorrectBaseLine(1);
      m.Info();
   });
   EXPECT_NE(out.find("No such measurement!"), std::string::npos);
   // unchecked slot-index methods report a missing waveform instead of crashing
   MeasureWF n(3);
   // Slot 1 exists but was never filled, which is a different case from an index out of range.
   EXPECT_EQ(CaptureStdout([&] { n.ScaleHisto(1, 2.f); }), "No waveform in slot 1!\n");
   TH1F h;
   EXPECT_EQ(CaptureStdout([&] { n.GetHistogram(2, &h); }), "No waveform in slot 2!\n");
}

TEST(Container, RoundTripThroughTFile)
{
   dktest::TempDir dir;
   const std::string file = dir.File("set.root");
   auto m = FilledSet(4, 50);
   Float_t T[4] = {20, 21, 22, 23};
   Float_t I[4] = {1e-6f, 2e-6f, 3e-6f, 4e-6f};
   Float_t F[4] = {100, 200, 300, 400};
   Float_t date[6] = {3, 11, 2010, 8, 15, 59};
   m->SetTemperatures(T);
   m->SetCurrents(I);
   m->SetFrequencies(F);
   m->SetDate(date);
   m->SetAnnealTime(640);
   m->Header = "annealing step 12\nsecond line";
   // DrawMode, prefix and suffix are set away from their defaults, so matching values after
   // reading can only come from the file.
   m->DrawMode = false;
   strcpy(m->prefix, "x=");
   strcpy(m->suffix, " #mum");
   m->CAP = 5e-12; // transient: not written
   {
      // Opening the file makes it the current directory, which is where Write puts the set. The
      // block ends the file's life, so it is closed before it is opened again for reading.
      TFile f(file.c_str(), "RECREATE");
      m->Write("set");
   }
   TFile f(file.c_str());
   // The caller owns the object that was read. Being declared after the file, it is destroyed
   // first, while the file is still open.
   std::unique_ptr<MeasureWF> r(f.Get<MeasureWF>("set"));
   ASSERT_NE(r, nullptr);
   EXPECT_EQ(r->GetEntries(), 4);
   for (int i = 0; i < 4; i++) {
      EXPECT_FLOAT_EQ(r->GetVoltage(i), m->GetVoltage(i));
      EXPECT_FLOAT_EQ(r->GetT(i), T[i]);
      EXPECT_FLOAT_EQ(r->GetCurrent(i), I[i]);
      TH1F *a = m->GetHA(i), *b = r->GetHA(i);
      ASSERT_NE(b, nullptr);
      EXPECT_STREQ(a->GetName(), b->GetName());
      EXPECT_EQ(a->GetNbinsX(), b->GetNbinsX());
      // Bins 0 and 51 are the underflow and overflow of the 50-bin histograms, so they are
      // compared too.
      for (int bin = 0; bin <= 51; bin++)
         EXPECT_FLOAT_EQ(a->GetBinContent(bin), b->GetBinContent(bin));
   }
   EXPECT_FLOAT_EQ(r->GetTime(), m->GetTime());
   EXPECT_FLOAT_EQ(r->GetAnnealTime(), 640);
   EXPECT_EQ(r->Header, m->Header);
   EXPECT_FALSE(r->DrawMode);
   EXPECT_STREQ(r->prefix, "x=");
   EXPECT_STREQ(r->suffix, " #mum");
   EXPECT_EQ(r->pt, nullptr);
   // The 5e-12 set before writing is not restored; the object read back has the constructor's
   // default.
   EXPECT_DOUBLE_EQ(r->CAP, 1.3e-11);
}

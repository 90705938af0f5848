// Reflection correction and reference-waveform subtraction.
#include "TCTReflect.h"
#include "TestUtil.h"

#include "TFile.h"
#include "TH1.h"
#include "TROOT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {
// 40 bins of 1 ns from 0 to 40 ns; bin i (centre i-0.5 ns) holds 1 + i*i,
// so every bin, underflow and overflow included, has its own value.
std::unique_ptr<TH1F> Ramp(const char *name = "wf")
{
   // The callback gets a bin centre t, so t + 0.5 recovers the bin number: bin 7 has its centre at
   // 6.5 and holds 1 + 49 = 50.
   return std::unique_ptr<TH1F>(MakeHist(name, 40, 0, 40, [](double t) {
      const double i = t + 0.5;
      return 1 + i * i;
   }));
}
// Expected content of Ramp's bin i, to be kept in step with the formula there. The largest value,
// 1682 in bin 41, is a whole number a float holds exactly, so the tests can compare untouched bins
// as doubles.
double C(int i)
{
   return 1.0 + i * i;
}
} // namespace

TEST(Reflect, ConstructorDefaults)
{
   TCTReflect r;
   // Start and end are both -1, a window that CorrRefl rejects as having no length.
   EXPECT_EQ(r.RefC, -1);
   EXPECT_EQ(r.RefTs, -1);
   EXPECT_EQ(r.RefTe, -1);
   EXPECT_EQ(r.SubHis, nullptr);
   EXPECT_EQ(r.SubHisCopy, 0);
   TCTReflect s(0.3, 2, 7);
   EXPECT_FLOAT_EQ(s.RefC, 0.3f);
   EXPECT_EQ(s.RefTs, 2);
   EXPECT_EQ(s.RefTe, 7);
}

// Window from bin 10 to bin 15: a period of 5 bins. Each later bin loses
// RefC^k times the sample at the same phase in the first window.
TEST(Reflect, CorrectionFollowsPeriodAndPhase)
{
   auto h = Ramp();
   TCTReflect r(0.5, 9.5, 14.5);
   // The times are turned into bins before the period is taken. With 1 ns bins, 9.5 and 14.5 are
   // the centres of bins 10 and 15, so the period is 15 - 10 = 5 bins.
   ASSERT_EQ(h->FindBin(9.5), 10);
   ASSERT_EQ(h->FindBin(14.5), 15);
   EXPECT_EQ(CaptureStdout([&] { r.CorrRefl(h.get()); }), "");
   // Bins 10 to 14 supply the samples that are subtracted later, so they must keep their values.
   // The end bin 15 is already the first bin of the first echo.
   for (int i = 0; i < 15; i++)
      EXPECT_DOUBLE_EQ(h->GetBinContent(i), C(i)) << "bin " << i;
   struct Case {
      int bin;
      double expected;
   };
   // For bin b, k = (b - 10) / 5 in whole numbers and the source is bin 10 + (b - 10) % 5. Bin 22
   // gives k = 2 and phase 2, so it loses 0.25 of bin 12; bin 39 gives k = 5 and phase 4, so it
   // loses 0.5^5 = 0.03125 of bin 14.
   const Case cases[] = {
       {15, C(15) - 0.5 * C(10)},
       {17, C(17) - 0.5 * C(12)},
       {19, C(19) - 0.5 * C(14)},
       {20, C(20) - 0.25 * C(10)},
       {22, C(22) - 0.25 * C(12)},
       {27, C(27) - 0.125 * C(12)},
       {39, C(39) - 0.03125 * C(14)},
       {40, C(40)}, // the last bin is never corrected
       {41, C(41)}, // nor the overflow
   };
   for (const Case &c : cases)
      EXPECT_FLOAT_EQ(h->GetBinContent(c.bin), c.expected) << "bin " << c.bin;
}

TEST(Reflect, NoAttenuationOrNoWindowLeavesWaveform)
{
   struct Case {
      float refc, ts, te;
      const char *message;
   };
   // A zero coefficient returns silently even with a valid window. The length is judged in bins,
   // not in time: 10.2 and 10.7 both fall in bin 11, so that window is as empty as the reversed
   // one.
   const Case cases[] = {
       {0, 9.5, 14.5, ""},
       {0.5, -1, -1, "CorrRefl: reflection window from -1 ns to -1 ns has no length, waveform unchanged\n"},
       {0.5, 10.2, 10.7, "CorrRefl: reflection window from 10.2 ns to 10.7 ns has no length, waveform unchanged\n"},
       {0.5, 14.5, 9.5, "CorrRefl: reflection window from 14.5 ns to 9.5 ns has no length, waveform unchanged\n"},
   };
   for (const Case &c : cases) {
      auto h = Ramp();
      TCTReflect r(c.refc, c.ts, c.te);
      EXPECT_EQ(CaptureStdout([&] { r.CorrRefl(h.get()); }), c.message);
      for (int i = 0; i <= 41; i++)
         EXPECT_DOUBLE_EQ(h->GetBinContent(i), C(i)) << "RefTs " << c.ts << " bin " << i;
   }
   TCTReflect r(0.5, 1, 5);
   EXPECT_EQ(CaptureStdout([&] { r.CorrRefl(nullptr); }), "CorrRefl: no waveform given\n");
   EXPECT_EQ(r.CorrReflCopy(nullptr), nullptr);
}

// A pulse echoed every 10 ns, attenuated by 0.4 per echo: the correction
// leaves the primary pulse alone.
TEST(Reflect, RemovesEchoesOfAPulse)
{
   auto pulse = [](double t) { return t > 2 && t < 6 ? std::sin((t - 2) * M_PI / 4) : 0.0; };
   // Echo k arrives 10k ns late, scaled by 0.4^k: 0.4, 0.16 and 0.064.
   std::unique_ptr<TH1F> h(MakeHist("echo", 400, 0, 40, [&](double t) {
      return pulse(t) + 0.4 * pulse(t - 10) + 0.16 * pulse(t - 20) + 0.064 * pulse(t - 30);
   }));
   // The window spans 100 bins of 0.1 ns, exactly one echo period. It holds the whole primary
   // pulse (2 to 6 ns) and ends before the first echo begins at 12 ns, so the samples subtracted
   // are free of echoes.
   TCTReflect r(0.4, 1.0, 11.0);
   r.CorrRefl(h.get());
   for (int i = 1; i < 400; i++)
      EXPECT_NEAR(h->GetBinContent(i), pulse(h->GetBinCenter(i)), 1e-6) << "bin " << i;
}

TEST(Reflect, CorrReflCopyLeavesArgument)
{
   auto h = Ramp();
   h->SetTitle("pulse at 200 V");
   TCTReflect r(0.5, 9.5, 14.5);
   std::unique_ptr<TH1F> c(r.CorrReflCopy(h.get()));
   ASSERT_NE(c.get(), nullptr);
   EXPECT_NE(c.get(), h.get());
   EXPECT_STREQ(c->GetName(), "wf");
   EXPECT_STREQ(c->GetTitle(), "pulse at 200 V");
   EXPECT_EQ(c->GetNbinsX(), 40);
   // With no directory attached, the unique_ptr is the only owner; a directory would delete the
   // histogram a second time.
   EXPECT_EQ(c->GetDirectory(), nullptr);
   EXPECT_FLOAT_EQ(c->GetBinContent(22), C(22) - 0.25 * C(12));
   for (int i = 0; i <= 41; i++)
      EXPECT_DOUBLE_EQ(h->GetBinContent(i), C(i));
}

TEST(Reflect, SubRefWFCopyAndInPlace)
{
   auto h = Ramp();
   // Bin i of the reference holds 0.5 * (i - 0.5), so bin 10 should become 101 - 4.75 = 96.25.
   std::unique_ptr<TH1F> ref(MakeHist("ref", 40, 0, 40, [](double t) { return 0.5 * t; }));
   TCTReflect r;
   r.SetSubRefWF(ref.get());

   std::unique_ptr<TH1F> c(r.SubRefWF(h.get()));
   ASSERT_NE(c.get(), h.get());
   EXPECT_EQ(c->GetDirectory(), nullptr);
   for (int i = 1; i <= 40; i++) {
      EXPECT_DOUBLE_EQ(h->GetBinContent(i), C(i));
      EXPECT_FLOAT_EQ(c->GetBinContent(i), C(i) - 0.5 * (i - 0.5));
   }
   // A second argument of 0 subtracts in the argument itself and returns that same pointer; the
   // default, used above, returns a new histogram.
   TH1F *same = r.SubRefWF(h.get(), 0);
   EXPECT_EQ(same, h.get());
   for (int i = 1; i <= 40; i++)
      EXPECT_FLOAT_EQ(h->GetBinContent(i), C(i) - 0.5 * (i - 0.5));

   // the reference minus itself
   std::unique_ptr<TH1F> zero(r.SubRefWF(ref.get()));
   // The underflow and overflow of the reference are not zero (-0.25 and 20.25), so this also
   // checks that the subtraction reaches them.
   for (int i = 0; i <= 41; i++)
      EXPECT_EQ(zero->GetBinContent(i), 0);
}

TEST(Reflect, SubRefWFWithoutReference)
{
   auto h = Ramp();
   TCTReflect r;
   TH1F *out = nullptr;
   EXPECT_EQ(CaptureStdout([&] { out = r.SubRefWF(h.get(), 0); }),
             "SubRefWF: no reference waveform stored, waveform unchanged\n");
   EXPECT_EQ(out, h.get());
   // Even with nothing to subtract, copy mode hands back a separate histogram, so the caller can
   // delete the result without touching the input.
   std::unique_ptr<TH1F> c;
   EXPECT_EQ(CaptureStdout([&] { c.reset(r.SubRefWF(h.get())); }),
             "SubRefWF: no reference waveform stored, waveform unchanged\n");
   ASSERT_NE(c.get(), h.get());
   for (int i = 0; i <= 41; i++) {
      EXPECT_DOUBLE_EQ(h->GetBinContent(i), C(i));
      EXPECT_DOUBLE_EQ(c->GetBinContent(i), C(i));
   }
   // No reference is stored here either, yet the message is about the waveform: the argument is
   // checked first.
   EXPECT_EQ(CaptureStdout([&] { out = r.SubRefWF(nullptr); }), "SubRefWF: no waveform given\n");
   EXPECT_EQ(out, nullptr);
}

// The stored reference is the object's own copy; a new one replaces it.
TEST(Reflect, SetSubRefWFOwnsItsCopy)
{
   auto a = Ramp("a");
   auto b = Ramp("b");
   // Doubling makes the two references distinguishable by content as well as by name.
   b->Scale(2);
   TCTReflect r;
   r.SetSubRefWF(a.get());
   ASSERT_NE(r.SubHis, nullptr);
   EXPECT_NE(r.SubHis, a.get());
   EXPECT_EQ(r.SubHis->GetDirectory(), nullptr);
   EXPECT_STREQ(r.SubHis->GetName(), "a");
   // Clearing the source would show through if the object shared its bins.
   a->Reset();
   EXPECT_DOUBLE_EQ(r.SubHis->GetBinContent(7), C(7));

   r.SetSubRefWF(b.get());
   EXPECT_STREQ(r.SubHis->GetName(), "b");
   EXPECT_DOUBLE_EQ(r.SubHis->GetBinContent(7), 2 * C(7));

   EXPECT_EQ(CaptureStdout([&] { r.SetSubRefWF(nullptr); }),
             "SetSubRefWF: no waveform given, reference waveform unchanged\n");
   EXPECT_DOUBLE_EQ(r.SubHis->GetBinContent(7), 2 * C(7));
}

TEST(Reflect, CopiesAreDeep)
{
   auto h = Ramp();
   TCTReflect r(0.2, 3, 8);
   // Set to something other than the default 0, so that a copy which skipped this member would be
   // noticed.
   r.SubHisCopy = 1;
   r.SetSubRefWF(h.get());
   TCTReflect c(r);
   ASSERT_NE(c.SubHis, nullptr);
   EXPECT_NE(c.SubHis, r.SubHis);
   EXPECT_FLOAT_EQ(c.RefC, 0.2f);
   EXPECT_EQ(c.RefTs, 3);
   EXPECT_EQ(c.RefTe, 8);
   EXPECT_EQ(c.SubHisCopy, 1);
   EXPECT_DOUBLE_EQ(c.SubHis->GetBinContent(5), C(5));

   TCTReflect d;
   d = r;
   EXPECT_NE(d.SubHis, r.SubHis);
   // Emptying the source's histogram after the assignment shows that d does not share it.
   r.SubHis->Reset();
   EXPECT_DOUBLE_EQ(d.SubHis->GetBinContent(5), C(5));
   d = TCTReflect(); // replaces the stored reference with none
   EXPECT_EQ(d.SubHis, nullptr);
}

TEST(Reflect, FileRoundTrip)
{
   dktest::TempDir dir;
   const std::string path = dir.File("reflect.root");
   auto h = Ramp("refwf");
   {
      // One object has a reference and one has none, so both a filled and a null SubHis pass
      // through the file.
      TCTReflect with(0.35, 4.5, 12.5), without(0.1, 1, 2);
      with.SubHisCopy = 1;
      with.SetSubRefWF(h.get());
      TFile f(path.c_str(), "RECREATE");
      ASSERT_FALSE(f.IsZombie());
      f.WriteObject(&with, "with");
      f.WriteObject(&without, "without");
      f.Close();
   }
   TFile f(path.c_str());
   ASSERT_FALSE(f.IsZombie());
   TCTReflect *with = f.Get<TCTReflect>("with");
   TCTReflect *without = f.Get<TCTReflect>("without");
   ASSERT_NE(with, nullptr);
   ASSERT_NE(without, nullptr);
   EXPECT_FLOAT_EQ(with->RefC, 0.35f);
   EXPECT_FLOAT_EQ(with->RefTs, 4.5f);
   EXPECT_FLOAT_EQ(with->RefTe, 12.5f);
   EXPECT_EQ(with->SubHisCopy, 1);
   ASSERT_NE(with->SubHis, nullptr);
   EXPECT_STREQ(with->SubHis->GetName(), "refwf");
   EXPECT_EQ(with->SubHis->GetNbinsX(), 40);
   for (int i = 0; i <= 41; i++)
      EXPECT_DOUBLE_EQ(with->SubHis->GetBinContent(i), C(i));
   EXPECT_EQ(without->SubHis, nullptr);
   EXPECT_FLOAT_EQ(without->RefC, 0.1f);
   // the read-back object works: its reference subtracts to zero
   std::unique_ptr<TH1F> zero(with->SubRefWF(h.get()));
   for (int i = 0; i <= 41; i++)
      EXPECT_EQ(zero->GetBinContent(i), 0);
   // the stored reference belongs to the object, not to the file
   EXPECT_EQ(with->SubHis->GetDirectory(), nullptr);
   // Closing a file deletes the histograms attached to its directory, so reading bin 3 afterwards
   // relies on the stored reference being detached.
   f.Close();
   EXPECT_DOUBLE_EQ(with->SubHis->GetBinContent(3), C(3));
   // Objects read with Get belong to the caller here; the class dictionary runs their destructor
   // and frees the memory.
   TCTReflect::Class()->Destructor(with);
   TCTReflect::Class()->Destructor(without);
}

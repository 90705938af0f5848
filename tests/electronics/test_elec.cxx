// The read-out chain model: each stage checked against the solution of its
// circuit equation, the inverse preamplifier against the forward one, the
// shaping of a set's waveform, and ROOT I/O of the model.
#include "Elec.h"
#include "MeasureWF.h"
#include "TestUtil.h"

#include "TClass.h"
#include "TDataMember.h"
#include "TFile.h"
#include "TH1.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using dktest::CaptureStdout;
using dktest::MakeHist;

namespace {

using H = std::unique_ptr<TH1F>;

std::string Params(Elec &e)
{
   return CaptureStdout([&] { e.PrintPar(); });
}

// The bins a filter must leave alone: n-1, n, underflow and overflow.
void ExpectEdgesKept(TH1F *out, TH1F *in)
{
   const int n = in->GetNbinsX();
   for (int b : {0, n - 1, n, n + 1})
      EXPECT_EQ(out->GetBinContent(b), in->GetBinContent(b)) << "bin " << b;
}

double Gauss(double t, double mean, double sigma)
{
   return std::exp(-0.5 * (t - mean) * (t - mean) / (sigma * sigma));
}

} // namespace

// ----------------------------------------------------------- parameters

TEST(Elec, ConstructorArgumentsAndPrintedParameters)
{
   Elec def;
   EXPECT_EQ(Params(def), "Elec Parameters: Cp=5.000000e-12, Rp=5.000000e+01, IntTime=2.500000e-08 "
                          "Crc=1.000000e-12, R1rc=2.000000e+02, R2rc=2.000000e+02,Ccr=1.000000e-12, "
                          "R1cr=2.000000e+02, R2cr=2.000000e+02, Method=0\n");
   EXPECT_DOUBLE_EQ(def.GetPeakTime(), 25e-9);

   Elec cp(1e-11); // only the input capacitance changes
   EXPECT_EQ(Params(cp), "Elec Parameters: Cp=1.000000e-11, Rp=5.000000e+01, IntTime=2.500000e-08 "
                         "Crc=1.000000e-12, R1rc=2.000000e+02, R2rc=2.000000e+02,Ccr=1.000000e-12, "
                         "R1cr=2.000000e+02, R2cr=2.000000e+02, Method=0\n");
   Elec it(5e-12, 50, 1e-8); // the third argument is the integration time
   EXPECT_EQ(Params(it), "Elec Parameters: Cp=5.000000e-12, Rp=5.000000e+01, IntTime=1.000000e-08 "
                         "Crc=1.000000e-12, R1rc=2.000000e+02, R2rc=2.000000e+02,Ccr=1.000000e-12, "
                         "R1cr=2.000000e+02, R2cr=2.000000e+02, Method=0\n");

   Elec all(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1);
   EXPECT_EQ(Params(all), "Elec Parameters: Cp=1.000000e+00, Rp=2.000000e+00, IntTime=3.000000e+00 "
                          "Crc=4.000000e+00, R1rc=5.000000e+00, R2rc=6.000000e+00,Ccr=7.000000e+00, "
                          "R1cr=8.000000e+00, R2cr=9.000000e+00, Method=1\n");
   EXPECT_DOUBLE_EQ(all.GetPeakTime(), 10);

   Elec s;
   s.SetCp(11), s.SetRp(12), s.SetIntTime(13), s.SetCrc(14), s.SetR1rc(15), s.SetR2rc(16);
   s.SetCcr(17), s.SetR1cr(18), s.SetR2cr(19), s.SetMethod(2);
   EXPECT_EQ(Params(s), "Elec Parameters: Cp=1.100000e+01, Rp=1.200000e+01, IntTime=1.300000e+01 "
                        "Crc=1.400000e+01, R1rc=1.500000e+01, R2rc=1.600000e+01,Ccr=1.700000e+01, "
                        "R1cr=1.800000e+01, R2cr=1.900000e+01, Method=2\n");
}

TEST(Elec, ClassLayoutForRootIO)
{
   TClass *cl = Elec::Class();
   EXPECT_EQ(cl->GetClassVersion(), 1);
   std::vector<std::string> names;
   for (TObject *o : *cl->GetListOfDataMembers()) {
      auto *dm = static_cast<TDataMember *>(o);
      if (dm->Property() & kIsStatic)
         continue;
      EXPECT_TRUE(dm->IsPersistent()) << dm->GetName();
      EXPECT_TRUE(dm->Property() & kIsPrivate) << dm->GetName();
      names.push_back(dm->GetName());
   }
   const std::vector<std::string> order = {"Method", "Cp",   "Rp",   "Crc",      "R1rc",   "R2rc",
                                           "Ccr",    "R1cr", "R2cr", "PeakTime", "IntTime"};
   EXPECT_EQ(names, order);
}

TEST(Elec, SurvivesFileRoundTrip)
{
   dktest::TempDir dir;
   const std::string path = dir.File("elec.root");
   Elec out(1.5e-11, 49, 3e-8, 2e-12, 150, 250, 3e-12, 120, 330, 12e-9, 1);
   {
      TFile f(path.c_str(), "RECREATE");
      out.Write("chain");
   }
   TFile f(path.c_str());
   std::unique_ptr<Elec> in(f.Get<Elec>("chain"));
   ASSERT_NE(in, nullptr);
   EXPECT_EQ(Params(*in), Params(out));
   EXPECT_DOUBLE_EQ(in->GetPeakTime(), 12e-9);
}

// ------------------------------------------------------- integration rules

// With tau very large the weight exp(t/tau) is 1: the running sums are the
// plain trapezoid and Simpson rules, exact for lines resp. parabolas.
TEST(Elec, RunningIntegralRules)
{
   Elec e;
   const double tau = 1e30;
   H lin(MakeHist("lin", 20, 0, 2, [](double t) { return 3 * t + 1; }));
   H par(MakeHist("par", 21, 0, 2.1, [](double t) { return t * t - t + 2; }));
   auto F = [](double t) { return t * t * t / 3 - t * t / 2 + 2 * t; }; // primitive of the parabola
   const double w = 0.1;

   double trap = 0, simp = 0;
   for (int i = 1; i <= 20; i++) {
      trap += e.Trapez(lin.get(), i, tau);
      const double t1 = lin->GetBinCenter(1), ti = lin->GetBinCenter(i);
      // half a bin of the first sample, then the integral from t1 to ti
      const double expect = 0.5 * w * lin->GetBinContent(1) + (1.5 * ti * ti + ti) - (1.5 * t1 * t1 + t1);
      EXPECT_NEAR(trap, expect, 1e-6) << "trapezoid step " << i;
   }
   for (int i = 1; i <= 21; i++) {
      simp += e.Simpson(par.get(), i, tau);
      if (i % 2 == 1) {
         const double t1 = par->GetBinCenter(1), ti = par->GetBinCenter(i);
         const double expect = 0.5 * w * par->GetBinContent(1) + F(ti) - F(t1);
         EXPECT_NEAR(simp, expect, 1e-6) << "Simpson step " << i;
      }
   }
   // every step weights its samples by exp(t/tau), the first one too
   H one(MakeHist("one", 4, 0, 4, [](double) { return 1; }));
   EXPECT_DOUBLE_EQ(e.Trapez(one.get(), 1, 2.0), 0.5 * std::exp(0.25));
   EXPECT_DOUBLE_EQ(e.Trapez(one.get(), 2, 2.0), 0.5 * (std::exp(0.25) + std::exp(0.75)));
}

// -------------------------------------------------------------- RC stage

// A unit step into R1 feeding C with R2 across it: the divider R2/(R1+R2)
// reached with tau = (R1 || R2) C.
TEST(Elec, RCStepResponse)
{
   Elec e;
   struct Case {
      double R1, R2, C;
      int method;
   } cases[] = {{200, 1e12, 1e-12, 0}, {200, 1e12, 1e-12, 1}, {200, 200, 1e-12, 0}, {100, 300, 2e-12, 1}};
   for (const Case &c : cases) {
      const double tau = c.R1 * c.R2 * c.C / (c.R1 + c.R2);
      const double gain = c.R2 / (c.R1 + c.R2);
      const int n = 1000;
      H in(MakeHist("step", n, 0, 10 * tau, [](double) { return 1; }));
      H h(static_cast<TH1F *>(in->Clone("rc")));
      h->SetDirectory(nullptr);
      e.RCshape(c.C, c.R1, c.R2, h.get(), c.method);
      for (int i = 1; i <= n - 2; i++) {
         const double t = h->GetBinCenter(i);
         ASSERT_NEAR(h->GetBinContent(i), gain * (1 - std::exp(-t / tau)), 2e-3)
             << "R1=" << c.R1 << " R2=" << c.R2 << " method " << c.method << " bin " << i;
      }
      ExpectEdgesKept(h.get(), in.get());
   }
}

// ------------------------------------------------------------- CR stage

TEST(Elec, CRWithLargeR2PassesItsInput)
{
   Elec e;
   for (int method : {0, 1}) {
      H in(MakeHist("pulse", 500, 0, 5e-9, [](double t) { return Gauss(t, 1.5e-9, 0.3e-9) - 0.2; }));
      H h(static_cast<TH1F *>(in->Clone("cr")));
      h->SetDirectory(nullptr);
      e.CRshape(1e-12, 200, 1e14, h.get(), method);
      for (int i = 1; i <= 498; i++)
         ASSERT_NEAR(h->GetBinContent(i), in->GetBinContent(i), 1e-6) << "bin " << i;
      ExpectEdgesKept(h.get(), in.get());
   }
}

// Unit step: out = 1 - (1 - tau/tau1)(1 - exp(-t/tau)), tau = (R1 || R2) C, tau1 = R1 C.
TEST(Elec, CRStepResponse)
{
   Elec e;
   const double C = 1e-12, R1 = 200, R2 = 600;
   const double tau = R1 * R2 * C / (R1 + R2), tau1 = R1 * C;
   H h(MakeHist("step", 1000, 0, 10 * tau, [](double) { return 1; }));
   e.CRshape(C, R1, R2, h.get(), 0);
   for (int i = 1; i <= 998; i++) {
      const double t = h->GetBinCenter(i);
      ASSERT_NEAR(h->GetBinContent(i), 1 - (1 - tau / tau1) * (1 - std::exp(-t / tau)), 2e-3) << "bin " << i;
   }
}

// ---------------------------------------------------------- preamplifier

// A constant current I into a parallel R-C: I R (1 - exp(-t/RC)) while it is
// integrated, then the capacitor discharges through R.
TEST(Elec, PreampChargesAndDischarges)
{
   Elec e;
   const double C = 5e-12, R = 50, tau = R * C, cut = 2 * tau, I = 0.02;
   for (int method : {0, 1}) {
      H in(MakeHist("dc", 1000, 0, 8 * tau, [&](double) { return I; }));
      H h(static_cast<TH1F *>(in->Clone("pre")));
      h->SetDirectory(nullptr);
      e.preamp(C, R, h.get(), cut, method);
      double tlast = 0; // centre of the last integrated bin
      for (int i = 1; i <= 998; i++)
         if (h->GetBinCenter(i) <= cut)
            tlast = h->GetBinCenter(i);
      const double vcut = I * R * (1 - std::exp(-tlast / tau));
      for (int i = 1; i <= 998; i++) {
         const double t = h->GetBinCenter(i);
         const double expect = t <= cut ? I * R * (1 - std::exp(-t / tau)) : vcut * std::exp(-(t - tlast) / tau);
         ASSERT_NEAR(h->GetBinContent(i), expect, 2e-3 * I * R) << "method " << method << " bin " << i;
      }
      ExpectEdgesKept(h.get(), in.get());
   }
   // without a cut the whole axis is integrated: the plateau I R is reached
   H h(MakeHist("dc", 1000, 0, 20 * tau, [&](double) { return I; }));
   e.preamp(C, R, h.get());
   EXPECT_NEAR(h->GetBinContent(998), I * R, 1e-4 * I * R);
}

TEST(Elec, PreampWithCutBeforeFirstBinGivesZeros)
{
   Elec e;
   H in(MakeHist("pulse", 200, 0, 2e-9, [](double t) { return Gauss(t, 0.5e-9, 0.1e-9); }));
   H h(static_cast<TH1F *>(in->Clone("pre")));
   h->SetDirectory(nullptr);
   e.preamp(5e-12, 50, h.get(), 0.5 * h->GetBinCenter(1), 0);
   for (int i = 1; i <= 198; i++)
      ASSERT_EQ(h->GetBinContent(i), 0) << "bin " << i;
   ExpectEdgesKept(h.get(), in.get());
}

// The inverse preamplifier turns the voltage back into R times the current.
TEST(Elec, RevpreampUndoesPreamp)
{
   Elec e;
   const double C = 5e-12, R = 50;
   auto current = [](double t) { return 0.01 * Gauss(t, 2e-9, 0.4e-9); };
   for (int method : {0, 1}) {
      H in(MakeHist("i", 1000, 0, 6e-9, current));
      H h(static_cast<TH1F *>(in->Clone("v")));
      h->SetDirectory(nullptr);
      e.preamp(C, R, h.get(), -1111, method);
      const double peak = h->GetMaximum();
      EXPECT_GT(peak, 0.05 * R * 0.01); // the pulse is visibly smeared...
      EXPECT_LT(peak, 0.95 * R * 0.01); // ...and lower than R times the current
      TH1F v(*h);
      v.SetDirectory(nullptr);
      e.Revpreamp(C, R, h.get());
      for (int i = 2; i <= 997; i++)
         ASSERT_NEAR(h->GetBinContent(i), R * in->GetBinContent(i), 2e-3 * R * 0.01)
             << "method " << method << " bin " << i;
      ExpectEdgesKept(h.get(), &v);

      // the same on an axis in ns, with the time constant converted by `unit`
      TH1F ns(v);
      ns.SetDirectory(nullptr);
      ns.GetXaxis()->SetLimits(0, 6);
      e.Revpreamp(C, R, &ns, 1e9);
      for (int i = 1; i <= 998; i++)
         ASSERT_NEAR(ns.GetBinContent(i), h->GetBinContent(i), 1e-6 * R * 0.01) << "bin " << i;
   }
}

// ----------------------------------------------- unknown integration rule

TEST(Elec, UnknownMethodIntegratesNothing)
{
   Elec e(5e-12, 50, 25e-9, 1e-12, 200, 200, 1e-12, 200, 200, 25e-9, 2);
   auto f = [](double t) { return Gauss(t, 1e-9, 0.2e-9) + 0.1; };
   H in(MakeHist("in", 100, 0, 5e-9, f));
   H pre(MakeHist("pre", 100, 0, 5e-9, f)), rc(MakeHist("rc", 100, 0, 5e-9, f)), cr(MakeHist("cr", 100, 0, 5e-9, f));
   e.preamp(pre.get());
   e.RCshape(rc.get());
   e.CRshape(cr.get());
   for (int i = 1; i <= 98; i++) {
      ASSERT_EQ(pre->GetBinContent(i), 0) << "preamp bin " << i;
      ASSERT_EQ(rc->GetBinContent(i), 0) << "RC bin " << i;
      ASSERT_EQ(cr->GetBinContent(i), in->GetBinContent(i)) << "CR bin " << i;
   }
   for (TH1F *h : {pre.get(), rc.get(), cr.get()})
      ExpectEdgesKept(h, in.get());
}

TEST(Elec, TinyAndMissingHistograms)
{
   Elec e;
   H two(MakeHist("two", 2, 0, 2e-9, [](double t) { return 1 + t * 1e9; }));
   H ref(static_cast<TH1F *>(two->Clone("ref")));
   ref->SetDirectory(nullptr);
   e.preamp(two.get());
   e.RCshape(two.get());
   e.CRshape(two.get());
   for (int b = 0; b <= 3; b++)
      EXPECT_EQ(two->GetBinContent(b), ref->GetBinContent(b));
   const std::string out = CaptureStdout([&] {
      e.preamp(nullptr);
      e.Revpreamp(nullptr);
      e.RCshape(nullptr);
      e.CRshape(nullptr);
   });
   EXPECT_EQ(out, "Elec::preamp: no histogram given\nElec::Revpreamp: no histogram given\n"
                  "Elec::RCshape: no histogram given\nElec::CRshape: no histogram given\n");
}

// ------------------------------------------------- shaping a set's waveform

namespace {

// A set of two short current pulses (axis in ns) at 100 V and 200 V.
std::unique_ptr<MeasureWF> PulseSet()
{
   auto m = std::make_unique<MeasureWF>(2);
   H a(MakeHist("w100", 500, -5, 45, [](double t) { return 0.02 * Gauss(t, 5, 0.5); }));
   H b(MakeHist("w200", 500, -5, 45, [](double t) { return 0.04 * Gauss(t, 4, 0.4); }));
   m->AddHisto(0, 100, a.get());
   m->AddHisto(1, 200, b.get());
   return m;
}

} // namespace

TEST(Elec, EShapingIntegratesTheChargeOnTheAxisInSeconds)
{
   auto m = PulseSet();
   // A charge integrator (R C = 1 ms) followed by stages of unit gain at low
   // frequency: the shaped pulse ends on the plateau Q/Cp.
   const double Cp = 1e-12;
   Elec el(Cp, 1e9, 1, 2e-12, 1000, 1e15, 1e-12, 200, 1e15, 25e-9, 0);
   std::unique_ptr<TH1F> s(m->EShaping(&el, 0));
   ASSERT_NE(s, nullptr);
   EXPECT_EQ(s->GetDirectory(), nullptr);
   EXPECT_EQ(s->GetNbinsX(), 500);
   EXPECT_NEAR(s->GetXaxis()->GetXmin(), -5e-9, 1e-18);
   EXPECT_NEAR(s->GetXaxis()->GetXmax(), 45e-9, 1e-18);
   const double Q = 0.02 * 0.5e-9 * std::sqrt(2 * M_PI); // V s over 50 Ohm
   EXPECT_NEAR(s->GetBinContent(498), Q / Cp, 2e-3 * Q / Cp);
   // the set's waveform is untouched
   EXPECT_NEAR(m->GetHA(0)->GetMaximum(), 0.02, 1e-4);
   EXPECT_DOUBLE_EQ(m->GetHA(0)->GetXaxis()->GetXmax(), 45);

   // by voltage: the same as by index
   std::unique_ptr<TH1F> v(m->EShaping(&el, 100.f));
   for (int i = 0; i <= 501; i++)
      ASSERT_EQ(v->GetBinContent(i), s->GetBinContent(i));
}

TEST(Elec, EShapingRunsPreampCRAndTwoRCStages)
{
   auto m = PulseSet();
   Elec el; // the default chain
   std::unique_ptr<TH1F> s(m->EShaping(&el, 1));
   TH1F ref;
   m->GetHA(1)->Copy(ref);
   ref.SetDirectory(nullptr);
   ref.GetXaxis()->SetLimits(-5e-9, 45e-9);
   el.preamp(5e-12, 50, &ref, 25e-9, 0);
   el.CRshape(1e-12, 200, 200, &ref, 0);
   el.RCshape(1e-12, 200, 200, &ref, 0);
   el.RCshape(1e-12, 200, 200, &ref, 0);
   for (int i = 0; i <= 501; i++)
      ASSERT_EQ(s->GetBinContent(i), ref.GetBinContent(i)) << "bin " << i;
}

TEST(Elec, EShapingOutsideTheSet)
{
   auto m = PulseSet();
   Elec el;
   for (int index : {-1, 2}) {
      TH1F *h = nullptr;
      EXPECT_EQ(CaptureStdout([&] { h = m->EShaping(&el, index); }), "Index out of bounds\n");
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->GetEntries(), 0);
      EXPECT_EQ(h->GetSumOfWeights(), 0);
      delete h;
   }
   TH1F *h = nullptr;
   EXPECT_EQ(CaptureStdout([&] { h = m->EShaping(&el, 150.f); }), "No such measurement!\n");
   ASSERT_NE(h, nullptr);
   EXPECT_EQ(h->GetEntries(), 0);
   delete h;

   // an empty slot and a missing model give an empty histogram, not a crash
   MeasureWF empty(3);
   std::string out = CaptureStdout([&] { h = empty.EShaping(&el, 1); });
   EXPECT_EQ(out, "No waveform in slot 1!\n");
   EXPECT_EQ(h->GetEntries(), 0);
   delete h;
   out = CaptureStdout([&] { h = m->EShaping(nullptr, 0); });
   EXPECT_EQ(out, "EShaping: no electronics model given\n");
   EXPECT_EQ(h->GetEntries(), 0);
   delete h;
}

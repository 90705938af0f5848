/*
 * Shared helpers for the test programs: redirecting standard output, collecting ROOT messages,
 * temporary files, and building or comparing histograms and waveform sets. SimulatedSet turns a
 * diode into a pulse function and hands it to SampledSet, which makes one histogram per bias and
 * adds it to a MeasureWF; the in-memory fixture goes through the same path. The file fixture
 * writes with the simulator and reads back inside CaptureStdout. Message collection uses global
 * state shared by nested RootMessages objects.
 */
#include "TestUtil.h"

#include "MeasureWF.h"

#include "TCanvas.h"
#include "TError.h"
#include "TH1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace dktest {

std::string CaptureStdout(const std::function<void()> &fn)
{
   // Text still buffered from before the call must go to the old descriptor, or it would land in
   // the capture.
   fflush(stdout);
   char name[] = "/tmp/dkstdoutXXXXXX";
   int fd = mkstemp(name);
   int saved = dup(1);
   dup2(fd, 1);
   fn();
   // Flushed while descriptor 1 still points at the temporary file; later, fn's buffered text
   // would reach the caller's output instead.
   fflush(stdout);
   dup2(saved, 1);
   close(saved);
   // ReadFile opens the file by name, so this has to come before unlink.
   std::string out = ReadFile(name);
   close(fd);
   unlink(name);
   return out;
}

namespace {
std::vector<RootMessage> gMessages;
ErrorHandlerFunc_t gPrevious = nullptr;
// Number of live RootMessages objects. Only the outermost clears the list and swaps the handler,
// so an inner one also sees, and with Clear also drops, what the outer one collected.
int gDepth = 0;
void Collect(int level, Bool_t, const char *location, const char *msg)
{
   gMessages.push_back({level, location ? location : "", msg ? msg : ""});
}
} // namespace

RootMessages::RootMessages()
{
   if (gDepth++ == 0) {
      gMessages.clear();
      gPrevious = SetErrorHandler(Collect);
   }
}
RootMessages::~RootMessages()
{
   if (--gDepth == 0)
      SetErrorHandler(gPrevious);
}
const std::vector<RootMessage> &RootMessages::All() const
{
   return gMessages;
}
int RootMessages::Errors(const std::string &where) const
{
   int n = 0;
   for (auto &m : gMessages)
      if (m.level >= kError && m.location == where)
         n++;
   return n;
}
int RootMessages::ErrorCount() const
{
   int n = 0;
   for (auto &m : gMessages)
      if (m.level >= kError)
         n++;
   return n;
}
void RootMessages::Clear()
{
   gMessages.clear();
}

TempDir::TempDir()
{
   char tmpl[] = "/tmp/driftkitXXXXXX";
   const char *p = mkdtemp(tmpl);
   path_ = p ? p : "/tmp";
}
TempDir::~TempDir()
{
   std::error_code ec;
   // /tmp itself is the fallback when mkdtemp fails and must not be deleted. The error code keeps
   // a failed removal from throwing in the destructor.
   if (path_ != "/tmp")
      std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string &path, const std::string &text)
{
   std::ofstream f(path, std::ios::binary);
   f << text;
}

std::string ReadFile(const std::string &path)
{
   // A file that cannot be opened gives an empty string, not an error.
   std::ifstream f(path, std::ios::binary);
   std::stringstream ss;
   ss << f.rdbuf();
   return ss.str();
}

TH1F *MakeHist(const char *name, int n, double lo, double hi, const std::function<double(double)> &f)
{
   TH1F *h = new TH1F(name, name, n, lo, hi);
   h->SetDirectory(nullptr);
   // Bins 0 and n + 1 are underflow and overflow, so f is also called half a bin outside the
   // range: with 10 bins from 0 to 10, at -0.5 and 10.5.
   for (int i = 0; i <= n + 1; i++)
      h->SetBinContent(i, f(h->GetBinCenter(i)));
   return h;
}

std::unique_ptr<TCanvas> NewPad()
{
   // Gives each canvas its own name, since ROOT deletes an existing canvas when another of the
   // same name is made.
   static int count = 0;
   auto c = std::make_unique<TCanvas>(Form("dktestpad%d", count++), "", 600, 400);
   c->cd();
   return c;
}

void ExpectSameWave(TH1F *a, TH1F *b, const std::string &what)
{
   ASSERT_TRUE(a && b) << what;
   // Cell counts must agree before memcmp reads both arrays. Comparing bytes lets identical NaNs
   // match but tells 0.0 from -0.0.
   ASSERT_EQ(a->GetNcells(), b->GetNcells()) << what;
   EXPECT_STREQ(a->GetName(), b->GetName()) << what;
   EXPECT_EQ(0, std::memcmp(a->GetArray(), b->GetArray(), sizeof(Float_t) * a->GetNcells())) << what;
   ASSERT_EQ(a->GetSumw2N(), b->GetSumw2N()) << what;
   if (a->GetSumw2N()) {
      EXPECT_EQ(0, std::memcmp(a->GetSumw2()->GetArray(), b->GetSumw2()->GetArray(), sizeof(Double_t) * a->GetNcells()))
          << what;
   }
   Double_t sa[4], sb[4];
   a->GetStats(sa);
   b->GetStats(sb);
   EXPECT_EQ(0, std::memcmp(sa, sb, sizeof sa)) << what;
   EXPECT_EQ(a->GetEntries(), b->GetEntries()) << what;
}

std::unique_ptr<MeasureWF> SetOf(const std::vector<float> &volts, int n, double lo, double hi,
                                 const std::function<double(int, double)> &pulse, float temperature)
{
   auto m = std::make_unique<MeasureWF>((int)volts.size());
   for (int i = 0; i < (int)volts.size(); i++) {
      // Freed at the end of each pass, so the set must not depend on this pointer afterwards.
      std::unique_ptr<TH1F> h(MakeHist(Form("w%d", i), n, lo, hi, [&](double t) { return pulse(i, t); }));
      m->AddHisto(i, volts[i], h.get());
   }
   m->SetTemperatures(temperature);
   return m;
}

std::unique_ptr<MeasureWF> SampledSet(const std::vector<float> &volts, const SimulatedBins &b,
                                      const std::function<std::vector<double>(float, double, double, int)> &pulse,
                                      float temperature)
{
   const double t0 = b.t0, dt = b.dt;
   const int n = b.n;
   auto m = std::make_unique<MeasureWF>((int)volts.size());
   for (int i = 0; i < (int)volts.size(); i++) {
      const std::vector<double> p = pulse(b.magnitude ? std::fabs(volts[i]) : volts[i], t0, dt, n);
      // Edges lie half a period before each sample: t0 = -5, dt = 0.1 and n = 600 give -5.05 to
      // 54.95, with centres from -5 to 54.9.
      TH1F h(Form("sim%d", i), "", n, t0 - dt / 2, t0 - dt / 2 + n * dt);
      h.SetDirectory(nullptr);
      if (b.weighted) {
         h.Sumw2();
         for (int k = 0; k < n; k++)
            h.Fill(t0 + k * dt, p[k]);
      } else {
         for (int k = 0; k < n; k++)
            h.SetBinContent(k + 1, p[k]);
      }
      // The signed bias is stored even when the pulse was computed from its magnitude.
      m->AddHisto(i, volts[i], &h);
   }
   m->SetTemperatures(temperature);
   return m;
}

std::unique_ptr<MeasureWF> SimulatedSet(const driftsim::Diode &d, const std::vector<float> &volts,
                                        const SimulatedBins &b)
{
   return SampledSet(
       volts, b, [&](float U, double t0, double dt, int n) { return driftsim::Pulse(d, U, t0, dt, n); },
       (float)d.temperature_C);
}

driftsim::Diode RedDiode(double tau)
{
   driftsim::Diode d;
   d.infrared = false;
   d.tau_eff_ns = tau;
   return d;
}

const std::vector<float> kOverDepleted = {120, 140, 160, 180, 200};

std::unique_ptr<MeasureWF> SimulatedSetTest::Simulated(const driftsim::Diode &d, const std::vector<float> &volts, int n)
{
   SimulatedBins b;
   b.n = n;
   return SimulatedSet(d, volts, b);
}

bool SimulatedFileTest::WriteScan(const std::string &name, const driftsim::Diode &d, const driftsim::Scan &s)
{
   return driftsim::WriteTCT(dir.File(name), d, s);
}

bool SimulatedFileTest::WriteScan(const std::string &name, const driftsim::Diode &d, const driftsim::Scan &s,
                                  const driftsim::Recording &r)
{
   return driftsim::WriteTCT(dir.File(name), d, s, r);
}

std::unique_ptr<MeasureWF> SimulatedFileTest::Read(const std::string &path, int bins, float start, std::string *printed)
{
   std::unique_ptr<MeasureWF> m;
   const std::string out = CaptureStdout([&] { m.reset(new MeasureWF(path.c_str(), bins, start)); });
   if (printed)
      *printed = out;
   return m;
}

} // namespace dktest

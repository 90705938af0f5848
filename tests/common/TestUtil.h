// Helpers shared by the GoogleTest binaries: capture of standard output and of
// ROOT's error messages, temporary directories, small histogram builders, and
// one fixture per kind of simulated input (a simulated set in memory, simulated
// files in a directory of the test's own).
#ifndef DRIFTKIT_TESTUTIL_H
#define DRIFTKIT_TESTUTIL_H

#include "DriftSim.h"
#include "SimRecording.h"

#include "TObject.h"
#include "TVirtualPad.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MeasureWF;
class TCanvas;
class TH1F;

namespace dktest {

// Everything written to standard output (file descriptor 1) while fn runs.
std::string CaptureStdout(const std::function<void()> &fn);

// Expects every cell, squared weight, statistic and the entries of a and b to be
// equal bit for bit, and their names; `what` names the case in a failure.
void ExpectSameWave(TH1F *a, TH1F *b, const std::string &what);

// One message that went through ROOT's error handler.
struct RootMessage {
   int level;            // kInfo, kWarning, kError, ...
   std::string location; // e.g. "TArrayF::operator[]"
   std::string text;
};

// Collects ROOT's messages instead of printing them while it lives.
class RootMessages {
public:
   RootMessages();
   ~RootMessages();
   const std::vector<RootMessage> &All() const;
   // Number of messages of at least kError whose location equals `where`.
   int Errors(const std::string &where) const;
   int ErrorCount() const;
   void Clear();
};

// A fresh directory under the system's temporary directory, removed at exit of scope.
class TempDir {
public:
   TempDir();
   ~TempDir();
   const std::string &Path() const { return path_; }
   std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
   std::string path_;
};

// Writes text to a file (for small fixture files).
void WriteFile(const std::string &path, const std::string &text);
std::string ReadFile(const std::string &path);

// A histogram not registered in any directory: n bins from lo to hi, content f(centre).
TH1F *MakeHist(const char *name, int n, double lo, double hi, const std::function<double(double)> &f);
// A set with one waveform per voltage, pulse(slot, t) on n bins from lo to hi ns,
// at `temperature` [C].
std::unique_ptr<MeasureWF> SetOf(const std::vector<float> &volts, int n, double lo, double hi,
                                 const std::function<double(int, double)> &pulse, float temperature = 20);

// A fresh batch canvas, made the current pad; it closes when released.
std::unique_ptr<TCanvas> NewPad();

// The objects on a pad (the current one by default) that inherit from T, in
// drawing order.
template <class T>
std::vector<T *> OnPad(TVirtualPad *pad = gPad)
{
   std::vector<T *> out;
   if (pad)
      for (TObject *o : *pad->GetListOfPrimitives())
         if (o->InheritsFrom(T::Class()))
            out.push_back(static_cast<T *>(o));
   return out;
}

// How a simulated diode's samples become the waveforms of a set: bins centred
// on the sample times t0 + k dt [ns].
struct SimulatedBins {
   double t0 = -5, dt = 0.1; // first sample and sampling period [ns]
   int n = 600;              // samples per waveform
   bool magnitude = false;   // the pulse of |U| at each (negative) bias
   bool weighted = false;    // each sample filled as a weight (squared weights, as a reader gives them)
};
// The samples pulse(U, t0, dt, n) at each bias U as a set, at `temperature` [C].
std::unique_ptr<MeasureWF> SampledSet(const std::vector<float> &volts, const SimulatedBins &bins,
                                      const std::function<std::vector<double>(float, double, double, int)> &pulse,
                                      float temperature = 20);
// The simulated diode's pulse at each bias as a set, at the diode's temperature.
std::unique_ptr<MeasureWF> SimulatedSet(const driftsim::Diode &d, const std::vector<float> &volts,
                                        const SimulatedBins &bins = SimulatedBins());
// The red laser on a diode with effective trapping time tau [ns]: holes drift.
driftsim::Diode RedDiode(double tau);
// Biases above the simulated diode's full depletion (100 V).
extern const std::vector<float> kOverDepleted;

// Fixture of tests on a simulated bias scan in memory.
class SimulatedSetTest : public ::testing::Test {
protected:
   // The diode at each bias on n samples from -5 ns every 0.1 ns.
   static std::unique_ptr<MeasureWF> Simulated(const driftsim::Diode &d, const std::vector<float> &volts, int n = 600);
};

// Fixture of tests on the files they write: a fresh temporary directory, the
// simulator's TCT writer, the reader with its printed lines captured.
class SimulatedFileTest : public ::testing::Test {
protected:
   std::string File(const std::string &name) const { return dir.File(name); }
   // The simulated scan as the TCT file `name` in the directory; false when it is not written.
   bool WriteScan(const std::string &name, const driftsim::Diode &d, const driftsim::Scan &s);
   bool WriteScan(const std::string &name, const driftsim::Diode &d, const driftsim::Scan &s,
                  const driftsim::Recording &r);
   // The set read from `path` (what the reader printed in `printed`, when given).
   static std::unique_ptr<MeasureWF> Read(const std::string &path, int bins, float start = 0,
                                          std::string *printed = nullptr);

   TempDir dir;
};

} // namespace dktest

#endif

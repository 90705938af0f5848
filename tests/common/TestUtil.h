// Helpers shared by the GoogleTest binaries: capture of standard output and of
// ROOT's error messages, temporary directories, small histogram builders.
#ifndef DRIFTKIT_TESTUTIL_H
#define DRIFTKIT_TESTUTIL_H

#include "TObject.h"
#include "TVirtualPad.h"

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

} // namespace dktest

#endif

// Printing of progress lines, header echo and results (internal header). Every
// class prints these through here, so that quiet mode (MeasureWF::SetQuiet)
// silences them in one place; error messages are never silenced. The readers'
// errors go through Fail, which prints them and keeps them as the status of the
// call (dk::LastStatus, include/DKStatus.h).
#ifndef DRIFTKIT_SAY_H
#define DRIFTKIT_SAY_H

#include "TString.h"

#include <cstddef>

namespace dksay {

// printf unless quiet mode is on; returns the characters written (0 when quiet).
int Info(const char *format, ...) __attribute__((format(printf, 1, 2)));
// puts unless quiet mode is on.
int Puts(const char *text);
// The n bytes of text as they are, unless quiet mode is on.
void Write(const char *text, size_t n);
// The quiet-mode switch (MeasureWF::SetQuiet and IsQuiet are this switch).
void SetQuiet(bool quiet);
bool IsQuiet();
// A message about bad input or a failure, "where: what\n" on standard output,
// never silenced (the caller is told why the result is empty or unchanged);
// kept as the status of the call, as Fail does.
int Error(const char *where, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Fit option `opt` with "Q" added in quiet mode, so that ROOT's fitter prints no result either.
inline TString FitOption(const char *opt)
{
   return IsQuiet() ? TString(opt) + "Q" : TString(opt);
}

// A reader call of `where` starts: its status is ok until Fail. Inside a Call
// (a set read by a series, a scan made by a projection) the outer call's status
// is kept.
void Begin(const char *where);
// An error of `where`: printed with printf as it is (never silenced) and kept
// as the status of the call (the first error of a call is kept).
int Fail(const char *where, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same for a text printed with puts.
int FailPuts(const char *where, const char *text);
// A message about bad input or a failure printed with printf as it is (never
// silenced) and kept as the status of the current call.
int Problem(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same for a text printed with puts.
int ProblemPuts(const char *text);

// One public call of the library, declared first in every public method:
//   dksay::Call call("MeasureWF::GetFDV");
// The outermost Call of a thread starts a fresh status (ok, for `where`);
// calls made from inside it (a set read by a series, an analysis that draws)
// leave the outer call's status alone, so the status is that of the method the
// user called. Every message of Error, Fail or Problem while it runs makes the
// call failed.
class Call {
public:
   explicit Call(const char *where);
   ~Call();
   Call(const Call &) = delete;
   Call &operator=(const Call &) = delete;
};

} // namespace dksay

#endif

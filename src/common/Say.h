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
// never silenced (the caller is told why the result is empty or unchanged).
int Error(const char *where, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Fit option `opt` with "Q" added in quiet mode, so that ROOT's fitter prints no result either.
inline TString FitOption(const char *opt)
{
   return IsQuiet() ? TString(opt) + "Q" : TString(opt);
}

// A reader call of `where` starts: its status is ok until Fail.
void Begin(const char *where);
// An error of `where`: printed with printf as it is (never silenced) and kept
// as the status of the call (the first error of a call is kept).
int Fail(const char *where, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same for a text printed with puts.
int FailPuts(const char *where, const char *text);

} // namespace dksay

#endif

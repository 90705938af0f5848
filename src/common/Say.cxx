// The quiet-mode switch and the printing of progress, header echo and results.
#include "Say.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
// read by every print, possibly from ROOT's worker threads
std::atomic<bool> gQuiet{false};
} // namespace

void MeasureWF::SetQuiet(Bool_t quiet)
{
   gQuiet = quiet;
}

Bool_t MeasureWF::IsQuiet()
{
   return gQuiet;
}

namespace dksay {

int Info(const char *format, ...)
{
   if (gQuiet)
      return 0;
   va_list args;
   va_start(args, format);
   const int n = vprintf(format, args);
   va_end(args);
   return n;
}

int Error(const char *where, const char *format, ...)
{
   int n = printf("%s: ", where);
   va_list args;
   va_start(args, format);
   n += vprintf(format, args);
   va_end(args);
   return n + printf("\n");
}

int Puts(const char *text)
{
   return gQuiet ? 0 : puts(text);
}

void Write(const char *text, size_t n)
{
   if (!gQuiet && n > 0)
      fwrite(text, 1, n, stdout);
}

} // namespace dksay

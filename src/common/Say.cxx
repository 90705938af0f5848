// The quiet-mode switch and the printing of progress, header echo and results.
#include "Say.h"

#include "DKStatus.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
// read by every print, possibly from ROOT's worker threads
std::atomic<bool> gQuiet{false};
} // namespace

namespace dksay {

void SetQuiet(bool quiet)
{
   gQuiet = quiet;
}

bool IsQuiet()
{
   return gQuiet;
}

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

namespace {
// the text of a printf format and its arguments
std::string Formatted(const char *format, va_list args)
{
   char buf[1024];
   va_list copy;
   va_copy(copy, args);
   const int n = vsnprintf(buf, sizeof buf, format, copy);
   va_end(copy);
   std::string text;
   if (n >= 0 && (size_t)n < sizeof buf) {
      text.assign(buf, n);
   } else if (n >= 0) {
      text.resize((size_t)n + 1);
      vsnprintf(&text[0], text.size(), format, args);
      text.resize((size_t)n);
   }
   return text;
}
} // namespace

int Error(const char *where, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   const std::string text = std::string(where ? where : "") + ": " + Formatted(format, args) + "\n";
   va_end(args);
   return Fail(where, "%s", text.c_str());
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

// ------------------------------------------------------------------ status
namespace {
thread_local dk::Status gStatus;
// depth of the public calls running on this thread (dksay::Call)
thread_local int gDepth = 0;

// the message without leading blank lines and the final newline
std::string Trimmed(std::string s)
{
   const size_t b = s.find_first_not_of("\n\r ");
   s.erase(0, b == std::string::npos ? s.size() : b);
   while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
   return s;
}
} // namespace

namespace dk {

void Status::Begin(const char *where)
{
   fOk = kTRUE;
   fWhere = where ? where : "";
   fMessage.clear();
}

void Status::Fail(const char *where, const std::string &message)
{
   if (!fOk)
      return; // the first error of the call is its reason
   fOk = kFALSE;
   if (where)
      fWhere = where;
   fMessage = Trimmed(message);
}

const Status &LastStatus()
{
   return gStatus;
}

} // namespace dk

namespace dksay {

void Begin(const char *where)
{
   if (gDepth == 0)
      gStatus.Begin(where);
}

Call::Call(const char *where)
{
   if (gDepth++ == 0)
      gStatus.Begin(where);
}

Call::~Call()
{
   --gDepth;
}

int Fail(const char *where, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   const std::string text = Formatted(format, args);
   va_end(args);
   fwrite(text.data(), 1, text.size(), stdout);
   // inside a call the status names the method called
   gStatus.Fail(gDepth > 0 ? nullptr : where, text);
   return (int)text.size();
}

int FailPuts(const char *where, const char *text)
{
   gStatus.Fail(gDepth > 0 ? nullptr : where, text ? text : "");
   return puts(text ? text : "");
}

int Problem(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   const std::string text = Formatted(format, args);
   va_end(args);
   fwrite(text.data(), 1, text.size(), stdout);
   gStatus.Fail(nullptr, text);
   return (int)text.size();
}

int ProblemPuts(const char *text)
{
   gStatus.Fail(nullptr, text ? text : "");
   return puts(text ? text : "");
}

} // namespace dksay

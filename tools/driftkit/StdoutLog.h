// driftkit: keeps what the library prints on standard output while it reads and
// analyses (progress lines, echoed file text) for the report, so that the
// terminal shows only the program's own table.
#ifndef DRIFTKIT_STDOUTLOG_H
#define DRIFTKIT_STDOUTLOG_H

#include <cstdio>
#include <string>
#include <unistd.h>

namespace dkcli {

class StdoutLog {
public:
   StdoutLog()
   {
      fflush(stdout);
      file_ = tmpfile();
      saved_ = dup(1);
      if (file_ && saved_ >= 0)
         dup2(fileno(file_), 1);
   }
   ~StdoutLog() { Stop(); if (file_) fclose(file_); }
   StdoutLog(const StdoutLog &) = delete;
   StdoutLog &operator=(const StdoutLog &) = delete;

   // Restores standard output and keeps what was written; later calls do nothing.
   void Stop()
   {
      if (saved_ < 0)
         return;
      fflush(stdout);
      dup2(saved_, 1);
      close(saved_);
      saved_ = -1;
      if (!file_)
         return;
      rewind(file_);
      char buf[1 << 14];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, file_)) > 0 && text_.size() < kMaxLog)
         text_.append(buf, n);
      if (text_.size() >= kMaxLog)
         text_ += "\n[... cut]\n";
   }
   const std::string &Text() const { return text_; }

private:
   static constexpr size_t kMaxLog = 1 << 20; // bytes kept for the report
   FILE *file_ = nullptr;
   int saved_ = -1;
   std::string text_;
};

} // namespace dkcli

#endif

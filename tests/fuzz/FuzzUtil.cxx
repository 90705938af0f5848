// Set-up shared by the harnesses (see FuzzUtil.h).
#include "FuzzUtil.h"

#include "TError.h"
#include "TH1.h"
#include "TROOT.h"
#include "TSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

void QuietHandler(int level, Bool_t abort, const char *location, const char *msg)
{
   if (level >= kFatal || abort)
      DefaultErrorHandler(level, abort, location, msg);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   gROOT->SetBatch(kTRUE);
   TH1::AddDirectory(kFALSE);
   if (const char *dir = getenv("DK_FUZZ_SEEDS")) {
      mkdir(dir, 0755);
      const int rc = DKFuzzSeeds(dir);
      fflush(stdout);
      _exit(rc);
   }
   SetErrorHandler(QuietHandler);
   // libFuzzer's timeout alarm stays armed when it ends the run; ROOT's teardown at
   // exit puts the alarm signal back to its default action, so a late alarm ended
   // the process ("Alarm clock") after the final statistics. Disarmed before it.
   atexit([] {
      itimerval off = {};
      setitimer(ITIMER_REAL, &off, nullptr);
   });
   // ROOT's own handlers of crash signals would print a stack trace through a
   // debugger and end the process; the sanitizer reports them instead
   for (ESignals sig : {kSigSegmentationViolation, kSigBus, kSigIllegalInstruction, kSigFloatingException,
                        kSigAbort, kSigSystem})
      gSystem->ResetSignal(sig, kTRUE);
   // the readers print progress on standard output: thrown away
   fflush(stdout);
   const int null = open("/dev/null", O_WRONLY);
   if (null >= 0) {
      dup2(null, 1);
      close(null);
   }
   return 0;
}

namespace dkfuzz {

namespace {
// The input files of this process go at its normal end (a crash keeps them).
// The name is kept in a plain array: at exit the static string may be gone.
char gWorkDir[4096];
void RemoveWorkDir()
{
   const std::string dir = gWorkDir;
   if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d))
         if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            unlink((dir + "/" + e->d_name).c_str());
      closedir(d);
   }
   rmdir(dir.c_str());
}
} // namespace

const std::string &WorkDir()
{
   static const std::string dir = [] {
      const char *tmp = getenv("TMPDIR");
      std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/dkfuzz.XXXXXX";
      if (!mkdtemp(&d[0])) {
         perror("dkfuzz: mkdtemp");
         abort();
      }
      snprintf(gWorkDir, sizeof gWorkDir, "%s", d.c_str());
      atexit(RemoveWorkDir);
      return d;
   }();
   return dir;
}

bool Write(const std::string &path, const void *data, size_t size)
{
   FILE *f = fopen(path.c_str(), "wb");
   if (!f)
      return false;
   const bool ok = fwrite(data, 1, size, f) == size;
   return fclose(f) == 0 && ok;
}

bool Write(const std::string &path, const std::string &text)
{
   return Write(path, text.data(), text.size());
}

const std::string &InputFile(const uint8_t *data, size_t size, const std::string &suffix)
{
   static std::string path;
   path = WorkDir() + "/input" + suffix;
   // a cleaner of /tmp may have removed the working directory meanwhile
   if (!Write(path, data, size) && (mkdir(WorkDir().c_str(), 0700), !Write(path, data, size))) {
      perror("dkfuzz: cannot write the input file");
      abort();
   }
   return path;
}

// Appends the bytes of the file `from` to `bytes` and removes the file.
static bool TakeFile(const std::string &from, std::string &bytes)
{
   FILE *f = fopen(from.c_str(), "rb");
   if (!f)
      return false;
   char buf[4096];
   size_t n;
   while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      bytes.append(buf, n);
   fclose(f);
   remove(from.c_str());
   return true;
}

bool WriteLed(const std::string &path, char lead, const std::string &from)
{
   std::string bytes(1, lead);
   return TakeFile(from, bytes) && Write(path, bytes);
}

size_t WriteNumbered(const std::string &stem, std::string_view in)
{
   size_t k = 0;
   while (k < 3) {
      const size_t at = in.find(kNumberedSeparator);
      if (at == std::string_view::npos)
         break;
      Write(stem + std::to_string(++k) + ".txt", in.data(), at);
      in.remove_prefix(at + kNumberedSeparator.size());
   }
   Write(stem + std::to_string(++k) + ".txt", in.data(), in.size());
   remove((stem + std::to_string(k + 1) + ".txt").c_str());
   return k;
}

bool JoinNumbered(const std::string &stem, size_t count, std::string &all)
{
   for (size_t k = 1; k <= count; k++) {
      if (!TakeFile(stem + std::to_string(k) + ".txt", all))
         return false;
      if (k < count)
         all += kNumberedSeparator;
   }
   return true;
}

} // namespace dkfuzz

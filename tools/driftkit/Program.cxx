// driftkit: the command words, --help and --version, and the in-process entry.
#include "Cli.h"
#include "DriftKitProgram.h"

#include "DriftKitVersion.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace dkcli {

namespace {

// The running program: the driftkit executable that main() is part of.
std::string ThisProgram()
{
   char buf[4096];
   const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
   return n > 0 ? std::string(buf, n) : std::string();
}

// In another process (Python): the driftkit program of this library's build or
// installation (BIN/driftkit beside LIB/), or "" when there is none.
std::string ProgramBesideLibrary()
{
   Dl_info info;
   if (!dladdr(reinterpret_cast<void *>(&ProgramBesideLibrary), &info) || !info.dli_fname)
      return "";
   const std::string lib(info.dli_fname);
   const std::string dir = lib.find('/') == std::string::npos ? "." : lib.substr(0, lib.find_last_of('/'));
   for (const char *rel : {"/../bin/driftkit", "/../../bin/driftkit", "/driftkit"}) {
      const std::string p = dir + rel;
      if (access(p.c_str(), X_OK) == 0)
         return p;
   }
   return "";
}

int Run(const std::vector<std::string> &args, std::vector<std::string> *documents, const std::string &program)
{
   const std::string cmd = args.empty() ? "" : args[0];
   if (cmd == "-h" || cmd == "--help" || cmd == "help") {
      fputs(Usage().c_str(), stdout);
      return kExitDone;
   }
   if (cmd == "--version") {
      printf("driftkit %s\n", DK_VERSION);
      return kExitDone;
   }
   if (cmd != "analyse" && cmd != "analyze") {
      fprintf(stderr, "driftkit: %s (usage: driftkit analyse [options] [FILE...]; driftkit --help)\n",
              cmd.empty() ? "no command given" : ("unknown command " + cmd).c_str());
      return kExitUsage;
   }
   Options opt;
   std::string reason;
   if (!ParseOptions(std::vector<std::string>(args.begin() + 1, args.end()), opt, reason)) {
      fprintf(stderr, "driftkit: %s\n", reason.c_str());
      return kExitUsage;
   }
   if (opt.help) {
      fputs(Usage().c_str(), stdout);
      return kExitDone;
   }
   if (opt.version) {
      printf("driftkit %s\n", DK_VERSION);
      return kExitDone;
   }
   opt.program = program;
   return Analyse(opt, documents);
}

} // namespace

int Main(const std::vector<std::string> &args)
{
   return Run(args, nullptr, ThisProgram());
}

int AnalyseInProcess(const std::vector<std::string> &args, std::string &json)
{
   std::vector<std::string> words(1, "analyse");
   words.insert(words.end(), args.begin(), args.end());
   std::vector<std::string> documents;
   const int code = Run(words, &documents, ProgramBesideLibrary());
   fflush(stdout);
   json = "[";
   for (size_t i = 0; i < documents.size(); i++)
      json += (i ? ",\n" : "\n") + documents[i];
   json += "]\n";
   return code;
}

} // namespace dkcli

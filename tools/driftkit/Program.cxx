// driftkit: the command words, --help and --version, and the in-process entry.
#include "Cli.h"
#include "DriftKitProgram.h"

#include "DriftKitVersion.h"

#include <cstdio>
#include <string>

namespace dkcli {

namespace {

// `fork`: several files may be analysed in children of this process (the
// program; not the process of a caller of the in-process entry, e.g. Python).
int Run(const std::vector<std::string> &args, std::vector<std::string> *documents, bool fork)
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
   opt.fork = fork;
   return Analyse(opt, documents);
}

} // namespace

int Main(const std::vector<std::string> &args)
{
   return Run(args, nullptr, true);
}

int AnalyseInProcess(const std::vector<std::string> &args, std::string &json)
{
   std::vector<std::string> words(1, "analyse");
   words.insert(words.end(), args.begin(), args.end());
   std::vector<std::string> documents;
   // the files one after another in the caller's process (Python, cling), which is not forked
   const int code = Run(words, &documents, false);
   fflush(stdout);
   json = "[";
   for (size_t i = 0; i < documents.size(); i++)
      json += (i ? ",\n" : "\n") + documents[i];
   json += "]\n";
   return code;
}

} // namespace dkcli

// driftkit: the command words, --help and --version, and the in-process entry.
#include "Cli.h"
#include "DriftKitProgram.h"

#include "DriftKitVersion.h"
#include "campaign/Campaign.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace dkcli {

namespace {

// `fork`: several files may be analysed in children of this process (the
// program; not the process of a caller of the in-process entry, e.g. Python).
// `failure` keeps the first failure line printed.
int Run(const std::vector<std::string> &args, std::vector<std::string> *documents, bool fork,
        std::string *failure = nullptr)
{
   auto Say = [failure](const std::string &line) {
      fprintf(stderr, "%s\n", line.c_str());
      if (failure && failure->empty())
         *failure = line;
   };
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
      Say(std::string("driftkit: ") + (cmd.empty() ? "no command given" : "unknown command " + cmd) +
          " (usage: driftkit analyse [options] [FILE...]; driftkit --help)");
      return kExitUsage;
   }
   Options opt;
   std::string reason;
   if (!ParseOptions(std::vector<std::string>(args.begin() + 1, args.end()), opt, reason)) {
      Say("driftkit: " + reason);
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
   return Analyse(opt, documents, failure);
}

} // namespace

int Main(const std::vector<std::string> &args)
{
   // started by a campaign (one program per file): its outcome goes back as a
   // worker's does, on the pipe the campaign named, else only as the exit status
   const int outcome = dkcampaign::TakeOutcomeDescriptor();
   std::string failure;
   const int code = Run(args, nullptr, true, &failure);
   if (outcome >= 0) {
      fflush(nullptr);
      dkcampaign::SendOutcome(outcome, 0, code, failure);
      close(outcome);
   }
   return code;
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

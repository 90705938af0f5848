// driftkit: DriftKit's command-line program.
//   driftkit analyse [options] [FILE...]    (driftkit analyse --help)
#include "Cli.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
   const std::string cmd = argc > 1 ? argv[1] : "";
   if (cmd == "-h" || cmd == "--help" || cmd == "help") {
      fputs(dkcli::Usage().c_str(), stdout);
      return dkcli::kExitDone;
   }
   if (cmd != "analyse" && cmd != "analyze") {
      fprintf(stderr, "driftkit: %s (usage: driftkit analyse [options] [FILE...]; driftkit --help)\n",
              cmd.empty() ? "no command given" : ("unknown command " + cmd).c_str());
      return dkcli::kExitUsage;
   }
   dkcli::Options opt;
   std::string reason;
   if (!dkcli::ParseOptions(std::vector<std::string>(argv + 2, argv + argc), opt, reason)) {
      fprintf(stderr, "driftkit: %s\n", reason.c_str());
      return dkcli::kExitUsage;
   }
   if (opt.help) {
      fputs(dkcli::Usage().c_str(), stdout);
      return dkcli::kExitDone;
   }
   return dkcli::Analyse(opt);
}

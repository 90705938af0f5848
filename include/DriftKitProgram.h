// The driftkit program in process (libDriftKitProgram; a small header that cling
// parses as it is, without the program's own headers):
//
//   std::string json;
//   int code = dkcli::AnalyseInProcess({"-o", "out", "scan.tct"}, json);
//
// runs exactly what `driftkit analyse ARGS...` runs (the same outputs written,
// the same messages) and returns its exit code, with the results document: a
// JSON array of one object per file analysed, each the structure of the file's
// OUT/NAME.json. Several files are a campaign as with the program, but analysed
// one after another in this process (as with -j 1: the caller's process is not
// forked), and summarised in OUT/campaign.json. From Python: gSystem.Load("libDriftKitProgram"),
// gInterpreter.Declare('#include "DriftKitProgram.h"'), ROOT.dkcli.AnalyseInProcess.
#ifndef DRIFTKIT_PROGRAM_H
#define DRIFTKIT_PROGRAM_H

#include <string>
#include <vector>

namespace dkcli {

int AnalyseInProcess(const std::vector<std::string> &args, std::string &json);

// The whole program with its command word: `driftkit ARGS...` (main() is this).
int Main(const std::vector<std::string> &args);

} // namespace dkcli

#endif

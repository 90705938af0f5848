// driftkit: DriftKit's command-line program.
//   driftkit analyse [options] [FILE...]    (driftkit analyse --help)
// The program is libDriftKitProgram (Program.cxx); this is its client.
#include "DriftKitProgram.h"

int main(int argc, char **argv)
{
   return dkcli::Main(std::vector<std::string>(argv + 1, argv + argc));
}

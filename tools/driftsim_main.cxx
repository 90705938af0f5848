// driftsim: writes simulated bias scans of a pad diode.
//   driftsim --out DIR    the standard set used by the interpreter and Python tests:
//     DIR/ir.tct      infrared, Vfd = 100 V, no trapping, 10 voltages 20..200 V
//     DIR/red.tct     red laser from the front, tau_eff = 5 ns, 150..300 V
//     DIR/ir1.txt ... numbered single-waveform files of the infrared scan
//     DIR/edge.txt, edge_be.bin, edge_le.bin   an edge scan (ScanSim's default model)
//       in the text form and the big- and little-endian binary forms
//   driftsim FILE.tct [vfd_V [tau_ns [red]]]   one TCT file with those parameters
#include "DriftSim.h"
#include "ScanSim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char **argv)
{
   if (argc >= 3 && std::string(argv[1]) == "--out") {
      const std::string dir = argv[2];
      mkdir(dir.c_str(), 0755);
      driftsim::Diode ir;
      driftsim::Scan scan;
      bool ok = driftsim::WriteTCT(dir + "/ir.tct", ir, scan) && driftsim::WriteNumbered(dir + "/ir", ir, scan);
      driftsim::Diode red;
      red.infrared = false;
      red.tau_eff_ns = 5;
      driftsim::Scan hv;
      hv.voltages = {150, 175, 200, 225, 250, 275, 300};
      ok = ok && driftsim::WriteTCT(dir + "/red.tct", red, hv);
      {
         // position-sensitive edge scan, three forms of one model
         scansim::Model edge;
         ok = ok && scansim::WriteText(dir + "/edge.txt", edge) && scansim::WriteBinary(dir + "/edge_be.bin", edge, true) &&
              scansim::WriteBinary(dir + "/edge_le.bin", edge, false);
      }
      if (ok)
         printf("driftsim: wrote ir.tct, ir1..%zu.txt and red.tct in %s\n", scan.voltages.size(), dir.c_str());
      return ok ? 0 : 1;
   }
   if (argc >= 2 && argv[1][0] != '-') {
      driftsim::Diode d;
      if (argc >= 3)
         d.vfd = std::atof(argv[2]);
      if (argc >= 4)
         d.tau_eff_ns = std::atof(argv[3]);
      if (argc >= 5 && std::string(argv[4]) == "red")
         d.infrared = false;
      return driftsim::WriteTCT(argv[1], d, driftsim::Scan()) ? 0 : 1;
   }
   printf("usage: driftsim --out DIR | driftsim FILE.tct [vfd_V [tau_ns [red]]]\n");
   return 2;
}

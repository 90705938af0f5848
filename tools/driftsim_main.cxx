// driftsim: writes simulated bias scans of a pad diode.
//   driftsim --out DIR    the standard set used by the interpreter and Python tests:
//     DIR/ir.tct      infrared, Vfd = 100 V, no trapping, 10 voltages 20..200 V
//     DIR/red.tct     red laser from the front, tau_eff = 5 ns, 150..300 V
//     DIR/ir1.txt ... numbered single-waveform files of the infrared scan
//     DIR/multi.dat   multi-event record (type 4): 2 channels, -100 V and -200 V, 50 events
//                     each, Landau-distributed heights; the truth in DIR/multi.csv
//   driftsim FILE.tct [vfd_V [tau_ns [red]]]   one TCT file with those parameters
#include "DriftSim.h"
#include "MultiSim.h"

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
         driftsim::MultiModel rec;
         rec.type = 4;
         rec.channels = 2;
         rec.voltages = {-100, -200};
         rec.amplitudes = {-0.04, -0.08};
         rec.landau_width = 0.004;
         rec.events_per_voltage = 50;
         rec.baseline = 0.002;
         rec.noise_rms = 0.001;
         rec.jitter_ns = 0.2;
         rec.comment = "simulated Sr90 run";
         const driftsim::MultiRecord r = driftsim::WriteMulti(dir + "/multi.dat", rec);
         ok = ok && r.ok && driftsim::WriteTruthCSV(dir + "/multi.csv", r);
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

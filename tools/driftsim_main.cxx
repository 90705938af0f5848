// driftsim: writes simulated bias scans of a pad diode.
//   driftsim --out DIR    the standard set used by the interpreter and Python tests:
//     DIR/ir.tct      infrared, Vfd = 100 V, no trapping, 10 voltages 20..200 V
//     DIR/red.tct     red laser from the front, tau_eff = 5 ns, 150..300 V
//     DIR/ir1.txt ... numbered single-waveform files of the infrared scan
//     DIR/anneal_@min.tct  an annealing series (steps 0, 10, 1440, 2880 min; Vfd 120, 118, 100, 80 V)
//     DIR/multi.tct   a multi-channel file of three channels with gains 1, 0.5, 2
//   driftsim FILE.tct [vfd_V [tau_ns [red]]]   one TCT file with those parameters
#include "DriftSim.h"
#include "SeriesSim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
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
         // a measurement series: Vfd in V at the measurement times in h, 25 voltages 10 ... 250 V
         driftsim::Scan series;
         series.voltages.clear();
         for (int u = 10; u <= 250; u += 10)
            series.voltages.push_back(u);
         series.dt_s = 2e-10;
         series.points = 450;
         const std::vector<driftsim::SeriesStep> steps = {
             {0, 120, 0, 20, 1}, {10, 118, 10. / 60, 20, 1}, {1440, 100, 24, 20, 1}, {2880, 80, 48, 20, 1}};
         ok = ok && driftsim::WriteSeries(dir + "/anneal_@min.tct", ir, series, steps).size() == steps.size();
         driftsim::Scan few;
         few.voltages = {50, 100, 150};
         ok = ok && driftsim::WriteMultiTCT(dir + "/multi.tct", ir, few, {1, 0.5, 2});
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

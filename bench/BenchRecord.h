// The multi-event record of the benchmarks: type 4, 2 channels x 1000 points
// of 0.1 ns, negative Landau pulses (-50 mV, width 5 mV) on 1 mV noise.
#ifndef DRIFTKIT_BENCH_RECORD_H
#define DRIFTKIT_BENCH_RECORD_H

#include "MultiSim.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace dkbench {

struct Record {
   std::string dir, path;
   long long bytes = 0;
};

// `events` events spread evenly over the bias voltages [V], written into a new
// folder /tmp/driftkit_bench_<tag>_XXXXXX.
inline Record WriteRecord(const std::string &tag, const std::vector<double> &voltages, int events)
{
   Record r;
   std::string tmpl = "/tmp/driftkit_bench_" + tag + "_XXXXXX";
   if (!mkdtemp(&tmpl[0]))
      return r;
   r.dir = tmpl;
   r.path = r.dir + "/record.dat";
   driftsim::MultiModel m;
   m.type = 4;
   m.channels = 2;
   m.points = 1000;
   m.voltages = voltages;
   m.events_per_voltage = events / (int)voltages.size();
   m.amplitude = -0.05;
   m.landau_width = 0.005;
   m.noise_rms = 0.001;
   r.bytes = driftsim::WriteMulti(r.path, m, false).file_bytes;
   return r;
}

} // namespace dkbench

#endif

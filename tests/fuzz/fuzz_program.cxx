// Harness: the program's kind detection, readers and analyses, in process
// (dkcli::AnalyseInProcess, as `driftkit analyse` runs them). The first byte
// chooses how the file is given and which options go with it; the rest is the
// file. The program looks at the file, picks its kind (or takes the one given
// with --format), reads it with the library, analyses it and writes its JSON,
// HTML and PNG files into a directory of this process. Whatever the bytes, it
// must return one of its exit codes, never crash and never hang.
//
// The first byte:
//   bits 0-2  the kind: 0 and 7 detected, 1 tct, 2 numbered, 3 tct-multi,
//             4 scan, 5 multi, 6 multi:N with N from bits 5-7
//   bit 3     numbered files: the rest is cut at lines "@@NEXT@@" into the files
//             STEM1.txt, STEM2.txt, ... and STEM is given; else one file
//   bit 4     the trapping time by charge correction too (--tau, a short scan)
//   bits 5-7  one further option: none, a few bins, a charge window, negative
//             pulses, no baseline subtraction, the |U| voltage axis, a start of
//             the time axis, a header type
#include "DriftKitProgram.h"
#include "DriftSim.h"
#include "FuzzUtil.h"
#include "MultiSim.h"
#include "ScanSim.h"
#include "SeriesSim.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kFormats[] = {"auto", "tct", "numbered", "tct-multi", "scan", "multi", "multi:", "auto"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 1)
      return 0;
   const uint8_t lead = data[0];
   const std::string_view rest((const char *)data + 1, size - 1);
   const std::string &dir = dkfuzz::WorkDir();
   static const std::string out = [&dir] {
      const std::string o = dir + "/out";
      mkdir(o.c_str(), 0700);
      return o;
   }();

   std::string file;
   if (lead & 8) {
      file = dir + "/run";
      dkfuzz::WriteNumbered(file, rest);
   } else {
      file = dkfuzz::InputFile((const uint8_t *)rest.data(), rest.size(), ".dat");
   }
   std::vector<std::string> args = {"-q", "--no-progress", "-o", out};
   std::string format = kFormats[lead & 7];
   if ((lead & 7) == 6)
      format += std::to_string((lead >> 5) % 5);
   if (format != "auto")
      args.insert(args.end(), {"--format", format});
   if (lead & 16)
      args.insert(args.end(), {"--tau", "--tau-range", "2,6", "--tau-steps", "1"});
   switch (lead >> 5) {
   case 1: args.insert(args.end(), {"--bins", "7"}); break;
   case 2: args.insert(args.end(), {"-w", "0,12"}); break;
   case 3: args.insert(args.end(), {"--polarity", "-1"}); break;
   case 4: args.push_back("--no-baseline"); break;
   case 5: args.insert(args.end(), {"-m", "2"}); break;
   case 6: args.insert(args.end(), {"--start", "-3"}); break;
   case 7: args.insert(args.end(), {"--type", "1"}); break;
   default: break;
   }
   args.push_back(file);
   std::string json;
   const int code = dkcli::AnalyseInProcess(args, json);
   // the program's exit codes (done, a file, usage, output), nothing else
   if (code < 0 || code > 3 || json.empty() || json[0] != '[')
      __builtin_trap();
   return 0;
}

int DKFuzzSeeds(const std::string &dir)
{
   // a seed: the leading byte, then the bytes of the file `from` (removed)
   const std::string tmp = dkfuzz::WorkDir() + "/seed";
   driftsim::Diode ir;
   driftsim::Scan s;
   s.points = 60;
   s.voltages = {20, 60, 100, 140, 180};
   bool ok = driftsim::WriteTCT(tmp, ir, s) && dkfuzz::WriteLed(dir + "/tct", 0, tmp);
   ok = ok && driftsim::WriteTCT(tmp, ir, s) && dkfuzz::WriteLed(dir + "/tct-tau", 16, tmp);
   // negative bias and pulses, noise, a baseline before t = 0
   driftsim::Diode red;
   red.infrared = false;
   red.noise = 2e-4;
   driftsim::Scan neg;
   neg.points = 41;
   neg.t0_s = -2e-9;
   neg.voltages = {-50, -100, -150, -200};
   driftsim::SeriesOptions o;
   o.negative = true;
   o.baseline_V = 1e-3;
   ok = ok && driftsim::WriteMultiTCT(tmp, red, neg, {1, -1}, 0, o) && dkfuzz::WriteLed(dir + "/tct-multi", 0, tmp);
   // numbered files joined by the separator
   std::string all(1, (char)8);
   ok = ok && driftsim::WriteNumbered(tmp, red, neg) && dkfuzz::JoinNumbered(tmp, neg.voltages.size(), all) &&
        dkfuzz::Write(dir + "/numbered", all);
   // scans: text, and binary in both byte orders
   for (int bin = 0; bin < 3 && ok; bin++) {
      scansim::Model m;
      m.nx = 5;
      m.ny = bin == 2 ? 2 : 1;
      m.np = 30;
      m.noise = 1e-4;
      ok = (bin == 0 ? scansim::WriteText(tmp, m) : scansim::WriteBinary(tmp, m, bin == 1)) &&
           dkfuzz::WriteLed(dir + "/scan" + std::to_string(bin), 0, tmp);
   }
   // multi-event records of every header type, detected and given
   for (int type = 0; type < 5 && ok; type++) {
      driftsim::MultiModel m;
      m.type = type;
      m.points = 40;
      m.events_per_voltage = 6;
      m.noise_rms = 1e-3;
      if (type == 3 || type == 4)
         m.channels = 2;
      ok = driftsim::WriteMulti(tmp, m, false).ok &&
           dkfuzz::WriteLed(dir + "/multi" + std::to_string(type), (char)(6 | type << 5), tmp);
   }
   return ok ? 0 : 1;
}

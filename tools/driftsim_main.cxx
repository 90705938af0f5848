// driftsim: writes simulated bias scans of a pad diode (see --help).
#include "DriftSim.h"
#include "MultiSim.h"
#include "ScanSim.h"
#include "SeriesSim.h"
#include "SimRecording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <vector>

namespace {

// The text repeats defaults that are set elsewhere, such as the annealing times in main, and also
// the contents of StandardSet. It has to be changed together with them.
const char *kHelp =
    "usage: driftsim [options] FILE.tct     one simulated bias scan in a TCT file\n"
    "       driftsim --out DIR              the standard set of the interpreter and Python tests:\n"
    "                                       DIR/ir.tct (infrared, Vfd = 100 V, no trapping, 20..200 V),\n"
    "                                       DIR/ir1.txt ... (the same as numbered files),\n"
    "                                       DIR/red.tct (red laser, tau_eff = 5 ns, 150..300 V),\n"
    "                                       DIR/anneal_@min.tct (an annealing series: steps 0, 10, 1440,\n"
    "                                       2880 min with Vfd 120, 118, 100, 80 V), DIR/multi.tct (three\n"
    "                                       channels with gains 1, 0.5, 2), DIR/edge.txt, edge_be.bin,\n"
    "                                       edge_le.bin (an edge scan in the text and both binary forms),\n"
    "                                       DIR/multi.dat (a multi-event record, truth in DIR/multi.csv)\n"
    "       driftsim FILE.tct VFD [TAU [red]]   the older short form\n"
    "       driftsim --record FILE.dat N        a multi-event record as DIR/multi.dat with N events at\n"
    "                                       each of its two voltages (for benchmarks: N = 65536 gives\n"
    "                                       1 GB of samples)\n"
    "\n"
    "diode:\n"
    "  --vfd V            full depletion voltage [V] (100)\n"
    "  --tau NS           effective trapping time [ns] (no trapping)\n"
    "  --red              red laser at the front: electrons only (default: infrared through the bulk)\n"
    "  --thickness UM     thickness [um] (300)\n"
    "  --temperature C    temperature [C] (20)\n"
    "  --rc NS            input RC of the amplifier [ns] (0.65); 0 gives the bare induced current\n"
    "  --amplitude V      peak scale of the pulses [V] (0.05)\n"
    "scan:\n"
    "  --voltages LIST    bias magnitudes [V]: a list 20,50,100 or a range FROM:TO:STEP (20:200:20)\n"
    "  --polarity +|-     sign of the bias; '-' writes negative voltages and negative pulses (+)\n"
    "  --points N         samples per waveform (500)\n"
    "  --dt NS            sampling period [ns] (0.1)\n"
    "  --t0 NS            time of the first sample [ns], the laser fires at 0 (-5)\n"
    "recording:\n"
    "  --noise V          rms noise of each sample [V] (0)\n"
    "  --baseline V       offset of every sample [V] (0)\n"
    "  --echo C,NS        a reflection: the signal repeats every NS ns, attenuated by C each time\n"
    "  --seed N           seed of the noise (1)\n"
    "  --numbered STEM    also write the scan as numbered files STEM1.txt, STEM2.txt, ...\n"
    "annealing series (driftsim --series PATTERN [options]):\n"
    "  --series PATTERN   bias scans of one diode after each annealing time, one TCT file each, '@' in\n"
    "                     PATTERN replaced by the time in minutes; the date of each file is its\n"
    "                     annealing time after the first; Vfd from |Neff| of the model below and the\n"
    "                     thickness (voltages: 10 V steps to twice the largest Vfd, at least 200 V);\n"
    "                     the directory of PATTERN is made when it is not there\n"
    "  --anneal-times LIST  annealing times [h] (0,0.25,0.5,1,2,4,8,16,32,64,128,256)\n"
    "  --order first|second  order of the reverse annealing (second)\n"
    "  --na CM3           beneficial annealing amplitude Na [cm^-3] (1e12)\n"
    "  --tau-a H          its time constant [h] (1)\n"
    "  --nc CM3           stable damage Nc [cm^-3] (1e12)\n"
    "  --ny CM3           reverse annealing amplitude NY [cm^-3] (2e12)\n"
    "  --tau-y H          its time constant [h] (50)\n"
    "  --scatter F        relative rms of each file's Vfd about the model (0)\n"
    "  --pulses drift|scaled  pulses drift-simulated at every voltage, or the fully depleted pulse\n"
    "                     scaled by the collected charge sqrt(U/Vfd) (fast) (drift)\n"
    "  --help             this text\n";

// Takes the text only when strtod consumes all of it and the value is finite, so "5ns" and "inf"
// are refused. VoltageList relies on this to reject malformed list items. In main's option loop a
// false result is no error in itself, since some options take words or lists.
bool Number(const char *s, double &v)
{
   // strtod turns an empty text into 0 without an error, so without this test the empty item in
   // "20,,50" would count as 0 V.
   if (!s || !*s)
      return false;
   char *end = nullptr;
   // Cleared because strtod leaves errno alone on success; a value left by an earlier call would
   // otherwise reject a good number.
   errno = 0;
   v = std::strtod(s, &end);
   return errno == 0 && *end == 0 && std::isfinite(v);
}

// "20,50,100" or "20:200:20" (both ends included)
bool VoltageList(const std::string &text, std::vector<double> &out)
{
   // The list replaces what the caller had, including the default voltages of a Scan. After a
   // failure out may be empty or hold the items read so far, so it must not be used then.
   out.clear();
   const size_t c1 = text.find(':');
   // A colon anywhere selects the range form. For "20:200:20" the colons are at 2 and 6, which
   // gives from 20, to 200 and step 20.
   if (c1 != std::string::npos) {
      const size_t c2 = text.find(':', c1 + 1);
      double from, to, step;
      // The order of the tests matters: step > 0 is settled before the division by step. The last
      // test bounds the list at about 100000 values, so a tiny step cannot fill the memory. from
      // equal to to is allowed and gives one value.
      if (c2 == std::string::npos || !Number(text.substr(0, c1).c_str(), from) ||
          !Number(text.substr(c1 + 1, c2 - c1 - 1).c_str(), to) || !Number(text.substr(c2 + 1).c_str(), step) ||
          !(step > 0) || to < from || (to - from) / step > 100000)
         return false;
      // Each value is computed from k, so rounding errors do not add up along the range. The small
      // tolerance keeps the end point: in 0:0.3:0.1 the last value is 3 * 0.1, which is slightly
      // more than 0.3 in floating point. A range that does not divide evenly stops below its end,
      // 0:25:10 at 20.
      for (int k = 0; from + k * step <= to + 1e-9 * step; k++)
         out.push_back(from + k * step);
      return true;
   }
   size_t pos = 0;
   // With <= a trailing comma leads to one more pass on an empty item, which Number refuses;
   // "20,50," is thus an error and not a list of two. An empty text fails in the same way.
   while (pos <= text.size()) {
      const size_t comma = text.find(',', pos);
      const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      double v;
      if (!Number(item.c_str(), v))
         return false;
      out.push_back(v);
      if (comma == std::string::npos)
         break;
      pos = comma + 1;
   }
   return !out.empty();
}

// The multi-event record of the standard set (type 4): 2 channels of 1000 samples,
// -100 V and -200 V, `events` events each, Landau-distributed heights.
driftsim::MultiModel StandardRecord(int events)
{
   // Shared by the standard set (50 events per voltage) and --record (N events), so both files
   // have the same form and differ in length. Voltages and amplitudes are paired by index and both
   // negative: -100 V goes with -0.04, -200 V with -0.08.
   driftsim::MultiModel rec;
   rec.type = 4;
   rec.channels = 2;
   rec.voltages = {-100, -200};
   rec.amplitudes = {-0.04, -0.08};
   rec.landau_width = 0.004;
   rec.events_per_voltage = events;
   rec.baseline = 0.002;
   rec.noise_rms = 0.001;
   rec.jitter_ns = 0.2;
   rec.comment = "simulated Sr90 run";
   return rec;
}

// Writes the files of --out one after the other. ok is chained with &&, so after the first failure
// the remaining writers are not called, and the return value becomes exit status 1.
int StandardSet(const std::string &dir)
{
   // The result is not looked at, because a directory that is already there is no error; whether
   // the set succeeded is decided by the writers. mkdir makes the last directory of the path, not
   // missing parents.
   mkdir(dir.c_str(), 0755);
   driftsim::Diode ir;
   driftsim::Scan scan;
   // ir and scan are used with the defaults of Diode and Scan, so changing a default there also
   // changes these files, which the interpreter and Python tests use.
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
      // Emptied first, since push_back would otherwise append to the voltages a Scan starts with.
      series.voltages.clear();
      for (int u = 10; u <= 250; u += 10)
         series.voltages.push_back(u);
      // 450 samples of 0.2 ns cover 90 ns.
      series.dt_s = 2e-10;
      series.points = 450;
      // Each step gives the time twice: first in minutes, the number for '@' in the file name, and
      // third in hours, so 1440 goes with 24. The point in 10. / 60 is needed, as integer division
      // would give 0 hours. The second number is Vfd.
      const std::vector<driftsim::SeriesStep> steps = {
          {0, 120, 0, 20, 1}, {10, 118, 10. / 60, 20, 1}, {1440, 100, 24, 20, 1}, {2880, 80, 48, 20, 1}};
      // WriteSeries returns the names of the files; fewer names than steps counts as a failure.
      ok = ok && driftsim::WriteSeries(dir + "/anneal_@min.tct", ir, series, steps).size() == steps.size();
      driftsim::Scan few;
      few.voltages = {50, 100, 150};
      ok = ok && driftsim::WriteMultiTCT(dir + "/multi.tct", ir, few, {1, 0.5, 2});
   }
   {
      // position-sensitive edge scan, three forms of one model
      scansim::Model edge;
      // The three files come from the same unchanged model, so readers of the text and of either
      // byte order can be compared with each other.
      ok = ok && scansim::WriteText(dir + "/edge.txt", edge) && scansim::WriteBinary(dir + "/edge_be.bin", edge, true) &&
           scansim::WriteBinary(dir + "/edge_le.bin", edge, false);
   }
   {
      const driftsim::MultiModel rec = StandardRecord(50);
      const driftsim::MultiRecord r = driftsim::WriteMulti(dir + "/multi.dat", rec);
      // The truth table is made from the record that WriteMulti returned, so it has to follow that
      // call and is skipped when the call failed.
      ok = ok && r.ok && driftsim::WriteTruthCSV(dir + "/multi.csv", r);
   }
   if (ok)
      printf("driftsim: wrote ir.tct, ir1..%zu.txt, red.tct, the annealing series, multi.tct, the edge scans and multi.dat in %s\n",
             scan.voltages.size(), dir.c_str());
   return ok ? 0 : 1;
}

// Returns 2, which main passes on as the exit status for a bad command line and for a --record
// file that cannot be written. Failures in the other writing modes end with 1.
int Fail(const std::string &what)
{
   printf("driftsim: %s (driftsim --help lists the options)\n", what.c_str());
   return 2;
}

// The annealing series of --series: one bias scan per annealing time.
int AnnealingSeries(const std::string &pattern, driftsim::Diode d, driftsim::Scan s, const driftsim::Recording &r,
                    driftsim::SeriesOptions so, const driftsim::AnnealingModel &m, const std::vector<double> &hours,
                    double scatter, bool voltagesGiven)
{
   // The steps come first because the default voltage range below depends on their largest Vfd.
   // The seed of the noise is also used for the scatter, so the same options give the same call.
   const std::vector<driftsim::SeriesStep> steps = driftsim::AnnealingSteps(m, hours, d, scatter, d.seed);
   // Without --voltages the scan runs in 10 V steps to twice the largest Vfd, so that each curve
   // reaches well past full depletion. A largest Vfd of 130 V gives 10 ... 260 V, 26 voltages; one
   // of 80 V gives the minimum range to 200 V, 20 voltages. The small tolerance keeps the last
   // step when 2 * top is a rounding error below a multiple of 10.
   if (!voltagesGiven) {
      double top = 0;
      for (const auto &st : steps)
         top = std::max(top, st.vfd);
      s.voltages.clear();
      for (double u = 10; u <= std::max(200.0, 2 * top) + 1e-9; u += 10)
         s.voltages.push_back(u);
   }
   // Of the Recording, polarity and baseline are carried over into the series options. The echo
   // has no place there, which is why main refuses --echo together with --series.
   so.negative = r.polarity < 0;
   so.baseline_V = r.baseline_V;
   // the pattern's directory, made when it is not there
   const std::filesystem::path dir = std::filesystem::path(pattern).parent_path();
   std::error_code err;
   // A pattern without a directory part has an empty parent path and writes to the current
   // directory. create_directories also returns false without an error when it made nothing, so
   // both the result and err are tested, and the message has a text for the case where err is not
   // set.
   if (!dir.empty() && !std::filesystem::is_directory(dir, err) &&
       (!std::filesystem::create_directories(dir, err) || err)) {
      printf("driftsim: cannot make the directory %s: %s\n", dir.c_str(),
             err ? err.message().c_str() : "it is not a directory");
      return 1;
   }
   const std::vector<std::string> names = driftsim::WriteSeries(pattern, d, s, steps, so);
   // Also guards the message below, which takes front() and back() of the names.
   if (names.size() != steps.size())
      return 1;
   // The smallest and largest Vfd are searched for rather than taken from the first and last step,
   // because Vfd first falls with beneficial annealing and then rises with reverse annealing. The
   // search needs at least one step; main passes a list of times that is not empty.
   printf("driftsim: wrote %zu files %s ... %s (%s-order annealing, Vfd %.1f ... %.1f V, %zu voltages)\n",
          names.size(), names.front().c_str(), names.back().c_str(), m.order == 1 ? "first" : "second",
          std::min_element(steps.begin(), steps.end(), [](auto &a, auto &b) { return a.vfd < b.vfd; })->vfd,
          std::max_element(steps.begin(), steps.end(), [](auto &a, auto &b) { return a.vfd < b.vfd; })->vfd,
          s.voltages.size());
   return 0;
}

} // namespace

int main(int argc, char **argv)
{
   // --out and --record are recognised only as the first argument and take none of the options
   // below. Further on in the command line they reach the option loop and end as unknown options.
   if (argc >= 3 && std::string(argv[1]) == "--out")
      return StandardSet(argv[2]);
   if (argc >= 2 && std::string(argv[1]) == "--record") {
      double n = 0;
      // The value is read as a double, so 1e5 is accepted; the limit of 10^7 and the test for a
      // whole number make the cast to int below exact.
      if (argc != 4 || !Number(argv[3], n) || n < 1 || n > 1e7 || n != std::floor(n))
         return Fail("--record needs a file and a number of events per voltage (1 ... 10^7)");
      // With N = 65536 the record has 2 voltages * 65536 events * 2 channels * 1000 samples, about
      // 262 million samples.
      const driftsim::MultiRecord r = driftsim::WriteMulti(argv[2], StandardRecord((int)n), false);
      if (!r.ok)
         return Fail(std::string("cannot write ") + argv[2]);
      printf("driftsim: wrote %s (%lld bytes)\n", argv[2], (long long)r.file_bytes);
      return 0;
   }

   driftsim::Diode d;
   driftsim::Scan s;
   driftsim::Recording r;
   driftsim::AnnealingModel anneal;
   driftsim::SeriesOptions so;
   std::vector<double> annealHours = {0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256};
   double scatter = 0;
   // Tells AnnealingSeries whether s.voltages came from the user or may be replaced by a range
   // fitted to Vfd.
   bool voltagesGiven = false;
   std::string file, numbered, series;
   std::vector<std::string> positional;
   // The loop only collects settings; nothing is written until all arguments have been accepted,
   // so a mistake in the last option leaves no files behind.
   for (int i = 1; i < argc; i++) {
      const std::string opt = argv[i];
      if (opt == "--help" || opt == "-h") {
         fputs(kHelp, stdout);
         return 0;
      }
      if (opt == "--red") {
         d.infrared = false;
         continue;
      }
      // Anything that does not begin with two dashes is positional, "-x" included.
      if (opt.rfind("--", 0) != 0) {
         positional.push_back(opt);
         continue;
      }
      // All options from here on take a value, so a new option without one has to be handled above
      // this line, as --red is. The next argument is taken whatever it looks like, which lets
      // "--baseline -0.01" work.
      if (i + 1 >= argc)
         return Fail("option " + opt + " needs a value");
      const std::string val = argv[++i];
      double v = 0;
      // Tried for every value, also for words and lists, where it is simply false; the numeric
      // options test num before they use v.
      const bool num = Number(val.c_str(), v);
      // each option: whether its value is acceptable, and what it sets
      auto take = [](bool ok, auto apply) {
         if (ok)
            apply();
         return ok;
      };
      bool good;
      // Times are given in ns, but Scan holds seconds: --dt 0.1 is stored as 1e-10. The ranges
      // also protect the casts: the seed stays below 4e9 and so fits 32 bits unsigned, and the
      // number of points must be whole and at most 1e8.
      if (opt == "--vfd")
         good = take(num && v > 0, [&] { d.vfd = v; });
      else if (opt == "--tau")
         good = take(num && v > 0, [&] { d.tau_eff_ns = v; });
      else if (opt == "--thickness")
         good = take(num && v > 0, [&] { d.thickness_um = v; });
      else if (opt == "--temperature")
         good = take(num && v > -273, [&] { d.temperature_C = v; });
      else if (opt == "--rc")
         good = take(num && v >= 0, [&] { d.rc_ns = v; });
      else if (opt == "--amplitude")
         good = take(num, [&] { d.amplitude = v; });
      else if (opt == "--noise")
         good = take(num && v >= 0, [&] { d.noise = v; });
      else if (opt == "--baseline")
         good = take(num, [&] { r.baseline_V = v; });
      else if (opt == "--seed")
         good = take(num && v >= 0 && v < 4e9, [&] { d.seed = (unsigned)v; });
      else if (opt == "--points")
         good = take(num && v >= 1 && v <= 1e8 && v == std::floor(v), [&] { s.points = (int)v; });
      else if (opt == "--dt")
         good = take(num && v > 0, [&] { s.dt_s = v * 1e-9; });
      else if (opt == "--t0")
         good = take(num, [&] { s.t0_s = v * 1e-9; });
      else if (opt == "--polarity")
         good =
             take(val == "+" || val == "-" || val == "+1" || val == "-1", [&] { r.polarity = val[0] == '-' ? -1 : 1; });
      else if (opt == "--voltages")
         good = voltagesGiven = VoltageList(val, s.voltages);
      else if (opt == "--series")
         good = take(!val.empty(), [&] { series = val; });
      else if (opt == "--anneal-times") {
         // Parsed into a list of its own, so annealHours keeps its value unless every test passes.
         // As the times must be in ascending order, testing the first one for >= 0 covers them
         // all. The range form FROM:TO:STEP works here too.
         std::vector<double> h;
         good = VoltageList(val, h) && h.size() >= 1 && std::is_sorted(h.begin(), h.end()) && h.front() >= 0;
         if (good)
            annealHours = h;
      } else if (opt == "--order")
         good = take(val == "first" || val == "second", [&] { anneal.order = val == "first" ? 1 : 2; });
      else if (opt == "--na")
         good = take(num && v >= 0, [&] { anneal.na = v; });
      else if (opt == "--tau-a")
         good = take(num && v > 0, [&] { anneal.tau_a = v; });
      else if (opt == "--nc")
         good = take(num && v >= 0, [&] { anneal.nc = v; });
      else if (opt == "--ny")
         good = take(num && v >= 0, [&] { anneal.ny = v; });
      else if (opt == "--tau-y")
         good = take(num && v > 0, [&] { anneal.tau_y = v; });
      else if (opt == "--scatter")
         good = take(num && v >= 0 && v < 0.5, [&] { scatter = v; });
      else if (opt == "--pulses")
         good = take(val == "drift" || val == "scaled", [&] {
            so.model = val == "drift" ? driftsim::PulseModel::Drift : driftsim::PulseModel::ChargeScaled;
         });
      else if (opt == "--echo") {
         // "0.2,12" gives c = 0.2 and delay = 12. The lambda refers to c and delay and runs inside
         // take, after the condition has filled them in.
         const size_t comma = val.find(',');
         double c = 0, delay = 0;
         good = take(comma != std::string::npos && Number(val.substr(0, comma).c_str(), c) &&
                         Number(val.substr(comma + 1).c_str(), delay) && delay > 0,
                     [&] {
                        r.echo = c;
                        r.echo_delay_ns = delay;
                     });
      } else if (opt == "--numbered")
         good = take(!val.empty(), [&] { numbered = val; });
      else
         return Fail("unknown option " + opt);
      if (!good)
         return Fail("bad value '" + val + "' of " + opt);
   }
   // Checked after the loop, so --series may stand anywhere among the options.
   if (!series.empty()) {
      if (!positional.empty() || !numbered.empty() || r.echo != 0)
         return Fail("--series writes the files of its pattern; no FILE, --numbered or --echo with it");
      return AnnealingSeries(series, d, s, r, so, anneal, annealHours, scatter, voltagesGiven);
   }
   if (positional.empty())
      return Fail("no output file given");
   file = positional[0];
   // the older short form: FILE.tct VFD [TAU [red]]
   if (positional.size() >= 2 && !Number(positional[1].c_str(), d.vfd))
      return Fail("bad full depletion voltage " + positional[1]);
   // The short form is read after the options and overwrites them: in "driftsim --tau 3 a.tct 120
   // 5 red" the trapping time is 5 ns and Vfd is 120 V.
   if (positional.size() >= 3 && !Number(positional[2].c_str(), d.tau_eff_ns))
      return Fail("bad trapping time " + positional[2]);
   if (positional.size() >= 4 && positional[3] == "red")
      d.infrared = false;
   // The numbered files are an addition to the TCT file, made from the same diode, scan and
   // recording, and are tried only once the TCT file has been written.
   bool ok = driftsim::WriteTCT(file, d, s, r);
   if (ok && !numbered.empty())
      ok = driftsim::WriteNumbered(numbered, d, s, r);
   if (ok)
      printf("driftsim: wrote %s (%zu voltages, %d samples of %g ns)%s%s\n", file.c_str(), s.voltages.size(), s.points,
             s.dt_s * 1e9, numbered.empty() ? "" : " and numbered files ", numbered.c_str());
   return ok ? 0 : 1;
}

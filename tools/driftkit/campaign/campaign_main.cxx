// driftkit-campaign: many files analysed by the driftkit program at once, and
// the campaign's summary (campaign.json, campaign.csv, campaign.html).
//   driftkit-campaign [options] FILE... [-- ANALYSE-OPTIONS...]
#include "Campaign.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <getopt.h>
#include <unistd.h>

namespace {

// The defaults in brackets are plain text. Apart from the program path, main sets none of them
// itself, so a default changed in RunOptions or SummaryOptions has to be changed here by hand too.
const char *kUsage =
    "usage: driftkit-campaign [options] FILE... [-- ANALYSE-OPTIONS...]\n"
    "  -j, --jobs N          analyses at once (the cores this process may use)\n"
    "  -o, --out DIR         the campaign's directory, one folder per file in it (driftkit-out)\n"
    "      --thickness UM    detector thickness [um]: |Neff| and the annealing fit\n"
    "      --annealing first|second  order of the reverse annealing (second)\n"
    "      --temperature C   annealing temperature [C]: times scaled to the reference temperature\n"
    "      --reference C     reference temperature [C] (20)\n"
    "      --activation-energy EA,EY  activation energies of beneficial and reverse annealing [eV] (1.09,1.33)\n"
    "      --program PATH    the driftkit program (the one beside this program)\n"
    "      --progress        a progress line also when stderr is not a terminal\n"
    "  -q, --quiet           no progress line\n"
    "  -h, --help            this text\n"
    "ANALYSE-OPTIONS go to every `driftkit analyse` (e.g. --tau).\n";

// Accepts a text only if strtod uses all of it and the result is finite: "12" passes, "12abc"
// stops at 'a' and fails, "nan" fails the isfinite test. On failure v may already have been
// overwritten, so callers must look at the return value first.
bool Number(const char *s, double &v)
{
   // An empty text has to be caught here: strtod would return 0 with end at the terminator, and
   // the last test would take it as a valid 0.
   if (!s || !*s)
      return false;
   char *end = nullptr;
   // strtod sets errno on a range error but does not clear it on success, so an old value would
   // make a good number fail.
   errno = 0;
   v = std::strtod(s, &end);
   return errno == 0 && *end == 0 && std::isfinite(v);
}

// Returns the exit status 2 for main to pass on, which keeps command-line errors apart from 3 (no
// run or no summary) and 1 (some files failed).
int Usage(const std::string &why)
{
   fprintf(stderr, "driftkit-campaign: %s (driftkit-campaign --help)\n", why.c_str());
   return 2;
}

} // namespace

int main(int argc, char **argv)
{
   dkcampaign::RunOptions run;
   dkcampaign::SummaryOptions sum;
   // These come first in the argument list; whatever follows "--" on the command line is appended
   // after them.
   run.args = {"analyse", "-q"};
   std::string self;
   {
      char buf[4096];
      // readlink writes no terminating zero, so the string is built from the length n. With
      // /opt/bin/driftkit-campaign the default program becomes /opt/bin/driftkit; --program
      // replaces it later.
      const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
      if (n > 0) {
         self.assign(buf, n);
         run.program = self.substr(0, self.find_last_of('/') + 1) + "driftkit";
      }
   }
   // Values from 1000 up cannot collide with the character codes that the short options return
   // from the same getopt_long call.
   enum { kThickness = 1000, kAnnealing, kTemperature, kReference, kEa, kProgram, kProgress };
   const option longs[] = {{"jobs", required_argument, nullptr, 'j'},
                           {"out", required_argument, nullptr, 'o'},
                           {"thickness", required_argument, nullptr, kThickness},
                           {"annealing", required_argument, nullptr, kAnnealing},
                           {"temperature", required_argument, nullptr, kTemperature},
                           {"reference", required_argument, nullptr, kReference},
                           {"activation-energy", required_argument, nullptr, kEa},
                           {"program", required_argument, nullptr, kProgram},
                           {"progress", no_argument, nullptr, kProgress},
                           {"quiet", no_argument, nullptr, 'q'},
                           {"help", no_argument, nullptr, 'h'},
                           {nullptr, 0, nullptr, 0}};
   // Silences getopt's own messages, so that a bad option is reported once, through Usage.
   opterr = 0;
   int c;
   double v;
   // The leading '+' stops parsing at the first FILE. Without it getopt would reorder the
   // arguments and try to read the ANALYSE-OPTIONS as its own. An option placed after the first
   // file is therefore taken as a file name.
   while ((c = getopt_long(argc, argv, "+j:o:qh", longs, nullptr)) != -1) {
      const std::string val = optarg ? optarg : "";
      const std::string name = optind - 1 < argc ? argv[optind - 1] : "";
      switch (c) {
      case 'j':
         // The range is checked before the cast to int, and 2.5 is refused rather than cut to 2.
         if (!Number(optarg, v) || v < 1 || v > 4096 || v != std::floor(v))
            return Usage("bad value '" + val + "' of -j");
         run.jobs = (int)v;
         break;
      case 'o': run.out = val; break;
      case kThickness:
         if (!Number(optarg, v) || !(v > 0))
            return Usage("bad value '" + val + "' of --thickness");
         sum.thickness_um = v;
         break;
      case kAnnealing:
         if (val != "first" && val != "second")
            return Usage("bad value '" + val + "' of --annealing");
         sum.order = val == "first" ? 1 : 2;
         break;
      case kTemperature:
         if (!Number(optarg, v) || v <= -273.15)
            return Usage("bad value '" + val + "' of --temperature");
         sum.temperature_C = v;
         break;
      case kReference:
         if (!Number(optarg, v) || v <= -273.15)
            return Usage("bad value '" + val + "' of --reference");
         sum.reference_C = v;
         break;
      case kEa: {
         // "1.09,1.33" splits at index 4 into 1.09 and 1.33. A third number fails, because
         // "1.33,2" is not a number as a whole. Both parts are checked before either is stored.
         const size_t comma = val.find(',');
         double a, y;
         if (comma == std::string::npos || !Number(val.substr(0, comma).c_str(), a) ||
             !Number(val.substr(comma + 1).c_str(), y) || a < 0 || y < 0)
            return Usage("bad value '" + val + "' of --activation-energy");
         sum.eaBeneficial = a;
         sum.eaReverse = y;
         break;
      }
      case kProgram: run.program = val; break;
      case kProgress: run.progress = 1; break;
      case 'q': run.progress = 0; break;
      case 'h': fputs(kUsage, stdout); return 0;
      default: return Usage("unknown option or missing value " + name);
      }
   }
   std::vector<std::string> files;
   int k = optind;
   for (; k < argc && std::string(argv[k]) != "--"; k++)
      files.push_back(argv[k]);
   // The k++ steps over the "--". Without one, k already equals argc and the loop does not run.
   for (k++; k < argc; k++)
      run.args.push_back(argv[k]);
   if (files.empty())
      return Usage("no files given");

   bool ok = true;
   std::string reason;
   const std::vector<dkcampaign::Job> jobs = dkcampaign::RunFiles(files, run, ok, reason);
   // A failed run that still returned jobs goes on to the summary, so that what was done is
   // recorded; the program gives up here only when there is nothing to summarise.
   if (!ok && jobs.empty()) {
      fprintf(stderr, "driftkit-campaign: %s\n", reason.c_str());
      return 3;
   }
   dkcampaign::Summary summary;
   if (!dkcampaign::WriteSummary(jobs, run.out, sum, summary, reason)) {
      fprintf(stderr, "driftkit-campaign: %s\n", reason.c_str());
      return 3;
   }
   // Failed files are listed after the summary is written, so they do not keep the other results
   // from being saved.
   for (const auto &j : jobs)
      if (j.exitCode != 0)
         fprintf(stderr, "driftkit-campaign: %s: %s\n", j.input.c_str(), j.reason.c_str());
   printf("driftkit-campaign: %d files, %d failed, %d results; annealing %s; %s/campaign.html\n", summary.files,
          summary.failed, summary.rows, summary.fitted ? "fitted" : summary.fitNote.c_str(), run.out.c_str());
   return summary.failed ? 1 : 0;
}

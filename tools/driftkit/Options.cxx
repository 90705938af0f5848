// driftkit: command-line options of `analyse`, their defaults and --help.
#include "Cli.h"

#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace dkcli {

namespace {

// Accepts a text only when strtod uses it up to its last character and the result is finite, so
// "5ns", "inf" and "nan" are refused. On a false return v may already be overwritten; callers that
// must keep an old value pass a local.
bool ParseNumber(const std::string &text, double &v)
{
   // For an empty text strtod converts nothing and leaves end on the terminating zero, so without
   // this test it would pass as the number 0.
   if (text.empty())
      return false;
   // strtod sets errno on a range error such as 1e999 but does not clear it on success, so an old
   // error would otherwise spoil a good number.
   errno = 0;
   char *end = nullptr;
   v = std::strtod(text.c_str(), &end);
   return errno == 0 && end && *end == 0 && std::isfinite(v);
}

// Reads the integer as a double and then asks for a whole value, so "1e3" gives 1000 and "4.0"
// gives 4, while "2.5" is refused. The limit of 1e9 keeps the cast within a 32-bit int. On failure
// v is unchanged.
bool ParseInt(const std::string &text, int &v)
{
   double d;
   if (!ParseNumber(text, d) || d != std::floor(d) || std::fabs(d) > 1e9)
      return false;
   v = (int)d;
   return true;
}

// "LO,HI" or "LO:HI", LO < HI; "auto" leaves the range to the program.
bool ParseRange(const std::string &text, Range &r, bool allowAuto)
{
   // Assigning a fresh Range lets a later "auto" undo an interval given earlier on the command
   // line. Where auto is not allowed, the word fails below for want of a separator.
   if (allowAuto && text == "auto") {
      r = Range();
      return true;
   }
   // "0,30" splits into "0" and "30". Only the first separator counts: in "0,30,60" the right part
   // is "30,60", which ParseNumber refuses.
   const size_t sep = text.find_first_of(",:");
   if (sep == std::string::npos)
      return false;
   double lo, hi;
   // The bounds are read into locals, so r keeps its old interval when either number is bad or
   // when LO is not below HI; equal bounds are refused too.
   if (!ParseNumber(text.substr(0, sep), lo) || !ParseNumber(text.substr(sep + 1), hi) || !(lo < hi))
      return false;
   r.lo = (float)lo;
   r.hi = (float)hi;
   return true;
}

// The sign is coded as 0 for auto, 1 for positive and -1 for negative, the coding SignText turns
// back into text. An unknown word leaves sign unchanged.
bool ParseSign(const std::string &text, int &sign)
{
   if (text == "auto")
      sign = 0;
   else if (text == "pos" || text == "+" || text == "positive")
      sign = 1;
   else if (text == "neg" || text == "-" || text == "negative")
      sign = -1;
   else
      return false;
   return true;
}

// Writes the interval in the LO,HI form that ParseRange reads, followed by the unit, for example
// "0,30 ns"; a range that was not given reads "auto".
std::string RangeText(const Range &r, const char *unit)
{
   if (!r.Given())
      return "auto";
   std::ostringstream s;
   s << r.lo << "," << r.hi << " " << unit;
   return s.str();
}

std::string SignText(int s)
{
   return s > 0 ? "pos" : s < 0 ? "neg" : "auto";
}

} // namespace

// The list of kinds is built from the table in Kinds(), so a new row appears in the help by
// itself. The other texts, including the defaults in brackets, are literals and must be kept in
// step with the options by hand.
std::string Usage()
{
   std::string kinds;
   // The leading blanks put each kind in the column where the descriptions of the options begin. A
   // row without an analysis function is marked as recognised only.
   for (const Kind &k : Kinds())
      kinds += std::string("                         ") + k.name + ": " + k.title +
               (k.analyse ? "" : " (recognised only)") + "\n";
   return "usage: driftkit analyse [options] [FILE...]\n"
          "\n"
          "Analyses TCT measurements: reads each FILE, recognises its kind and runs the analyses\n"
          "that fit it. A bias scan gives its pulses, charge against bias with the full depletion\n"
          "voltage, the I-V curve and, with --tau, the effective trapping time. Results go to a\n"
          "table on standard output and, for each FILE, to OUT/NAME.json, OUT/NAME.html (a\n"
          "self-contained report) and OUT/NAME_<plot>.png. Without FILE a simulated scan is\n"
          "written to OUT and analysed (with --tau a red-laser scan of a trapping diode as well).\n"
          "\n"
          "FILE is a TCT file (each channel of a multi-channel one analysed as a bias scan), the\n"
          "stem of numbered single-waveform files (STEM1.txt, STEM2.txt, ...; one of those files\n"
          "may be given instead of the stem), a position-sensitive scan file, text or binary of\n"
          "either byte order (its amplitude map), or a multi-event record (the mean pulse and the\n"
          "pulse-height and charge spectra of its events per channel and bias voltage, with the\n"
          "Landau-Gauss fit of the charge spectrum).\n"
          "\n"
          "options (defaults in brackets):\n"
          "  -o, --out DIR          output directory [driftkit-out]\n"
          "  -f, --format KIND      kind of the files [auto: recognised from the content]; KIND is\n" +
          kinds +
          "      --type N           header type 0 ... 4 of a multi-event record (the files do not say\n"
          "                         it) [auto: the one type whose header and sizes fit the file];\n"
          "                         --format multi:N is the same\n"
          "  -w, --window LO,HI     charge-integration window in ns [auto: from 0 ns, or the record's\n"
          "                         start if later, to the record's end]; of a scan the window of\n"
          "                         the amplitudes, of a multi-event record that of heights and charges\n"
          "  -b, --bins N           bins per waveform of a TCT file [one bin per sample, centred on\n"
          "                         its time]; samples in one bin add up, so charges grow with the\n"
          "                         samples per bin\n"
          "      --start T          lower edge of the time axis in ns [half a time step before the\n"
          "                         file's first sample time]\n"
          "      --polarity S       sign of the pulses: pos, neg or auto [auto: the sign of the total\n"
          "                         charge]; negative pulses are inverted before the analysis\n"
          "      --bias-sign S      sign of the bias: pos, neg or auto [auto: from the voltages]\n"
          "  -m, --model M          voltage axis of charge collection and depletion fit: sqrt (sqrt|U|)\n"
          "                         or lin (|U|) [sqrt]\n"
          "      --rise U1,U2       bias interval in V of the line fitted to the rising charge [auto:\n"
          "                         the points below 85 % of the plateau charge]\n"
          "      --plateau U3,U4    bias interval in V of the line fitted to the plateau [auto: the\n"
          "                         highest voltages within 3 % of the charge found there]\n"
          "      --no-baseline      keep the baseline [subtract from each pulse the mean of its bins\n"
          "                         that end before 0 ns]\n"
          "  -t, --tau              effective trapping time by charge correction over the voltages\n"
          "                         above full depletion [those above the fitted Vfd + 2 sigma;\n"
          "                         with --plateau its voltages]\n"
          "      --tau-range LO,HI  trial trapping times in ns; a zero of the slope outside them is\n"
          "                         reported as a limit [2,100]\n"
          "      --tau-steps N      trial trapping times per ns, where the slope is drawn; its zero\n"
          "                         and the 1-sigma ends are refined between them [4]\n"
          "      --tau-window LO,HI window of the trapping correction in ns [auto: from the start of\n"
          "                         the charge window to 1.5 times the time at which the sum of the\n"
          "                         pulses has ended]; the correction exp(t/tau) amplifies the noise\n"
          "                         after the pulse, while a window that cuts the pulses' tails\n"
          "                         makes tau too short\n"
          "  -q, --quiet            no table and no progress; errors still go to standard error\n"
          "      --progress         always show the progress line [only for long inputs]\n"
          "      --no-progress      never show it\n"
          "\n"
          "several FILEs (a campaign, e.g. an annealing series): OUT/campaign.json, OUT/campaign.csv\n"
          "(one row per file and channel) and OUT/campaign.html (the table with links to each\n"
          "file's report, and the plots) summarise the results against the measurement time in\n"
          "hours since the first file, also when some files failed:\n"
          "  -j, --jobs N           files analysed at once by N worker processes, the outputs and\n"
          "                         tables as one after another [the cores this process may use];\n"
          "                         -j 1: one after another in this process\n"
          "      --thickness UM     detector thickness in um: |Neff| from the full depletion voltage\n"
          "                         and the annealing model fitted to it [not given: neither]\n"
          "      --annealing ORDER  reverse annealing of the model: first or second order [second]\n"
          "      --temperature C    annealing temperature in C: the times scaled to the reference\n"
          "                         temperature [not given: the times as measured]\n"
          "      --reference C      reference temperature of the time constants in C [20]\n"
          "      --activation-energy EA,EY  activation energies of beneficial and reverse annealing\n"
          "                         in eV [1.09,1.33: the Hamburg model]\n"
          "\n"
          "  -h, --help             this text\n"
          "      --version          the version of DriftKit\n"
          "\n"
          "Short options combine (-qt) and take their value attached (-w0,30).\n"
          "\n"
          "exit status: 0 done, 1 a FILE could not be read or analysed (the others were),\n"
          "2 bad options, 3 the output could not be written.\n";
}

namespace {

// Long options; the values of those without a short form start at 256.
enum LongOnly {
   // Starting above the range of a character keeps these codes apart from the short options and
   // from the '?' and ':' that getopt_long returns for errors.
   kType = 256,
   kStart,
   kPolarity,
   kBiasSign,
   kRise,
   kPlateau,
   kNoBaseline,
   kTauRange,
   kTauWindow,
   kTauSteps,
   kProgress,
   kNoProgress,
   kVersion,
   kThickness,
   kAnnealing,
   kTemperature,
   kReference,
   kActivationEnergy
};

// With a null flag pointer getopt_long returns the last field, so --window and -w arrive as the
// same code and need one case only. Whether an option with a short form takes a value is stated
// here and again in the short option string of ParseOptions; the two must agree. The row of zeros
// ends the table for getopt_long and for the loop in LongName.
const option kLongOptions[] = {{"out", required_argument, nullptr, 'o'},
                               {"format", required_argument, nullptr, 'f'},
                               {"type", required_argument, nullptr, kType},
                               {"window", required_argument, nullptr, 'w'},
                               {"bins", required_argument, nullptr, 'b'},
                               {"start", required_argument, nullptr, kStart},
                               {"polarity", required_argument, nullptr, kPolarity},
                               {"bias-sign", required_argument, nullptr, kBiasSign},
                               {"model", required_argument, nullptr, 'm'},
                               {"rise", required_argument, nullptr, kRise},
                               {"plateau", required_argument, nullptr, kPlateau},
                               {"no-baseline", no_argument, nullptr, kNoBaseline},
                               {"tau", no_argument, nullptr, 't'},
                               {"tau-range", required_argument, nullptr, kTauRange},
                               {"tau-steps", required_argument, nullptr, kTauSteps},
                               {"tau-window", required_argument, nullptr, kTauWindow},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"progress", no_argument, nullptr, kProgress},
                               {"no-progress", no_argument, nullptr, kNoProgress},
                               {"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, kVersion},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"thickness", required_argument, nullptr, kThickness},
                               {"annealing", required_argument, nullptr, kAnnealing},
                               {"temperature", required_argument, nullptr, kTemperature},
                               {"reference", required_argument, nullptr, kReference},
                               {"activation-energy", required_argument, nullptr, kActivationEnergy},
                               {nullptr, 0, nullptr, 0}};

// The long name of an option, for messages: "--window".
std::string LongName(int code)
{
   // The search goes by code, so a message names --window also when the user typed -w. A code that
   // is in no row falls back to a dash and its character.
   for (const option *o = kLongOptions; o->name; o++)
      if (o->val == code)
         return std::string("--") + o->name;
   return std::string("-") + (char)code;
}

// The message of a bad value of an option; false.
struct BadValue {
   // Only references are held, so an object must not outlive the strings it was made from; Apply
   // creates one for each call. Writing reason in a const operator is allowed because the
   // referenced string, not the member, changes. The constant false lets a case refuse its value
   // in one statement with return bad(...).
   const std::string &a, &v;
   std::string &reason;
   bool operator()(const char *what) const
   {
      reason = "bad value '" + v + "' of " + a + ": " + what;
      return false;
   }
};

// The options without a value; false when `code` is none of them.
bool ApplyFlag(int code, Options &opt)
{
   // These codes cannot fail, so false means only that the code belongs to another group and Apply
   // has to go on. Progress is set to 1 or 0 by a pair of options, of which the last one given
   // wins.
   switch (code) {
   case 'h':
      opt.help = true;
      break;
   case kVersion:
      opt.version = true;
      break;
   case 'q':
      opt.quiet = true;
      break;
   case kProgress:
      opt.progress = 1;
      break;
   case kNoProgress:
      opt.progress = 0;
      break;
   case 't':
      opt.tau = true;
      break;
   case kNoBaseline:
      opt.baseline = false;
      break;
   default:
      return false;
   }
   return true;
}

// Where the outputs go and how the input is read; `handled` false when `code` is none of them.
bool ApplyInput(int code, const std::string &v, Options &opt, const BadValue &bad, bool &handled)
{
   // Two answers leave this function: the return value is false only for a bad value, and handled
   // tells whether the code belongs here. A code of another group therefore returns true with
   // handled set to false. ApplyFit and ApplyCampaign follow the same convention.
   switch (code) {
   case 'o':
      // An empty name can arrive as --out= or as an empty quoted word.
      if (v.empty())
         return bad("a directory name is needed");
      opt.out = v;
      break;
   case 'f': {
      std::string kind = v;
      // multi:N names the header type of a multi-event record with the kind
      if (kind.compare(0, 6, "multi:") == 0) {
         // For "multi:3" the text after the six characters of the prefix is "3". A bare "multi:"
         // leaves an empty text, which ParseInt refuses.
         if (!ParseInt(kind.substr(6), opt.recordType) || opt.recordType < 0 || opt.recordType > 4)
            return bad("multi:N with the header type N from 0 to 4");
         // The number is cut off because FindKind knows the bare name only, and opt.format has to
         // hold a name from the table.
         kind = "multi";
      }
      // "auto" is no row of Kinds(), so it is let through separately. The names in the message
      // come from the table and thus follow it.
      if (kind != "auto" && !FindKind(kind)) {
         std::string names = "auto";
         for (const Kind &k : Kinds())
            names += std::string(", ") + k.name;
         // The joined string is a temporary that lives until the end of this statement, which is
         // enough because bad copies the text into reason.
         return bad(("one of " + names).c_str());
      }
      opt.format = kind;
      break;
   }
   case kType:
      // This writes the same field as --format multi:N, so the later of the two decides the
      // number; the format itself is not changed here.
      if (!ParseInt(v, opt.recordType) || opt.recordType < 0 || opt.recordType > 4)
         return bad("the header type of a multi-event record, 0 to 4");
      break;
   case 'w':
      if (!ParseRange(v, opt.window, true))
         return bad("LO,HI in ns with LO < HI, or auto");
      break;
   case 'b':
      if (!ParseInt(v, opt.bins) || opt.bins < 1 || opt.bins > 10000000)
         return bad("a whole number of bins from 1 to 10000000");
      break;
   case kStart: {
      double s;
      // kNotGiven marks a start that was left out, so that number cannot be accepted as a time.
      // The comparison is made after the cast because opt.start gets the value as a float.
      if (!ParseNumber(v, s) || (float)s == kNotGiven)
         return bad("a time in ns");
      opt.start = (float)s;
      break;
   }
   case kPolarity:
      if (!ParseSign(v, opt.polarity))
         return bad("pos, neg or auto");
      break;
   case kBiasSign:
      if (!ParseSign(v, opt.biasSign))
         return bad("pos, neg or auto");
      break;
   default:
      handled = false;
   }
   return true;
}

// The depletion and trapping fits and the processes.
bool ApplyFit(int code, const std::string &v, Options &opt, const BadValue &bad, bool &handled)
{
   switch (code) {
   case 'm':
      // The codes 1 for sqrt and 2 for lin are those OptionList turns back into names.
      if (v == "sqrt")
         opt.model = 1;
      else if (v == "lin")
         opt.model = 2;
      else
         return bad("sqrt or lin");
      break;
   case kRise:
   case kPlateau:
      // Both intervals follow the same rules, so the code only selects which Range is filled;
      // "auto" clears that one and leaves the other alone.
      if (!ParseRange(v, code == kRise ? opt.rise : opt.plateau, true))
         return bad("U1,U2 in V with U1 < U2, or auto");
      break;
   case kTauRange:
      // There is no "auto" for the trial times. LO must be above zero because the trapping
      // correction exp(t/tau) divides by the trial time; ParseRange has already made sure that HI
      // is larger.
      if (!ParseRange(v, opt.tauRange, false) || !(opt.tauRange.lo > 0))
         return bad("LO,HI in ns with 0 < LO < HI");
      break;
   case kTauWindow:
      if (!ParseRange(v, opt.tauWindow, true))
         return bad("LO,HI in ns with LO < HI, or auto");
      break;
   case kTauSteps:
      // The upper bound limits one factor only; the number of trial times also depends on the
      // range and is checked at the end of ParseOptions.
      if (!ParseInt(v, opt.tauSteps) || opt.tauSteps < 1 || opt.tauSteps > 100)
         return bad("a whole number from 1 to 100");
      break;
   case 'j':
      if (!ParseInt(v, opt.jobs) || opt.jobs < 1 || opt.jobs > 4096)
         return bad("a whole number of processes from 1 to 4096");
      break;
   default:
      handled = false;
   }
   return true;
}

// The campaign's summary: thickness, annealing, temperatures, activation energies.
bool ApplyCampaign(int code, const std::string &v, Options &opt, const BadValue &bad, bool &handled)
{
   switch (code) {
   case kThickness:
      // Writing !(x > 0) refuses zero as well as negative numbers.
      if (!ParseNumber(v, opt.thickness_um) || !(opt.thickness_um > 0))
         return bad("a thickness in um, above 0");
      break;
   case kAnnealing:
      if (v == "first")
         opt.annealing = 1;
      else if (v == "second")
         opt.annealing = 2;
      else
         return bad("first or second");
      break;
   case kTemperature:
   case kReference: {
      double t;
      // The limit is absolute zero, which is itself refused. The number goes through a local, so a
      // bad text leaves both temperatures as they were.
      if (!ParseNumber(v, t) || !(t > -273.15))
         return bad("a temperature in C, above -273.15");
      (code == kTemperature ? opt.temperature_C : opt.reference_C) = t;
      break;
   }
   case kActivationEnergy: {
      // Unlike in ParseRange, only a comma separates the two, no order is asked for and zero is
      // allowed: these are two independent energies, not an interval. "1.09,1.33" gives 1.09 to
      // the beneficial and 1.33 to the reverse annealing, and neither is stored unless both are
      // good.
      const size_t sep = v.find(',');
      double a, y;
      if (sep == std::string::npos || !ParseNumber(v.substr(0, sep), a) || !ParseNumber(v.substr(sep + 1), y) ||
          a < 0 || y < 0)
         return bad("EA,EY in eV, neither below 0");
      opt.eaBeneficial = a;
      opt.eaReverse = y;
      break;
   }
   default:
      handled = false;
   }
   return true;
}

// One option with its value; false with the reason.
bool Apply(int code, const std::string &a, const std::string &v, Options &opt, std::string &reason)
{
   // Options without a value are tried first, as they need neither v nor a message.
   if (ApplyFlag(code, opt))
      return true;
   const BadValue bad{a, v, reason};
   // The groups share one signature, so they can be tried in turn through function pointers. The
   // first one that leaves handled true ends the search, and a bad value ends it at once with
   // reason filled in.
   for (auto group : {ApplyInput, ApplyFit, ApplyCampaign}) {
      bool handled = true;
      if (!group(code, v, opt, bad, handled))
         return false;
      if (handled)
         return true;
   }
   // A code that no group claims ends here and counts as accepted without any effect, so a new row
   // in kLongOptions also needs a case in one of the groups.
   return true;
}

} // namespace

// Changes opt in place, on top of the values the caller put there, and stops at the first error.
// After false, reason holds the message and opt may be partly filled, so it should not be used.
bool ParseOptions(const std::vector<std::string> &args, Options &opt, std::string &reason)
{
   // getopt_long over a copy of the arguments, "analyse" standing for the program name
   std::vector<std::string> words(1, "analyse");
   words.insert(words.end(), args.begin(), args.end());
   std::vector<char *> argv;
   // getopt_long wants pointers to writable characters. They point into the strings of words, so
   // words must not grow or be changed while argv is in use. The null pointer added afterwards
   // ends the array as in main.
   for (std::string &w : words)
      argv.push_back(&w[0]);
   argv.push_back(nullptr);
   const int argc = (int)words.size();
   optind = 0; // a fresh scan (glibc), also for a second call in one process
   // Keeps getopt_long from printing its own messages; errors are reported through reason instead.
   opterr = 0;
   int code, index = -1;
   // The leading colon makes a missing value come back as ':' instead of '?', which lets the two
   // errors have different messages. An option that needs a value takes the next word even if it
   // begins with a dash, so --window -5,30 works.
   while ((code = getopt_long(argc, argv.data(), ":o:f:w:b:m:j:tqh", kLongOptions, &index)) != -1) {
      if (code == '?') {
         // an unknown long option: optopt is 0 and the word is the last one scanned
         std::string a = optopt ? std::string("-") + (char)optopt : std::string(argv[optind - 1]);
         // Cuts off an attached value, so --foo=3 is reported as --foo; without '=' find returns
         // npos and the whole word stays.
         a = a.substr(0, a.find('='));
         reason = "unknown option " + a + " (see driftkit analyse --help)";
         return false;
      }
      if (code == ':') {
         reason = "option " + LongName(optopt) + " needs a value";
         return false;
      }
      // optarg is null for an option without a value, and a std::string must not be made from a
      // null pointer.
      if (!Apply(code, LongName(code), optarg ? optarg : "", opt, reason))
         return false;
      index = -1;
   }
   for (int i = optind; i < argc; i++)
      opt.files.push_back(words[i]);
   // Checked after the loop because the two options may come in either order, and only with --tau
   // because they have no use otherwise. A range of 2,100 with 4 steps per ns gives 98 * 4 = 392
   // trial times; 2,1002 with 20 gives exactly 20000 and still passes.
   if (opt.tau && (opt.tauRange.hi - opt.tauRange.lo) * opt.tauSteps > 20000) {
      reason = "--tau-range with --tau-steps gives more than 20000 trial trapping times";
      return false;
   }
   return true;
}

// Lists the settings as pairs of name and text, in a fixed order. Values left to the program read
// "auto", the words that the sign and interval options also accept as input.
std::vector<std::pair<std::string, std::string>> OptionList(const Options &opt)
{
   std::vector<std::pair<std::string, std::string>> o;
   o.push_back({"format", opt.format});
   o.push_back({"window", RangeText(opt.window, "ns")});
   // ParseOptions accepts no bin number below 1, so a value that is not positive means that none
   // was given.
   o.push_back({"bins", opt.bins > 0 ? std::to_string(opt.bins) : "auto"});
   std::ostringstream s;
   s << opt.start << " ns";
   o.push_back({"start", opt.start == kNotGiven ? "auto" : s.str()});
   o.push_back({"polarity", SignText(opt.polarity)});
   o.push_back({"bias-sign", SignText(opt.biasSign)});
   o.push_back({"model", opt.model == 1 ? "sqrt" : "lin"});
   o.push_back({"rise", RangeText(opt.rise, "V")});
   o.push_back({"plateau", RangeText(opt.plateau, "V")});
   o.push_back({"baseline", opt.baseline ? "subtracted" : "kept"});
   o.push_back({"tau", opt.tau ? "yes" : "no"});
   // A negative type means none was given, and the entry is then left out instead of being shown
   // as "auto".
   if (opt.recordType >= 0)
      o.push_back({"type", std::to_string(opt.recordType)});
   // The trapping settings have an effect only with --tau, so they are listed only then.
   if (opt.tau) {
      o.push_back({"tau-range", RangeText(opt.tauRange, "ns")});
      o.push_back({"tau-steps", std::to_string(opt.tauSteps) + " per ns"});
      o.push_back({"tau-window", RangeText(opt.tauWindow, "ns")});
   }
   return o;
}

} // namespace dkcli

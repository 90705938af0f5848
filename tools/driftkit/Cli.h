// driftkit: the command-line program (internal header).
//
//   driftkit analyse [options] [FILE...]
//
// Each FILE is recognised by the table of file kinds (Formats.cxx), read with
// the library and analysed by the analysis of its kind; the results go to a
// short table on standard output, a JSON file and a self-contained HTML report
// with the plots embedded, and the plots as PNG files.
#ifndef DRIFTKIT_CLI_H
#define DRIFTKIT_CLI_H

#include "TCTFile.h"

#include <limits>
#include <string>
#include <vector>

class TCanvas;
class TF1;

namespace dkcli {
class Staging;
}
class TH1F;

namespace dkcli {

// Exit codes a script can rely on.
enum ExitCode {
   kExitDone = 0,       // every file analysed
   kExitFile = 1,       // a file could not be read or analysed (the others were)
   kExitUsage = 2,      // bad command line or options: nothing was analysed
   kExitOutput = 3,     // the output directory or a report file could not be written
};

// Sentinel of the library for "not given" (time limits, voltage limits).
constexpr float kNotGiven = -1111;

// An interval [lo, hi]; both kNotGiven when left to the program.
struct Range {
   float lo = kNotGiven, hi = kNotGiven;
   bool Given() const { return lo != kNotGiven || hi != kNotGiven; }
};

struct Options {
   std::vector<std::string> files; // inputs; empty: a simulated scan
   std::string out = "driftkit-out";
   std::string format = "auto";    // a kind name of the format table, or auto
   Range window;                   // charge-integration window [ns]
   int bins = 0;                   // bins per waveform of a TCT file; 0: one per sample, centred on its time
   float start = kNotGiven;        // lower edge of the time axis [ns]; kNotGiven: from the file
   int polarity = 0;               // pulses: +1 positive, -1 negative, 0 from their charge
   int biasSign = 0;               // bias: +1 positive, -1 negative, 0 from the voltages
   int model = 1;                  // voltage axis of charge collection: 1 sqrt|U|, 2 |U|
   Range rise, plateau;            // voltage intervals of the two lines of the depletion fit [V]
   bool baseline = true;           // subtract the mean before t = 0 from each pulse
   bool tau = false;               // trapping time by charge correction
   Range tauRange{2, 100};         // trial trapping times [ns]
   int tauSteps = 4;               // trial trapping times per ns
   Range tauWindow;                // window of the trapping correction [ns]
   bool quiet = false;             // no table, no progress (errors still go to stderr)
   int progress = -1;              // progress line: 1 always, 0 never, -1 on long inputs
   int recordType = -1;            // header type 0 ... 4 of a multi-event record; -1: from the file's sizes
   bool help = false;
   bool version = false; // --version
   // Several FILEs: a campaign, summarised in OUT/campaign.json, .csv and .html.
   int jobs = 0;                   // analyses at once, by worker processes; 0: the cores
   bool fork = false;              // may fork those processes: this is the driftkit program (else: -j 1)
   double thickness_um = std::numeric_limits<double>::quiet_NaN(); // detector thickness: |Neff|, annealing fit
   int annealing = 2;              // order of the reverse annealing: 1 first, 2 second
   double temperature_C = std::numeric_limits<double>::quiet_NaN(); // annealing temperature; NaN: times as measured
   double reference_C = 20;        // reference temperature of the time constants [C]
   double eaBeneficial = 1.09, eaReverse = 1.33; // activation energies [eV], as AnnealingFit's defaults
};

// Parses the arguments after "analyse"; false with a one-line reason.
bool ParseOptions(const std::vector<std::string> &args, Options &opt, std::string &reason);
// The --help text.
std::string Usage();
// The options as name/value texts, as the report lists them.
std::vector<std::pair<std::string, std::string>> OptionList(const Options &opt);

// ----------------------------------------------------------------- results

// The status of a result, as the library's measurements give it (Measured.h):
// ok, or only a limit (below, above), or undetermined.
enum class Verdict { ok, below, above, undetermined };
// "ok", "below", "above", "undetermined"
const char *VerdictName(Verdict v);

// A number with its unit, its 1-sigma uncertainty and its status (a measured
// or derived result), or a plain number (a count, a window edge) whose
// uncertainty stays NaN. A value that is not finite with status ok is reported
// as undetermined with the note as its reason (null in the JSON).
struct Quantity {
   std::string key;   // JSON key, e.g. "full_depletion_voltage"
   std::string label; // table and report label
   double value;
   std::string unit;
   std::string note; // further remarks (intervals used, the sign of the bias)
   double uncertainty = std::numeric_limits<double>::quiet_NaN(); // 1 sigma, unit of value; NaN: none
   Verdict status = Verdict::ok;
   std::string reason = ""; // why the status is not ok
   std::string method = ""; // how value and uncertainty were obtained
   // What the number is, and so what its uncertainty means:
   //   "measured" fitted or derived from the samples; a 1-sigma uncertainty
   //   "reading"  a value the file gives (temperature, current); the spread of
   //              its readings, or null when they do not vary (the file gives
   //              no instrument's accuracy)
   //   "count"    a number of things (voltages, events): exact, null
   //   "setting"  a choice of the analysis or of the measurement (a window, a
   //              set temperature, the scan's grid): no measurement, null
   std::string kind = "measured";

   // The status as reported: undetermined when the value is not finite.
   Verdict Reported() const;
   // The reason as reported: reason, else the note, else "not determined".
   std::string ReportedReason() const;
};

struct Plot {
   std::string name;    // short name: pulses, cce, iv, tau
   std::string caption;
   std::string png;     // path of the PNG file written
};

// A table of numbers, e.g. one row per bias voltage; in the JSON an array of
// objects keyed by the column keys, in the report an HTML table.
struct Table {
   struct Column {
      std::string key;   // JSON key with its unit, e.g. "bias_V"
      std::string label; // column head with its unit, e.g. "bias [V]"
      std::string fmt;   // printf format of the report, e.g. "%g"
   };
   std::string key;   // JSON key, e.g. "voltages"
   std::string title; // report heading
   std::vector<Column> columns;
   std::vector<std::vector<double>> rows;
};

// The results of one part of a file analysed on its own, e.g. one channel of a
// multi-channel TCT file; in the JSON an element of "sections".
struct Section {
   std::string key;   // e.g. "channel_1"
   std::string title; // e.g. "Channel 1"
   std::vector<Quantity> results;
   std::vector<Table> tables;
   std::vector<std::string> notes;
};

// Version of the structure of the JSON document ("schema_version"): raised when
// a key changes meaning or goes; new keys keep it.
// 2: every result carries "uncertainty", "status", "method" (and "reason"
// unless ok); per-voltage rows carry the charge's uncertainty.
constexpr int kSchemaVersion = 2;

struct Report {
   std::string input;       // the FILE as given
   long long inputBytes = 0; // bytes of the input (all numbered files together)
   std::string inputSha256;  // SHA-256 of the input file ("" for numbered files)
   std::string kind;        // kind name, e.g. "tct"
   std::string kindTitle;   // e.g. "TCT file (single channel)"
   bool detected = true;    // false: the kind came from --format
   std::vector<std::pair<std::string, std::string>> header; // the file's header values (with units)
   // The measurement's date and time from the header as seconds since 1970-01-01
   // 00:00 on the clock it was written by (read as UTC: no daylight-saving
   // jumps); not a number when the file carries none. In the JSON as "date_unix_s".
   double dateSeconds = std::numeric_limits<double>::quiet_NaN();
   std::string freeText;    // the file's free text
   std::vector<std::pair<std::string, std::string>> options;
   std::vector<Quantity> results;
   std::vector<Table> tables;
   std::vector<Plot> plots;
   std::vector<std::string> notes; // remarks of the analysis (automatic choices, sign flips)
   std::vector<Section> sections;  // parts analysed on their own (channels)
   std::string readerLog;   // what the library printed while reading and analysing
   std::string writeError;  // the first output file that could not be written, with the reason
   Staging *staging = nullptr; // where the outputs are written until they are complete
};

// A date and time of a file's header (day, month, year, hour, minute, second) as
// Report::dateSeconds gives it; not a number when it is no date (month 0: none).
double DateSeconds(double day, double month, double year, double hour, double minute, double second);

// Writers of the results; false with a reason when a file cannot be written.
void PrintTable(const Report &r, const std::string &html);
bool WriteJson(const Report &r, const std::string &path, std::string &reason);
// The JSON document of one report.
std::string JsonDocument(const Report &r);
bool WriteHtml(const Report &r, const std::string &path, std::string &reason);

// ---------------------------------------------------------------- inputs

// What the format detectors look at: the first bytes of the file, never more
// (the layouts are described once, in src/formats).
struct Input {
   std::string arg;  // as given on the command line
   std::string path; // an existing regular file of that name, else empty
   std::string stem; // numbered files: stem such that stem1.txt exists, else empty
   std::string head; // the first bytes of path (or of stem1.txt)
   long long size = 0; // bytes of path, or of all numbered files together
   int recordType = -1; // header type of a multi-event record given by the user (--type), else -1
   // The header, free text and blocks of a TCT file (its first and last bytes),
   // looked at once on the first call; null when it is no TCT file.
   const dkfmt::tct::Look *Tct() const;

private:
   mutable dkfmt::tct::Look tct_;
   mutable int tctState_ = 0; // 0 not looked at, 1 a TCT file, -1 not
};

// Progress reporting of one analysis (a line on stderr, for long inputs only).
struct Progress {
   bool on = false;
   std::string what;
   void Step(int k, int n, const std::string &doing) const;
   void Done() const;
};

// One kind of input file: how to recognise it and how to analyse it.
struct Kind {
   const char *name;  // for --format
   const char *title; // for reports
   // 2: surely this kind, 1: could be, 0: not.
   int (*detect)(const Input &in);
   // Reads and analyses the input into r and writes the plots as PNG files with
   // the path prefix `prefix`; false with a one-line reason. Null: recognised
   // but not analysed by this build.
   bool (*analyse)(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                   Report &r, std::string &reason);
   // Whether its analysis with these options fits with ROOT's minimiser (so
   // that a campaign loads that before it forks its workers).
   bool (*fits)(const Options &opt);
};

const std::vector<Kind> &Kinds();
const Kind *FindKind(const std::string &name);
// Looks at the file; fills `in`. False with a reason when nothing of that name can be read.
bool LookAt(const std::string &arg, Input &in, std::string &reason);

// The analysis of a bias scan read into a waveform set (TCT and numbered files).
bool AnalyseTCT(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                std::string &reason);
bool AnalyseNumbered(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                     Report &r, std::string &reason);

// One channel of a multi-channel TCT file after the other, each as a bias scan (TCTScan).
bool AnalyseTCTMulti(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                     Report &r, std::string &reason);
// The amplitude map of a position-sensitive scan file (PSTCT), text or binary.
bool AnalyseScan(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress, Report &r,
                 std::string &reason);
// Mean pulse, pulse-height and charge spectra of a multi-event record (MultiWF).
bool AnalyseRecord(const Input &in, const Options &opt, const std::string &prefix, const Progress &progress,
                   Report &r, std::string &reason);

// Helpers of the analyses.
extern const double kNaN;
std::string Fmt(const char *fmt, double v);
// "lo ... hi unit" of the values, or the one value.
std::string RangeOf(const std::vector<double> &v, const char *fmt, const char *unit);
// The reason of the library's last reader call that failed, as it printed it ("" when it succeeded).
std::string ReaderError();
// Saves the canvas as PREFIX_NAME.png and lists it in the report.
void SavePlot(TCanvas &c, const std::string &prefix, const std::string &name, const std::string &caption, Report &r);

// The whole command; returns the exit code. With `documents`, the JSON document
// of each file analysed is appended there too; with `failure`, the first
// failure line printed on stderr ("driftkit: FILE: why") is kept there.
int Analyse(const Options &opt, std::vector<std::string> *documents = nullptr, std::string *failure = nullptr);
// Checks of option combinations, before anything is written; false with a reason.
bool CheckOptions(const Options &opt, std::string &reason);

} // namespace dkcli

#endif

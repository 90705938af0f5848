// A measurement campaign: many files analysed by the driftkit program at once,
// and the summary of their results (internal header of the program).
//
//   RunFiles        analyses the files in P processes at once, each
//                   into a directory of its own under the campaign's directory,
//                   with a progress line over the files on stderr and the exit
//                   status and reason of every file;
//   WriteSummary    reads each file's result document (its JSON) and writes
//                   campaign.json, campaign.csv and campaign.html: one row per
//                   file and channel, the main results against the measurement
//                   time in hours since the first file, |Neff| with the fitted
//                   annealing model when the detector's thickness is given, and
//                   the files that failed with their reason.
#ifndef DRIFTKIT_CAMPAIGN_H
#define DRIFTKIT_CAMPAIGN_H

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dkcampaign {

// One file of the campaign and what became of its analysis.
struct Job {
   std::string input;     // the file as given
   std::string outDir;    // the directory its analysis wrote into; files that share one are told apart by
                          // the "input" of their documents
   int exitCode = -1;     // the analysis' exit status; 128 + signal when it was killed; -1 not run
   std::string reason;    // why, when exitCode is not 0: the reason the analysis sent (the line it printed on
                          // stderr), else the runner's own (the signal, a directory that cannot be made)
   bool reasonOfAnalysis = false; // `reason` is the one the analysis sent
   double seconds = 0;    // wall-clock time of its analysis
};

struct RunOptions {
   std::string program;           // the driftkit program (the running one: "/proc/self/exe")
   std::vector<std::string> args; // its arguments before "-o DIR FILE", e.g. {"analyse", "-q", "--tau"}
   std::string out = "driftkit-out"; // the campaign's directory
   int jobs = 0;                  // analyses at once; 0: the cores this process may use
   int progress = -1;             // progress line on stderr: 1 always, 0 never, -1 when stderr is a terminal
   // Set: instead of starting `program`, the files are analysed by at most
   // `jobs` workers forked from this process (as ROOT's multi-process executor
   // does), each taking the next file from a queue when it is done with one:
   // it calls this with the file's index and its directory, whose return is the
   // file's exit status, with the reason of a failure in its last argument; both
   // come back through the worker's pipe, never from what it prints. A crash
   // ends the worker by its signal (the system's default handlers, not ROOT's).
   // A worker inherits what this process has loaded, so a file costs its
   // analysis only. A worker that ends in the middle of a file
   // (a crash) gives that file its signal (128 + signal) or exit status, and a
   // new worker goes on with the files left. Each file's stdout and stderr go
   // to DIR/driftkit.log likewise.
   std::function<int(size_t file, const std::string &dir, std::string &reason)> analyse;
   // With `analyse`: called once in this process once the workers have their
   // first files, while they analyse them (e.g. PrepareSummary).
   std::function<void()> meanwhile;
   // All files write into `out` itself (their outputs told apart by name): the
   // stderr of each goes to a temporary log there, its stdout to another,
   // copied to this process' stdout in the order of the files (as one after
   // another prints them) once it and the files before it are done; both are
   // removed then.
   bool oneDirectory = false;
};

// The cores this process may run on (its CPU affinity), at least 1.
int DefaultJobs();

// Analyses every file with `opt.program opt.args... -o DIR FILE` (or
// opt.analyse), DIR a directory of its own under opt.out named after the file
// (with -2, -3, ... when two files have one name; opt.out itself with
// opt.oneDirectory), at most opt.jobs at once; the program's output goes to
// DIR/driftkit.log; a program may send its outcome as a worker does, on its
// descriptor 3 (a pipe, named by kOutcomeVariable in its environment), else
// its exit status tells it. Returns one Job per
// file in the order given; false in `ok` (with a reason) when the campaign
// directory cannot be made or a process cannot be started.
std::vector<Job> RunFiles(const std::vector<std::string> &files, const RunOptions &opt, bool &ok,
                          std::string &reason);

// The variable of a program's environment that names the descriptor of the
// pipe where the campaign that started it waits for its outcome
// ("DRIFTKIT_OUTCOME_FD"); set by RunFiles for each program it starts.
extern const char *const kOutcomeVariable;

// The descriptor this process was told to send its outcome on: the number in
// kOutcomeVariable, when that is a pipe; -1 when it was not told (or the
// descriptor is no pipe: nothing is written to a descriptor of unknown use).
// The variable is removed from the environment, so that the processes this
// one starts are not told of it.
int TakeOutcomeDescriptor();

// Sends a file's outcome on the descriptor as a worker does: the file's index,
// its exit status and, when that is not 0, the reason (its failure line).
// False when fd is -1 or the pipe fails.
bool SendOutcome(int fd, uint64_t file, int code, const std::string &reason);

struct SummaryOptions {
   double thickness_um = std::numeric_limits<double>::quiet_NaN(); // given: |Neff| and the annealing fit
   int order = 2;                 // reverse annealing: 1 first, 2 second order
   // Annealing temperature [C]; not a number: the times are not scaled.
   double temperature_C = std::numeric_limits<double>::quiet_NaN();
   double reference_C = 20;       // reference temperature of the time constants [C]
   double eaBeneficial = 1.09;    // activation energies [eV] (Hamburg model, M. Moll 1999)
   double eaReverse = 1.33;
   // The plots against time drawn by a forked child while this process draws
   // |Neff| and writes the tables (a campaign of several processes; never in a
   // caller's process, e.g. Python's).
   bool forkPlots = false;
};

// What WriteSummary found.
struct Summary {
   int files = 0, failed = 0, rows = 0;
   bool fitted = false;           // the annealing model was fitted
   std::string fitNote;           // why not, or how
   double uncertaintyScale = 1;   // the fit's uncertainties times this: sqrt(chi2/ndf) above 1, else 1
   std::vector<std::string> written; // the paths of the files written
};

// Draws the summary's plots once for nothing (two made-up files of a series,
// in a directory of their own under `dir`, removed again), so that what they
// load and draw first is ready when the files' results are: a campaign's parent
// does it while its workers analyse the files (RunOptions::meanwhile).
void PrepareSummary(const std::string &dir, const SummaryOptions &opt);

// Writes campaign.json, campaign.csv and campaign.html (and the plots as PNG
// files) into `out` from the jobs' result documents; also when some files
// failed. False with a reason when one of them cannot be written.
bool WriteSummary(const std::vector<Job> &jobs, const std::string &out, const SummaryOptions &opt, Summary &summary,
                  std::string &reason);

} // namespace dkcampaign

#endif

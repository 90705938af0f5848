// driftkit: the `analyse` command: for each FILE find its kind, run the
// analysis of that kind and write the table, the JSON and the HTML report.
#include "Cli.h"
#include "Output.h"
#include "campaign/Campaign.h"

#include "DriftSim.h"
#include "DKStatus.h"
#include "RecordFormat.h"

#include "TCanvas.h"
#include "TError.h"
#include "TF1.h"
#include "TGraph.h"
#include "TH1.h"
#include "TROOT.h"
#include "TStyle.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace dkcli {

namespace {

// Inputs from this size on show a progress line [bytes].
constexpr long long kLongInput = 4LL << 20;

std::string OneLine(std::string s)
{
   for (char &c : s)
      if (c == '\n' || c == '\r')
         c = ' ';
   while (!s.empty() && s.back() == ' ')
      s.pop_back();
   return s;
}

// The message of a failure, as the program prints it on stderr.
std::string FailLine(const std::string &what, const std::string &reason)
{
   return "driftkit: " + what + (what.empty() ? "" : ": ") + OneLine(reason);
}

// Prints the failure line, and keeps it as the run's first one.
void Fail(const std::string &what, const std::string &reason, std::string *first = nullptr)
{
   const std::string line = FailLine(what, reason);
   fprintf(stderr, "%s\n", line.c_str());
   if (first && first->empty())
      *first = line;
}

// Name of the outputs of one input: the file name without directory and extension.
std::string OutputName(const Input &in, std::set<std::string> &used)
{
   const std::filesystem::path given(!in.stem.empty() && in.path.empty() ? in.stem : in.arg);
   std::string base = given.stem().string();
   if (base.empty())
      base = "input";
   std::string name = base;
   for (int k = 2; used.count(name); k++)
      name = base + "-" + std::to_string(k);
   used.insert(name);
   return name;
}

// The simulated scans analysed without FILE: an infrared scan of a 300 um diode
// with Vfd = 100 V, and with --tau a red-laser scan of a diode with tau_eff = 5 ns.
bool Simulate(const Options &opt, std::vector<std::string> &files, std::string &reason)
{
   driftsim::Diode ir;
   ir.noise = 1e-4; // 0.1 mV rms, as an oscilloscope shows
   driftsim::Scan scan;
   scan.voltages.clear();
   for (int u = 10; u <= 200; u += 10)
      scan.voltages.push_back(u);
   const std::string irFile = opt.out + "/simulated-ir.tct";
   if (!driftsim::WriteTCT(irFile, ir, scan)) {
      reason = "cannot write the simulated scan " + irFile;
      return false;
   }
   files.push_back(irFile);
   if (opt.tau) {
      driftsim::Diode red;
      red.infrared = false;
      red.tau_eff_ns = 5;
      red.noise = 1e-4;
      driftsim::Scan hv;
      hv.voltages = {150, 175, 200, 225, 250, 275, 300};
      const std::string redFile = opt.out + "/simulated-red.tct";
      if (!driftsim::WriteTCT(redFile, red, hv)) {
         reason = "cannot write the simulated scan " + redFile;
         return false;
      }
      files.push_back(redFile);
   }
   if (!opt.quiet)
      printf("driftkit: no FILE given: analysing the simulated %s (infrared, 300 um, Vfd = 100 V)%s\n", irFile.c_str(),
             opt.tau ? " and the red-laser scan with tau_eff = 5 ns" : "");
   return true;
}

// The kind of an input: given by --format, else the surest detector.
const Kind *ChooseKind(const Input &in, const Options &opt, bool &detected, std::string &reason)
{
   detected = opt.format == "auto";
   const Kind *kind = nullptr;
   if (!detected) {
      kind = FindKind(opt.format);
   } else {
      int best = 0;
      for (const Kind &k : Kinds()) {
         const int s = k.detect(in);
         if (s > best) {
            best = s;
            kind = &k;
         }
      }
      if (!kind) {
         const std::vector<int> types = dkfmt::record::TypesThatFit(in.head, in.size);
         if (types.size() > 1) {
            std::string list;
            for (size_t i = 0; i < types.size(); i++)
               list += (i ? i + 1 == types.size() ? " or " : ", " : "") + std::to_string(types[i]);
            reason = "a multi-event record whose sizes fit header type " + list +
                     "; give its type with --type N (or --format multi:N)";
            return nullptr;
         }
         const std::vector<int> loose = dkfmt::record::TypesThatFit(in.head, in.size, false);
         if (loose.size() == 1) {
            reason = "a multi-event record of header type " + std::to_string(loose[0]) +
                     " by its header, but the file is not whole events (cut short?); give --type " +
                     std::to_string(loose[0]) + " to analyse the whole events it holds";
            return nullptr;
         }
         std::string names;
         for (const Kind &k : Kinds())
            names += std::string(names.empty() ? "" : ", ") + k.name;
         reason = "cannot tell the kind of file; give --format (" + names + ")";
         return nullptr;
      }
   }
   if (!kind->analyse) {
      reason = std::string("a ") + kind->title + ": recognised, but this build does not analyse it";
      return nullptr;
   }
   return kind;
}

} // namespace

void Progress::Step(int k, int n, const std::string &doing) const
{
   if (!on)
      return;
   fprintf(stderr, "%sdriftkit: %s [%d/%d] %s%s", isatty(2) ? "\r\033[K" : "", what.c_str(), k, n, doing.c_str(),
           isatty(2) ? "" : "\n");
   fflush(stderr);
}

void Progress::Done() const
{
   if (on && isatty(2))
      fprintf(stderr, "\n");
}

std::string ReaderError()
{
   const dk::Status &s = dk::LastStatus();
   return s.IsOk() ? "" : s.GetMessage();
}

bool CheckOptions(const Options &opt, std::string &reason)
{
   if (opt.rise.Given() != opt.plateau.Given()) {
      reason = "--rise and --plateau go together";
      return false;
   }
   return true;
}

namespace {

// ROOT's global settings the program changes, given back when it returns (the
// in-process entry leaves the caller's session as it was).
class RootSettings {
public:
   explicit RootSettings(bool quiet)
       : batch_(gROOT->IsBatch()), optStat_(gStyle->GetOptStat()), ignore_(gErrorIgnoreLevel),
         addDirectory_(TH1::AddDirectoryStatus())
   {
      gROOT->SetBatch(kTRUE);
      gStyle->SetOptStat(0);
      gErrorIgnoreLevel = quiet ? kError : kWarning; // no "png file has been created" lines
      TH1::AddDirectory(kFALSE);
   }
   ~RootSettings()
   {
      gROOT->SetBatch(batch_);
      gStyle->SetOptStat(optStat_);
      gErrorIgnoreLevel = ignore_;
      TH1::AddDirectory(addDirectory_);
   }

private:
   Bool_t batch_;
   Int_t optStat_, ignore_;
   Bool_t addDirectory_;
};

// One FILE: looked at, its kind chosen, analysed, its outputs written; the exit
// code of this file.
int AnalyseFile(const std::string &file, const Options &opt, std::set<std::string> &used,
                std::vector<std::string> *documents, std::string &failure, const std::string *name = nullptr)
{
   std::string reason;
   // the message of a failure, printed and kept for the campaign's summary
   auto Fail = [&failure](const std::string &what, const std::string &why) {
      failure = FailLine(what, why);
      fprintf(stderr, "%s\n", failure.c_str());
   };
   Input in;
   const bool looked = LookAt(file, in, reason);
   in.recordType = opt.recordType;
   bool detected = true;
   const Kind *kind = looked ? ChooseKind(in, opt, detected, reason) : nullptr;
   if (!kind) {
      Fail(file, reason);
      return kExitFile;
   }
   const std::string prefix = opt.out + "/" + (name ? *name : OutputName(in, used));
   Staging staging; // the outputs of this file: all renamed into place, or none
   Report r;
   r.staging = &staging;
   r.input = file;
   r.kind = kind->name;
   r.kindTitle = kind->title;
   r.detected = detected;
   r.options = OptionList(opt);
   r.inputBytes = in.size;
   // the input's SHA-256 on a second core beside the analysis when the run may use more
   // than one (-j, the cores by default): on a large record it costs as much as the walk
   std::future<std::string> sha;
   const unsigned cores = opt.jobs > 0 ? (unsigned)opt.jobs : std::thread::hardware_concurrency();
   if (!in.path.empty() && cores > 1) {
      try {
         sha = std::async(std::launch::async, Sha256OfFile, in.path);
      } catch (const std::system_error &) {
         // no second thread: the digest below, on this one
      }
   }
   if (!in.path.empty() && !sha.valid())
      r.inputSha256 = Sha256OfFile(in.path);
   Progress progress;
   progress.on = !opt.quiet && (opt.progress == 1 || (opt.progress == -1 && in.size >= kLongInput));
   progress.what = file;
   const bool ok = kind->analyse(in, opt, prefix, progress, r, reason);
   progress.Done();
   if (sha.valid())
      r.inputSha256 = sha.get();
   if (!ok) {
      Fail(file, reason);
      return kExitFile;
   }
   const std::string json = prefix + ".json", html = prefix + ".html";
   if (!r.writeError.empty() || !WriteJson(r, json, reason) || !WriteHtml(r, html, reason) || !staging.Commit(reason)) {
      Fail(file, r.writeError.empty() ? reason : r.writeError);
      return kExitOutput;
   }
   if (documents)
      documents->push_back(JsonDocument(r));
   if (!opt.quiet)
      PrintTable(r, html);
   fflush(stdout);
   return kExitDone;
}

// The summary options of the command line.
dkcampaign::SummaryOptions SummaryOptionsOf(const Options &opt)
{
   dkcampaign::SummaryOptions so;
   so.thickness_um = opt.thickness_um;
   so.order = opt.annealing;
   so.temperature_C = opt.temperature_C;
   so.reference_C = opt.reference_C;
   so.eaBeneficial = opt.eaBeneficial;
   so.eaReverse = opt.eaReverse;
   so.forkPlots = opt.fork && opt.jobs != 1; // as the files were: in processes of their own
   return so;
}

// campaign.json, .csv and .html of the files' analyses; the exit code with it.
int Summarise(const std::vector<dkcampaign::Job> &jobs, const Options &opt, int code, std::string *failure)
{
   dkcampaign::Summary summary;
   std::string reason;
   if (!dkcampaign::WriteSummary(jobs, opt.out, SummaryOptionsOf(opt), summary, reason)) {
      Fail("", reason, failure);
      return kExitOutput;
   }
   if (!opt.quiet) {
      char scaled[80] = "";
      if (summary.fitted && summary.uncertaintyScale > 1)
         snprintf(scaled, sizeof scaled, ", uncertainties scaled by sqrt(chi2/ndf) = %.3g", summary.uncertaintyScale);
      printf("driftkit: %d files, %d failed, %d results; annealing %s%s; %s/campaign.html\n", summary.files,
             summary.failed, summary.rows, summary.fitted ? "fitted" : summary.fitNote.c_str(), scaled,
             opt.out.c_str());
   }
   fflush(stdout);
   return code;
}

// What every analysis needs first, done once before the workers are forked so
// that each starts with it loaded: the graphics libraries, the fonts and the PNG
// writer (a plot written and removed).
void WarmUpPlots(const std::string &dir)
{
   TCanvas c("driftkit_warm_up", "", 200, 150);
   TH1F h("driftkit_warm_up_h", "", 10, 0, 10);
   for (int i = 0; i < 10; i++)
      h.Fill(i, i * (10 - i)); // not from gRandom: the analyses see it as they would without
   h.Draw();
   TGraph g(3);
   for (int i = 0; i < 3; i++)
      g.SetPoint(i, i, 2 * i + 1);
   g.Draw("P");
   const std::string png = dir + "/.driftkit-warm-up.png";
   SavePng(c, png);
   unlink(png.c_str());
}

// What the analyses that fit with ROOT's minimiser need first: the fitting
// libraries and the minimisers' plugin handlers (a line fitted), when a file's
// analysis fits (a bias scan's depletion voltage is fitted in closed form).
void WarmUpFits()
{
   TGraph g(3);
   for (int i = 0; i < 3; i++)
      g.SetPoint(i, i, 2 * i + 1);
   TF1 line("driftkit_warm_up_line", "pol1", 0, 3);
   g.Fit(&line, "QN0");
}

// Several files, analysed by opt.jobs workers forked from this process (each
// takes the next file when it is done with one), their outputs in OUT and their
// tables printed as they would be one file after another; then the campaign's
// summary. Each failure is printed as the file's own analysis printed it.
int AnalyseInProcesses(const std::vector<std::string> &files, const Options &opt, std::string *failure)
{
   // each file's output name, as one process going through the files would give it,
   // and whether any file's analysis fits with the minimiser: a look at the beginning
   // and end of every file, on a second thread while this one warms ROOT up (the
   // looks touch no ROOT state), both before the workers start
   struct Looked {
      std::vector<std::string> names;
      bool fits = false;
   };
   auto Names = [&files, &opt]() {
      Looked l;
      l.names.resize(files.size());
      std::set<std::string> used;
      for (size_t k = 0; k < files.size(); k++) {
         Input in;
         std::string why;
         bool detected = true;
         if (LookAt(files[k], in, why)) {
            in.recordType = opt.recordType;
            if (const Kind *kind = ChooseKind(in, opt, detected, why)) {
               l.names[k] = OutputName(in, used);
               l.fits = l.fits || (kind->fits && kind->fits(opt));
            }
         }
      }
      return l;
   };
   std::future<Looked> looked;
   try {
      looked = std::async(std::launch::async, Names);
   } catch (const std::system_error &) {
      // no second thread: the names after the warm-up, on this one
   }
   dkcampaign::RunOptions run;
   run.out = opt.out;
   run.jobs = opt.jobs;
   run.progress = opt.quiet ? 0 : opt.progress;
   run.oneDirectory = true;
   WarmUpPlots(opt.out);
   const Looked look = looked.valid() ? looked.get() : Names();
   if (look.fits)
      WarmUpFits();
   const std::vector<std::string> &names = look.names;
   run.analyse = [&](size_t k, const std::string &, std::string &failure) {
      Options one = opt;
      one.progress = 0; // the progress line is over the files
      one.jobs = 1;     // the other cores take the other files
      std::set<std::string> none;
      return AnalyseFile(files[k], one, none, nullptr, failure, names[k].empty() ? nullptr : &names[k]);
   };
   // the summary's plots drawn once while the workers analyse, so that the
   // summary after them draws its own at once
   const dkcampaign::SummaryOptions summary = SummaryOptionsOf(opt);
   run.meanwhile = [&]() { dkcampaign::PrepareSummary(opt.out, summary); };
   bool ok = true;
   std::string reason;
   const std::vector<dkcampaign::Job> jobs = dkcampaign::RunFiles(files, run, ok, reason);
   if (!ok && (jobs.empty() || jobs[0].outDir.empty())) {
      Fail("", reason, failure); // not even the output directory
      return kExitOutput;
   }
   int code = kExitDone;
   for (const dkcampaign::Job &j : jobs) {
      if (j.exitCode == 0)
         continue;
      const std::string line = j.reasonOfAnalysis ? j.reason : FailLine(j.input, j.reason);
      fprintf(stderr, "%s\n", line.c_str());
      if (failure && failure->empty())
         *failure = line;
      if (j.exitCode == kExitOutput || code == kExitDone)
         code = j.exitCode == kExitOutput ? kExitOutput : kExitFile;
   }
   return Summarise(jobs, opt, code, failure);
}

} // namespace

int Analyse(const Options &opt, std::vector<std::string> *documents, std::string *failure)
{
   const RootSettings settings(opt.quiet);
   std::string reason;
   if (!CheckOptions(opt, reason)) {
      Fail("", reason, failure);
      return kExitUsage;
   }
   if (!MakeDirs(opt.out, reason)) {
      Fail("", reason, failure);
      return kExitOutput;
   }
   OutputLock lock; // one run at a time writes into a directory
   if (!lock.Take(opt.out, reason)) {
      Fail("", reason, failure);
      return kExitOutput;
   }
   std::vector<std::string> files = opt.files;
   if (files.empty() && !Simulate(opt, files, reason)) {
      Fail("", reason, failure);
      return kExitOutput;
   }
   // several FILEs given: a campaign, in processes of their own unless -j 1 or
   // in the caller's process (Python)
   const bool campaign = opt.files.size() > 1;
   if (campaign && opt.jobs != 1 && opt.fork)
      return AnalyseInProcesses(files, opt, failure);
   // a file that could not be read makes 1, unless an output could not be written (3)
   int code = kExitDone;
   std::set<std::string> used;
   std::vector<dkcampaign::Job> jobs;
   for (const std::string &file : files) {
      dkcampaign::Job job;
      job.input = file;
      job.outDir = opt.out;
      job.exitCode = AnalyseFile(file, opt, used, documents, job.reason);
      if (job.exitCode == kExitOutput || (job.exitCode == kExitFile && code == kExitDone))
         code = job.exitCode;
      if (failure && failure->empty())
         *failure = job.reason;
      jobs.push_back(job);
   }
   return campaign ? Summarise(jobs, opt, code, failure) : code;
}

} // namespace dkcli

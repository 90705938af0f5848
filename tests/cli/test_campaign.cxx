// The campaign pieces of the driftkit program: the runner (one process per
// file, P at once, exit status and reason of each) with a stand-in program, and
// the summary written from result documents as the program writes them, with
// the extra keys of results with uncertainties, a multi-channel file and files
// that failed.
#include "Campaign.h"
#include "AnnealingFit.h"
#include "DriftSim.h"
#include "TestUtil.h"

#include "TROOT.h"
#include "TSystem.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using dktest::ReadFile;
using dktest::TempDir;
using dktest::WriteFile;
using json = nlohmann::json;

namespace {

// A stand-in for `driftkit analyse -q -o DIR FILE`: the file's first word says
// what to do (ok VFD DATE | fail | crash | silent); it writes DIR/<name>.json and
// .html. A failure sends its outcome on the descriptor its environment names
// (3; file 0, exit status, the reason's bytes, little-endian, then the reason)
// and prints the reason with a line after it.
const char *kFakeProgram = R"sh(#!/bin/sh
out="$4"; file="$5"; name=$(basename "$file" .tct)
tell() {
  n=$(printf %s "$2" | wc -c); head=
  for b in 0 0 0 0 0 0 0 0 "$1" 0 0 0 $((n % 256)) $((n / 256)) 0 0; do head="$head\\$(printf %03o "$b")"; done
  [ "$DRIFTKIT_OUTCOME_FD" = 3 ] && printf "$head%s" "$2" >&3
  printf '%s\nthe last line\n' "$2" >&2
  exit "$1"
}
read what vfd day time < "$file" || tell 1 "driftkit: cannot open $file"
case "$what" in
  fail) tell 1 "driftkit: $file: cannot tell the kind of file" ;;
  crash) kill -SEGV $$ ;;
  silent) echo "driftkit: a line that is no outcome" >&2; exit 2 ;;
esac
printf '{"input": "%s", "kind": "tct", "results": {"full_depletion_voltage": {"value": %s, "unit": "V", "uncertainty": 1.5, "status": "ok", "note": "n"}}, "header": {"date": "%s %s"}}\n' "$file" "$vfd" "$day" "$time" > "$out/$name.json"
echo "<html></html>" > "$out/$name.html"
)sh";

struct Fixture {
   TempDir dir;
   std::string program;
   Fixture()
   {
      program = dir.File("fake-driftkit");
      WriteFile(program, kFakeProgram);
      chmod(program.c_str(), 0755);
   }
   std::string Input(const std::string &name, const std::string &text)
   {
      mkdir(dir.File("in").c_str(), 0755);
      const std::string p = dir.File("in/" + name);
      WriteFile(p, text + "\n");
      return p;
   }
};

// Each file's exit status and reason, in the order given, alike with one
// process and with three; two files of one name get directories of their own.
TEST(CampaignRunner, ExitStatusAndReasonOfEveryFile)
{
   Fixture f;
   mkdir(f.dir.File("in2").c_str(), 0755);
   std::vector<std::string> files = {f.Input("a.tct", "ok 120 12.05.2009 10:30:00"), f.Input("b.tct", "fail"),
                                     f.Input("c.tct", "crash"), f.dir.File("in/missing.tct")};
   WriteFile(f.dir.File("in2/a.tct"), "ok 100 12.05.2009 12:30:00\n");
   files.push_back(f.dir.File("in2/a.tct"));
   files.push_back(f.Input("s.tct", "silent"));
   for (int jobs : {1, 3}) {
      dkcampaign::RunOptions opt;
      opt.program = f.program;
      opt.args = {"analyse", "-q"};
      opt.out = f.dir.File("out" + std::to_string(jobs));
      opt.jobs = jobs;
      opt.progress = 0;
      bool ok = false;
      std::string reason;
      const auto res = dkcampaign::RunFiles(files, opt, ok, reason);
      ASSERT_TRUE(ok) << reason;
      ASSERT_EQ(res.size(), files.size());
      EXPECT_EQ(res[0].exitCode, 0);
      EXPECT_EQ(res[0].reason, "");
      EXPECT_EQ(res[1].exitCode, 1);
      EXPECT_EQ(res[1].reason, "driftkit: " + files[1] + ": cannot tell the kind of file");
      EXPECT_EQ(res[2].exitCode, 128 + 11);
      EXPECT_EQ(res[2].reason, "the analysis was killed by signal 11 (Segmentation fault)");
      EXPECT_EQ(res[3].exitCode, 1);
      EXPECT_EQ(res[3].reason, "driftkit: cannot open " + files[3]);
      EXPECT_EQ(res[0].outDir, opt.out + "/a");
      EXPECT_EQ(res[4].outDir, opt.out + "/a-2");
      EXPECT_EQ(res[4].exitCode, 0);
      EXPECT_NE(ReadFile(res[4].outDir + "/a.json").find("\"value\": 100"), std::string::npos);
      // the reason is what the program sent, never what it printed last
      EXPECT_TRUE(res[1].reasonOfAnalysis);
      EXPECT_FALSE(res[2].reasonOfAnalysis);
      EXPECT_EQ(res[5].exitCode, 2);
      EXPECT_EQ(res[5].reason, "the analysis ended with exit status 2");
      EXPECT_FALSE(res[5].reasonOfAnalysis);
   }
}

// Files analysed by workers forked from this process, all into one directory:
// each file's stdout printed here in the order of the files (the first file is
// the slowest, so the others finish before it), the reason the analysis gives
// (not its last stderr line) the reason of a failure, a crash told by its signal
// also with ROOT's crash handlers installed in this process, and the files after
// it analysed by a new worker, no logs left behind.
#if defined(__SANITIZE_ADDRESS__)
#define DK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DK_TEST_ASAN 1
#endif
#endif
// The crash of the third file: a segmentation fault, which ROOT's handlers would
// turn into an exit status; under AddressSanitizer, whose own handler reports
// it and exits 1 instead, a signal that no handler can take.
#ifdef DK_TEST_ASAN
constexpr int kCrash = SIGKILL;
#else
constexpr int kCrash = SIGSEGV;
#endif

TEST(CampaignRunner, ForkedIntoOneDirectory)
{
   Fixture f;
   ASSERT_TRUE(gROOT && gSystem); // ROOT's signal handlers in place, as in the program
   dkcampaign::RunOptions opt;
   opt.out = f.dir.File("out");
   opt.jobs = 2;
   opt.progress = 0;
   opt.oneDirectory = true;
   opt.analyse = [&](size_t k, const std::string &dir, std::string &why) {
      if (k == 0)
         usleep(300000);
      if (k == 1) {
         why = "driftkit: b.tct: cannot tell the kind of file";
         fprintf(stderr, "a first line\n%s\na last line\n", why.c_str());
         return 1;
      }
      if (k == 2)
         raise(kCrash);
      WriteFile(dir + "/f" + std::to_string(k) + ".json", "{}");
      printf("table of file %zu\n", k);
      return 0;
   };
   int meanwhile = 0; // called once, while the workers analyse
   opt.meanwhile = [&]() { meanwhile++; };
   bool ok = false;
   std::string reason;
   std::vector<dkcampaign::Job> res;
   const std::vector<std::string> files = {"a.tct", "b.tct", "c.tct", "a.tct", "d.tct", "e.tct"};
   const std::string printed = dktest::CaptureStdout([&] { res = dkcampaign::RunFiles(files, opt, ok, reason); });
   ASSERT_TRUE(ok) << reason;
   EXPECT_EQ(meanwhile, 1);
   ASSERT_EQ(res.size(), files.size());
   for (const auto &j : res)
      EXPECT_EQ(j.outDir, opt.out);
   for (size_t k : {0, 3, 4, 5}) {
      EXPECT_EQ(res[k].exitCode, 0) << k;
      EXPECT_EQ(res[k].reason, "") << k;
   }
   EXPECT_EQ(res[1].exitCode, 1);
   EXPECT_EQ(res[1].reason, "driftkit: b.tct: cannot tell the kind of file");
   EXPECT_TRUE(res[1].reasonOfAnalysis);
   EXPECT_EQ(res[2].exitCode, 128 + kCrash);
   EXPECT_EQ(res[2].reason, kCrash == SIGSEGV ? std::string("the analysis was killed by signal 11 (Segmentation fault)")
                                              : "the analysis was killed by signal 9 (Killed)");
   EXPECT_FALSE(res[2].reasonOfAnalysis);
   EXPECT_EQ(printed, "table of file 0\ntable of file 3\ntable of file 4\ntable of file 5\n");
   std::vector<std::string> left;
   for (const auto &e : std::filesystem::directory_iterator(opt.out))
      left.push_back(e.path().filename().string());
   std::sort(left.begin(), left.end());
   EXPECT_EQ(left, (std::vector<std::string>{"f0.json", "f3.json", "f4.json", "f5.json"}));
}

// A program that cannot be started is reported, and the campaign directory must be makeable.
TEST(CampaignRunner, ProgramOrDirectoryMissing)
{
   Fixture f;
   dkcampaign::RunOptions opt;
   opt.program = f.dir.File("no-such-program");
   opt.out = f.dir.File("out");
   opt.progress = 0;
   bool ok = true;
   std::string reason;
   auto res = dkcampaign::RunFiles({f.Input("a.tct", "ok 1 1.1.2000")}, opt, ok, reason);
   EXPECT_FALSE(ok);
   EXPECT_EQ(reason, "cannot start " + opt.program + ": No such file or directory");
   ASSERT_EQ(res.size(), 1u);
   EXPECT_EQ(res[0].exitCode, 127);
   WriteFile(f.dir.File("plain"), "x");
   opt.out = f.dir.File("plain");
   res = dkcampaign::RunFiles({f.Input("a.tct", "ok 1 1.1.2000")}, opt, ok, reason);
   EXPECT_FALSE(ok);
   EXPECT_EQ(reason, "cannot make the directory " + opt.out + ": it is not a directory");
   EXPECT_GE(dkcampaign::DefaultJobs(), 1);
}

// The driftkit program itself started once per file: a file it cannot open and
// one of no known kind fail with the program's own failure line, sent on the
// pipe the campaign named; a bias scan succeeds.
TEST(CampaignRunner, TheProgramSendsItsOutcome)
{
   Fixture f;
   driftsim::Diode d;
   d.vfd = 80;
   d.noise = 2e-4;
   driftsim::Scan s;
   s.voltages.clear();
   for (int u = 20; u <= 200; u += 20)
      s.voltages.push_back(-u);
   mkdir(f.dir.File("in").c_str(), 0755);
   const std::vector<std::string> files = {f.dir.File("in/d80.tct"), f.dir.File("in/missing.tct"),
                                           f.Input("words.txt", "just some words")};
   ASSERT_TRUE(driftsim::WriteTCT(files[0], d, s));
   dkcampaign::RunOptions opt;
   opt.program = DK_DRIFTKIT_PROGRAM;
   opt.args = {"analyse", "-q"};
   opt.out = f.dir.File("out");
   opt.jobs = 2;
   opt.progress = 0;
   bool ok = false;
   std::string reason;
   const auto res = dkcampaign::RunFiles(files, opt, ok, reason);
   ASSERT_TRUE(ok) << reason;
   ASSERT_EQ(res.size(), 3u);
   EXPECT_EQ(res[0].exitCode, 0);
   EXPECT_EQ(res[0].reason, "");
   EXPECT_TRUE(std::filesystem::exists(res[0].outDir + "/d80.json"));
   EXPECT_EQ(res[1].exitCode, 1);
   EXPECT_EQ(res[1].reason, "driftkit: " + files[1] + ": cannot open " + files[1] +
                                ": No such file or directory (nor numbered files " + files[1] + "1.txt, ...)");
   EXPECT_EQ(res[2].exitCode, 1);
   EXPECT_EQ(res[2].reason, "driftkit: " + files[2] +
                                ": cannot tell the kind of file; give --format (tct, numbered, tct-multi, scan, multi)");
   for (size_t k : {1, 2})
      EXPECT_TRUE(res[k].reasonOfAnalysis) << k;
}

// Runs `driftkit analyse -q -o OUT FILE` with `three` as its descriptor 3 and
// DRIFTKIT_OUTCOME_FD set to `told` (unset when null); its exit status.
int RunWithDescriptor3(const std::string &out, const std::string &file, int three, const char *told)
{
   const pid_t pid = fork();
   if (pid == 0) {
      dup2(three, 3);
      if (told)
         setenv("DRIFTKIT_OUTCOME_FD", told, 1);
      else
         unsetenv("DRIFTKIT_OUTCOME_FD");
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(DK_DRIFTKIT_PROGRAM, DK_DRIFTKIT_PROGRAM, "analyse", "-q", "-o", out.c_str(), file.c_str(), (char *)nullptr);
      _exit(127);
   }
   int status = -1;
   waitpid(pid, &status, 0);
   return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program writes no outcome where it was not told to: not on a pipe that
// happens to be its descriptor 3, not on a descriptor 3 that is no pipe.
TEST(CampaignRunner, TheProgramWritesNoOutcomeUntold)
{
   TempDir dir;
   const std::string missing = dir.File("missing.tct");
   int p[2];
   ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
   // (an unknown option fails before ROOT starts, a file that cannot be opened after)
   EXPECT_EQ(RunWithDescriptor3(dir.File("out"), "--bogus", p[1], nullptr), 2);
   EXPECT_EQ(RunWithDescriptor3(dir.File("out"), missing, p[1], nullptr), 1);
   char byte;
   EXPECT_EQ(read(p[0], &byte, 1), -1); // empty, and still open for writing here
   EXPECT_EQ(errno, EAGAIN);
   const std::string plain = dir.File("plain");
   const int file = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
   ASSERT_GE(file, 0);
   for (const char *told : {"3", "2", "x"})
      EXPECT_EQ(RunWithDescriptor3(dir.File("out"), "--bogus", file, told), 2) << told;
   close(file);
   EXPECT_EQ(ReadFile(plain), "");
   // told of the pipe: the record of file 0 with the exit status and the failure line
   EXPECT_EQ(RunWithDescriptor3(dir.File("out"), missing, p[1], "3"), 1);
   close(p[1]);
   char buf[512];
   const ssize_t n = read(p[0], buf, sizeof buf);
   close(p[0]);
   const std::string line = "driftkit: " + missing + ": cannot open " + missing +
                            ": No such file or directory (nor numbered files " + missing + "1.txt, ...)";
   ASSERT_EQ(n, (ssize_t)(16 + line.size()));
   uint64_t k = 1;
   int32_t code = 0;
   uint32_t size = 0;
   memcpy(&k, buf, 8), memcpy(&code, buf + 8, 4), memcpy(&size, buf + 12, 4);
   EXPECT_EQ(k, 0u);
   EXPECT_EQ(code, 1);
   EXPECT_EQ(size, line.size());
   EXPECT_EQ(std::string(buf + 16, (size_t)n - 16), line);
}

// A job whose directory holds the document `doc` (and a report beside it).
dkcampaign::Job Done(const TempDir &dir, const std::string &name, const json &doc)
{
   dkcampaign::Job j;
   j.input = "data/" + name + ".tct";
   j.outDir = dir.File(name);
   j.exitCode = 0;
   mkdir(j.outDir.c_str(), 0755);
   WriteFile(j.outDir + "/" + name + ".json", doc.dump());
   WriteFile(j.outDir + "/" + name + ".html", "<html></html>");
   return j;
}

// A file's result document with its measurement date, written as the program
// writes it: the text in the header, and the seconds since 1970 (UTC) beside it.
json Doc(const std::string &input, const std::string &date, double seconds, const json &results)
{
   return {{"input", input}, {"kind", "tct"}, {"results", results}, {"header", {{"date", date}}},
           {"date_unix_s", seconds}, {"plots", json::array()}, {"extra", 1}};
}

// 10:30 on 12 May 2009 as seconds since 1970 (UTC)
constexpr double kMay12At1030 = 1242124200;

json Vfd(double v)
{
   return {{"value", v}, {"unit", "V"}, {"label", "full depletion voltage"}, {"note", "automatic"}};
}

// The twelve files of an annealing series of 300 um (0 ... 256 h), each with
// the model's Vfd times 1 -+ `wobble` (alternately) and an uncertainty of 0.5 V.
std::vector<dkcampaign::Job> AnnealingJobs(const TempDir &dir, const double *p, double wobble = 0)
{
   const std::vector<double> hours = {0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256};
   std::vector<dkcampaign::Job> jobs;
   for (size_t k = 0; k < hours.size(); k++) {
      const double vfd =
          AnnealingFit::VfdFromNeff(AnnealingFit::Model(hours[k], p, 2), 300) * (1 + (k % 2 ? wobble : -wobble));
      const int minutes = (int)std::lround(hours[k] * 60);
      char date[64];
      snprintf(date, sizeof date, "%02d.05.2009 %02d:%02d:00", 12 + (630 + minutes) / 1440,
               (630 + minutes) % 1440 / 60, (630 + minutes) % 60);
      json v = Vfd(vfd);
      v["uncertainty"] = 0.5;
      v["status"] = "ok";
      const std::string name = "a_" + std::to_string(minutes);
      jobs.push_back(Done(dir, name, Doc("data/" + name + ".tct", date, kMay12At1030 + 60 * minutes, {{"full_depletion_voltage", v}})));
   }
   return jobs;
}

// Twelve files of an annealing series (one with its voltage not determined, one
// with the status "above"), a multi-channel file and two files that failed.
TEST(CampaignSummary, FilesChannelsFailuresAndTheAnnealingFit)
{
   TempDir dir;
   const double p[5] = {1e12, 1, 1e12, 2e12, 50};
   std::vector<dkcampaign::Job> jobs = AnnealingJobs(dir, p);
   // listed in no order of time: the summary sorts by date
   std::swap(jobs[0], jobs[5]);
   json undetermined = Vfd(0);
   undetermined["value"] = nullptr;
   undetermined["status"] = "undetermined";
   json above = Vfd(400);
   above["status"] = "above";
   jobs.push_back(Done(dir, "late", Doc("data/late.tct", "01.06.2009 10:30:00", kMay12At1030 + 20 * 86400, {{"full_depletion_voltage", above}})));
   jobs.push_back(Done(dir, "none", Doc("data/none.tct", "02.06.2009 10:30:00", kMay12At1030 + 21 * 86400,
                                        {{"full_depletion_voltage", undetermined},
                                         {"trapping_time", {{"value", 5}, {"unit", "ns"}}}})));
   json multi = Doc("data/multi.tct", "12.05.2009 10:30:00", kMay12At1030, {{"channels", {{"value", 2}}}});
   multi["sections"] = {{{"key", "channel_1"}, {"results", {{"full_depletion_voltage", Vfd(100)}}}},
                        {{"key", "channel_2"}, {"results", {{"full_depletion_voltage", Vfd(101)}}}}};
   jobs.push_back(Done(dir, "multi", multi));
   dkcampaign::Job bad;
   bad.input = "data/bad.tct";
   bad.outDir = dir.File("bad");
   bad.exitCode = 1;
   bad.reason = "driftkit: data/bad.tct: cannot tell the kind of file";
   jobs.push_back(bad);
   dkcampaign::Job silent = bad;
   silent.input = "data/silent.tct";
   silent.outDir = dir.File("silent");
   silent.exitCode = 0;
   silent.reason = "";
   jobs.push_back(silent);

   dkcampaign::SummaryOptions opt;
   opt.thickness_um = 300;
   dkcampaign::Summary s;
   std::string reason;
   dktest::CaptureStdout([&] { ASSERT_TRUE(dkcampaign::WriteSummary(jobs, dir.Path(), opt, s, reason)) << reason; });
   EXPECT_EQ(s.files, 17);
   EXPECT_EQ(s.failed, 2);
   EXPECT_EQ(s.rows, 16);
   EXPECT_TRUE(s.fitted) << s.fitNote;

   const json c = json::parse(ReadFile(dir.File("campaign.json")));
   ASSERT_EQ(c["files"].size(), 16u);
   // sorted by date; hours since the first file (10:30 on 12 May)
   EXPECT_EQ(c["files"][0]["input"], "data/a_0.tct");
   EXPECT_EQ(c["files"][0]["hours"], 0.0);
   EXPECT_EQ(c["files"][0]["report"], "a_0/a_0.html");
   EXPECT_EQ(c["files"][0]["results"]["full_depletion_voltage"]["uncertainty"], 0.5);
   EXPECT_NEAR(c["files"][0]["results"]["neff"]["value"].get<double>(), 2e12, 1e6);
   std::set<std::string> channels;
   for (const auto &e : c["files"])
      if (e.contains("channel"))
         channels.insert(e["channel"].get<std::string>());
   EXPECT_EQ(channels, (std::set<std::string>{"channel_1", "channel_2"}));
   const json &last = c["files"][15];
   EXPECT_EQ(last["input"], "data/none.tct");
   EXPECT_NEAR(last["hours"].get<double>(), 21 * 24, 1e-9);
   EXPECT_TRUE(last["results"]["full_depletion_voltage"]["value"].is_null());
   EXPECT_EQ(last["results"]["trapping_time"]["value"], 5);
   ASSERT_EQ(c["failed"].size(), 2u);
   EXPECT_EQ(c["failed"][0]["reason"], "driftkit: data/bad.tct: cannot tell the kind of file");
   EXPECT_EQ(c["failed"][1]["reason"], "its analysis wrote no result document in " + silent.outDir);

   // the fit uses the twelve points of status ok, with their errors: the truth exactly
   const json &a = c["annealing"];
   EXPECT_EQ(a["model"], "second");
   EXPECT_EQ(a["ndf"], 7);
   EXPECT_EQ(a["errors_from_scatter"], false);
   const char *names[5] = {"Na", "tau_a", "Nc", "NY", "tau_y"};
   for (int i = 0; i < 5; i++) {
      const json &q = a["parameters"][names[i]];
      EXPECT_NEAR(q["value"].get<double>(), p[i], 1e-3 * p[i]) << names[i];
      EXPECT_GT(q["uncertainty"].get<double>(), 0) << names[i];
      EXPECT_EQ(q["unit"], i == 1 || i == 4 ? "h" : "cm^-3");
   }
   EXPECT_LT(a["chi2"].get<double>(), 1e-3);
   // points within their errors: the fit's own uncertainties
   EXPECT_EQ(a["uncertainty_scale"], 1.0);
   EXPECT_EQ(s.uncertaintyScale, 1.0);

   const std::string csv = ReadFile(dir.File("campaign.csv"));
   EXPECT_EQ(csv.substr(0, csv.find('\n')),
             "file,channel,kind,date,hours,analysis,full_depletion_voltage_V,full_depletion_voltage_uncertainty_V,"
             "full_depletion_voltage_status,trapping_time_ns,trapping_time_uncertainty_ns,trapping_time_status,"
             "neff_cm-3,neff_uncertainty_cm-3,reason");
   EXPECT_NE(csv.find("\ndata/a_0.tct,,tct,12.05.2009 10:30:00,0.000000,ok,139.1"), std::string::npos) << csv;
   EXPECT_NE(csv.find("\ndata/late.tct,,tct,01.06.2009 10:30:00,480.000000,ok,400,,above,,,,"), std::string::npos);
   EXPECT_NE(csv.find("\ndata/bad.tct,,,,,failed,,,,,,,,,driftkit: data/bad.tct: cannot tell the kind of file\n"),
             std::string::npos);

   const std::string html = ReadFile(dir.File("campaign.html"));
   for (const char *w : {"<a href=\"a_0/a_0.html\">data/a_0.tct</a>", "id=\"failed\"", "cannot tell the kind of file",
                         "id=\"plot-full_depletion_voltage\"", "id=\"plot-trapping_time\"", "id=\"plot-neff\"",
                         "<th>tau_y</th><td class=\"num\">50</td>", "<td>h</td></tr>\n<tr><th>Nc</th>", "(above)"})
      EXPECT_NE(html.find(w), std::string::npos) << w;
   EXPECT_EQ(html.find("uncertainties scaled"), std::string::npos);
}

// Files that scatter by 3 % about the model, beyond their uncertainties of
// 0.5 V: chi2/ndf is well above 1 and every uncertainty of the fit is scaled
// by sqrt(chi2/ndf), which campaign.json states as "uncertainty_scale" and
// campaign.html in words; the keys of the schema stay.
TEST(CampaignSummary, UncertaintiesScaledWhenTheFilesScatterBeyondTheirErrors)
{
   TempDir dir, plain;
   const double p[5] = {1e12, 1, 1e12, 2e12, 50};
   dkcampaign::SummaryOptions opt;
   opt.thickness_um = 300;
   dkcampaign::Summary s;
   std::string reason;
   dktest::CaptureStdout([&] {
      ASSERT_TRUE(dkcampaign::WriteSummary(AnnealingJobs(dir, p, 0.03), dir.Path(), opt, s, reason)) << reason;
   });
   ASSERT_TRUE(s.fitted) << s.fitNote;
   const json c = json::parse(ReadFile(dir.File("campaign.json")));
   const json &a = c["annealing"];
   for (const char *key : {"model", "parameters", "chi2", "ndf", "points", "errors_from_scatter", "uncertainty_scale"})
      EXPECT_TRUE(a.contains(key)) << key;
   ASSERT_EQ(a["ndf"], 7);
   const double scale = a["uncertainty_scale"].get<double>();
   EXPECT_GT(a["chi2"].get<double>() / 7, 4);
   EXPECT_DOUBLE_EQ(scale, std::sqrt(a["chi2"].get<double>() / 7));
   EXPECT_DOUBLE_EQ(s.uncertaintyScale, scale);
   // the uncertainties are the fit's own times the scale: those of the same points fitted directly
   std::vector<double> t, n, e;
   for (const json &f : c["files"]) {
      t.push_back(f["hours"].get<double>());
      n.push_back(f["results"]["neff"]["value"].get<double>());
      e.push_back(f["results"]["neff"]["uncertainty"].get<double>());
   }
   AnnealingFit direct;
   dktest::CaptureStdout([&] { direct.Fit((int)t.size(), t.data(), n.data(), e.data()); });
   ASSERT_TRUE(direct.IsValid());
   for (int i = 0; i < AnnealingFit::kNPar; i++) {
      const json &q = a["parameters"][AnnealingFit::GetParName(i)];
      EXPECT_EQ(q.size(), 3u);
      EXPECT_DOUBLE_EQ(q["uncertainty"].get<double>(), direct.GetError(i)) << AnnealingFit::GetParName(i);
   }
   char words[160];
   snprintf(words, sizeof words, "chi2/ndf = %.3g/7; uncertainties scaled by sqrt(chi2/ndf) = %.3g.</p>",
            a["chi2"].get<double>(), scale);
   const std::string html = ReadFile(dir.File("campaign.html"));
   EXPECT_NE(html.find(std::string("<p>Second-order model, 12 points, ") + words), std::string::npos) << html;
}

// Without a thickness there is no |Neff| and no fit; every file failed: the
// summary is still written, listing them.
TEST(CampaignSummary, NoThicknessAndAllFailed)
{
   TempDir dir;
   std::vector<dkcampaign::Job> jobs = {
       Done(dir, "x", Doc("data/x.tct", "12.05.2009 10:30:00", kMay12At1030, {{"full_depletion_voltage", Vfd(100)}}))};
   dkcampaign::Summary s;
   std::string reason;
   ASSERT_TRUE(dkcampaign::WriteSummary(jobs, dir.Path(), dkcampaign::SummaryOptions(), s, reason));
   json c = json::parse(ReadFile(dir.File("campaign.json")));
   EXPECT_FALSE(c.contains("annealing"));
   EXPECT_FALSE(c["files"][0]["results"].contains("neff"));
   EXPECT_EQ(c["annealing_note"], "not fitted: no detector thickness given");

   dkcampaign::Job bad;
   bad.input = "data/bad.tct";
   bad.outDir = dir.File("bad");
   bad.exitCode = 2;
   bad.reason = "bad";
   TempDir other;
   dkcampaign::SummaryOptions thick;
   thick.thickness_um = 300;
   ASSERT_TRUE(dkcampaign::WriteSummary({bad, bad}, other.Path(), thick, s, reason));
   EXPECT_EQ(s.failed, 2);
   c = json::parse(ReadFile(other.File("campaign.json")));
   EXPECT_EQ(c["files"].size(), 0u);
   EXPECT_EQ(c["failed"].size(), 2u);
   EXPECT_NE(ReadFile(other.File("campaign.html")).find("id=\"failed\""), std::string::npos);
   // an output directory that cannot be written is reported, not claimed
   EXPECT_FALSE(dkcampaign::WriteSummary(jobs, dir.File("no/such/dir"), thick, s, reason));
   EXPECT_EQ(reason.rfind("cannot write " + dir.File("no/such/dir") + "/campaign.json", 0), 0u) << reason;
}

// Files analysed in one process into one directory: each file's document is
// the one of its input, and a file without a document there has failed.
TEST(CampaignSummary, FilesSharingOneDirectory)
{
   TempDir dir;
   std::vector<dkcampaign::Job> jobs;
   for (const char *name : {"a", "b", "c"}) {
      dkcampaign::Job j;
      j.input = std::string("data/") + name + ".tct";
      j.outDir = dir.Path();
      j.exitCode = 0;
      jobs.push_back(j);
   }
   WriteFile(dir.File("a.json"), Doc("data/a.tct", "12.05.2009 10:30:00", kMay12At1030, {{"full_depletion_voltage", Vfd(70)}}).dump());
   WriteFile(dir.File("b.json"), Doc("data/b.tct", "12.05.2009 11:30:00", kMay12At1030 + 3600, {{"full_depletion_voltage", Vfd(80)}}).dump());
   dkcampaign::Summary s;
   std::string reason;
   ASSERT_TRUE(dkcampaign::WriteSummary(jobs, dir.Path(), dkcampaign::SummaryOptions(), s, reason)) << reason;
   const json c = json::parse(ReadFile(dir.File("campaign.json")));
   ASSERT_EQ(c["files"].size(), 2u);
   EXPECT_EQ(c["files"][1]["input"], "data/b.tct");
   EXPECT_EQ(c["files"][1]["results"]["full_depletion_voltage"]["value"], 80);
   EXPECT_EQ(c["files"][1]["hours"], 1.0);
   ASSERT_EQ(c["failed"].size(), 1u);
   EXPECT_EQ(c["failed"][0]["input"], "data/c.tct");
}

// The plots against time drawn by a child of this process (a campaign of
// several processes) while this one draws |Neff|: the same pictures as drawn
// here, the same page that embeds them; and so after the plots were drawn once
// for nothing.
TEST(CampaignSummary, PlotsDrawnByAChild)
{
   TempDir dir, here, child;
   std::vector<dkcampaign::Job> jobs;
   for (int k = 0; k < 3; k++) {
      const std::string name = "f" + std::to_string(k);
      jobs.push_back(Done(dir, name,
                          Doc("data/" + name + ".tct", "12.05.2009 10:30:00", kMay12At1030 + 3600.0 * k,
                              {{"full_depletion_voltage", Vfd(70 + 5 * k)}})));
   }
   dkcampaign::SummaryOptions opt;
   opt.thickness_um = 300;
   dkcampaign::Summary s;
   std::string reason;
   ASSERT_TRUE(dkcampaign::WriteSummary(jobs, here.Path(), opt, s, reason)) << reason;
   opt.forkPlots = true;
   ASSERT_TRUE(dkcampaign::WriteSummary(jobs, child.Path(), opt, s, reason)) << reason;
   EXPECT_EQ(s.written.size(), 5u); // json, csv, two plots, html
   for (const char *name : {"campaign_full_depletion_voltage.png", "campaign_neff.png", "campaign.html"}) {
      const std::string drawn = ReadFile(child.File(name));
      EXPECT_FALSE(drawn.empty()) << name;
      EXPECT_EQ(drawn, ReadFile(here.File(name))) << name;
   }
   // the plots drawn once beforehand (while a campaign's workers analyse) leave
   // nothing behind, nor change the summary drawn after them
   TempDir before;
   dkcampaign::PrepareSummary(before.Path(), opt);
   EXPECT_TRUE(std::filesystem::is_empty(before.Path()));
   ASSERT_TRUE(dkcampaign::WriteSummary(jobs, before.Path(), opt, s, reason)) << reason;
   for (const char *name : {"campaign_full_depletion_voltage.png", "campaign_neff.png", "campaign.html"})
      EXPECT_EQ(ReadFile(before.File(name)), ReadFile(here.File(name))) << name;
}

} // namespace

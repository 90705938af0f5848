// The driftkit program in process (DriftKitProgram.h): the results document it
// returns with its provenance, outputs that a failed rerun leaves whole, one run
// at a time in an output directory, options refused before anything is
// written, special files given as input, and inputs that differ from what the
// analyses assume (numbered files of different lengths, samples that are not numbers).
#include "DriftKitProgram.h"
#include "DriftKitVersion.h"
#include "Output.h"
#include "TestUtil.h"

#include "DriftSim.h"
#include "MultiSim.h"

#include "TROOT.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using dktest::CaptureStdout;
using dktest::TempDir;
namespace fs = std::filesystem;

namespace {

// A simulated bias scan with noise and a baseline offset, negative bias: Vfd = 70 V.
std::string Scan(const TempDir &dir, const std::string &name = "d70.tct")
{
   driftsim::Diode d;
   d.vfd = 70;
   d.noise = 2e-4;
   driftsim::Scan s;
   s.voltages.clear();
   for (int u = 10; u <= 200; u += 10)
      s.voltages.push_back(-u);
   const std::string path = dir.File(name);
   EXPECT_TRUE(driftsim::WriteTCT(path, d, s));
   return path;
}

int Analyse(const std::vector<std::string> &args, std::string &json)
{
   int code = -1;
   CaptureStdout([&] { code = dkcli::AnalyseInProcess(args, json); });
   return code;
}

} // namespace

TEST(Program, InProcessGivesTheResultsWithTheirProvenance)
{
   TempDir dir;
   const std::string file = Scan(dir), out = dir.File("out");
   std::string text;
   ASSERT_EQ(Analyse({"-q", "-o", out, file}, text), 0);
   const auto j = nlohmann::json::parse(text);
   ASSERT_EQ(j.size(), 1u);
   EXPECT_EQ(j[0]["kind"], "tct");
   // one noise realisation: the truth within 2 sigma of a result of a few volts' uncertainty
   const auto &vfd = j[0]["results"]["full_depletion_voltage"];
   EXPECT_EQ(vfd["status"], "ok");
   EXPECT_GT(vfd["uncertainty"].get<double>(), 0);
   EXPECT_LT(vfd["uncertainty"].get<double>(), 2);
   EXPECT_NEAR(vfd["value"].get<double>(), 70, 2 * vfd["uncertainty"].get<double>()) << vfd.dump();
   EXPECT_EQ(j[0]["driftkit_version"], DK_VERSION);
   EXPECT_EQ(j[0]["schema_version"], 2);
   EXPECT_EQ(j[0]["root_version"], gROOT->GetVersion());
   EXPECT_EQ(j[0]["input_bytes"], (long long)fs::file_size(file));
   EXPECT_EQ(j[0]["input_sha256"], dkcli::Sha256OfFile(file));
   EXPECT_EQ(j[0]["input_sha256"].get<std::string>().size(), 64u);
   // the measurement's date also as a number (12 May 2009 10:30:00 as seconds since 1970, UTC)
   EXPECT_EQ(j[0]["header"]["date"], "12.05.2009 10:30:00");
   EXPECT_EQ(j[0]["date_unix_s"], 1242124200.0);
   // the same document as the file written
   EXPECT_EQ(nlohmann::json::parse(dktest::ReadFile(out + "/d70.json")), j[0]);
   // no temporary file stays behind, the lock file is the only other one
   for (const auto &e : fs::directory_iterator(out))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// In process the program keeps the library's log for the report only while it
// reads and analyses a file: what the caller prints before and after, and the
// program's own table, stay on the caller's standard output.
TEST(Program, InProcessKeepsOnlyTheLibrarysLogForTheReport)
{
   TempDir dir;
   const std::string file = Scan(dir), out = dir.File("out");
   std::string text;
   int code = -1;
   const std::string printed = CaptureStdout([&] {
      printf("caller before\n");
      code = dkcli::AnalyseInProcess({"-o", out, file}, text);
      printf("caller after\n");
   });
   ASSERT_EQ(code, 0);
   EXPECT_NE(printed.find("caller before\n"), std::string::npos) << printed;
   EXPECT_NE(printed.find("caller after\n"), std::string::npos) << printed;
   EXPECT_NE(printed.find("d70.tct: TCT file, single channel"), std::string::npos) << printed;
   // the reader's echo of the header lines went into the report, not to the caller
   EXPECT_EQ(printed.find("DATE="), std::string::npos) << printed;
   const std::string html = dktest::ReadFile(out + "/d70.html");
   const size_t log = html.find("<pre id=\"log\">");
   ASSERT_NE(log, std::string::npos);
   EXPECT_NE(html.find("DATE=", log), std::string::npos);
   EXPECT_EQ(html.find("caller"), std::string::npos);
}

TEST(Program, AFailedRerunLeavesTheEarlierFilesWhole)
{
   TempDir dir;
   const std::string file = Scan(dir), out = dir.File("out");
   std::string text;
   ASSERT_EQ(Analyse({"-q", "-o", out, file}, text), 0);
   const std::string json = dktest::ReadFile(out + "/d70.json"), html = dktest::ReadFile(out + "/d70.html");
   const std::string png = dktest::ReadFile(out + "/d70_cce.png");
   // the disk is full when the report is written
   dkcli::SetWriteFailureHook([](const std::string &path) { return path.find(".html") == std::string::npos; });
   int code = -1;
   std::string err;
   testing::internal::CaptureStderr();
   code = Analyse({"-q", "-o", out, "--model", "lin", file}, text);
   err = testing::internal::GetCapturedStderr();
   dkcli::SetWriteFailureHook(nullptr);
   EXPECT_EQ(code, 3);
   EXPECT_NE(err.find("cannot write " + out + "/d70.html"), std::string::npos) << err;
   EXPECT_EQ(dktest::ReadFile(out + "/d70.html"), html);
   for (const auto &e : fs::directory_iterator(out))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
   // every plot fails: the earlier plots stay as they were
   dkcli::SetWriteFailureHook([](const std::string &path) { return path.find(".png") == std::string::npos; });
   testing::internal::CaptureStderr();
   code = Analyse({"-q", "-o", out, "--model", "lin", file}, text);
   testing::internal::GetCapturedStderr();
   dkcli::SetWriteFailureHook(nullptr);
   EXPECT_EQ(code, 3);
   EXPECT_EQ(dktest::ReadFile(out + "/d70_cce.png"), png);
   EXPECT_EQ(dktest::ReadFile(out + "/d70.json"), json);
}

TEST(Program, OneRunAtATimeInAnOutputDirectory)
{
   TempDir dir;
   const std::string file = Scan(dir), out = dir.File("out");
   fs::create_directories(out);
   const int fd = open((out + "/.driftkit.lock").c_str(), O_RDWR | O_CREAT, 0644);
   ASSERT_GE(fd, 0);
   ASSERT_EQ(flock(fd, LOCK_EX), 0); // another run holds the directory
   std::string text;
   testing::internal::CaptureStderr();
   EXPECT_EQ(Analyse({"-q", "-o", out, file}, text), 3);
   const std::string err = testing::internal::GetCapturedStderr();
   EXPECT_EQ(err, "driftkit: another driftkit run is writing into " + out + "; wait for it or give another --out\n");
   EXPECT_FALSE(fs::exists(out + "/d70.json"));
   close(fd);
   EXPECT_EQ(Analyse({"-q", "-o", out, file}, text), 0);
}

TEST(Program, BadOptionsAndCombinationsBeforeAnythingIsWritten)
{
   TempDir dir;
   const std::string file = Scan(dir), out = dir.File("out");
   struct Case {
      std::vector<std::string> args;
      std::string err;
   } cases[] = {
       {{"--rise", "10,40"}, "driftkit: --rise and --plateau go together\n"},
       {{"--plateau", "100,200"}, "driftkit: --rise and --plateau go together\n"},
       {{"-x"}, "driftkit: unknown option -x (see driftkit analyse --help)\n"},
       {{"-w"}, "driftkit: option --window needs a value\n"},
       {{"-w5,1"}, "driftkit: bad value '5,1' of --window: LO,HI in ns with LO < HI, or auto\n"},
   };
   for (const Case &c : cases) {
      std::vector<std::string> args = {"-q", "-o", out, file};
      args.insert(args.begin(), c.args.begin(), c.args.end());
      if (c.args.size() == 1 && c.args[0] == "-w")
         args = {"-q", "-o", out, file, "-w"};
      std::string text;
      testing::internal::CaptureStderr();
      EXPECT_EQ(Analyse(args, text), 2);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
      EXPECT_FALSE(fs::exists(out));
   }
   // combined short options and attached values: -qt, -w0,30
   std::string text;
   ASSERT_EQ(Analyse({"-qt", "-w0,30", "-o", out, file}, text), 0);
   const auto j = nlohmann::json::parse(text);
   EXPECT_EQ(j[0]["results"]["integration_window_end"]["value"], 30);
   EXPECT_TRUE(j[0]["results"].contains("trapping_time"));
   // --version: the library's version
   const std::string v = CaptureStdout([] { EXPECT_EQ(dkcli::Main({"--version"}), 0); });
   EXPECT_EQ(v, std::string("driftkit ") + DK_VERSION + "\n");
   EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(dkcli::Main({"analyse", "--version"}), 0); }), v);
}

// A FIFO, a device without end, a directory and a loop of links given as input:
// a one-line reason at once, exit 1, the other files analysed.
TEST(Program, SpecialFilesAsInput)
{
   TempDir dir;
   const std::string file = Scan(dir), out = dir.File("out"), fifo = dir.File("p.tct"), loop = dir.File("loop.tct");
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
   struct Case {
      std::vector<std::string> args;
      std::string reason;
   } cases[] = {
       {{fifo}, fifo + " is not a regular file"},
       {{"/dev/zero"}, "/dev/zero is not a regular file"},
       {{"--format", "tct", "/dev/zero"}, "/dev/zero is not a regular file"},
       {{dir.Path()}, dir.Path() + " is a directory"},
       {{loop}, "cannot open " + loop + ": Too many levels of symbolic links"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.reason);
      std::vector<std::string> args = {"-q", "-o", out};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(file);
      std::string text;
      testing::internal::CaptureStderr();
      EXPECT_EQ(Analyse(args, text), 1);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, "driftkit: " + c.args.back() + ": " + c.reason + "\n");
      EXPECT_EQ(nlohmann::json::parse(text).size(), 1u); // the good file
   }
}

// Numbered files need not agree in length: the second here announces (and is
// read with) fewer samples than the others, and each pulse's peak is looked
// for within its own samples (reading on to the first file's length ran past
// the shorter waveform's bins).
TEST(Program, NumberedFilesOfDifferentLengths)
{
   TempDir dir;
   driftsim::Diode d;
   d.noise = 2e-4;
   driftsim::Scan s;
   s.points = 61;
   s.t0_s = -2e-9;
   s.voltages = {-50, -100, -150};
   const std::string stem = dir.File("run");
   ASSERT_TRUE(driftsim::WriteNumbered(stem, d, s));
   std::string second = dktest::ReadFile(stem + "2.txt");
   const size_t at = second.find(":Points 61");
   ASSERT_NE(at, std::string::npos);
   second.replace(at, 10, ":Points 30");
   dktest::WriteFile(stem + "2.txt", second);
   std::string text;
   ASSERT_EQ(Analyse({"-q", "-o", dir.File("out"), stem}, text), 0);
   const auto j = nlohmann::json::parse(text);
   const auto &rows = j[0]["voltages"];
   ASSERT_EQ(rows.size(), 3u);
   // the shorter waveform ends at -2 + 29 * 0.1 = 0.9 ns (bin centres)
   const double peak = rows[1]["peak_time_ns"].get<double>();
   EXPECT_GE(peak, -2 - 1e-6) << rows[1].dump();
   EXPECT_LE(peak, 0.9 + 1e-6) << rows[1].dump();
   for (int i : {0, 2})
      EXPECT_GT(rows[i]["peak_time_ns"].get<double>(), 0) << rows[i].dump(); // after the laser
}

// A multi-event record with samples that are not numbers (a damaged record: a
// NaN in one event, an infinity in another): those events have no height and
// no charge and are left out of the spectra, with a note, and the spectra of
// the others are whole (a NaN spread made the spectrum's bin count undefined).
TEST(Program, RecordEventsWithSamplesThatAreNotNumbers)
{
   TempDir dir;
   driftsim::MultiModel m;
   m.type = 0;
   m.points = 150;
   m.t0_s = -3e-9;
   m.events_per_voltage = 6;
   m.noise_rms = 1e-3;
   m.baseline = 2e-3;
   m.landau_width = 0.01;
   const std::string path = dir.File("damaged.rec");
   const driftsim::MultiRecord rec = driftsim::WriteMulti(path, m, false);
   ASSERT_TRUE(rec.ok);
   std::string bytes = dktest::ReadFile(path);
   // sample 55 (2.5 ns, on the pulse) of events 2 and 4, big-endian words
   for (const auto &bad : {std::pair<int, std::string>{1, std::string("\x7f\xc0\x00\x00", 4)},
                           std::pair<int, std::string>{3, std::string("\x7f\x80\x00\x00", 4)}})
      bytes.replace(rec.header_bytes + 4 * ((long long)bad.first * m.points + 55), 4, bad.second);
   dktest::WriteFile(path, bytes);
   std::string text;
   ASSERT_EQ(Analyse({"-q", "-o", dir.File("out"), "--format", "multi:0", path}, text), 0);
   const auto j = nlohmann::json::parse(text);
   const auto &sec = j[0]["sections"][0];
   EXPECT_EQ(sec["results"]["events"]["value"], 4) << sec.dump();
   EXPECT_NE(sec["notes"].dump().find("2 of the 6 events have samples that are not finite (NaN or infinite) and are "
                                      "left out"),
             std::string::npos)
       << sec["notes"].dump();
   for (const char *key : {"median_charge", "charge_mpv", "median_height", "height_mpv"}) {
      EXPECT_EQ(sec["results"][key]["status"], "ok") << key << " " << sec["results"][key].dump();
      EXPECT_GT(sec["results"][key]["value"].get<double>(), 0) << key;
   }
}

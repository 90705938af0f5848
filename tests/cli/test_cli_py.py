"""The driftkit command end to end: simulated measurement files of each kind the
program analyses go in, and the simulated depletion voltage and trapping time
must come back in its JSON; bad files and bad options give the documented exit
codes with a one-line reason; the HTML report renders in headless Chromium with
every plot decoded and a screenshot that is not blank."""
import json
import math
import os
import random
import shutil
import subprocess
import tempfile
import unittest

from browser import InBrowser, png_pixels

DRIFTKIT = os.environ.get("DK_DRIFTKIT", "driftkit")
DRIFTSIM = os.environ.get("DK_DRIFTSIM", "driftsim")


def run(*args, cwd=None):
    p = subprocess.run([DRIFTKIT, *args], capture_output=True, text=True, cwd=cwd, timeout=300)
    return p.returncode, p.stdout, p.stderr


def simulate(path, vfd=100, tau=1e9, red=False, extra=()):
    args = [DRIFTSIM, *extra, path, str(vfd), str(tau)] + (["red"] if red else [])
    subprocess.run(args, check=True, capture_output=True, timeout=120)


def read_tct(path):
    """The six header lines, the data rows and the free text of a TCT file."""
    with open(path) as f:
        lines = f.read().split("\n")
    P = int(lines[2].split()[2])
    return lines[:6], [[float(v) for v in l.split()] for l in lines[6:6 + P]], "\n".join(lines[6 + P:])


def write_tct(path, head, rows, tail=""):
    with open(path, "w") as f:
        f.write("\n".join(head) + "\n")
        for r in rows:
            f.write("\t".join("%e" % v for v in r) + "\n")
        f.write(tail)


STATUSES = ("ok", "below", "above", "undetermined")
KINDS = ("measured", "reading", "count", "setting")


def check_schema(test, j):
    """Every result, also within sections, carries its uncertainty and status; a limit or an
    undetermined result says why; undetermined ones have no value; per-voltage rows carry
    the charge's uncertainty."""
    test.assertEqual(j["schema_version"], 2)
    for part in [j] + j.get("sections", []):
        for key, e in part["results"].items():
            test.assertIn("uncertainty", e, key)
            test.assertIn(e["status"], STATUSES, key)
            test.assertIn("method", e, key)
            if e["status"] != "ok":
                test.assertTrue(e["reason"], key)
                test.assertIsNone(e["uncertainty"], key)
            if e["status"] == "undetermined":
                test.assertIsNone(e["value"], key)
            else:
                test.assertIsNotNone(e["value"], key)
            if e["uncertainty"] is not None:
                test.assertGreaterEqual(e["uncertainty"], 0, key)
                test.assertTrue(e["method"], key)
            # what the number is says what its uncertainty means: a measured number that is
            # ok has one; a count or a setting has none; every number says how it was had
            test.assertIn(e["kind"], KINDS, key)
            test.assertTrue(e["method"], key)
            if e["kind"] == "measured" and e["status"] == "ok":
                test.assertIsNotNone(e["uncertainty"], key)
            if e["kind"] in ("count", "setting"):
                test.assertIsNone(e["uncertainty"], key)
        for row in part.get("voltages", []):
            test.assertIn("charge_uncertainty_Vns", row)


def results(out, name, test=None):
    with open(os.path.join(out, name + ".json"), encoding="utf-8") as f:
        j = json.load(f)
    check_schema(test or unittest.TestCase(), j)
    return j


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dkcli")
        self.out = os.path.join(self.dir, "out")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)


class BiasScans(Work):
    def test_verdicts_end_to_end(self):
        noise = ("--noise", "1e-3", "--seed", "3")
        cases = [  # file, driftsim options, analyse options, result, status, words of the reason
            ("early.tct", ["--voltages", "20:300:20", *noise], 15, 1e9, False, [], "full_depletion_voltage",
             "below", "depleted at every measured voltage (Vfd below 20 V)", 20),
            ("late.tct", ["--voltages", "20:300:20", *noise], 400, 1e9, False, [], "full_depletion_voltage",
             "above", "not depleted up to 300 V", 300),
            ("notrap.tct", ["--voltages", "50:300:25", *noise], 20, 1e9, True, ["--tau"], "trapping_time",
             "above", "no trapping measurable (tau above ", None),
        ]
        for name, sim, vfd, tau, red, opts, key, status, words, limit in cases:
            with self.subTest(file=name):
                simulate(self.path(name), vfd=vfd, tau=tau, red=red, extra=sim)
                code, out, err = run("analyse", "-o", self.out, *opts, self.path(name))
                self.assertEqual(code, 0, err)
                e = results(self.out, name[:-4], self)["results"][key]
                self.assertEqual(e["status"], status)
                self.assertIn(words, e["reason"])
                if limit is not None:
                    self.assertEqual(e["value"], limit)
                # the table gives the status in words too
                self.assertIn(words, out)

    def test_noisy_scan_gives_the_truth_within_two_sigma(self):
        # -10 ... -300 V, 1 mV rms noise, Vfd = 110 V, a few seeds
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                name = "noisy%d.tct" % seed
                simulate(self.path(name), vfd=110, extra=("--voltages", "10:300:10", "--polarity", "-",
                                                           "--noise", "1e-3", "--seed", str(seed)))
                code, out, err = run("analyse", "-o", self.out, self.path(name))
                self.assertEqual(code, 0, err)
                e = results(self.out, name[:-4], self)["results"]["full_depletion_voltage"]
                self.assertEqual(e["status"], "ok", e)
                self.assertGreater(e["uncertainty"], 0)
                self.assertLess(abs(e["value"] - 110), 2 * e["uncertainty"], e)
                self.assertIn(" +- ", out)

    def test_tct_file_gives_the_simulated_depletion_voltage(self):
        simulate(self.path("d70.tct"), vfd=70)
        code, out, err = run("analyse", "-o", self.out, self.path("d70.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "d70")
        self.assertEqual(j["kind"], "tct")
        self.assertTrue(j["kind_detected"])
        vfd = j["results"]["full_depletion_voltage"]
        self.assertEqual(vfd["unit"], "V")
        self.assertAlmostEqual(vfd["value"], 70, delta=1.0)
        self.assertEqual([p["name"] for p in j["plots"]], ["pulses", "cce", "iv"])
        for p in j["plots"]:
            px = png_pixels(p["png"])
            # more than axes and titles: the curves take a few per cent of the picture
            self.assertGreater((px != 0xFFFFFFFF).mean(), 0.02, p["name"])
        # the pulses in the colours of their legend lines, a palette told apart with colour-blind
        # eyes (Okabe-Ito): black, orange, sky blue, bluish green, ...
        px = png_pixels(j["plots"][0]["png"])
        for colour in (0xFFE69F00, 0xFF56B4E9, 0xFF009E73):
            self.assertGreater((px == colour).sum(), 200)
        # header values of the file, with units, and the options used
        h = j["header"]
        self.assertEqual(h["date"], "12.05.2009 10:30:00")
        self.assertEqual(h["time step"], "0.1 ns")
        self.assertEqual(h["start time"], "-5 ns")
        self.assertEqual(h["samples per waveform"], "500")
        self.assertEqual(h["bias"], "20 ... 200 V")
        self.assertEqual(j["options"]["model"], "sqrt")
        self.assertIn("Vfd", j["free_text"])
        self.assertEqual(len(j["voltages"]), 10)
        self.assertEqual(j["voltages"][0]["bias_V"], 20)
        # the table on stdout: one line per result, the report's path
        self.assertIn("full depletion voltage", out)
        self.assertIn(os.path.join(self.out, "d70.html"), out)
        self.assertTrue(os.path.exists(os.path.join(self.out, "d70.html")))

    def test_linear_model_and_given_intervals(self):
        simulate(self.path("d100.tct"), vfd=100)
        # below Vfd the charge grows like sqrt(U): lines in |U| through the points
        # 20...40 V and 120...200 V still cross above the knee, lines in sqrt|U| at it
        code, _, err = run("analyse", "-q", "-o", self.out, "--rise", "15,45", "--plateau", "110,210",
                           self.path("d100.tct"))
        self.assertEqual(code, 0, err)
        self.assertAlmostEqual(results(self.out, "d100")["results"]["full_depletion_voltage"]["value"], 100, delta=1.0)
        code, _, err = run("analyse", "-q", "-o", self.out, "-m", "lin", self.path("d100.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "d100")
        self.assertEqual(j["options"]["model"], "lin")
        self.assertIn("|U|", j["results"]["full_depletion_voltage"]["note"])

    def test_coarser_bins_add_up_the_samples(self):
        simulate(self.path("d100.tct"), vfd=100)
        charges = {}
        for bins in ("auto", "100"):
            code, _, err = run("analyse", "-q", "-o", self.out, "--bins", bins, self.path("d100.tct")) \
                if bins != "auto" else run("analyse", "-q", "-o", self.out, self.path("d100.tct"))
            self.assertEqual(code, 0, err)
            j = results(self.out, "d100")
            self.assertAlmostEqual(j["results"]["full_depletion_voltage"]["value"], 100, delta=1.0)
            charges[bins] = [v["charge_Vns"] for v in j["voltages"]]
        # five samples per bin of five times the width: five times the charge, at every voltage
        for q1, q5 in zip(charges["auto"], charges["100"]):
            self.assertAlmostEqual(q5 / q1, 5, delta=0.05)

    def test_negative_bias_negative_pulses_noise_and_offset(self):
        simulate(self.path("d70.tct"), vfd=70)
        head, rows, tail = read_tct(self.path("d70.tct"))
        rng = random.Random(7)
        neg = lambda line: " ".join("%g" % -float(v) for v in line.split())
        head[4], head[5] = neg(head[4]), neg(head[5])
        # negative pulses on a 2 mV baseline with 0.1 mV rms noise
        rows = [[-v + 2e-3 + rng.gauss(0, 1e-4) for v in r] for r in rows]
        write_tct(self.path("neg.tct"), head, rows, tail)
        code, out, err = run("analyse", "-o", self.out, self.path("neg.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "neg")
        self.assertAlmostEqual(j["results"]["full_depletion_voltage"]["value"], 70, delta=1.5)
        self.assertIn("negative pulses: inverted before the analysis", j["notes"])
        self.assertEqual(j["voltages"][-1]["bias_V"], -200)
        self.assertGreater(j["voltages"][-1]["charge_Vns"], 0)
        # the I-V graph; the largest current keeps its sign (negative bias, negative current)
        self.assertIn("iv", [p["name"] for p in j["plots"]])
        self.assertAlmostEqual(j["results"]["largest_current"]["value"], 1e6 * float(head[5].split()[-1]), delta=1e-3)
        self.assertLess(j["results"]["largest_current"]["value"], 0)
        # one bin per sample (none holds two): each charge and its error are those of the
        # samples, the 50 before 0 ns giving the baseline and its rms, the 449 from 0 ns to
        # the last but one summed
        self.assertIn("baseline noise before 0 ns: uncorrelated from bin to bin", " ".join(j["notes"]))
        for k, v in enumerate(j["voltages"]):
            s = [r[k] for r in rows]
            base, win = s[:50], s[50:499]
            mean = sum(base) / 50
            rms = math.sqrt(sum((x - mean) ** 2 for x in base) / 49)
            n = len(win)
            self.assertAlmostEqual(v["charge_Vns"], -(sum(win) - n * mean) * 0.1, delta=1e-6)
            self.assertAlmostEqual(v["charge_uncertainty_Vns"] / (rms * math.sqrt(n + n * n / 50) * 0.1), 1,
                                   delta=1e-4)

    def test_correlated_noise_widens_the_charge_errors(self):
        # noise smoothed by the amplifier (each sample 0.8 of the one before plus a fresh
        # part, 1 mV rms): the errors count the correlation, the two lines describe the
        # charges within them, and the depletion voltage holds the truth
        simulate(self.path("d110.tct"), vfd=110, extra=("--voltages", "10:300:10"))
        head, rows, tail = read_tct(self.path("d110.tct"))
        rng = random.Random(11)
        noise = [0.0] * len(rows[0])
        noisy = []
        for r in rows:
            noise = [0.8 * y + 0.6e-3 * rng.gauss(0, 1) for y in noise]
            noisy.append([v + y for v, y in zip(r, noise)])
        write_tct(self.path("corr.tct"), head, noisy, tail)
        code, _, err = run("analyse", "-q", "-o", self.out, self.path("corr.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "corr")
        self.assertIn("baseline noise before 0 ns: correlated over", " ".join(j["notes"]))
        vfd = j["results"]["full_depletion_voltage"]
        self.assertEqual(vfd["status"], "ok", vfd.get("reason"))
        chi2, ndf = [float(x) for x in vfd["note"].split("chi2/ndf = ")[1].split(",")[0].split("/")]
        self.assertLess(chi2 / ndf, 2)
        self.assertLess(abs(vfd["value"] - 110), 3 * vfd["uncertainty"])

    def test_layouts_of_real_files(self):
        simulate(self.path("base.tct"), vfd=70)
        head, rows, tail = read_tct(self.path("base.tct"))
        rev = lambda line: " ".join(reversed(line.split()))
        first = lambda line: line.split()[0]

        def variant(name, h=None, r=None, newline="\n"):
            h, r = h or list(head), r or rows
            with open(self.path(name), "w", newline="") as f:
                f.write(newline.join(h) + newline)
                f.write(newline.join("\t".join("%e" % v for v in row) for row in r) + newline + tail)

        t = head[2].split()
        variant("desc.tct", head[:3] + [rev(l) for l in head[3:6]], [list(reversed(row)) for row in rows])
        variant("crlf.tct", newline="\r\n")
        variant("t0.tct", head[:2] + [" ".join(["0"] + t[1:])] + head[3:6])
        variant("one.tct", head[:2] + [" ".join(t[:3] + ["1"])] + [first(l) for l in head[3:6]], [row[:1] for row in rows])
        variant("zero.tct", head[:4] + [" ".join("0" for _ in head[4].split())] + head[5:6])
        cases = [  # file, Vfd, a note the report must carry
            ("desc.tct", 70, "baseline: the mean of each pulse before 0 ns was subtracted"),
            ("crlf.tct", 70, None),
            ("t0.tct", 70, "baseline kept: the record has no samples before 0 ns"),
            ("one.tct", None, "full depletion voltage not determined: fewer than four voltages, two for each line"),
            ("zero.tct", None, "full depletion voltage not determined: the file gives no bias voltages (all 0 V)"),
        ]
        for name, vfd, note in cases:
            with self.subTest(file=name):
                code, _, err = run("analyse", "-q", "-o", self.out, self.path(name))
                self.assertEqual(code, 0, err)
                j = results(self.out, name[:-4])
                value = j["results"]["full_depletion_voltage"]["value"]
                if vfd is None:
                    self.assertIsNone(value)
                else:
                    self.assertAlmostEqual(value, vfd, delta=1.0)
                if note:
                    self.assertIn(note, j["notes"])
                # the charge-collection curve is drawn (red line, blue markers) with or without the two lines
                cce = png_pixels(os.path.join(self.out, name[:-4] + "_cce.png"))
                if name != "one.tct":  # one point: a marker, no line
                    self.assertGreater((cce == 0xFFFF0000).sum(), 500)
                self.assertGreater((cce == 0xFF0000FF).sum(), 50)

    def test_numbered_files_by_stem_and_by_one_of_them(self):
        data = self.path("data")
        subprocess.run([DRIFTSIM, "--out", data], check=True, capture_output=True, timeout=120)
        stem = os.path.join(data, "ir")
        for arg in (stem, stem + "3.txt"):
            with self.subTest(arg=arg):
                shutil.rmtree(self.out, ignore_errors=True)
                code, _, err = run("analyse", "-o", self.out, arg)
                self.assertEqual(code, 0, err)
                name = os.path.basename(arg).split(".")[0]
                j = results(self.out, name)
                self.assertEqual(j["kind"], "numbered")
                self.assertEqual(len(j["voltages"]), 10)
                self.assertAlmostEqual(j["results"]["full_depletion_voltage"]["value"], 100, delta=1.0)
                self.assertEqual(j["header"]["time step"], "0.1 ns")
                # the files give no currents: no I-V plot, and a note that says so
                self.assertEqual([p["name"] for p in j["plots"]], ["pulses", "cce"])
                self.assertIn("no I-V plot: the file gives no detector currents", j["notes"])

    def test_no_file_analyses_the_simulated_scans(self):
        code, out, err = run("analyse", "--tau", "-o", self.out)
        self.assertEqual(code, 0, err)
        self.assertIn("no FILE given", out)
        ir = results(self.out, "simulated-ir")
        self.assertAlmostEqual(ir["results"]["full_depletion_voltage"]["value"], 100, delta=1.5)
        red = results(self.out, "simulated-red")
        tau = red["results"]["trapping_time"]
        self.assertEqual(tau["unit"], "ns")
        self.assertAlmostEqual(tau["value"], 5, delta=0.3)
        self.assertIn("tau", [p["name"] for p in red["plots"]])

    def test_trapping_time_of_a_tct_file(self):
        # red laser through a diode of tau_eff = 8 ns, every voltage above Vfd
        # (with a little noise: the trapping time's error comes from the baseline noise)
        simulate(self.path("red.tct"), vfd=15, tau=8, red=True, extra=("--noise", "2e-5"))
        code, _, err = run("analyse", "-q", "--tau", "--tau-range", "3,16", "-o", self.out, self.path("red.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "red")
        self.assertAlmostEqual(j["results"]["trapping_time"]["value"], 8, delta=0.5)
        self.assertEqual(j["options"]["tau-range"], "3,16 ns")
        # within 3 sigma (one seed), in a window that holds the whole pulses
        tau = j["results"]["trapping_time"]
        self.assertEqual(tau["status"], "ok")
        self.assertLess(abs(tau["value"] - 8), 3 * tau["uncertainty"])
        self.assertIn("automatic", j["results"]["trapping_window_end"]["note"])
        # the upper end of --tau-range is used: a zero beyond it is a limit
        code, _, err = run("analyse", "-q", "--tau", "--tau-range", "3,6", "--tau-steps", "2", "-o", self.out,
                           self.path("red.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "red")
        self.assertEqual(j["options"]["tau-steps"], "2 per ns")
        tau = j["results"]["trapping_time"]
        self.assertEqual((tau["status"], tau["value"]), ("above", 6))
        self.assertEqual(tau["reason"], "the slope's zero lies beyond the longest trial trapping time: tau above 6 ns")
        # the same at negative bias with negative pulses, and a Latin-1 degree sign in the free text
        head, rows, tail = read_tct(self.path("red.tct"))
        neg = lambda line: " ".join("%g" % -float(v) for v in line.split())
        head[4], head[5] = neg(head[4]), neg(head[5])
        write_tct(self.path("nred.tct"), head, [[-v for v in r] for r in rows])
        with open(self.path("nred.tct"), "ab") as f:
            f.write(b"cold box at -20 \xb0C\n")
        code, _, err = run("analyse", "-q", "--tau", "--tau-range", "3,16", "-o", self.out, self.path("nred.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "nred")
        self.assertAlmostEqual(j["results"]["trapping_time"]["value"], 8, delta=0.5)
        self.assertIn("-20 \ufffdC", j["free_text"])

    def test_format_option_and_several_files(self):
        simulate(self.path("a.tct"), vfd=60)
        shutil.copy(self.path("a.tct"), self.path("b.dat"))
        code, out, err = run("analyse", "-o", self.out, "--format", "tct", self.path("a.tct"), self.path("b.dat"))
        self.assertEqual(code, 0, err)
        for name in ("a", "b"):
            j = results(self.out, name)
            self.assertFalse(j["kind_detected"])
            self.assertAlmostEqual(j["results"]["full_depletion_voltage"]["value"], 60, delta=1.0)
        self.assertIn("(as given by --format)", out)

    def test_quiet_and_progress(self):
        simulate(self.path("a.tct"))
        code, out, err = run("analyse", "-q", "-o", self.out, self.path("a.tct"))
        self.assertEqual((code, out, err), (0, "", ""))
        code, out, err = run("analyse", "--progress", "-o", self.out, self.path("a.tct"))
        self.assertEqual(code, 0)
        self.assertIn("[1/6] reading", err)
        self.assertIn("[6/6] report", err)

    def test_long_record_shows_progress_by_itself(self):
        # 10 voltages of 40000 samples (4 us at 0.1 ns): more than 4 MB of text
        simulate(self.path("a.tct"), vfd=70)
        head, rows, tail = read_tct(self.path("a.tct"))
        rng = random.Random(3)
        P = 40000
        rows = rows + [[rng.gauss(0, 1e-5) for _ in rows[0]] for _ in range(P - len(rows))]
        h3 = head[2].split()
        head[2] = "%s %s %d %s" % (h3[0], h3[1], P, h3[3])
        write_tct(self.path("long.tct"), head, rows, tail)
        self.assertGreater(os.path.getsize(self.path("long.tct")), 4 << 20)
        code, _, err = run("analyse", "-o", self.out, "-w", "0,45", self.path("long.tct"))
        self.assertEqual(code, 0, err)
        self.assertIn("[1/6] reading", err)
        j = results(self.out, "long")
        self.assertEqual(j["header"]["samples per waveform"], "40000")
        self.assertAlmostEqual(j["results"]["full_depletion_voltage"]["value"], 70, delta=1.0)


class BadInput(Work):
    def one_line_failure(self, code, out, err, expected_code, *words):
        self.assertEqual(code, expected_code, err)
        lines = err.strip().split("\n")
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("driftkit: "), err)
        for w in words:
            self.assertIn(w, lines[0])

    def test_empty_file_and_numbered_files_with_gaps(self):
        open(self.path("empty.tct"), "w").close()
        code, out, err = run("analyse", "-o", self.out, self.path("empty.tct"))
        self.one_line_failure(code, out, err, 1, "empty.tct is empty")
        # numbered files 1, 2, 3, 5, 6, ... 10: every file present analysed, the missing one named
        data = self.path("data")
        subprocess.run([DRIFTSIM, "--out", data], check=True, capture_output=True, timeout=120)
        os.remove(os.path.join(data, "ir4.txt"))
        stem = os.path.join(data, "ir")
        for arg in (stem, stem + "6.txt"):
            with self.subTest(arg=arg):
                code, out, err = run("analyse", "-q", "-o", self.out, arg)
                self.assertEqual(code, 0, err)
                self.assertIn("driftkit: %s: warning: numbered files missing: %s4.txt" % (arg, stem), err)
                j = results(self.out, os.path.basename(arg).split(".")[0], self)
                self.assertEqual(len(j["voltages"]), 9)
                self.assertIn("numbered files missing: %s4.txt (the 9 files present are analysed)" % stem, j["notes"])
                self.assertEqual(j["results"]["full_depletion_voltage"]["status"], "ok")
        self.assertFalse([d for d in os.listdir(tempfile.gettempdir()) if d.startswith("driftkit-numbered-")])

    def test_unreadable_and_malformed_files(self):
        simulate(self.path("good.tct"))
        head, rows, tail = read_tct(self.path("good.tct"))
        write_tct(self.path("short.tct"), head, rows[:200])
        with open(self.path("text.txt"), "w") as f:
            f.write("this is not a measurement\n")
        os.mkdir(self.path("adir"))
        # two channels announced, the second block cut short
        head2 = list(head)
        head2[1] = "2 1"
        write_tct(self.path("two.tct"), head2, rows + rows[:200])
        cases = [
            ("missing.tct", ["missing.tct", "No such file"]),
            ("short.tct", ["short.tct", "row 201 cannot be read (the file announces 500 x 10 samples)"]),
            ("text.txt", ["cannot tell the kind of file", "--format"]),
            ("adir", ["is a directory"]),
        ]
        for name, words in cases:
            with self.subTest(file=name):
                code, out, err = run("analyse", "-q", "-o", self.out, self.path(name))
                self.one_line_failure(code, out, err, 1, *words)
        code, out, err = run("analyse", "-q", "-o", self.out, "--format", "tct-multi", self.path("two.tct"))
        self.one_line_failure(code, out, err, 1, "two.tct")
        # a wrong --format: the reader's reason
        code, out, err = run("analyse", "-q", "-o", self.out, "--format", "numbered", self.path("good.tct"))
        self.one_line_failure(code, out, err, 1, "numbered")

    def test_one_bad_file_among_good_ones(self):
        simulate(self.path("good.tct"))
        code, out, err = run("analyse", "-o", self.out, self.path("nothere.tct"), self.path("good.tct"))
        self.one_line_failure(code, out, err, 1, "nothere.tct")
        self.assertIsNotNone(results(self.out, "good")["results"]["full_depletion_voltage"]["value"])

    def test_bad_options(self):
        simulate(self.path("good.tct"))
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["--window", "5,1"], "bad value '5,1' of --window"),
            (["--format", "pdf"], "bad value 'pdf' of --format"),
            (["--bins", "0"], "bad value '0' of --bins"),
            (["--bins", "2.5"], "bad value '2.5' of --bins"),
            (["--model", "cubic"], "bad value 'cubic' of --model"),
            (["--polarity", "up"], "bad value 'up' of --polarity"),
            (["--tau-range", "0,10"], "bad value '0,10' of --tau-range"),
            (["--rise", "10,x"], "bad value '10,x' of --rise"),
            (["--start=nan"], "bad value 'nan' of --start"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                code, out, err = run("analyse", "-o", self.out, *args, self.path("good.tct"))
                self.one_line_failure(code, out, err, 2, words)
                self.assertEqual(out, "")
        # an option without its value at the end
        code, out, err = run("analyse", "-o", self.out, self.path("good.tct"), "--window")
        self.one_line_failure(code, out, err, 2, "option --window needs a value")
        self.assertFalse(os.path.exists(self.out))
        code, out, err = run("frobnicate")
        self.one_line_failure(code, out, err, 2, "unknown command frobnicate")
        # only one of the two fit intervals: refused before anything is written
        code, out, err = run("analyse", "-q", "-o", self.out, "--rise", "20,60", self.path("good.tct"))
        self.one_line_failure(code, out, err, 2, "--rise and --plateau go together")
        self.assertFalse(os.path.exists(self.out))

    def test_help_names_every_option_with_its_default(self):
        code, out, err = run("analyse", "--help")
        self.assertEqual((code, err), (0, ""))
        for opt in ("--out DIR", "--format KIND", "--window LO,HI", "--bins N", "--start T", "--polarity S",
                    "--bias-sign S", "--model M", "--rise U1,U2", "--plateau U3,U4", "--no-baseline", "--tau",
                    "--tau-range LO,HI", "--tau-steps N", "--tau-window LO,HI", "--quiet", "--progress", "[sqrt]",
                    "[driftkit-out]", "tct:", "numbered:", "tct-multi:", "scan:", "multi:", "--type N",
                    "exit status"):
            self.assertIn(opt, out)

    def test_unwritable_output(self):
        simulate(self.path("good.tct"))
        with open(self.path("afile"), "w") as f:
            f.write("x")
        code, out, err = run("analyse", "-o", os.path.join(self.path("afile"), "sub"), self.path("good.tct"))
        self.one_line_failure(code, out, err, 3, "output directory")


def write_multi_tct(path, single, gains):
    """A multi-channel TCT file made of the single-channel file `single`: channel c
    holds its pulses times gains[c]; line 2 holds the channel count and type 1."""
    head, rows, tail = read_tct(single)
    head = list(head)
    head[1] = "%d 1" % len(gains)
    write_tct(path, head, [[g * v for v in r] for g in gains for r in rows], tail)


def cr_rc(t, amplitude, tau):
    """The pulse of the simulated records: A (u/tau) exp(1 - u/tau) for u = t > 0."""
    import numpy as np
    u = np.clip(t, 0, None)
    return amplitude * (u / tau) * np.exp(1 - u / tau)


def write_record(path, rtype, heights, points=400, t0=-10e-9, dt=1e-10, tau=2.0, channels=1, voltages=(100,),
                 noise=0.0, baseline=0.0, seed=3):
    """A multi-event record of header type 0 ... 4, byte for byte: heights[k] is the
    pulse height [V] of event k; channel c carries it times 1/(c+1). Events are
    split evenly over the voltages (types 2 and 4)."""
    import struct
    import numpy as np
    rng = np.random.default_rng(seed)
    n = len(heights)
    date = [21, 12, 2026, 10, 30]
    nU = len(voltages)
    cur, tem = [1e-6] * nU, [20.0] * nU
    if rtype == 0:
        words, big = date + [t0, dt, points, voltages[0], cur[0], tem[0]], True
    elif rtype == 1:
        first = 100
        words, big = [t0 - dt * first, dt, first, first + points], True
    elif rtype == 2:
        words, big = date + [t0, dt, points, n // nU, nU] + list(voltages) + cur + tem, True
    elif rtype == 3:
        u = (list(voltages) * 4)[:4]
        words, big = date + [0, t0, dt * 1e9, points, 0, 0, 0, 0, 0, channels, 0, 0, n] + u + [1e-6] * 4 + [20] * 4, False
    else:
        words = [0.0] * 250
        words[0:5] = date
        words[5], words[6], words[7], words[10], words[11], words[12] = channels, nU, n // nU, points, t0, dt * 1e9
        words[25:25 + nU], words[85:85 + nU], words[145:145 + nU] = voltages, cur, tem
        big = True
    fmt = (">" if big else "<") + "%df"
    t = (t0 + dt * np.arange(points)) * 1e9
    with open(path, "wb") as f:
        f.write(struct.pack(fmt % len(words), *words))
        if rtype == 4:
            f.write(b"simulated record".ljust(2000, b"\0"))
        for h in heights:
            for c in range(channels):
                wave = baseline + cr_rc(t, h / (c + 1), tau) + noise * rng.standard_normal(points)
                f.write(wave.astype(">f4" if big else "<f4").tobytes())


def write_scan_text(path, nx, ny, x0, dx, y0, dy, amp, np_=200, t0=-5e-9, dt=1e-10, baseline=0.0, noise=0.0,
                    bm=lambda x, y: 1.0):
    """A type-33 scan file in the text form with channels 1 and 2 on; the pulse of
    position (x, y) is a Gaussian of height amp(x, y) bm(x, y) at 5 ns (channel 2:
    -0.5 times it), bm(x, y) its beam-monitor value."""
    import numpy as np
    rng = np.random.default_rng(5)
    t = (t0 + dt * np.arange(np_)) * 1e9
    shape = np.exp(-0.5 * ((t - 5) / 1.0) ** 2)
    with open(path, "w") as f:
        f.write("33\n21 12 2026 11 30 15\n1234\n")
        f.write("%g %g %d\n%g %g %d\n0 1 1\n" % (x0, dx, nx, y0, dy, ny))
        f.write("1 1 0 0\n1 150\n1 0\n%g %g %d\n" % (t0, dt, np_))
        f.write("150 0 1e-06 1e-09\n")
        for iy in range(ny):
            for ix in range(nx):
                x, y = x0 + ix * dx, y0 + iy * dy
                f.write("%g %g 0 %g\n" % (x, y, bm(x, y)))
                for g in (1, -0.5):
                    w = baseline + g * amp(x, y) * bm(x, y) * shape + noise * rng.standard_normal(np_)
                    f.write(" ".join("%.6e" % v for v in w) + "\n")


class NewKinds(Work):
    """Multi-channel TCT files, scan files and multi-event records: the simulated values come back."""

    def test_multi_channel_tct_each_channel_a_bias_scan(self):
        single = self.path("one.tct")
        subprocess.run([DRIFTSIM, single, "--vfd", "70", "--voltages", "10:200:10", "--noise", "2e-4",
                        "--baseline", "1e-3", "--polarity", "-"], check=True, capture_output=True, timeout=120)
        write_multi_tct(self.path("three.tct"), single, [1, 0.5, 2])
        code, out, err = run("analyse", "-o", self.out, self.path("three.tct"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "three")
        self.assertEqual((j["kind"], j["kind_detected"]), ("tct-multi", True))
        self.assertEqual(j["results"]["channels"]["value"], 3)
        self.assertEqual([s["key"] for s in j["sections"]], ["channel_1", "channel_2", "channel_3"])
        charges = []
        for s in j["sections"]:
            with self.subTest(channel=s["key"]):
                self.assertAlmostEqual(s["results"]["full_depletion_voltage"]["value"], 70, delta=1.5)
                self.assertEqual(len(s["voltages"]), 20)
                # the temperatures of the file's line 4, not the reader's placeholder
                self.assertAlmostEqual(s["results"]["mean_temperature"]["value"], 20, delta=0.01)
                self.assertIn("negative pulses: inverted before the analysis", s["notes"])
                charges.append(s["results"]["largest_charge"]["value"])
        # the gains of the channels
        self.assertAlmostEqual(charges[1] / charges[0], 0.5, delta=0.01)
        self.assertAlmostEqual(charges[2] / charges[0], 2.0, delta=0.02)
        self.assertEqual([r["channel"] for r in j["channels"]], [1, 2, 3])
        names = [p["name"] for p in j["plots"]]
        for c in (1, 2, 3):
            for p in ("pulses", "cce", "iv"):
                self.assertIn("ch%d_%s" % (c, p), names)
        self.assertIn("Channel 2", out)

    def test_scan_files_in_all_three_forms(self):
        # the edge scan of the simulator: strip edge at 41.3 um, Gaussian beam of 6 um rms,
        # amplitude 0.02 V, 50 positions from 0 um in steps of 2 um
        subprocess.run([DRIFTSIM, "--out", self.dir], check=True, capture_output=True, timeout=300)
        for name, form in (("edge.txt", "text"), ("edge_be.bin", "big-endian"), ("edge_le.bin", "little-endian")):
            with self.subTest(file=name):
                code, out, err = run("analyse", "-q", "-o", self.out, self.path(name))
                self.assertEqual(code, 0, err)
                j = results(self.out, name.split(".")[0])
                self.assertEqual(j["kind"], "scan")
                self.assertIn(form, j["header"]["form"])
                r = j["results"]
                self.assertEqual((r["grid_nx"]["value"], r["grid_ny"]["value"], r["grid_nz"]["value"]), (50, 1, 1))
                self.assertEqual((r["x_min"]["value"], r["x_max"]["value"]), (0, 98))
                self.assertEqual(r["channels"]["value"], 1)
                ch = j["sections"][0]["results"]
                self.assertAlmostEqual(ch["largest_amplitude"]["value"], 0.02, delta=2e-4)
                self.assertAlmostEqual(ch["edge_position"]["value"], 41.3, delta=0.3)
                # 16 ... 84 %: twice the beam's rms width
                self.assertAlmostEqual(ch["edge_width"]["value"], 12, delta=0.6)
                if form != "text":  # the binary form carries the strings and the temperature
                    self.assertEqual(j["header"]["user"], "tester")
                    self.assertEqual(j["header"]["sample"], "strip detector")
                    self.assertEqual(j["header"]["temperature"], "20 C")
                    self.assertEqual(j["free_text"], "edge scan")
                self.assertEqual(j["header"]["date"], "21.12.2026 11:30:15")
                self.assertEqual(j["date_unix_s"], 1797852615)  # the same as seconds since 1970 (UTC)
                self.assertAlmostEqual(ch["largest_amplitude_bm"]["value"], 0.02, delta=2e-4)  # BM values 1
                # a one-dimensional scan: its profile with the edge fit, not a map
                self.assertEqual([p["name"] for p in j["plots"]], ["profile_ch1", "bm_profile_ch1"])
                self.assertEqual(ch["edge_position"]["status"], "ok")
                self.assertLess(abs(ch["edge_position"]["value"] - 41.3), 0.3 + 2 * ch["edge_position"]["uncertainty"])

    def test_two_dimensional_scan_two_channels_offset_and_noise(self):
        # a round spot of 20 um radius at (30, -20) um, negative y steps, channel 2 negative;
        # the beam intensity, seen by the BM, rises from 1 to 1.6 along x
        amp = lambda x, y: 0.03 if (x - 30) ** 2 + (y + 20) ** 2 < 20 ** 2 else 0.0
        bm = lambda x, y: 1 + 0.01 * x
        write_scan_text(self.path("spot.txt"), 31, 21, 0, 2, 0, -2, amp, baseline=2e-3, noise=2e-4, bm=bm)
        code, out, err = run("analyse", "-q", "-o", self.out, self.path("spot.txt"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "spot")
        r = j["results"]
        self.assertEqual((r["grid_nx"]["value"], r["grid_ny"]["value"]), (31, 21))
        self.assertEqual((r["y_min"]["value"], r["y_max"]["value"]), (-40, 0))
        self.assertEqual(r["channels"]["value"], 2)
        one, two = (s["results"] for s in j["sections"])
        # the largest amplitude at the spot's far edge (x = 48 um), divided by the BM the spot's own
        self.assertAlmostEqual(one["largest_amplitude"]["value"], 0.03 * 1.48, delta=1.5e-3)
        self.assertAlmostEqual(two["largest_amplitude"]["value"], 0.015 * 1.48, delta=1.5e-3)
        self.assertAlmostEqual(one["largest_amplitude_bm"]["value"], 0.03, delta=1.5e-3)
        self.assertAlmostEqual(two["largest_amplitude_bm"]["value"], 0.015, delta=1.5e-3)
        self.assertIn("negative pulses", " ".join(j["sections"][1]["notes"]))
        # the amplitudes' errors: one sample's noise (0.2 mV, and that of the subtracted
        # baseline), the mean's over the square root of the 31 x 21 cells
        for part in (one, two):
            e = part["largest_amplitude"]["uncertainty"]
            self.assertAlmostEqual(e, 2e-4, delta=0.3e-4)
            self.assertAlmostEqual(part["mean_amplitude"]["uncertainty"], e / math.sqrt(31 * 21), delta=1e-9)
            # over the BM of its cell, 1 ... 1.6 across the scan
            bm = part["largest_amplitude_bm"]["uncertainty"]
            self.assertTrue(e / 1.6 <= bm <= e, (bm, e))
        self.assertEqual(r["grid_nx"]["kind"], "count")
        self.assertEqual(r["amplitude_window_start"]["kind"], "setting")
        # the first edge of the row through the centre: x = 30 - 20 = 10 um, within a step
        self.assertAlmostEqual(one["edge_position"]["value"], 10, delta=2)
        self.assertEqual([p["name"] for p in j["plots"]], ["map_ch1", "bm_map_ch1", "map_ch2", "bm_map_ch2"])
        self.assert_map_plot(j["plots"][0]["png"])

    def test_scan_file_cut_short(self):
        write_scan_text(self.path("spot.txt"), 5, 4, 0, 1, 0, 1, lambda x, y: 0.01)
        with open(self.path("spot.txt"), "rb") as f:
            data = f.read()
        for name, size in (("cut.txt", len(data) // 2), ("head.txt", 60)):
            with open(self.path(name), "wb") as f:
                f.write(data[:size])
            code, out, err = run("analyse", "-q", "-o", self.out, "--format", "scan", self.path(name))
            BadInput.one_line_failure(self, code, out, err, 1, name)

    def assert_map_plot(self, png):
        import numpy as np
        argb = png_pixels(png)
        # a colour map: many colours, and more than an empty frame's ink
        self.assertGreater(len(np.unique(argb)), 20)
        self.assertGreater((argb != 0xFFFFFFFF).mean(), 0.1)

    def test_records_of_every_header_type_found_by_their_sizes(self):
        tau, A = 2.0, 0.05
        charge = A * tau * math.e  # integral of A (u/tau) exp(1 - u/tau) over u > 0 [V ns]
        cases = [(0, 1, (100,)), (1, 1, (100,)), (2, 1, (-150,)), (3, 2, (100,)), (4, 2, (100, 200))]
        for rtype, channels, volts in cases:
            with self.subTest(type=rtype):
                name = "rec%d" % rtype
                write_record(self.path(name + ".dat"), rtype, [A] * 40, channels=channels, voltages=volts,
                             noise=5e-4, baseline=1e-3, tau=tau)
                code, out, err = run("analyse", "-q", "-o", self.out, self.path(name + ".dat"))
                self.assertEqual(code, 0, err)
                j = results(self.out, name)
                self.assertEqual(j["kind"], "multi")
                self.assertEqual(j["header"]["header type"], "%d (from the sizes)" % rtype)
                self.assertEqual(j["results"]["events"]["value"], 40)
                self.assertEqual(j["results"]["channels"]["value"], channels)
                groups = len(volts) if rtype in (2, 4) else 1
                self.assertEqual(len(j["sections"]), channels * groups)
                for s in j["sections"]:
                    c = int(s["key"].split("_")[1])
                    res = s["results"]
                    self.assertEqual(res["events"]["value"], 40 // groups)
                    self.assertAlmostEqual(res["mean_pulse_peak"]["value"], A / c, delta=4e-4)
                    self.assertAlmostEqual(res["mean_pulse_peak_time"]["value"], tau, delta=0.4)
                    self.assertAlmostEqual(res["mean_charge"]["value"], charge / c, delta=0.01 * charge)
                names = [p["name"] for p in j["plots"]]
                self.assertEqual(names[:3], ["mean_ch1", "height_ch1", "charge_ch1"])
                if rtype == 4:
                    self.assertEqual([s["results"]["bias"]["value"] for s in j["sections"][:2]], [100, 200])

    def test_record_with_landau_heights_negative_pulses_and_given_type(self):
        import ROOT
        rnd = ROOT.TRandom3(7)
        width, A = 0.003, -0.04
        # Landau heights with their most probable value at A, the tail away from zero
        heights = [A - width * (rnd.Landau(0, 1) + 0.22278) for _ in range(3000)]
        write_record(self.path("landau.dat"), 2, heights, points=300, noise=2e-4)
        mpv_charge = abs(A) * 2.0 * math.e
        for args in (["--type", "2"], ["--format", "multi:2"], []):
            with self.subTest(args=args):
                code, out, err = run("analyse", "-q", "-o", self.out, *args, self.path("landau.dat"))
                self.assertEqual(code, 0, err)
                j = results(self.out, "landau")
                res = j["sections"][0]["results"]
                self.assertIn("negative pulses", " ".join(j["sections"][0]["notes"]))
                self.assertAlmostEqual(res["height_mpv"]["value"], abs(A), delta=0.1 * abs(A))
                self.assertAlmostEqual(res["charge_mpv"]["value"], mpv_charge, delta=0.1 * mpv_charge)
                # the Landau tail: the mean lies above the median, the median above the most probable value
                self.assertGreater(res["mean_charge"]["value"], res["median_charge"]["value"])
                self.assertGreater(res["median_charge"]["value"], 0.98 * res["charge_mpv"]["value"])
                self.assertEqual(j["header"]["header type"], "2 (given)" if args else "2 (from the sizes)")
                # the Landau-Gauss fit: the charge's Landau has the most probable value and the
                # width of the heights times tau*e
                self.assertAlmostEqual(res["landau_gauss_mpv"]["value"], mpv_charge, delta=0.03 * mpv_charge)
                self.assertAlmostEqual(res["landau_gauss_width"]["value"], width * 2 * math.e,
                                       delta=0.25 * width * 2 * math.e)

    def test_bad_records(self):
        write_record(self.path("rec0.dat"), 0, [0.05] * 10)
        with open(self.path("rec0.dat"), "ab") as f:
            f.write(b"\0" * 6)  # not whole events after any header
        one_line = BadInput.one_line_failure
        code, out, err = run("analyse", "-q", "-o", self.out, self.path("rec0.dat"))
        one_line(self, code, out, err, 1, "header type 0", "not whole events", "--type 0")
        with open(self.path("zeros.dat"), "wb") as f:
            f.write(b"\0" * 8000)
        code, out, err = run("analyse", "-q", "-o", self.out, self.path("zeros.dat"))
        one_line(self, code, out, err, 1, "cannot tell the kind")
        # a type that does not fit: the record reader's reason
        write_record(self.path("rec.dat"), 0, [0.05] * 10)
        code, out, err = run("analyse", "-q", "-o", self.out, "--format", "multi:2", self.path("rec.dat"))
        one_line(self, code, out, err, 1, "header type 2")
        # cut short inside event 31 of 40 (type 4 counts its events): a reason, and with
        # --type the 30 whole events
        write_record(self.path("cut.dat"), 4, [0.05] * 20 + [0.03] * 20, channels=2, voltages=(100, 200))
        with open(self.path("cut.dat"), "r+b") as f:
            f.truncate(3000 + 30 * 2 * 400 * 4 + 100)
        code, out, err = run("analyse", "-q", "-o", self.out, self.path("cut.dat"))
        one_line(self, code, out, err, 1, "header type 4", "not whole events", "--type 4")
        code, out, err = run("analyse", "-q", "-o", self.out, "--type", "4", self.path("cut.dat"))
        self.assertEqual(code, 0, err)
        j = results(self.out, "cut")
        self.assertIn("the header counts 40 events, the file holds 30 whole ones: those are analysed", j["notes"])
        self.assertEqual([s["results"]["events"]["value"] for s in j["sections"]], [20, 10, 20, 10])
        self.assertAlmostEqual(j["sections"][1]["results"]["mean_pulse_peak"]["value"], 0.03, delta=1e-4)
        for bad in (["--type", "5"], ["--format", "multi:x"]):
            code, out, err = run("analyse", "-q", "-o", self.out, *bad, self.path("rec.dat"))
            one_line(self, code, out, err, 2, "bad value")


class ReportInBrowser(InBrowser, Work):
    """The report opened in headless Chromium (Debian's package, installed by tools/setup.sh)."""

    def test_report_renders_with_every_plot(self):
        code, _, err = run("analyse", "-q", "--tau", "-o", self.out)
        self.assertEqual(code, 0, err)
        for name in ("simulated-ir", "simulated-red"):
            j = results(self.out, name)
            html = os.path.abspath(os.path.join(self.out, name + ".html"))
            url = "file://" + html
            dom = self.browser("--dump-dom", url)
            plots = [p["name"] for p in j["plots"]]
            self.assertEqual(len(plots), 4)
            # every plot is in the page and was decoded by the browser
            for p in plots:
                self.assertIn('id="plot-%s"' % p, dom)
            self.assertIn('data-plots-loaded="%d/%d"' % (len(plots), len(plots)), dom)
            # the numbers with their units and the file's header values
            self.assertIn("full depletion voltage", dom)
            self.assertIn("effective trapping time", dom)
            self.assertIn(" ns</td>", dom)
            self.assertIn("12.05.2009 10:30:00", dom)
            self.assertIn("tau-range", dom)
            # each result as value +- uncertainty, a status other than ok in words, and how it was obtained
            self.assertRegex(dom, r'data-key="largest_charge" data-status="ok"><td>largest charge</td>'
                                  r'<td class="num">[0-9.]+ \+- [0-9.]+ V ns</td><td>ok</td><td>sum of the samples')
            if name == "simulated-red":
                self.assertIn("<td>below: depleted at every measured voltage (Vfd below 150 V)</td>", dom)
            else:
                self.assertRegex(dom, r'data-key="full_depletion_voltage" data-status="ok"><td>full depletion '
                                      r'voltage</td><td class="num">[0-9.]+ \+- [0-9.]+ V</td><td>ok</td>'
                                      r'<td>two lines meeting at a free knee')
            # the report needs nothing beside it
            self.assertNotIn('src="simulated', dom)
            shot = self.path(name + ".png")
            self.browser("--screenshot=" + shot, "--window-size=1000,3200", url)
            self.assert_not_blank(shot)

    def test_reports_of_a_multi_channel_file_a_scan_and_a_record(self):
        subprocess.run([DRIFTSIM, "--out", self.dir], check=True, capture_output=True, timeout=300)
        write_multi_tct(self.path("three.tct"), self.path("ir.tct"), [1, 0.5, 2])
        write_record(self.path("rec.dat"), 4, [0.05] * 40, channels=2, voltages=(100, 200), noise=5e-4)
        code, _, err = run("analyse", "-q", "-o", self.out, self.path("three.tct"), self.path("edge_le.bin"),
                           self.path("rec.dat"))
        self.assertEqual(code, 0, err)
        expect = {"three": (9, ["Channel 1", "Channel 3", "full depletion voltage"]),
                  "edge_le": (2, ["Channel 1", "edge at x", "grid x", "little-endian", " um</td>"]),
                  "rec": (6, ["Channel 2, 200 V", "mean pulse peak", "most probable charge", " V ns</td>"])}
        for name, (count, words) in expect.items():
            with self.subTest(report=name):
                j = results(self.out, name)
                url = "file://" + os.path.abspath(os.path.join(self.out, name + ".html"))
                dom = self.browser("--dump-dom", url)
                plots = [p["name"] for p in j["plots"]]
                self.assertEqual(len(plots), count)
                for p in plots:
                    self.assertIn('id="plot-%s"' % p, dom)
                self.assertIn('data-plots-loaded="%d/%d"' % (count, count), dom)
                for w in words:
                    self.assertIn(w, dom)
                for s in j["sections"]:
                    self.assertIn('id="results-%s"' % s["key"], dom)
                shot = self.path(name + ".png")
                self.browser("--screenshot=" + shot, "--window-size=1000,1600", url)
                self.assert_ink(shot, (1600, 1000), 50, 2)

    def assert_not_blank(self, png):
        # text, tables and four plots: many colours, and ink in every quarter of the page
        self.assert_ink(png, (3200, 1000), 100, 4)


class Install(Work):
    def test_installed_program_and_library(self):
        prefix = self.path("prefix")
        subprocess.run([os.environ["DK_CMAKE"], "--install", os.environ["DK_BUILD_DIR"], "--prefix", prefix],
                       check=True, capture_output=True, timeout=120)
        # the dictionary's C++ module with its maps, or the plain dictionary's _rdict.pcm
        if os.path.exists(os.path.join(os.environ["DK_BUILD_DIR"], "lib", "DriftKit.pcm")):
            dictionary = ("lib/DriftKit.pcm", "lib/module.modulemap", "include/DriftKit/module.modulemap")
        else:
            dictionary = ("lib/libDriftKit_rdict.pcm",)
        for f in ("bin/driftkit", "lib/libDriftKit.so", "lib/libDriftKit.rootmap", "include/DriftKit/MeasureWF.h") + dictionary:
            self.assertTrue(os.path.exists(os.path.join(prefix, f)), f)
        simulate(self.path("a.tct"), vfd=80)
        # the installed program runs without the build tree on the library path
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        p = subprocess.run([os.path.join(prefix, "bin/driftkit"), "analyse", "-q", "-o", self.out, self.path("a.tct")],
                           capture_output=True, text=True, env=env, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertAlmostEqual(results(self.out, "a")["results"]["full_depletion_voltage"]["value"], 80, delta=1.0)


if __name__ == "__main__":
    unittest.main()

"""A campaign end to end: the simulator writes an annealing series of twelve
bias scans with realistic noise, `driftkit analyse -j N` analyses them in
several processes (or, -j 1, one after another in one) and fits the annealing
model to |Neff|;
the fit must give back the simulator's parameters within their uncertainties
and the reverse-annealing time within 10 %. The summary page renders in
headless Chromium with every plot decoded, also when a file failed."""
import csv
import json
import math
import os
import shutil
import subprocess
import tempfile
import unittest

from browser import InBrowser
from test_cli_py import DRIFTSIM

DRIFTKIT = os.environ.get("DK_DRIFTKIT", "driftkit")

# the simulator's model (second order): cm^-3 and h
TRUTH = {"Na": 1e12, "tau_a": 1.0, "Nc": 1e12, "NY": 2e12, "tau_y": 50.0}


def series(dirname, seed, noise="0.0001", scatter="0.005"):
    # the simulator makes the directory of its pattern
    p = subprocess.run([DRIFTSIM, "--series", os.path.join(dirname, "anneal_@min.tct"), "--noise", noise,
                        "--scatter", scatter, "--seed", str(seed), "--pulses", "scaled",
                        "--na", "1e12", "--tau-a", "1", "--nc", "1e12", "--ny", "2e12", "--tau-y", "50"],
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stdout + p.stderr
    return sorted(os.path.join(dirname, f) for f in os.listdir(dirname))


def campaign(out, files, *opts, analyse=(), quiet=True):
    p = subprocess.run([DRIFTKIT, "analyse", *(["-q"] if quiet else []), "-o", out, *opts, *analyse, *files],
                       capture_output=True, text=True, timeout=600)
    return p.returncode, p.stdout, p.stderr


def scale_of(a):
    # the factor of the fit's own uncertainties: sqrt(chi2/ndf) when above 1, else 1
    return max(1.0, math.sqrt(a["chi2"] / a["ndf"]))


PARAMETERS = {"Na": "cm^-3", "tau_a": "h", "Nc": "cm^-3", "NY": "cm^-3", "tau_y": "h"}


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dkcampaign")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *name):
        return os.path.join(self.dir, *name)


class AnnealingSeries(Work):
    def test_fit_recovers_the_simulated_model(self):
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                files = series(self.path("series", "s%d" % seed), seed)
                self.assertEqual(len(files), 12)
                out = self.path("out%d" % seed)
                code, _, err = campaign(out, files, "-j", "4", "--thickness", "300", "--annealing", "second")
                self.assertEqual(code, 0, err)
                with open(os.path.join(out, "campaign.json")) as f:
                    c = json.load(f)
                self.assertEqual(len(c["files"]), 12)
                # dates one annealing step apart: the hours are the annealing times
                self.assertEqual([e["hours"] for e in c["files"]],
                                 [0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256])
                a = c["annealing"]
                self.assertEqual(a["model"], "second")
                self.assertEqual(a["ndf"], 7)
                for name, truth in TRUTH.items():
                    q = a["parameters"][name]
                    self.assertLess(abs(q["value"] - truth), 3 * q["uncertainty"], (name, q))
                tau_y = a["parameters"]["tau_y"]["value"]
                self.assertLess(abs(tau_y - 50) / 50, 0.10, tau_y)
                # a file-to-file scatter of 0.5 % that no file's uncertainty holds: chi2/ndf above 1,
                # the uncertainties scaled by its square root
                self.assertGreater(a["uncertainty_scale"], 1)
                self.assertAlmostEqual(a["uncertainty_scale"], scale_of(a), places=12)

    def test_large_scatter_scaled_uncertainties_cover(self):
        # a 2 % file-to-file scatter of Vfd: the fit's own 2-sigma intervals miss the truth of these
        # parameters, the scaled ones hold every parameter's truth
        missed = {1: ["NY"], 4: ["Nc", "tau_y"], 8: ["Nc", "tau_y"]}
        for seed, names in missed.items():
            with self.subTest(seed=seed):
                files = series(self.path("series", "s%d" % seed), seed, scatter="0.02")
                out = self.path("out%d" % seed)
                code, printed, err = campaign(out, files, "-j", "4", "--thickness", "300", quiet=False)
                self.assertEqual(code, 0, err)
                with open(os.path.join(out, "campaign.json")) as f:
                    a = json.load(f)["annealing"]
                scale = a["uncertainty_scale"]
                self.assertGreater(scale, 2)
                self.assertAlmostEqual(scale, scale_of(a), places=12)
                self.assertEqual(printed.splitlines()[-1],
                                 "driftkit: 12 files, 0 failed, 12 results; annealing fitted, uncertainties scaled "
                                 "by sqrt(chi2/ndf) = %.3g; %s/campaign.html" % (scale, out))
                for name, truth in TRUTH.items():
                    q = a["parameters"][name]
                    self.assertLess(abs(q["value"] - truth), 2 * q["uncertainty"], (name, q))
                for name in names:
                    q = a["parameters"][name]
                    self.assertGreater(abs(q["value"] - TRUTH[name]), 2 * q["uncertainty"] / scale, (name, q))

    def test_in_process_alike(self):
        # -j 1: the files one after another in one process; -j 2: two at once in processes of their own;
        # the outputs alike, side by side in OUT as one after another, and the same summary
        files = series(self.path("s"), 6)
        code, _, err = campaign(self.path("one"), files, "-j", "1", "--thickness", "300")
        self.assertEqual(code, 0, err)
        code, _, err = campaign(self.path("two"), files, "-j", "2", "--thickness", "300")
        self.assertEqual(code, 0, err)
        with open(self.path("one", "campaign.json")) as f:
            one = json.load(f)
        with open(self.path("two", "campaign.json")) as f:
            two = json.load(f)
        self.assertEqual(one["files"][0]["report"], "anneal_0min.html")
        self.assertTrue(os.path.isfile(self.path("one", "anneal_0min.json")))
        self.assertEqual(two["files"][0]["report"], "anneal_0min.html")
        self.assertEqual(sorted(os.listdir(self.path("one"))), sorted(os.listdir(self.path("two"))))
        self.assertEqual(one["annealing"], two["annealing"])
        self.assertEqual([e["results"] for e in one["files"]], [e["results"] for e in two["files"]])

    def test_arrhenius_scaling_and_first_order(self):
        files = series(self.path("s"), 4)
        out = self.path("out")
        code, _, err = campaign(out, files, "--thickness", "300", "--temperature", "60", "--reference", "20",
                                "--activation-energy", "1.09,1.33")
        self.assertEqual(code, 0, err)
        code, _, err = campaign(self.path("plain"), files, "--thickness", "300")
        self.assertEqual(code, 0, err)
        with open(os.path.join(out, "campaign.json")) as f:
            a = json.load(f)["annealing"]
        with open(self.path("plain", "campaign.json")) as f:
            plain = json.load(f)["annealing"]
        self.assertEqual(a["temperature_C"], 60)
        self.assertEqual(a["reference_temperature_C"], 20)
        self.assertEqual(a["activation_energy_eV"], {"beneficial": 1.09, "reverse": 1.33})
        self.assertNotIn("temperature_C", plain)
        # annealing at 60 C runs exp(Ea/kB (1/293.15 K - 1/333.15 K)) times faster than at 20 C:
        # 177.8 times for the beneficial (1.09 eV), 556.3 times for the reverse annealing (1.33 eV)
        for name, factor in (("tau_a", 177.80), ("tau_y", 556.32)):
            ratio = a["parameters"][name]["value"] / plain["parameters"][name]["value"]
            self.assertLess(abs(ratio / factor - 1), 2e-3, (name, ratio))
        code, _, err = campaign(self.path("first"), files, "--thickness", "300", "--annealing", "first")
        self.assertEqual(code, 0, err)
        with open(self.path("first", "campaign.json")) as f:
            self.assertEqual(json.load(f)["annealing"]["model"], "first")


class SummaryInBrowser(InBrowser, Work):
    def test_summary_with_a_failed_file(self):
        files = series(self.path("s"), 5)
        bad = self.path("s", "broken.tct")
        with open(bad, "w") as f:
            f.write("not a measurement\n")
        out = self.path("out")
        code, _, err = campaign(out, files + [bad], "-j", "2", "--thickness", "300", analyse=["--tau"])
        self.assertEqual(code, 1, err)
        self.assertIn("driftkit: %s: cannot tell the kind of file; give --format (" % bad, err)
        # the summary's structure
        with open(os.path.join(out, "campaign.json")) as f:
            c = json.load(f)
        self.assertEqual(len(c["files"]), 12)
        for e in c["files"]:
            self.assertLessEqual({"input", "date", "hours", "results"}, set(e))
            self.assertLessEqual({"full_depletion_voltage", "neff"}, set(e["results"]))
            self.assertEqual(e["results"]["neff"]["unit"], "cm^-3")
        self.assertEqual(c["files"][0]["date"], "12.05.2009 10:30:00")
        a = c["annealing"]
        self.assertEqual(a["model"], "second")
        self.assertEqual(set(a["parameters"]), set(PARAMETERS))
        for name, unit in PARAMETERS.items():
            self.assertEqual(set(a["parameters"][name]), {"value", "uncertainty", "unit"})
            self.assertEqual(a["parameters"][name]["unit"], unit)
        self.assertIsInstance(a["chi2"], float)
        self.assertEqual(a["ndf"], 7)
        self.assertEqual(len(c["failed"]), 1)
        self.assertEqual(c["failed"][0]["input"], bad)
        self.assertEqual(c["failed"][0]["exit_code"], 1)
        self.assertIn("cannot tell the kind of file", c["failed"][0]["reason"])
        # each file's outputs in OUT as with one file; no log of the processes left behind
        self.assertTrue(os.path.isfile(os.path.join(out, "anneal_0min.json")))
        self.assertEqual([n for n in os.listdir(out) if n.startswith(".") and n != ".driftkit.lock"], [])
        with open(os.path.join(out, "campaign.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 13, [(r["file"], r["analysis"], r["reason"]) for r in rows])
        self.assertEqual([r["analysis"] for r in rows].count("failed"), 1)
        self.assertEqual(rows[-1]["file"], bad)
        self.assertIn("cannot tell the kind of file", rows[-1]["reason"])
        url = "file://" + os.path.abspath(os.path.join(out, "campaign.html"))
        dom = self.browser("--dump-dom", url)
        with open(os.path.join(out, "campaign.json")) as f:
            plots = [p["name"] for p in json.load(f)["plots"]]
        self.assertEqual(plots, ["full_depletion_voltage", "neff"])
        for p in plots:
            self.assertIn('id="plot-%s"' % p, dom)
        self.assertIn('data-plots-loaded="2/2"', dom)
        self.assertIn('<a href="anneal_0min.html">', dom)
        self.assertIn('id="failed"', dom)
        self.assertIn("<th>tau_y</th>", dom)
        self.assertIn("; uncertainties scaled by sqrt(chi2/ndf) = %.3g." % a["uncertainty_scale"], dom)
        # the linked report of a file is there and opens
        self.assertIn("full depletion voltage", self.browser("--dump-dom", "file://" + os.path.abspath(
            os.path.join(out, "anneal_0min.html"))))
        shot = self.path("campaign.png")
        self.browser("--screenshot=" + shot, "--window-size=1000,1800", url)
        self.assert_ink(shot, (1800, 1000), 50, 3)


class InPython(Work):
    def test_analyse_campaign_table_and_fit(self):
        # jobs=2: the program with -j 2, two files at once; jobs=1: the files one after another in this
        # process through libDriftKitProgram; the same table and fit
        import driftkit
        import pandas as pd
        files = series(self.path("s"), 7)
        bad = self.path("s", "broken.tct")
        with open(bad, "w") as f:
            f.write("not a measurement\n")
        out = self.path("out")
        table, fit = driftkit.analyse_campaign(files + [bad], out=out, jobs=2, thickness=300, annealing="second")
        serial, serial_fit = driftkit.analyse_campaign(files + [bad], out=self.path("serial"), jobs=1,
                                                       thickness=300, annealing="second")
        pd.testing.assert_frame_equal(table, serial)
        self.assertEqual(table.attrs, serial.attrs)
        self.assertEqual(fit, serial_fit)
        self.assertEqual(table.attrs["exit_code"], 1)
        self.assertEqual(len(table), 13)
        # the rows in the order of the measurement times, the failed file last
        self.assertEqual(sorted(table["input"][:12]), sorted(files))
        self.assertEqual(table["input"].iloc[-1], bad)
        self.assertEqual(list(table["hours"][:12]), [0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256])
        self.assertIn("cannot tell the kind of file", table["reason"].iloc[-1])
        self.assertTrue(table["reason"][:12].isna().all())
        self.assertTrue((table["full_depletion_voltage"][:12] > 50).all())
        self.assertTrue((table["neff"][:12] > 1e11).all())
        with open(os.path.join(out, "campaign.json")) as f:
            self.assertEqual(fit, json.load(f)["annealing"])
        self.assertEqual(fit["model"], "second")
        self.assertAlmostEqual(fit["uncertainty_scale"], scale_of(fit), places=12)
        for name, truth in TRUTH.items():
            q = fit["parameters"][name]
            self.assertLess(abs(q["value"] - truth), 3 * q["uncertainty"], (name, q))
        with self.assertRaises(ValueError):
            driftkit.analyse_campaign(files[:1], out=out)

    def test_jobs_follow_roots_choice(self):
        # one after another unless the user enabled ROOT's implicit multithreading: then ROOT's pool size
        import ROOT
        import driftkit
        self.assertEqual(driftkit._campaign_jobs(None), 1)
        self.assertEqual(driftkit._campaign_jobs(3), 3)
        ROOT.EnableImplicitMT(3)
        try:
            # ROOT sizes its pool to at most the cores the process may use
            pool = int(ROOT.GetThreadPoolSize())
            self.assertIn(pool, range(1, 4))
            self.assertEqual(driftkit._campaign_jobs(None), pool)
        finally:
            ROOT.DisableImplicitMT()
        with self.assertRaises(ValueError):
            driftkit._campaign_jobs(0)


if __name__ == "__main__":
    unittest.main()

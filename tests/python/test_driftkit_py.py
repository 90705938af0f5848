"""The driftkit Python module: len(), iteration over (voltage, waveform) pairs
and numpy arrays of a waveform set, checked against the file's own numbers;
errors from each pulse's baseline noise, the mplhep recipe, the per-voltage
DataFrame, the version, and driftkit.analyse where the library holds the
program's entry."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)
DRIFTSIM = os.environ.get("DK_DRIFTSIM", "driftsim")


class WaveformSetInPython(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.file = os.path.join(cls.dir.name, "neg.tct")
        # negative bias, noise and a baseline offset, 777 samples of 0.05 ns
        subprocess.run([DRIFTSIM, "--voltages", "30,60,90,250", "--polarity", "-", "--noise", "5e-4",
                        "--baseline", "0.002", "--points", "777", "--dt", "0.05", "--t0", "-3", cls.file],
                       check=True, stdout=subprocess.DEVNULL)
        cls.samples = np.loadtxt(cls.file, skiprows=6, max_rows=777)  # P rows of N columns

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_len_and_pairs(self):
        m = ROOT.MeasureWF(self.file, 0)
        self.assertEqual(len(m), 4)
        pairs = list(m)
        self.assertEqual([v for v, _ in pairs], [-30.0, -60.0, -90.0, -250.0])
        for i, (v, w) in enumerate(pairs):
            self.assertEqual(w.GetName(), m.GetHA(i).GetName())
            self.assertEqual(v, m.GetVoltage(i))

    def test_arrays_hold_the_samples_at_their_times(self):
        m = driftkit.MeasureWF(self.file, 0)
        volts, t, pulses = m.arrays()
        self.assertEqual(volts.shape, (4,))
        self.assertEqual(t.shape, (777,))
        self.assertEqual(pulses.shape, (4, 777))
        np.testing.assert_allclose(t, -3 + 0.05 * np.arange(777), atol=1e-5)
        np.testing.assert_allclose(pulses, self.samples.T.astype(np.float32), rtol=1e-6, atol=1e-9)
        # negative pulses: the peak lies below the baseline
        self.assertLess(pulses[3].min(), -0.01)
        self.assertAlmostEqual(float(np.median(pulses[3][t < -0.5])), 0.002, delta=3e-4)

    def test_sets_without_waveforms(self):
        empty = ROOT.MeasureWF(3)
        self.assertEqual(len(empty), 3)
        self.assertEqual([w for _, w in empty], [None, None, None])
        with self.assertRaises(ValueError):
            empty.arrays()
        missing = ROOT.MeasureWF(os.path.join(self.dir.name, "none.tct"), 0)
        self.assertEqual(len(missing), 0)
        self.assertEqual(list(missing), [])
        volts, t, pulses = missing.arrays()
        self.assertEqual((volts.size, t.size, pulses.size), (0, 0, 0))

    def test_errors_are_the_baseline_noise_of_each_pulse(self):
        m = driftkit.MeasureWF(self.file, 0)
        volts, t, pulses, errors = m.arrays(errors=True)
        self.assertEqual(errors.shape, pulses.shape)
        before = t < 0
        for j in range(len(volts)):
            # one value per pulse, the RMS of its samples before t = 0 (0.5 mV simulated) ...
            self.assertTrue(np.all(errors[j] == errors[j, 0]))
            self.assertAlmostEqual(errors[j, 0], np.std(pulses[j][before], ddof=1), delta=1e-12)
            self.assertAlmostEqual(errors[j, 0], 5e-4, delta=1e-4)
        # ... not the histograms' own bin errors, which are the sample values
        h = m.GetHA(3)
        peak = int(np.argmin(pulses[3])) + 1
        self.assertAlmostEqual(h.GetBinError(peak), abs(h.GetBinContent(peak)), delta=1e-9)
        self.assertLess(errors[3, peak - 1], 0.1 * abs(pulses[3, peak - 1]))

    def test_waveform_for_plots_and_fits(self):
        m = driftkit.MeasureWF(self.file, 0)
        volts, t, pulses, errors = m.arrays(errors=True)
        w = m.waveform(2)
        self.assertEqual(w.voltage, -90.0)
        np.testing.assert_array_equal(w.t, t)
        np.testing.assert_array_equal(w.values, pulses[2])
        np.testing.assert_allclose(w.errors, errors[2])
        self.assertEqual(w.edges.shape, (778,))
        np.testing.assert_allclose(np.diff(w.edges), 0.05, atol=1e-5)
        alone = driftkit.waveform(m.GetHA(2))
        self.assertTrue(np.isnan(alone.voltage))
        np.testing.assert_array_equal(alone.values, w.values)
        with self.assertRaises(IndexError):
            m.waveform(4)

    def test_mplhep_recipe_draws_the_noise_as_error_bars(self):
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import mplhep

        m = driftkit.MeasureWF(self.file, 0)
        w = m.waveform(3)
        fig, ax = plt.subplots()
        artists = mplhep.histplot(w.values, w.edges, yerr=w.errors, ax=ax, label="%g V" % w.voltage)
        bars = artists[0].errorbar.lines[2][0].get_segments()
        half = np.array([abs(seg[1][1] - seg[0][1]) / 2 for seg in bars])
        np.testing.assert_allclose(half, w.errors, rtol=1e-6)
        out = os.path.join(self.dir.name, "pulse.png")
        fig.savefig(out)
        plt.close(fig)
        self.assertGreater(os.path.getsize(out), 1000)

    def test_readme_recipe_runs_as_written(self):
        readme = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            section = f.read().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
        recipe = re.findall(r"```python\n(.*?)```", section, re.S)
        self.assertEqual(len(recipe), 1)
        with tempfile.TemporaryDirectory() as d:
            driftkit.simulate(os.path.join(d, "scan.tct"), voltages="20:200:20", noise=1e-3)
            env = dict(os.environ, MPLBACKEND="Agg")
            done = subprocess.run([sys.executable, "-c", recipe[0]], cwd=d, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertGreater(os.path.getsize(os.path.join(d, "pulses.png")), 1000)

    def test_table_has_one_row_per_voltage(self):
        m = driftkit.MeasureWF(self.file, 0)
        df = m.table(0, 30)
        self.assertEqual(list(df.columns), ["voltage_V", "charge_Vns", "peak_V", "peak_time_ns", "baseline_V", "noise_V"])
        self.assertEqual(list(df.voltage_V), [-30.0, -60.0, -90.0, -250.0])
        # negative pulses on a 2 mV baseline with 0.5 mV of noise
        self.assertTrue((df.charge_Vns < 0).all() and (df.peak_V < 0).all())
        np.testing.assert_allclose(df.baseline_V, 0.002, atol=2e-4)
        np.testing.assert_allclose(df.noise_V, 5e-4, atol=1e-4)
        self.assertTrue(((df.peak_time_ns > 0) & (df.peak_time_ns < 30)).all())
        self.assertEqual(len(driftkit.table(ROOT.MeasureWF(2))), 0)

    def test_import_needs_no_environment(self):
        # the checkout's package in a bare process: no LD_LIBRARY_PATH, no ROOT_INCLUDE_PATH, no PATH
        package = os.path.dirname(os.path.dirname(os.path.abspath(driftkit.__file__)))
        code = "import driftkit; m = driftkit.MeasureWF(%r, 0); e = driftkit.Elec(); e.SetCp(1e-12); print('entries', len(m), type(e).__name__)"
        done = subprocess.run(["env", "-i", "PYTHONPATH=" + package, sys.executable, "-W", "ignore", "-c",
                               code % self.file], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("entries 4 Elec", done.stdout)
        self.assertNotIn("Error", done.stdout)

    def test_version_is_the_project_version(self):
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(DriftKit VERSION ([0-9.]+)", f.read()).group(1)
        self.assertEqual(driftkit.__version__, version)


class Analyse(unittest.TestCase):
    def test_options_become_the_program_arguments(self):
        cases = [
            (dict(), ["s.tct"]),
            (dict(out="d", quiet=True), ["--out", "d", "--quiet", "s.tct"]),
            (dict(window=(0, 30), tau_range=[2, 10], no_baseline=False, model=None),
             ["--window", "0,30", "--tau-range", "2,10", "s.tct"]),
        ]
        for options, args in cases:
            self.assertEqual(driftkit._arguments("s.tct", options), args)

    def test_analyse_in_process(self):
        # the build holds the program's library: the real in-process entry
        self.assertTrue(driftkit.analyse_available())
        with tempfile.TemporaryDirectory() as d:
            scan = driftkit.simulate(os.path.join(d, "scan.tct"), voltages="10:200:10", noise=2e-4)
            result = driftkit.analyse(scan, out=os.path.join(d, "out"), quiet=True)
            self.assertIsInstance(result, dict)
            self.assertEqual(result.exit_code, 0)
            self.assertEqual(result["kind"], "tct")
            self.assertEqual(len(result.table), 20)
            vfd = result["results"]["full_depletion_voltage"]
            self.assertAlmostEqual(vfd["value"], 100, delta=10)
            # the uncertainty and status of the JSON, the charge's error in the table
            self.assertEqual(vfd["status"], "ok")
            self.assertGreater(vfd["uncertainty"], 0)
            self.assertLess(abs(vfd["value"] - 100), 3 * vfd["uncertainty"] + 1)
            self.assertIn("charge_uncertainty_Vns", result.table.columns)
            self.assertTrue((result.table["charge_uncertainty_Vns"] > 0).all())
            self.assertRegex(result.describe(), r"full depletion voltage: [0-9.]+ \+- [0-9.]+ V")
            self.assertTrue(all(os.path.isfile(p) for p in result.plots))


if __name__ == "__main__":
    unittest.main()

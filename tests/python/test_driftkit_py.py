"""The driftkit Python module: len(), iteration over (voltage, waveform) pairs
and numpy arrays of a waveform set, checked against the file's own numbers."""
import os
import subprocess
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


if __name__ == "__main__":
    unittest.main()

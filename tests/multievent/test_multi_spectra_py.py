"""Averages, spectra and the Landau-Gauss function of the multi-event record
from Python, checked against the true event values kept beside the simulated
record (multi.dat: type 4, 2 channels, -100 V and -200 V, 50 events each)."""
import csv
import os
import unittest

import ROOT

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class MultiSpectra(unittest.TestCase):
    def setUp(self):
        self.m = ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4)
        with open(os.path.join(DATA, "multi.csv")) as f:
            self.truth = list(csv.DictReader(f))

    def test_waveform_set_per_voltage(self):
        w = self.m.GetWF()
        self.assertEqual(w.GetEntries(), 2)
        for v in range(2):
            heights = [float(r["amplitude_V"]) for r in self.truth if int(r["voltage_index"]) == v]
            # the minimum of the mean pulse: the mean height on the 2 mV baseline, within the
            # spread of the arrival times
            self.assertAlmostEqual(w.GetHA(v).GetMinimum(), sum(heights) / len(heights) + 0.002,
                                   delta=0.1 * abs(sum(heights) / len(heights)))
            self.assertEqual(w.GetVoltage(v), -100.0 * (v + 1))

    def test_pulse_heights_follow_the_truth(self):
        m = self.m
        m.Weight = -1.0  # negative pulses
        ph = m.PHSpecter(1000, 4000, 0, 4000)  # in mV, the Landau tail included
        m.Weight = 1.0
        self.assertEqual(ph.GetEntries(), 100)
        heights = [-1000 * float(r["amplitude_V"]) - 2 for r in self.truth]
        # noise of 1 mV rms lifts the maximum of each event by a few mV
        self.assertAlmostEqual(ph.GetMean(), sum(heights) / len(heights), delta=4)
        self.assertEqual(m.cevent, 1)

    def test_langaufun_in_a_tf1(self):
        f = ROOT.TF1("lg_py", ROOT.langaufun, 0, 60, 4)
        f.SetParameters(1.0, 10.0, 1.0, 0.001)
        self.assertAlmostEqual(f.Eval(10), 0.1806, delta=0.002)
        f.SetParameter(3, 3.0)
        self.assertGreater(f.GetMaximumX(), 10.0)
        f.SetParameter(0, 0.0)
        self.assertEqual(f.Eval(10), 0.0)

    def test_bad_counts_answer_safely(self):
        m = self.m
        self.assertEqual(m.AverPlot(0).GetEntries(), 0)
        self.assertEqual(m.Time(1, 0, -1111, 0).GetEntries(), 0)
        m.WF(1, 10, 0)
        m.Legend(ROOT.nullptr, 1, 10)


if __name__ == "__main__":
    unittest.main()

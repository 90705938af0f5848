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

    def test_spectra_are_registered_in_the_current_directory(self):
        """m.PHSpecter(); ROOT.Spectrum.Fit("gaus") and a file open for writing that
        takes the spectrum (regression: no returned histogram was registered)."""
        import tempfile
        m = self.m
        m.Weight = -1.0
        ROOT.gROOT.cd()
        m.PHSpecter(10, 180, 0, 6, -1e6, -1e6, 0, 0, 50)
        m.Weight = 1.0
        self.assertEqual(ROOT.Spectrum.GetEntries(), 50)
        ROOT.Spectrum.Fit("gaus", "Q")
        self.assertAlmostEqual(ROOT.Spectrum.GetFunction("gaus").GetParameter(1), 0.4, delta=0.15)
        for name, call in (("AverHis", lambda: m.Average(1, 5)), ("sum", m.Add), ("CModeHis", m.CMHisto),
                           ("th", m.Time), ("aveplot", lambda: m.AverPlot(2))):
            h = call()
            self.assertEqual(ROOT.gROOT.FindObject(name), h, name)
        in_memory = ROOT.Spectrum
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.root")
            f = ROOT.TFile(out, "RECREATE")
            m.PHSpecter()
            self.assertGreater(f.Write(), 0)
            f.Close()  # and the spectrum with it
            self.assertEqual(ROOT.gROOT.FindObject("Spectrum"), in_memory)
            back = ROOT.TFile(out)
            self.assertEqual(back.Get("Spectrum").GetEntries(), 100)
            back.Close()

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

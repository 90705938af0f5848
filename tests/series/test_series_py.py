"""The measurement series from Python: TCTScan by name through the rootmap, on
the simulated annealing series and multi-channel file of the test data."""
import array
import os
import unittest

import ROOT

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class Series(unittest.TestCase):
    def test_annealing_series(self):
        s = ROOT.TCTScan(4)
        steps = array.array("i", [0, 10, 1440, 2880])
        s.ReadFile(os.path.join(DATA, "anneal_@min.tct"), steps, 4, 0.0, 448)
        g = s.FDV(-1111, -1111, 3, 8, 12.2, 16, 1, 2, -1111, 2.0)
        for i, (vfd, hours) in enumerate([(120, 0), (118, 1 / 6), (100, 24), (80, 48)]):
            self.assertAlmostEqual(g.GetY()[i], vfd / (2.0 * 69.3) * 100, delta=100 / (2.0 * 69.3))
            self.assertAlmostEqual(g.GetX()[i], hours, places=4)
        self.assertEqual(g.GetTitle(), "Neff vs. Time")

    def test_multi_channel_and_borrowed_set(self):
        m = ROOT.TCTScan(os.path.join(DATA, "multi.tct"))
        self.assertEqual(m.GetNum(), 3)
        self.assertEqual(m.Get(0).GetHA(1).GetName(), "MWF : Vbias=100.000000(1)")
        q = m.CCE(150.0)
        self.assertAlmostEqual(q.GetY()[2] / q.GetY()[0], 2.0, places=4)
        own = ROOT.MeasureWF(1)
        s = ROOT.TCTScan(2)
        s.AddMeasureWF(0, own)
        s.Merge(m)
        self.assertEqual(s.GetNum(), 5)
        self.assertTrue(s.Get(2) == m.Get(0))
        del s
        self.assertEqual(own.GetEntries(), 1)   # the caller's set is left alone
        self.assertFalse(ROOT.TCTScan(3).Get(0))



class Annealing(unittest.TestCase):
    def test_fit_of_model_points_with_numpy_arrays(self):
        import numpy as np
        hours = np.array([0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256], dtype="d")
        truth = np.array([1.5e12, 2, 0.8e12, 3e12, 40], dtype="d")
        model = np.array([ROOT.AnnealingFit.Model(h, truth, ROOT.AnnealingFit.kFirst) for h in hours])
        rng = np.random.default_rng(3)
        neff = model * (1 + 0.005 * rng.standard_normal(len(hours)))
        fit = ROOT.AnnealingFit(ROOT.AnnealingFit.kFirst)
        self.assertTrue(fit.Fit(len(hours), hours, neff, 0.005 * model))
        self.assertEqual(fit.GetNDF(), 7)
        for i in range(5):
            self.assertLess(abs(fit.GetParameter(i) - truth[i]), 3 * fit.GetError(i), fit.GetParName(i))
        self.assertEqual([fit.GetParUnit(i) for i in range(5)], ["cm^-3", "h", "cm^-3", "cm^-3", "h"])


if __name__ == "__main__":
    unittest.main()

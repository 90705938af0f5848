"""The timing plots, the pulse-tail fits and the field profile from Python:
classes by name through the rootmap, default arguments, results checked
against pulses of known slope, minimum and decay."""
import math
import os
import unittest

import ROOT

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


def make_set(volts, shape, bins=300, lo=0.0, hi=30.0):
    m = ROOT.MeasureWF(len(volts))
    for k, u in enumerate(volts):
        h = ROOT.TH1F("py_w%d" % k, "", bins, lo, hi)
        h.SetDirectory(ROOT.nullptr)
        for j in range(1, bins + 1):
            h.SetBinContent(j, shape(k, h.GetBinCenter(j)))
        m.AddHisto(k, u, h)
    m.SetTemperatures(20.0)
    return m


class Timing(unittest.TestCase):
    def setUp(self):
        self.canvas = ROOT.TCanvas("py_pulse", "", 600, 400)

    def test_rise_and_minimum(self):
        m = make_set([-100.0, -200.0], lambda k, t: 0.01 * (k + 1) * t if t < 10 else 0.0)
        m.DrawMulti()
        g = m.RiseTime(2, 8)
        self.assertEqual(g.GetN(), 2)
        self.assertAlmostEqual(g.GetY()[1], 0.02, delta=1e-5)
        self.assertAlmostEqual(g.GetX()[0], -100.0)

        dips = make_set([1.0, 2.0], lambda k, t: min(abs(t - 12 - k), 5.0) ** 2 - 3)
        p = dips.PosTime(0, 30)
        self.assertAlmostEqual(p.GetX()[0], 12.0, delta=1e-3)
        self.assertAlmostEqual(p.GetX()[1], 13.0, delta=1e-3)
        self.assertTrue(dips.GetHA(1).GetFunction("p2"))


class Tails(unittest.TestCase):
    def test_decay_and_pulse_model(self):
        c = ROOT.TCanvas("py_tails", "", 600, 400)
        m = make_set([100.0, 150.0], lambda k, t: 0.02 * math.exp(-t / 5) if t > 1 else 0.0)
        m.EffTau(0, 1, 2.0, 12.0, 1, 50.0)  # thickness: the default 300 um
        m.EffTauComplex(0, 1, 2.0, 12.0, 1, 10.0)
        f = m.GetHA(0).GetFunction("efit")
        self.assertTrue(f)
        self.assertEqual(f.GetParameter(4), 0.0)
        # the tail is exp(-t/5 ns) times a slowly falling model term: [1] a bit above 5 ns
        self.assertAlmostEqual(abs(f.GetParameter(1)), 5.0, delta=0.5)
        del c


class Field(unittest.TestCase):
    def test_profile_of_the_red_scan(self):
        red = ROOT.MeasureWF(os.path.join(DATA, "red.tct"), 499, -1111)
        x = red.ElField(6, 5, 0, 8, -1, 0)
        self.assertEqual(x.GetName(), "xvst")
        self.assertAlmostEqual(x.GetBinContent(x.GetNbinsX()), 301.0, delta=1e-3)
        prof = red.ElField(6, 5, 0, 8, -1, 4)
        self.assertEqual(prof.GetName(), "E vs x")
        self.assertGreater(prof.GetMaximum(), 0)
        self.assertFalse(red.ElField(6, 0, 0, 8))  # tau = 0: null


if __name__ == "__main__":
    unittest.main()

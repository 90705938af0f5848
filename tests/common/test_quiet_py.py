"""Batch use from Python: the quiet mode of the readers and analyses, results of
the trapping-time analyses as numbers, and waveform plots that read well
without style settings."""
import math
import os
import unittest

import ROOT
from pyfixtures import DATA, printed

ROOT.gROOT.SetBatch(True)


def text_of(fn):
    return printed(fn)[0]


class Quiet(unittest.TestCase):
    def tearDown(self):
        ROOT.MeasureWF.SetQuiet(False)

    def test_reader_and_analysis_print_only_errors(self):
        red = os.path.join(DATA, "red.tct")
        loud = text_of(lambda: ROOT.MeasureWF(red, 0))
        self.assertIn("NumVoltages=7", loud)
        ROOT.MeasureWF.SetQuiet()
        self.assertTrue(ROOT.MeasureWF.IsQuiet())
        self.assertEqual(text_of(lambda: ROOT.MeasureWF(red, 0)), "")
        m = ROOT.MeasureWF(red, 0)
        c = ROOT.TCanvas("py_quiet", "", 600, 400)
        self.assertEqual(text_of(lambda: m.VoltTau(2, 10, 0, m.GetEntries() - 1)), "")
        self.assertAlmostEqual(m.GetLastVoltTau(), 5.0, delta=0.5)
        # an error still shows
        self.assertEqual(text_of(lambda: ROOT.MeasureWF(os.path.join(DATA, "none.tct"), 0)),
                         "\n Error opening file for reading\n")
        ROOT.MeasureWF.SetQuiet(False)
        self.assertEqual(text_of(lambda: ROOT.MeasureWF(red, 0)), loud)


class Results(unittest.TestCase):
    def test_tauvolt_crossing_and_nan_before(self):
        m = ROOT.MeasureWF(os.path.join(DATA, "red.tct"), 0)
        self.assertTrue(math.isnan(m.GetLastTauVolt()))
        c = ROOT.TCanvas("py_tauvolt", "", 600, 400)
        m.TauVolt(2, 10, 0, m.GetEntries() - 1, 0, 50, 4)
        self.assertAlmostEqual(m.GetLastTauVolt(), 5.0, delta=0.5)
        self.assertEqual(len(m.GetLastNeffs()), 0)


class Plots(unittest.TestCase):
    def test_overlay_matches_legend(self):
        m = ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 0)
        c = ROOT.TCanvas("py_overlay", "", 600, 400)
        m.Draw(9, "", -2, 20)
        for i in (1, 5):
            m.Draw(i, "SAME")
        drawn = [o for o in c.GetListOfPrimitives() if o.InheritsFrom("TH1")]
        m.Legend(drawn[0], 1, 9, 4)
        colours = [m.pt.GetListOfLines().At(k).GetTextColor() for k in range(3)]
        self.assertEqual([h.GetLineColor() for h in drawn], [colours[2], colours[0], colours[1]])
        for h in drawn:
            self.assertTrue(h.TestBit(ROOT.TH1.kNoStats))
            self.assertEqual(h.GetSumw2N(), 0)
        self.assertGreaterEqual(c.GetLeftMargin(), 0.129)


if __name__ == "__main__":
    unittest.main()

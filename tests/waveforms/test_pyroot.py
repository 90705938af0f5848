"""DriftKit from Python: the classes come by name through the rootmap (no
library is loaded by hand) and work on the simulated scans of the test data."""
import os
import unittest

import ROOT

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class WaveformSet(unittest.TestCase):
    def test_read_tct_file(self):
        m = ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 500, -1111)
        self.assertEqual(m.GetEntries(), 10)
        self.assertAlmostEqual(m.GetVoltage(4), 100.0)
        self.assertAlmostEqual(m.GetT(), 20.0, places=4)
        h = m.GetHA(4)
        self.assertEqual(h.GetName(), "MWF_12_5_2009_10_30_0100")
        self.assertEqual(h.GetNbinsX(), 500)
        self.assertAlmostEqual(h.GetXaxis().GetXmin(), -5.0, places=5)
        # infrared light: the charge grows like sqrt(U) up to full depletion (100 V)
        q20, q80, q200 = (m.GetHA(i).Integral() for i in (0, 3, 9))
        self.assertAlmostEqual(q80 / q20, 2.0, delta=0.02)
        self.assertGreater(q200, q80)

    def test_numbered_files_and_lookup(self):
        m = ROOT.MeasureWF(10, os.path.join(DATA, "ir"))
        self.assertEqual(m.GetEntries(), 10)
        self.assertEqual(m.GetIndex(60.0), 2)
        self.assertEqual(m(60.0).GetTitle(), "Measured WF 60.00 V")

    def test_empty_set_filled_from_python(self):
        m = ROOT.MeasureWF(3)
        h = ROOT.TH1F("py_pulse", "pulse", 10, 0, 10)
        h.SetDirectory(ROOT.nullptr)
        h.Fill(3.5, 2.0)
        m.AddHisto(1, 150.0, h)
        self.assertEqual(m.GetHA(1).GetBinContent(4), 2.0)
        self.assertFalse(m.GetHA(0))


if __name__ == "__main__":
    unittest.main()

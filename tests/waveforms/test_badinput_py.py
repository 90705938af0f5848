"""Bad input from Python: a directory as a measurement file, a bin count beyond
the limit and null arrays give a message and a set that is safe to use."""
import os
import tempfile
import unittest

import ROOT

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class BadInput(unittest.TestCase):
    def test_directory_and_bin_limit(self):
        with tempfile.TemporaryDirectory() as d:
            m = ROOT.MeasureWF(d)
            self.assertEqual(m.GetEntries(), 0)
            self.assertEqual(m.GetT(), 0)
        m = ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 2147483647)
        self.assertEqual(m.GetEntries(), 0)

    def test_null_arrays(self):
        m = ROOT.MeasureWF(3)
        m.SetVoltages(100.0, 50.0)
        m.SetVoltages(ROOT.nullptr)
        m.SetDate(ROOT.nullptr)
        m.NormArray(3, ROOT.nullptr)
        self.assertEqual([m.GetVoltage(i) for i in range(3)], [100.0, 150.0, 200.0])


if __name__ == "__main__":
    unittest.main()

"""The status from Python: ROOT.dk.LastStatus() after a failed and a good read, and after an analysis."""
import os
import unittest

import ROOT


class Status(unittest.TestCase):
    def test_last_status_after_a_failed_and_a_good_read(self):
        ROOT.MeasureWF.SetQuiet(True)
        ROOT.MeasureWF("/dev/zero", 0)
        s = ROOT.dk.LastStatus()
        self.assertFalse(s.IsOk())
        self.assertEqual((s.GetWhere(), s.GetMessage()), ("MeasureWF", "Error opening file for reading"))
        ROOT.MultiWF("/dev/zero", -1111, 0)
        self.assertEqual(ROOT.dk.LastStatus().GetMessage(), "MultiWF: /dev/zero is not a regular file")
        ROOT.MeasureWF(os.path.join(os.environ["DK_TESTDATA"], "ir.tct"), 0)
        self.assertTrue(ROOT.dk.LastStatus().IsOk())
        ROOT.MeasureWF.SetQuiet(False)

    def test_last_status_after_an_analysis(self):
        ROOT.MeasureWF.SetQuiet(True)
        m = ROOT.MeasureWF(os.path.join(os.environ["DK_TESTDATA"], "ir.tct"), 0)
        m.Integral(0, 40.0, 10.0)  # a reversed window: no charge, with a message
        s = ROOT.dk.LastStatus()
        self.assertFalse(s.IsOk())
        self.assertEqual(
            (s.GetWhere(), s.GetMessage()),
            ("MeasureWF::Integral", "MeasureWF::Integral: the time window 40 ... 10 ns is reversed or not finite; no charge"),
        )
        self.assertGreater(m.GetEntries(), 0)  # an accessor leaves the status of the last call
        self.assertFalse(ROOT.dk.LastStatus().IsOk())
        m.Integral(0, 0.0, 20.0)
        self.assertTrue(ROOT.dk.LastStatus().IsOk())
        self.assertEqual(ROOT.dk.LastStatus().GetMessage(), "")
        ROOT.MeasureWF.SetQuiet(False)


if __name__ == "__main__":
    unittest.main()

"""The readers' status from Python: ROOT.dk.LastStatus() after a failed and a good read."""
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


if __name__ == "__main__":
    unittest.main()

"""Trees of the position-sensitive scan read back with uproot as numpy arrays
and compared with the scan they came from."""
import array
import os
import tempfile
import unittest

import numpy as np
import ROOT
import uproot

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class ScanTree(unittest.TestCase):
    def test_positions_and_waveforms(self):
        s = ROOT.PSTCT(os.path.join(DATA, "edge_be.bin"), 0, 1)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "scan.root")
            n = s.WriteTree(path)
            with uproot.open(path) as f:
                a = f["scan"].arrays(["index", "channel", "x", "y", "z", "u1", "u2", "bm", "samples"], library="np")
                header = f["scan_info"].member("Header")
        self.assertEqual(n, s.NumWF * sum(1 for c in range(4) if s.WFOnOff[c]))
        self.assertEqual(a["samples"].shape[1], s.NP)
        self.assertIn("user = tester", header)
        for e in (0, 17, n - 1):
            ch, ii = int(a["channel"][e]), int(a["index"][e])
            for col, row in (("x", 0), ("y", 1), ("z", 2), ("u1", 3), ("u2", 4), ("bm", 7)):
                self.assertEqual(a[col][e], s.xyz[row][ii])
            h = s.GetHA(ch, ii)
            np.testing.assert_array_equal(a["samples"][e], np.frombuffer(h.GetArray(), np.float32, s.NP, 4))


if __name__ == "__main__":
    unittest.main()

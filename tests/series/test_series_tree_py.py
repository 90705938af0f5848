"""Trees of the series read back with uproot as numpy arrays and compared
with the series they came from."""
import array
import os
import tempfile
import unittest

import numpy as np
import ROOT
import uproot

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class SeriesTree(unittest.TestCase):
    def test_sets_and_times(self):
        s = ROOT.TCTScan(4)
        steps = array.array("i", [0, 10, 1440, 2880])
        s.ReadFile(os.path.join(DATA, "anneal_@min.tct"), steps, 4, 0.0, 448)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "series.root")
            n = s.WriteTree(path)
            with uproot.open(path) as f:
                a = f["series"].arrays(["set", "index", "voltage", "time", "samples"], library="np")
                src = f["series_info"].member("Source")
        self.assertEqual(src, "TCTScan")
        self.assertEqual(n, sum(s.Get(i).GetEntries() for i in range(4)))
        # measurement times of the steps 0, 10 min, 1 day, 2 days
        for i, hours in enumerate([0, 1 / 6, 24, 48]):
            sel = a["set"] == i
            self.assertTrue(np.allclose(a["time"][sel], hours, atol=1e-4))
            m = s.Get(i)
            for e in np.flatnonzero(sel)[[0, -1]]:
                h = m.GetHA(float(a["voltage"][e]))
                np.testing.assert_array_equal(a["samples"][e], np.frombuffer(h.GetArray(), np.float32, h.GetNbinsX(), 4))


if __name__ == "__main__":
    unittest.main()

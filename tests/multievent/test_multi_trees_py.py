"""Trees of the multi-event record read back with uproot as numpy arrays and
compared with the record they came from and the simulator's truth."""
import array
import os
import tempfile
import unittest

import numpy as np
import ROOT
import uproot

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")



def truth(name):
    rows = np.loadtxt(os.path.join(DATA, name), delimiter=",", skiprows=1)
    return rows[:, 0].astype(int), rows[:, 1].astype(int), rows[:, 2]


class MultiTree(unittest.TestCase):
    def test_events_round_trip(self):
        # type 4: 2 channels, 50 events at -100 V then 50 at -200 V, negative pulses
        m = ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "multi.root")
            self.assertEqual(m.WriteTree(path, "ev", "RECREATE", ROOT.nullptr, 0), 100)
            with uproot.open(path) as f:
                a = f["ev"].arrays(["event", "vindex", "voltage", "cmode", "samples0", "samples1"], library="np")
                amp0 = f["ev"]["features0.Amplitude"].array(library="np")
                pol1 = f["ev"]["features1.Polarity"].array(library="np")
                info = f["ev_info"]
                t0, dt, n, src = info.member("T0"), info.member("Dt"), info.member("NSamples"), info.member("Source")
                header = info.member("Header")
        number, vindex, height = truth("multi.csv")
        np.testing.assert_array_equal(a["event"], number)
        np.testing.assert_array_equal(a["vindex"], vindex)
        np.testing.assert_array_equal(a["voltage"], np.where(vindex == 0, -100, -200))
        np.testing.assert_array_equal(a["cmode"], 0)
        self.assertEqual(a["samples0"].shape, (100, m.GetPoints()))
        self.assertEqual((src, n), ("MultiWF", m.GetPoints()))
        self.assertAlmostEqual(t0, m.Gett0() * 1e9 + dt / 2, places=3)
        self.assertAlmostEqual(dt, m.GetDeltat() * 1e9, places=5)
        self.assertIn("comment = simulated Sr90 run", header)
        # the samples are the record's, event by event, for both channels
        for k in (1, 37, 100):
            m.Rewind(k + 1)  # event k loaded
            for c, col in ((0, "samples0"), (1, "samples1")):
                m.SelectPlot(c)
                m.Rewind(k)
                m.Rewind(k + 1)
                np.testing.assert_array_equal(a[col][k - 1], np.frombuffer(m.chis.GetArray(), np.float32, m.GetPoints(), 4))
        # heights measured against the truth (noise 1 mV, baseline 2 mV)
        self.assertTrue(np.all(np.abs(amp0 - np.abs(height)) < 0.006))
        np.testing.assert_array_equal(pol1, -1)

    def test_no_file(self):
        m = ROOT.MultiWF()
        self.assertFalse(m.MakeTree())
        self.assertEqual(m.WriteTree(""), -1)


if __name__ == "__main__":
    unittest.main()

"""Trees of the multi-event record, the position-sensitive scan and the series,
read back with uproot as numpy arrays and compared with the objects they came
from (same test data as the other Python tests)."""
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

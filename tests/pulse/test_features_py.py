"""Pulse features and waveform trees from Python: PulseMeter by name through the
rootmap on numpy samples, and a MeasureWF tree read back with uproot as numpy
arrays, compared with the set it came from."""
import os
import tempfile
import unittest

import numpy as np
import ROOT
import uproot

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class Features(unittest.TestCase):
    def test_gaussian_pulse_from_numpy(self):
        # a negative Gaussian pulse (height 40 mV, width 0.5 ns at 12.3456 ns) on
        # an offset of 5 mV, 999 samples from -20 ns every 0.1 ns
        t0, dt, n, w, delay = -20.0, 0.1, 999, 0.5, 12.3456
        t = t0 + dt * np.arange(n)
        y = 0.005 - 0.04 * np.exp(-0.5 * ((t - delay) / w) ** 2)
        m = ROOT.PulseMeter()
        m.SetFractions(0.5)
        f = m.Measure(n, y.astype(np.float64), t0, dt)
        self.assertEqual(f.Polarity, -1)
        self.assertAlmostEqual(f.Baseline, 0.005, places=7)
        self.assertAlmostEqual(f.Amplitude, 0.04, delta=4e-5)
        self.assertAlmostEqual(f.CFDTime[0], delay - w * np.sqrt(2 * np.log(2)), delta=0.003)
        self.assertAlmostEqual(f.Charge, 0.04 * w * np.sqrt(2 * np.pi), delta=1e-5)
        # the threshold of 50 mV is never reached
        m.Threshold = 0.05
        g = m.Measure(n, y.astype(np.float64), t0, dt)
        self.assertEqual(g.LeadingEdge, ROOT.PulseFeatures.kNoCrossing)
        self.assertTrue(g.HasFlag(ROOT.PulseFeatures.kNoLeadingEdge))


class TreeThroughUproot(unittest.TestCase):
    def test_tree_reads_back_as_numpy(self):
        m = ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 0)
        m.Header = "simulated infrared scan"
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "ir.root")
            self.assertEqual(m.WriteTree(path), 10)
            with uproot.open(path) as f:
                tree = f["wf"]
                a = tree.arrays(["index", "voltage", "current", "temperature", "time", "samples"], library="np")
                amp = tree["features.Amplitude"].array(library="np")
                cfd = tree["features.CFDTime[8]"].array(library="np")
                info = f["wf_info"]
                t0, dt, nsamples = info.member("T0"), info.member("Dt"), info.member("NSamples")
                header, date = info.member("Header"), list(info.member("Date"))
                fractions = info.member("Meter").member("Fraction")
        self.assertEqual(a["samples"].shape, (10, 500))
        self.assertEqual(a["samples"].dtype, np.float32)
        self.assertEqual(nsamples, 500)
        self.assertEqual(header, "simulated infrared scan")
        self.assertEqual(date, [12, 5, 2009, 10, 30, 0])
        self.assertEqual(list(fractions[:2]), [np.float32(0.2), np.float32(0.5)])
        meter = ROOT.PulseMeter()
        for i in range(10):
            h = m.GetHA(i)
            contents = np.array([h.GetBinContent(k + 1) for k in range(h.GetNbinsX())], dtype=np.float32)
            np.testing.assert_array_equal(a["samples"][i], contents)
            self.assertEqual(a["index"][i], i)
            self.assertEqual(a["voltage"][i], np.float32(m.GetVoltage(i)))
            self.assertEqual(a["current"][i], np.float32(m.GetCurrent(i)))
            self.assertEqual(a["temperature"][i], np.float32(m.GetT(i)))
            self.assertAlmostEqual(a["time"][i], m.GetTime(), places=3)
            self.assertAlmostEqual(t0, h.GetBinCenter(1), places=5)
            self.assertAlmostEqual(dt, h.GetBinWidth(1), places=6)
            f = meter.Measure(h)
            self.assertEqual(amp[i], np.float32(f.Amplitude))
            self.assertEqual(cfd[i][1], np.float32(f.CFDTime[1]))
            # the amplitude is the top of the pulse above its (zero) baseline
            self.assertAlmostEqual(amp[i], contents.max(), delta=0.02 * contents.max())
        # the time axis of the samples from the info
        times = t0 + dt * np.arange(nsamples)
        peak = times[np.argmax(a["samples"], axis=1)]
        self.assertTrue(np.all(peak > 0))

    def test_tree_feeds_rdataframe(self):
        # the same columns through RDataFrame, as later analyses use them
        m = ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 0)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "ir.root")
            self.assertEqual(m.WriteTree(path), 10)
            with uproot.open(path) as f:
                amp = f["wf"]["features.Amplitude"].array(library="np")
            df = ROOT.RDataFrame("wf", path)
            mean = df.Mean("features.Amplitude")
            high = df.Filter("voltage > 100").Count()
            self.assertAlmostEqual(mean.GetValue(), float(np.mean(amp)), places=6)
            self.assertEqual(high.GetValue(), 5)
            # and the tree's own description through PyROOT
            f = ROOT.TFile(path)
            info = ROOT.WaveTreeInfo.Of(f.Get("wf"))
            self.assertEqual((info.Source, info.NSamples, info.Meter.NFractions), ("MeasureWF", 500, 2))
            f.Close()


if __name__ == "__main__":
    unittest.main()

"""The multi-event record from Python: the class comes by name through the
rootmap; the pulse heights of the simulated record follow the true heights
kept beside it."""
import csv
import os
import unittest

import ROOT

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


class MultiEventRecord(unittest.TestCase):
    def setUp(self):
        self.m = ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4)
        with open(os.path.join(DATA, "multi.csv")) as f:
            self.truth = list(csv.DictReader(f))

    def test_header(self):
        m = self.m
        self.assertEqual(m.GetEvents(), 100)
        self.assertEqual(m.GetNU(), 2)
        self.assertAlmostEqual(m.GetU(0), -100.0)
        self.assertEqual(m.GetPoints(), 1000)
        self.assertEqual(len(self.truth), 100)

    def test_pulse_height_of_every_event(self):
        m = self.m
        for row in self.truth:
            m.GetNextEvent()
            h = m.chis
            # baseline 2 mV, noise 1 mV rms on each sample
            self.assertAlmostEqual(h.GetMinimum(), float(row["amplitude_V"]) + 0.002, delta=0.005)
            if int(row["number"]) <= 50:
                self.assertEqual(int(row["voltage_index"]), 0)
        self.assertEqual(m.cevent, 101)
        # the end of the file: the walk stops, the last event stays
        m.GetNextEvent()
        self.assertEqual(m.cevent, 101)

    def test_rewind_and_common_mode(self):
        m = self.m
        h = m(20)
        self.assertEqual(m.cevent, 20)
        m.CCmode = 1
        m.cm_mint, m.cm_maxt = -45.0, -5.0
        m.GetNextEvent()
        self.assertAlmostEqual(m.cmode, 0.002, delta=0.0005)
        self.assertAlmostEqual(h.GetMinimum(), float(self.truth[19]["amplitude_V"]), delta=0.005)
        cm = m.CMHisto()
        self.assertEqual(cm.GetEntries(), 100)


if __name__ == "__main__":
    unittest.main()

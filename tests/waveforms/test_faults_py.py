"""DriftKit from Python, regressions: the free function sg by name in a fresh
session (no class used before it), deep copies of a waveform set, and the empty
graphs of a set without slots."""
import math
import os
import subprocess
import sys
import unittest

DATA = os.environ.get("DK_TESTDATA", ".")

FRESH = """
import array, ROOT
x = array.array('d', [1.5])
par = array.array('d', [2, 1, 0.5, 0.25])
print(repr(ROOT.sg(x, par)))
"""

FRESH_LANGAU = """
import array, ROOT
q = array.array('d', [10])
print(repr(ROOT.langaufun(q, array.array('d', [1, 10, 1000, 2]))),
      repr(ROOT.langaufun(q, array.array('d', [1, 10, 1000, 0]))))
"""


class FreeFunctions(unittest.TestCase):
    def test_sg_in_a_fresh_session(self):
        out = subprocess.run([sys.executable, "-c", FRESH], capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertAlmostEqual(float(out.stdout.split()[-1]), 2 * math.exp(-0.5) + 0.25, places=12)

    def test_langaufun_in_a_fresh_session(self):
        out = subprocess.run([sys.executable, "-c", FRESH_LANGAU], capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        value, flat = (float(v) for v in out.stdout.split()[-2:])
        self.assertTrue(value > 0 and math.isfinite(value))
        self.assertEqual(flat, 0.0)  # no Gaussian width: 0, not NaN


class Copies(unittest.TestCase):
    def test_copy_and_assignment_are_deep(self):
        import ROOT
        ROOT.gROOT.SetBatch(True)
        a = ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 499, -1111)
        q = a.Integral(0)
        b = ROOT.MeasureWF(a)
        self.assertNotEqual(ROOT.addressof(b.GetHA(0)), ROOT.addressof(a.GetHA(0)))
        del b
        self.assertAlmostEqual(a.Integral(0), q)
        c = ROOT.MeasureWF(2)
        c.__assign__(a)
        c.ScaleHisto()
        self.assertAlmostEqual(c.Integral(0), -q, places=5)
        self.assertAlmostEqual(a.Integral(0), q, places=5)

    def test_empty_set_gives_empty_graphs(self):
        import ROOT
        ROOT.gROOT.SetBatch(True)
        m = ROOT.MeasureWF(0)
        self.assertEqual(m.CCE().GetN(), 0)
        self.assertEqual(m.CCEFit().GetN(), 0)
        el = ROOT.Elec()
        self.assertEqual(m.CCEE(el).GetN(), 0)


if __name__ == "__main__":
    unittest.main()

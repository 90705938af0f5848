"""Position-sensitive scans from Python: PSTCT comes by name through the rootmap
and reads the simulated edge scan of the test data in its three forms."""
import array
import ctypes
import math
import os
import subprocess
import tempfile
import unittest

import ROOT
from pyfixtures import DATA, printed

ROOT.gROOT.SetBatch(True)


def scan(name, form):
    return ROOT.PSTCT(os.path.join(DATA, name), 0, form)


class OldFile(unittest.TestCase):
    """A scan written with class version 1 in the layout of the first builds, by
    a writer (pstct_v1_writer.cxx) that declares that class itself and runs in a
    root without the library; read here through the library's C++ module.
    Regression: the layout changed while the version stayed 1, and the scans of
    that layout lost their waveforms (channel tables in place). (The later
    layout of version 1 is read in test_pstct_read.cxx: ROOT keeps one layout
    per class version in a process, so the two are read in two processes.)"""

    def test_first_layout_of_version_1(self):
        self.assertEqual(ROOT.TClass.GetClass("PSTCT").GetClassVersion(), 3)
        env = dict(os.environ)
        env.pop("ROOT_INCLUDE_PATH", None)
        env["LD_LIBRARY_PATH"] = str(ROOT.gROOT.GetLibDir())
        writer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pstct_v1_writer.cxx")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "first.root")
            root = os.path.join(str(ROOT.gROOT.GetBinDir()), "root.exe")
            out = subprocess.run([root, "-l", "-b", "-q", f'{writer}("{path}")'], env=env, capture_output=True,
                                 text=True)
            self.assertIn("WRITER OK", out.stdout, out.stdout + out.stderr)
            f = ROOT.TFile(path)
            told, s = printed(lambda: f.Get("scan"))
            self.assertTrue(s)
            self.assertEqual(told, "PSTCT: a scan of class version 1 stored no positions and no BM values; positions "
                                   "are rebuilt from the grid, BM values are 0\n")
            # the header, the grid and the voltages; positions and currents rebuilt from them
            self.assertEqual((s.type, s.numxyz, s.NumWF, s.NP, s.Date[5]), (33, 6, 12, 100, 6))
            self.assertEqual((s.User, s.Comment), ("tester", "old layout"))
            self.assertEqual((s.xyz[0][11], s.xyz[1][11], s.xyz[3][11]), (120.0, 45.0, 150.0))
            self.assertAlmostEqual(s.xyz[5][11], 2e-6, delta=1e-12)
            # the waveforms of every channel, as written (channel tables in place)
            for c in range(4):
                self.assertEqual(s.GetHA(c, 7).GetName(), f"CH{c + 1}: id=7")
                for ii, b in ((0, 1), (7, 10), (11, 100)):
                    self.assertEqual(s.GetHA(c, ii).GetBinContent(b),
                                     ctypes.c_float(0.001 * (c + 1) * ii + 1e-5 * b).value)
            # no BM values were stored
            self.assertEqual(s.xyz[7][11], 0)
            self.assertFalse(s.IsBMused())
            m = s.Draw(0, 0, 0, 0, 0, 0, -5, 5)
            self.assertEqual((m.GetNbinsX(), m.GetNbinsY()), (3, 2))
            # and it goes to a file of the present version and back, waveforms and all
            back_path = os.path.join(tmp, "back.root")
            g = ROOT.TFile(back_path, "RECREATE")
            g.WriteObject(s, "scan")
            g.Close()
            h = ROOT.TFile(back_path)
            b = h.Get("scan")
            self.assertEqual((b.NumWF, b.xyz[0][11], b.User), (12, 120.0, "tester"))
            for c in range(4):
                self.assertEqual(b.GetHA(c, 11).GetBinContent(100), s.GetHA(c, 11).GetBinContent(100))
            h.Close()
            f.Close()


class Scan(unittest.TestCase):
    def test_three_forms_agree(self):
        t, b, l = scan("edge.txt", 0), scan("edge_be.bin", 1), scan("edge_le.bin", 2)
        self.assertEqual((t.NumWF, t.Nx, t.NP), (50, 50, 300))
        for ii in (0, 17, 49):
            self.assertEqual(t.xyz[0][ii], b.xyz[0][ii])
            self.assertEqual(l.xyz[7][ii], b.xyz[7][ii])
            self.assertEqual(t.GetHA(0, ii).GetBinContent(150), l.GetHA(0, ii).GetBinContent(150))
        self.assertEqual(b.User, "tester")
        self.assertEqual(b.GetHA(0, 3).GetName(), "CH1: x=  6.0, y=  0.0, z=  0.0, U1=100.0, U2= 0.0 - id=3")

    def test_edge_from_the_map(self):
        # the strip edge at 41.3 um smeared by a beam of 6 um rms
        b = scan("edge_be.bin", 1)
        m = b.Draw(0, 0, 0, 0, 0, 0, 0, 25)
        g = ROOT.TGraph()
        for k in range(1, m.GetNbinsX() + 1):
            g.SetPoint(k - 1, m.GetXaxis().GetBinLowEdge(k), m.GetBinContent(k, 1))
        f = ROOT.TF1("py_edge", "[0]*0.5*TMath::Erfc((x-[1])/(sqrt(2.)*[2]))", 0, 100)
        f.SetParameters(m.GetMaximum(), 45, 5)
        g.Fit(f, "Q0N")
        self.assertAlmostEqual(f.GetParameter(1), 41.3, delta=1.0)
        self.assertAlmostEqual(abs(f.GetParameter(2)), 6.0, delta=0.3)

    def test_projection_and_width(self):
        b = scan("edge_be.bin", 1)
        p = b.Projection(0, 0, 10, 0, 0, 0, 0, 4)
        self.assertEqual(p.GetEntries(), 4)
        self.assertAlmostEqual(p.GetVoltage(3), 6.0)
        ROOT.gInterpreter.Declare("const char *dk_prefix(MeasureWF *m) { return m->prefix; }")
        self.assertEqual(ROOT.dk_prefix(p), "x=")
        lb, hb = ctypes.c_int(0), ctypes.c_int(0)
        w = b.GetWidth(b.GetHA(0, 0), lb, hb)
        self.assertAlmostEqual(w, 2 * math.sqrt(2 * math.log(2)) * 1.5, delta=0.2)
        self.assertLess(lb.value, hb.value)
        lst = array.array("i", [0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0])
        q = b.Projection(2, lst)
        self.assertEqual(q.GetHA(1).GetBinContent(150), b.GetHA(0, 2).GetBinContent(150))

    def test_missing_file_gives_empty_scan(self):
        s = ROOT.PSTCT(os.path.join(DATA, "no_such_scan.txt"))
        self.assertEqual(s.NumWF, 0)
        self.assertFalse(s.GetHA(0, 0))
        self.assertFalse(s.Draw())


if __name__ == "__main__":
    unittest.main()

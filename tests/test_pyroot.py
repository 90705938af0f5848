import unittest
class PyRoot(unittest.TestCase):
    def test_placeholder(self):
        import ROOT
        ROOT.gROOT.SetBatch(True)
        m = ROOT.MeasureWF(5)
        self.assertEqual(m.GetEntries(), 5)

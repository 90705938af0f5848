"""Every class's table written as a tree and as an RNTuple (WriteTree, WriteNTuple):
both read back with uproot and with RDataFrame hold the same columns and values;
the compression setting and the clusters of the files."""
import array
import os
import tempfile
import unittest

import numpy as np
import ROOT
import uproot

ROOT.gROOT.SetBatch(True)
DATA = os.environ.get("DK_TESTDATA", ".")


def series():
    s = ROOT.TCTScan(4)
    steps = array.array("i", [0, 10, 1440, 2880])
    s.ReadFile(os.path.join(DATA, "anneal_@min.tct"), steps, 4, 0.0, 448)
    return s


# class, how to make it, table name, number of channels
CASES = [
    ("MultiWF", lambda: ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4), "ev", 2),
    ("MeasureWF", lambda: ROOT.MeasureWF(os.path.join(DATA, "ir.tct"), 0), "wf", 1),
    ("PSTCT", lambda: ROOT.PSTCT(os.path.join(DATA, "edge_be.bin"), 0, 1), "scan", 1),
    ("TCTScan", series, "series", 1),
]


def feature_columns(ch, nch):
    stem = "features" if nch == 1 else f"features{ch}"
    return stem, [f"{stem}.Amplitude", f"{stem}.CFDTime[8]", f"{stem}.Flags"]


class TreeAndNTuple(unittest.TestCase):
    def test_same_table_in_both_forms(self):
        for cls, make, name, nch in CASES:
            with self.subTest(cls), tempfile.TemporaryDirectory() as tmp:
                obj = make()
                tree, ntuple = os.path.join(tmp, "t.root"), os.path.join(tmp, "n.root")
                n = obj.WriteTree(tree)
                self.assertGreater(n, 1)
                self.assertEqual(obj.WriteNTuple(ntuple), n)
                with uproot.open(tree) as ft, uproot.open(ntuple) as fn:
                    t, r = ft[name], fn[name]
                    self.assertIsInstance(r, uproot.models.RNTuple.Model_ROOT_3a3a_RNTuple)
                    self.assertEqual(r.num_entries, n)
                    # the tree's columns (its features branch "features." is the record field
                    # "features"), members included; uproot names a tree's member branches
                    # "features./features.CFDTime[8]"
                    self.assertEqual(set(r.keys()), {k.split("/")[-1].split("[")[0].rstrip(".") for k in t.keys()})
                    a = r.arrays(library="ak")
                    for col in a.fields:
                        if col.startswith("features"):
                            continue
                        np.testing.assert_array_equal(np.asarray(a[col]), t[col].array(library="np"), err_msg=col)
                    for ch in range(nch):
                        stem, cols = feature_columns(ch, nch)
                        for col in cols:
                            member = col.split(".")[1].split("[")[0]
                            np.testing.assert_array_equal(np.asarray(a[stem][member]), t[col].array(library="np"),
                                                          err_msg=col)
                    self.assertIn(f"{name}_info", [k.split(";")[0] for k in fn.keys()])
                # RDataFrame reads both with the same values
                stem = feature_columns(0, nch)[0]
                got = []
                for path in (tree, ntuple):
                    df = ROOT.RDataFrame(name, path)
                    got.append((df.Count().GetValue(), df.Sum(f"{stem}.Amplitude").GetValue(),
                                df.Define("s", f"ROOT::VecOps::Sum({'samples' if nch == 1 else 'samples0'})")
                                  .Sum("s").GetValue()))
                self.assertEqual(got[0], got[1])

    def test_compression_and_clusters(self):
        m = ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4)
        with tempfile.TemporaryDirectory() as tmp:
            sizes = {}
            for c in (-1, 0, 505):
                path = os.path.join(tmp, f"c{c}.root")
                self.assertEqual(m.WriteTree(path, "ev", "RECREATE", ROOT.nullptr, 0, c), 100)
                f = ROOT.TFile.Open(path)
                # -1: LZ4 at level 1
                self.assertEqual(f.GetCompressionSettings(), 401 if c == -1 else c)
                t = f.Get("ev")
                # the noisy samples: LZ4 does not shrink them, so they are stored as they are
                # after the first cluster; ZSTD 5 shrinks them and keeps them
                self.assertEqual(t.GetBranch("samples0").GetCompressionSettings(), {-1: 0, 0: 0, 505: 505}[c])
                self.assertEqual(t.GetBranch("features0.Amplitude").GetCompressionSettings(), 401 if c == -1 else c)
                # 100 entries make 15 clusters of 7 (16 at the least of 2 MB or 1/16 of the table)
                it, starts = t.GetClusterIterator(0), []
                while True:
                    s = it()
                    if s >= t.GetEntries():
                        break
                    starts.append(s)
                self.assertEqual(starts, list(range(0, 100, 7)))
                f.Close()
                sizes[c] = os.path.getsize(path)
            self.assertLess(sizes[505], sizes[0])
            path = os.path.join(tmp, "n.root")
            self.assertEqual(m.WriteNTuple(path, "ev", "RECREATE", ROOT.nullptr, 0, 0), 100)
            reader = ROOT.RNTupleReader.Open("ev", path)
            self.assertEqual(reader.GetDescriptor().GetNClusters(), 15)
            del reader
            # the RNTuple's samples: plain floats under LZ4 (the default), split into their
            # bytes for the other algorithms
            kinds = ROOT.ENTupleColumnType
            for c, kind in ((-1, kinds.kReal32), (404, kinds.kReal32), (505, kinds.kSplitReal32)):
                path = os.path.join(tmp, f"n{c}.root")
                self.assertEqual(m.WriteNTuple(path, "ev", "RECREATE", ROOT.nullptr, 0, c), 100)
                reader = ROOT.RNTupleReader.Open("ev", path)
                d = reader.GetDescriptor()
                item = d.FindFieldId("_0", d.FindFieldId("samples0"))
                self.assertEqual(d.GetColumnDescriptor(d.FindPhysicalColumnId(item, 0, 0)).GetType(), kind, c)
                del reader
            # not a ROOT setting: no file
            self.assertEqual(m.WriteTree(os.path.join(tmp, "bad.root"), "ev", "RECREATE", ROOT.nullptr, 0, 1234), -1)
            self.assertFalse(os.path.exists(os.path.join(tmp, "bad.root")))

    def test_same_table_under_implicit_mt(self):
        m = ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4)
        with tempfile.TemporaryDirectory() as tmp:
            serial, parallel = os.path.join(tmp, "s.root"), os.path.join(tmp, "p.root")
            self.assertEqual(m.WriteTree(serial, "ev", "RECREATE", ROOT.nullptr, 0), 100)
            ROOT.EnableImplicitMT(2)
            try:
                self.assertEqual(m.WriteTree(parallel, "ev", "RECREATE", ROOT.nullptr, 0), 100)
                self.assertEqual(m.WriteNTuple(parallel.replace(".root", "_nt.root"), "ev", "RECREATE",
                                               ROOT.nullptr, 0), 100)
            finally:
                ROOT.DisableImplicitMT()
            with uproot.open(serial) as a, uproot.open(parallel) as b:
                for key in a["ev"].keys():
                    if key.endswith("."):
                        continue  # the features as objects; their members are compared
                    np.testing.assert_array_equal(a["ev"][key].array(library="np"), b["ev"][key].array(library="np"),
                                                  err_msg=key)
            with uproot.open(serial) as a, uproot.open(parallel.replace(".root", "_nt.root")) as c:
                charge = a["ev"]["features0.Charge"].array(library="np")
                self.assertEqual(len(charge), 100)
                np.testing.assert_array_equal(np.asarray(c["ev"].arrays(["features0"])["features0"]["Charge"]), charge)

    def test_rdataframe_on_many_cores_reads_as_on_one(self):
        # a pass over the samples of a table of 15 clusters, shared out over four slots:
        # the spectra, the counts and the extremes are those of the serial pass
        m = ROOT.MultiWF(os.path.join(DATA, "multi.dat"), -1111, 4)
        with tempfile.TemporaryDirectory() as tmp:
            tree, ntuple = os.path.join(tmp, "t.root"), os.path.join(tmp, "n.root")
            self.assertEqual(m.WriteTree(tree, "ev", "RECREATE", ROOT.nullptr, 0), 100)
            self.assertEqual(m.WriteNTuple(ntuple, "ev", "RECREATE", ROOT.nullptr, 0), 100)

            def passes():
                got = []
                for path in (tree, ntuple):
                    df = ROOT.RDataFrame("ev", path).Define("ph", "-ROOT::VecOps::Min(samples0)")
                    h = df.Histo1D(("ph", "ph", 50, 0, 0.1), "ph")
                    lo, hi, n = df.Min("ph"), df.Max("ph"), df.Filter("vindex == 2").Count()
                    got.append(([h.GetBinContent(b) for b in range(52)], lo.GetValue(), hi.GetValue(), n.GetValue()))
                return got

            serial = passes()
            self.assertEqual(serial[0], serial[1])
            self.assertEqual(sum(serial[0][0]), 100)
            ROOT.EnableImplicitMT(4)
            try:
                self.assertEqual(passes(), serial)
            finally:
                ROOT.DisableImplicitMT()


if __name__ == "__main__":
    unittest.main()

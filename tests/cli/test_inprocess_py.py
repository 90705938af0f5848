"""The driftkit program from Python in process: libDriftKitProgram and its header
DriftKitProgram.h, read by cling; the results document comes back as JSON text
and the files are written as by `driftkit analyse`."""
import json
import os
import tempfile
import unittest

import ROOT


class InProcess(unittest.TestCase):
    def test_analyse_in_process_from_python(self):
        ir = os.path.join(os.environ["DK_TESTDATA"], "ir.tct")
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(ROOT.gSystem.Load("libDriftKitProgram"), 0)
            self.assertTrue(ROOT.gInterpreter.Declare('#include "DriftKitProgram.h"'))
            text = ROOT.std.string()
            code = ROOT.dkcli.AnalyseInProcess(ROOT.std.vector["std::string"](["-q", "-o", out, ir]), text)
            self.assertEqual(code, 0)
            doc = json.loads(str(text))
            self.assertEqual([d["kind"] for d in doc], ["tct"])
            self.assertAlmostEqual(doc[0]["results"]["full_depletion_voltage"]["value"], 100, delta=3)
            with open(os.path.join(out, "ir.json")) as f:
                self.assertEqual(json.load(f), doc[0])


if __name__ == "__main__":
    unittest.main()

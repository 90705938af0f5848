"""The bias-scan notebook of examples/ executed whole with nbconvert (the kernel is
this Python's ipykernel): no cell fails, each cell that shows a plot has it inline
as a PNG image, the per-voltage table is shown, and the printed depletion voltages
(the library's and the notebook's own fit) and trapping time are the simulated
ones. It reads as a tutorial: its first cell opens it with what the setup
installs, and it ends in prose, not in a check."""
import importlib.util
import os
import re
import tempfile
import unittest

import nbformat
from nbconvert.preprocessors import ExecutePreprocessor

HERE = os.path.dirname(os.path.abspath(__file__))
NOTEBOOK = os.path.join(HERE, "..", "..", "examples", "biasscan.ipynb")


class Notebook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(NOTEBOOK, encoding="utf-8") as f:
            cls.nb = nbformat.read(f, as_version=4)

    def test_opens_with_what_the_setup_installs_and_ends_in_prose(self):
        first, last = self.nb.cells[0], self.nb.cells[-1]
        self.assertEqual(first.cell_type, "markdown")
        command = re.search(r"\./run python -m (\w+) \S*biasscan\.ipynb", first.source)
        self.assertIsNotNone(command, first.source)
        self.assertIsNotNone(importlib.util.find_spec(command.group(1)), command.group(1) + " is not installed")
        self.assertNotIn("jupyter notebook", first.source)
        self.assertEqual(last.cell_type, "markdown")
        self.assertFalse(any("assert" in c.source for c in self.nb.cells if c.cell_type == "code"))
        # a short explanation before every step
        for before, cell in zip(self.nb.cells, self.nb.cells[1:]):
            if cell.cell_type == "code" and before.cell_type == "code":
                self.fail("two code cells without a word between them:\n" + cell.source[:200])

    def test_bias_scan_notebook_runs_with_inline_plots(self):
        nb = nbformat.from_dict(self.nb)
        work = tempfile.mkdtemp(prefix="dknb")
        ExecutePreprocessor(timeout=600, kernel_name="python3").preprocess(nb, {"metadata": {"path": work}})
        text, plotted, tables = "", [], 0
        for cell in nb.cells:
            images = 0
            for out in cell.get("outputs", []):
                self.assertNotEqual(out.get("output_type"), "error", out)
                text += out.get("text", "")
                data = out.get("data", {})
                text += data.get("text/plain", "")
                images += "image/png" in data
                tables += "<table" in data.get("text/html", "")
            if cell.cell_type == "code" and re.search(r"plt\.show\(|^show_canvas\(", cell.source, re.M):
                plotted.append(images)
        # pulses (mplhep and ROOT), charge, the own fit, the library's depletion fit and trapping:
        # each cell that shows a plot has it inline
        self.assertGreaterEqual(len(plotted), 6)
        self.assertTrue(all(n >= 1 for n in plotted), plotted)
        self.assertGreaterEqual(tables, 1)
        vfd = float(re.search(r"Full depletion voltage: ([-\d.]+) V", text).group(1))
        fit, dfit = map(float, re.search(r"Full depletion voltage from the fit: ([-\d.]+) \+- ([\d.]+) V", text).groups())
        tau = float(re.search(r"Effective trapping time: ([-\d.]+) ns", text).group(1))
        noise = float(re.search(r"baseline noise of the 200 V pulse: ([\d.]+) mV", text).group(1))
        self.assertAlmostEqual(vfd, 100, delta=10)
        self.assertAlmostEqual(fit, 100, delta=10)
        self.assertLess(dfit, 10)
        self.assertAlmostEqual(tau, 5, delta=0.5)
        self.assertAlmostEqual(noise, 0.2, delta=0.05)
        # the program's result in the notebook: value +- uncertainty and its status
        prog, dprog = map(float, re.search(
            r"Full depletion voltage \(driftkit analyse\): ([-\d.]+) \+- ([\d.]+) V \(ok\)", text).groups())
        self.assertLess(abs(prog - 100), 3 * dprog + 1)
        self.assertIn("DriftKit " + re.search(r"DriftKit ([0-9.]+)", text).group(1), text)


if __name__ == "__main__":
    unittest.main()

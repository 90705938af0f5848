"""The bias-scan notebook of examples/ executed whole with nbconvert (the kernel is
this Python's ipykernel): no cell fails, the plots are inline PNG images, and the
printed depletion voltage and trapping time are the simulated ones."""
import os
import re
import sys
import tempfile
import unittest

import nbformat
from nbconvert.preprocessors import ExecutePreprocessor

HERE = os.path.dirname(os.path.abspath(__file__))
NOTEBOOK = os.path.join(HERE, "..", "..", "examples", "biasscan.ipynb")


class Notebook(unittest.TestCase):
    def test_bias_scan_notebook_runs_with_inline_plots(self):
        with open(NOTEBOOK, encoding="utf-8") as f:
            nb = nbformat.read(f, as_version=4)
        work = tempfile.mkdtemp(prefix="dknb")
        ExecutePreprocessor(timeout=600, kernel_name="python3").preprocess(nb, {"metadata": {"path": work}})
        text, plotted = "", []
        for cell in nb.cells:
            images = 0
            for out in cell.get("outputs", []):
                self.assertNotEqual(out.get("output_type"), "error", out)
                text += out.get("text", "")
                data = out.get("data", {})
                text += data.get("text/plain", "")
                images += "image/png" in data
            if cell.cell_type == "code" and "show(" in cell.source and "def show" not in cell.source:
                plotted.append(images)
        # pulses, charge, depletion fit and trapping: each cell that shows a plot has it inline
        self.assertEqual(len(plotted), 4)
        self.assertTrue(all(n >= 1 for n in plotted), plotted)
        vfd = float(re.search(r"Full depletion voltage: ([-\d.]+) V", text).group(1))
        tau = float(re.search(r"Effective trapping time: ([-\d.]+) ns", text).group(1))
        self.assertAlmostEqual(vfd, 100, delta=10)
        self.assertAlmostEqual(tau, 5, delta=0.5)
        self.assertIn("NOTEBOOK OK", text)


if __name__ == "__main__":
    unittest.main()

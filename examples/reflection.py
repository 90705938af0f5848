"""Reflection correction: a pulse that comes back from an impedance mismatch
of the cable every 12 ns, attenuated by 0.3 each time, is cleaned by
subtracting 0.3^k times the primary signal from the k-th repetition.
    ./run python examples/reflection.py     (writes clean.tct, echo.tct, reflection.png here)
The data are simulated first, here with the simulator program itself: the
red-laser pulse of a 300 um diode at -200 V (negative pulses), with noise,
once without and once with the reflections."""
import subprocess
import sys

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)

# driftkit.simulate(...) wraps this command line; `driftsim --help` lists the options
common = ["--red", "--voltages", "200", "--polarity", "-", "--noise", "2e-4"]
subprocess.run([driftkit.driftsim()] + common + ["clean.tct"], check=True)
subprocess.run([driftkit.driftsim()] + common + ["--echo", "0.3,12", "echo.tct"], check=True)
clean = ROOT.MeasureWF("clean.tct", 0)
echo = ROOT.MeasureWF("echo.tct", 0)

# coefficient 0.3; the primary signal lies in -3 ... 9 ns, one period of 12 ns
refl = ROOT.TCTReflect(0.3, -3, 9)
corrected = refl.CorrReflCopy(echo.GetHA(0))  # a copy: the waveform of the set stays as it was

_, t, (pulse,) = clean.arrays()
_, _, (echoed,) = echo.arrays()
after_corr = np.array([corrected.GetBinContent(b) for b in range(1, corrected.GetNbinsX() + 1)])
before = np.abs(echoed - pulse).max()
after = np.abs(after_corr - pulse).max()
print("largest difference to the pulse without reflections: %.2e V before, %.2e V after the correction "
      "(noise 2e-4 V rms)" % (before, after))

c = ROOT.TCanvas("c", "reflection", 900, 600)
echo.GetHA(0).SetLineColor(ROOT.kBlue)
echo.GetHA(0).Draw()  # a read waveform draws as a line, without statistics box
corrected.SetLineColor(ROOT.kRed)
corrected.Draw("HIST SAME")
c.SaveAs("reflection.png")

ok = after < 0.1 * before and after < 5 * 2e-4
print("EXAMPLE OK" if ok else "EXAMPLE FAILED")
sys.exit(0 if ok else 1)

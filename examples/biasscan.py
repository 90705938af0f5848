"""Bias scan of a pad diode: the full depletion voltage from the charge
collected at each bias, and the effective trapping time from the pulses of a
red-laser scan above full depletion.
    ./run python examples/biasscan.py     (writes scan.tct, wf1.txt ..., red.tct here)
The data are simulated first: a 300 um diode with Vfd = 100 V lit by infrared
light through the bulk, and the same diode with tau_eff = 5 ns lit by a red
laser at the front."""
import sys

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)

driftkit.simulate("scan.tct", voltages="10:200:10", numbered="wf")
driftkit.simulate("red.tct", red=True, tau=5, voltages="150:300:25")

# one bin per sample, bin centres on the sample times
m = ROOT.MeasureWF("scan.tct", 0)
c = ROOT.TCanvas("c", "bias scan", 900, 600)
m.Draw(19, "", -2, 20)  # the highest voltage first: its frame holds the largest pulse
for i in range(3, 19, 4):
    m.Draw(i, "SAME")
frame = c.GetListOfPrimitives().At(0)
m.Legend(frame, 3, 19, 4)  # "U= 40  V" ... "U= 200  V", each curve in the colour of its line
c.SaveAs("biasscan_pulses.png")

# the pulses as numpy arrays: charge [V ns over 50 Ohm] in 0 ... 30 ns per bias
volts, t, pulses = m.arrays()
window = (t >= 0) & (t <= 30)
charge = pulses[:, window].sum(axis=1) * (t[1] - t[0])
print("charge at", volts[[0, 9, 19]], "V:", charge[[0, 9, 19]])

# charge in sqrt(U): a line through the rising part (16 ... 64 V) and one
# through the plateau (121 ... 200 V) cross at sqrt(Vfd)
vfd = m.GetFDV(-1111, -1111, 4, 8, 11, 14.2, 1, 1)
c.SaveAs("biasscan_cce.png")
print("Full depletion voltage: %.1f V (simulated 100 V)" % vfd)

# trial trapping times 2 ... 10 ns: the charge corrected with the right one no
# longer depends on the bias above full depletion
red = ROOT.MeasureWF("red.tct", 0)
slope = red.VoltTau(2, 10, 0, len(red) - 1, 0, 50, 0, 0, 4)
tau = red.GetLastVoltTau()  # where the slope crosses zero
print("Effective trapping time: %.2f ns (simulated 5 ns)" % tau)

ok = abs(vfd - 100) < 10 and abs(tau - 5) < 0.5
print("EXAMPLE OK" if ok else "EXAMPLE FAILED")
sys.exit(0 if ok else 1)

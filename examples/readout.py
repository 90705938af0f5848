"""A current pulse through the read-out chain and back: the preamplifier's
input RC (50 Ohm x 13 pF = 0.65 ns) applied to the bare induced current gives
the recorded pulse, the full chain (preamplifier, CR and two RC stages) a
shaped pulse, and the inverse preamplifier turns the recorded pulse back into
the induced current.
    ./run python examples/readout.py     (writes current.tct, recorded.tct, readout.png here)
The data are simulated first: the same 100 V pulse of a 300 um diode as the
bare induced current and as recorded through the amplifier's input RC."""
import sys

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)

driftkit.simulate("current.tct", voltages=[100], rc=0)
driftkit.simulate("recorded.tct", voltages=[100], rc=0.65)
bare = ROOT.MeasureWF("current.tct", 0)
meas = ROOT.MeasureWF("recorded.tct", 0)
current = bare.GetHA(0)  # induced current [V over 50 Ohm], axis in ns
recorded = meas.GetHA(0)  # the same through the input RC
_, t, (y_current,) = bare.arrays()
_, _, (y_recorded,) = meas.arrays()


def contents(h):
    return np.array([h.GetBinContent(b) for b in range(1, h.GetNbinsX() + 1)])


# Cp = 13 pF, Rp = 50 Ohm, integration over the whole record (100 ns)
el = ROOT.Elec(13e-12, 50, 1e-7)

# forward: the filters of Elec work on an axis in seconds; the preamplifier
# gives the voltage across Rp, Rp times the recorded pulse
fwd = current.Clone("fwd")
fwd.SetDirectory(ROOT.nullptr)
fwd.GetXaxis().SetLimits(fwd.GetXaxis().GetXmin() * 1e-9, fwd.GetXaxis().GetXmax() * 1e-9)
el.preamp(fwd)
after = (t >= 1) & (np.arange(t.size) < t.size - 2)  # after the step at t = 0, without the last two bins
d_fwd = np.abs(contents(fwd)[after] / 50 - y_recorded[after]).max()
print("preamplifier: largest difference to the recorded pulse after 1 ns: %.2f %% of its peak"
      % (100 * d_fwd / y_recorded.max()))

# the full chain (axis of the result in s)
shaped = bare.EShaping(el, 0)
print("shaped pulse: peak %.4f at %.2f ns" % (shaped.GetMaximum(), shaped.GetBinCenter(shaped.GetMaximumBin()) * 1e9))

# back: Revpreamp changes the waveform it is given, so it works on a clone
back = recorded.Clone("back")
back.SetDirectory(ROOT.nullptr)
el.Revpreamp(back, 1e9)  # axis in ns
y_back = contents(back)
after = (t >= 0.3) & (np.arange(t.size) < t.size - 2)
d_back = np.abs(y_back[after] - y_current[after]).max()
window = (t >= 0) & (t <= 40)
dt = t[1] - t[0]
q, q_back = y_current[window].sum() * dt, y_back[window].sum() * dt
print("inverse preamplifier: largest difference to the induced current after 0.3 ns: %.2f %% of its peak, "
      "charge %.4f against %.4f V ns" % (100 * d_back / y_current.max(), q_back, q))

c = ROOT.TCanvas("c", "read-out chain", 900, 600)
current.SetLineColor(ROOT.kBlack)
recorded.SetLineColor(ROOT.kBlue)
back.SetLineColor(ROOT.kRed)
back.SetLineStyle(2)
current.Draw()  # a read waveform draws as a line, without statistics box
current.GetXaxis().SetRangeUser(-1, 20)
recorded.Draw("HIST SAME")  # "SAME" replaces the waveform's own option: HIST again
back.Draw("HIST SAME")  # "SAME" replaces the waveform's own option: HIST again
c.SaveAs("readout.png")

ok = (d_fwd < 0.03 * y_recorded.max() and d_back < 0.01 * y_current.max()
      and abs(q_back - q) < 0.02 * q and shaped.GetMaximum() > 0)
print("EXAMPLE OK" if ok else "EXAMPLE FAILED")
sys.exit(0 if ok else 1)

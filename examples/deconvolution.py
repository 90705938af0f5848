"""Deconvolution with a transfer function: the response of the read-out is
made from a simulated system response (a recorded pulse and the induced
current that caused it), saved as transfer.txt, loaded again and used to turn
another recorded pulse back into its induced current.
    ./run python examples/deconvolution.py     (writes bare.tct, slow.tct, thin_*.tct, transfer.txt here)
The data are simulated first: red-laser pulses of a 300 um diode at 60 V and
200 V, as bare induced currents and as recorded by a slow amplifier (input RC
1.5 ns), and the short pulse of a 50 um diode for the system response."""
import sys

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)

driftkit.simulate("bare.tct", red=True, voltages=[60, 200], rc=0)
driftkit.simulate("slow.tct", red=True, voltages=[60, 200], rc=1.5)
thin = dict(red=True, thickness=50, voltages=[200], amplitude=0.01)
driftkit.simulate("thin_bare.tct", rc=0, **thin)
driftkit.simulate("thin_slow.tct", rc=1.5, **thin)
bare = ROOT.MeasureWF("bare.tct", 0)
slow = ROOT.MeasureWF("slow.tct", 0)

# the system response: the 0.5 ns pulse of a 50 um diode as induced and as
# recorded, on a fine grid of 500 points of 0.1 ns (the sampling of the
# record), saved as a text file
thin_bare = ROOT.MeasureWF("thin_bare.tct", 0)
thin_slow = ROOT.MeasureWF("thin_slow.tct", 0)
tf = ROOT.TCTConv(500, 0.1)
tf.GetTransferFuntion(thin_slow.GetHA(0), thin_bare.GetHA(0))
tf.Save("transfer.txt")

# deconvolve the 60 V pulse with the loaded transfer function
conv = ROOT.TCTConv(500, 0.1)
conv.Load("transfer.txt")
conv.GetIndCur(slow.GetHA(0), -1, -1)
deconvolved = np.array([conv.indcI[i] for i in range(conv.Nfine)])

_, t, currents = bare.arrays()
_, _, recorded = slow.arrays()
before = np.sqrt(np.mean((recorded[0] - currents[0]) ** 2))
after = np.sqrt(np.mean((deconvolved - currents[0]) ** 2))
dt = t[1] - t[0]
q, q_true = deconvolved.sum() * dt, currents[0].sum() * dt
print("rms difference to the induced current: %.2e V recorded, %.2e V deconvolved; charge %.4f against %.4f V ns"
      % (before, after, q, q_true))

c = ROOT.TCanvas("c", "deconvolution", 900, 600)
current = bare.GetHA(0)
current.SetLineColor(ROOT.kBlack)
current.Draw()  # a read waveform draws as a line, without statistics box
current.GetXaxis().SetRangeUser(-1, 15)
slow.GetHA(0).SetLineColor(ROOT.kBlue)
slow.GetHA(0).Draw("HIST SAME")  # "SAME" replaces the waveform's own option: HIST again
g = ROOT.TGraph(len(t), t, deconvolved)  # the fine grid starts at the first bin centre
g.SetLineColor(ROOT.kRed)
g.Draw("L SAME")
c.SaveAs("deconvolution.png")

ok = after < 0.2 * before and abs(q - q_true) < 0.02 * q_true
print("EXAMPLE OK" if ok else "EXAMPLE FAILED")
sys.exit(0 if ok else 1)

"""DriftKit from Python.

``import driftkit`` makes the DriftKit classes feel at home in Python:

* ``len(m)`` is the number of slots of a waveform set (``MeasureWF``);
* ``for voltage, wave in m:`` runs over its (voltage [V], waveform) pairs,
  ``wave`` being None for a slot without a waveform;
* ``voltages, t, pulses = m.arrays()`` gives numpy arrays in one call: the
  voltages [V] (N), the time axis [ns] (the bin centres, P) and the pulses
  [V over 50 Ohm] (N x P), for a set whose waveforms share one binning.

``driftkit.simulate("scan.tct", voltages="20:200:20", noise=1e-3)`` runs the
simulated-diode generator (the ``driftsim`` program) with its command-line
options given as keywords.

The classes themselves are found by name through the library's rootmap, as
``ROOT.MeasureWF``; they are also reachable as ``driftkit.MeasureWF`` etc.
"""
import os
import shutil
import subprocess

import numpy as np
import ROOT

__all__ = ["MeasureWF", "Elec", "TCTConv", "TCTReflect", "arrays", "simulate", "driftsim"]


def driftsim():
    """Path of the simulator: $DK_DRIFTSIM, the installed one beside this module, or build/bin of the checkout."""
    env = os.environ.get("DK_DRIFTSIM")
    if env:
        return env
    here = os.path.dirname(os.path.abspath(__file__))
    for cand in (os.path.join(here, "..", "..", "bin", "driftsim"),
                 os.path.join(here, "..", "..", "build", "bin", "driftsim")):
        if os.access(cand, os.X_OK):
            return os.path.normpath(cand)
    found = shutil.which("driftsim")
    if found:
        return found
    raise FileNotFoundError("driftsim not found: set DK_DRIFTSIM or build the project (./run build)")


def simulate(path, quiet=True, **options):
    """Writes a simulated bias scan to the TCT file `path` with driftsim.

    Keywords are driftsim's options without the leading dashes (driftsim --help
    lists them): vfd=100 [V], tau=5 [ns], red=True, voltages="20:200:20" or a
    list of numbers [V], polarity="-", noise=1e-3 [V], baseline [V],
    echo=(0.3, 12) (coefficient, delay [ns]), rc [ns], points, dt [ns],
    t0 [ns], seed, numbered="wf" (also the numbered files wf1.txt ...).
    """
    args = [driftsim()]
    for key, value in options.items():
        flag = "--" + key
        if value is True:
            args.append(flag)
        elif value is False or value is None:
            continue
        elif key in ("voltages", "echo") and not isinstance(value, str):
            args += [flag, ",".join(repr(float(v)) for v in value)]
        else:
            args += [flag, str(value)]
    args.append(str(path))
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL if quiet else None)
    return str(path)


def _waves(m):
    for i in range(m.GetEntries()):
        w = m.GetHA(i)
        yield float(m.GetVoltage(i)), (w if w else None)


def arrays(m):
    """Voltages [V], time axis [ns] and pulses [V] of a waveform set as numpy arrays."""
    pairs = list(_waves(m))
    if not pairs:
        return np.zeros(0), np.zeros(0), np.zeros((0, 0))
    waves = [w for _, w in pairs]
    if any(w is None for w in waves):
        raise ValueError("the set has slots without a waveform")
    axis = waves[0].GetXaxis()
    n = axis.GetNbins()
    for w in waves[1:]:
        a = w.GetXaxis()
        if a.GetNbins() != n or a.GetXmin() != axis.GetXmin() or a.GetXmax() != axis.GetXmax():
            raise ValueError("the waveforms of the set do not share one time axis")
    t = np.array([axis.GetBinCenter(b) for b in range(1, n + 1)])
    pulses = np.empty((len(waves), n))
    for j, w in enumerate(waves):
        # the regular bins 1 ... n of the float array (bin 0 is the underflow)
        pulses[j] = np.frombuffer(w.GetArray(), dtype=np.float32, count=n + 2)[1 : n + 1]
    volts = np.array([v for v, _ in pairs])
    return volts, t, pulses


@ROOT.pythonization("MeasureWF")
def _pythonize_measurewf(klass):
    klass.__len__ = lambda self: self.GetEntries()
    klass.__iter__ = _waves
    klass.arrays = arrays


def __getattr__(name):
    if name in ("MeasureWF", "Elec", "TCTConv", "TCTReflect"):
        return getattr(ROOT, name)
    raise AttributeError(f"module 'driftkit' has no attribute {name!r}")

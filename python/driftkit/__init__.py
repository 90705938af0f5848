"""DriftKit from Python.

``import driftkit`` loads the library and makes the DriftKit classes feel at
home in Python, with no environment to set by hand: it finds the library, its
dictionary and its headers beside the package (a wheel: driftkit/lib and
driftkit/include; ``cmake --install``: PREFIX/lib and PREFIX/include beside
PREFIX/python; a checkout: build/lib and include/), loads the library into ROOT
and gives cling the header path.

* ``driftkit.MeasureWF``, ``driftkit.Elec`` ... are the classes (also ``ROOT.MeasureWF``);
* ``len(m)`` is the number of slots of a waveform set (``MeasureWF``);
* ``for voltage, wave in m:`` runs over its (voltage [V], waveform) pairs,
  ``wave`` being None for a slot without a waveform;
* ``voltages, t, pulses = m.arrays()`` gives numpy arrays in one call: the
  voltages [V] (N), the time axis [ns] (the bin centres, P) and the pulses
  [V over 50 Ohm] (N x P), for a set whose waveforms share one binning;
  ``m.arrays(errors=True)`` adds the errors (N x P): each pulse's baseline
  noise, the RMS of its samples before t = 0, in every bin;
* ``w = m.waveform(i)`` (or ``driftkit.waveform(h)`` for a histogram) is one
  pulse for plotting and fitting: ``w.t``, ``w.values``, ``w.errors``,
  ``w.edges`` [ns] and ``w.voltage``; with mplhep,
  ``mplhep.histplot(w.values, w.edges, yerr=w.errors)``;
* ``driftkit.table(m)`` is a pandas DataFrame with one row per voltage:
  charge, peak, peak time, baseline and noise;
* ``driftkit.simulate("scan.tct", voltages="20:200:20", noise=1e-3)`` runs the
  simulated-diode generator (the ``driftsim`` program) with its command-line
  options given as keywords;
* ``driftkit.analyse("scan.tct", ...)`` runs ``driftkit analyse`` in this
  process (where the library holds the program's entry) and gives its results
  document as a dict, the per-voltage results as ``.table`` (a DataFrame);
* ``driftkit.__version__`` is the project's version.
"""
import json
import os
import re
import shutil
import subprocess
import sys
from typing import NamedTuple

# cling asks the C++ compiler on PATH for the standard library's include
# directories; a process started without PATH (env -i) gets the default search path
if not os.environ.get("PATH"):
    os.environ["PATH"] = os.defpath

import numpy as np
import ROOT

__all__ = ["MeasureWF", "Elec", "TCTConv", "TCTReflect", "MultiWF", "TCTScan", "PSTCT",
           "arrays", "waveform", "Waveform", "table", "simulate", "driftsim", "analyse",
           "Analysis", "analyse_available", "__version__"]

_CLASSES = ("MeasureWF", "Elec", "TCTConv", "TCTReflect", "MultiWF", "TCTScan", "PSTCT",
            "PulseFeatures", "WaveTreeInfo")
_HERE = os.path.dirname(os.path.abspath(__file__))
_TOP = os.path.normpath(os.path.join(_HERE, "..", ".."))


class _Tree(NamedTuple):
    lib: str      # libDriftKit.so with its rootmap and dictionary
    include: str  # the headers
    bin: str      # the programs


def _find_tree():
    """The DriftKit this package belongs to: inside the package (a wheel), the
    prefix it was installed into (PREFIX/python/driftkit), or, in a checkout,
    the library on the library path or the build tree ($DK_BUILD or build/)."""
    def has_lib(d):
        return os.path.isfile(os.path.join(d, "libDriftKit.so"))

    wheel = _Tree(os.path.join(_HERE, "lib"), os.path.join(_HERE, "include", "DriftKit"), os.path.join(_HERE, "bin"))
    prefix = _Tree(os.path.join(_TOP, "lib"), os.path.join(_TOP, "include", "DriftKit"), os.path.join(_TOP, "bin"))
    for tree in (wheel, prefix):
        if has_lib(tree.lib) and os.path.isdir(tree.include):
            return tree, True
    build = os.environ.get("DK_BUILD") or os.path.join(_TOP, "build")
    checkout = _Tree(os.path.join(build, "lib"), os.path.join(_TOP, "include"), os.path.join(build, "bin"))
    # a library that the environment already shows to ROOT (./run, CTest) is loaded
    # by ROOT itself through its rootmap on the first use of a class
    for d in os.environ.get("LD_LIBRARY_PATH", "").split(os.pathsep):
        if d and has_lib(d):
            return checkout._replace(lib=d), False
    if has_lib(checkout.lib):
        return checkout, True
    return None, False


def _load():
    tree, load = _find_tree()
    if tree is None:
        raise ImportError("driftkit: libDriftKit.so not found beside the package (" + _HERE
                          + "); build the project (./run build) or install it (pip install .)")
    if load:
        ROOT.gSystem.AddDynamicPath(tree.lib)
        if os.path.isdir(tree.include):
            ROOT.gInterpreter.AddIncludePath(tree.include)
        if ROOT.gSystem.Load(os.path.join(tree.lib, "libDriftKit.so")) < 0:
            raise ImportError("driftkit: ROOT could not load " + os.path.join(tree.lib, "libDriftKit.so"))
    return tree


_TREE = _load()


def _version():
    try:
        from ._version import version
        return version
    except ImportError:
        pass
    # a checkout: the project version of CMakeLists.txt
    try:
        with open(os.path.join(_TOP, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"project\(DriftKit VERSION ([0-9.]+)", f.read())
        if found:
            return found.group(1)
    except OSError:
        pass
    try:
        from importlib.metadata import version
        return version("driftkit")
    except Exception:
        return "unknown"


__version__ = _version()


def driftsim():
    """Path of the simulator: $DK_DRIFTSIM, the installed one beside this module, or build/bin of the checkout."""
    env = os.environ.get("DK_DRIFTSIM")
    if env:
        return env
    for cand in (os.path.join(_TREE.bin, "driftsim"), os.path.join(_TOP, "bin", "driftsim"),
                 os.path.join(_TOP, "build", "bin", "driftsim")):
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


def _contents(h, n):
    # the regular bins 1 ... n of the float array (bin 0 is the underflow)
    return np.frombuffer(h.GetArray(), dtype=np.float32, count=n + 2)[1 : n + 1].astype(np.float64)


def _noise(t, values):
    """The baseline noise of a pulse: the RMS of its samples before t = 0 about
    their mean (NaN with fewer than two such samples)."""
    before = values[..., t < 0]
    if before.shape[-1] < 2:
        return np.full(values.shape[:-1], np.nan)
    return before.std(axis=-1, ddof=1)


def arrays(m, errors=False):
    """Voltages [V], time axis [ns] and pulses [V] of a waveform set as numpy arrays.

    With errors=True a fourth array (N x P) holds each pulse's baseline noise,
    the RMS of its samples before t = 0, in every bin: the error of one sample
    of that pulse (the histograms' own bin errors are the sample values)."""
    pairs = list(_waves(m))
    if not pairs:
        empty = (np.zeros(0), np.zeros(0), np.zeros((0, 0)))
        return empty + (np.zeros((0, 0)),) if errors else empty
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
        pulses[j] = _contents(w, n)
    volts = np.array([v for v, _ in pairs])
    if not errors:
        return volts, t, pulses
    return volts, t, pulses, np.repeat(_noise(t, pulses)[:, None], n, axis=1)


class Waveform(NamedTuple):
    """One pulse for plotting and fitting (numpy arrays; times in ns, values in V)."""
    t: np.ndarray       # bin centres [ns]
    values: np.ndarray  # the samples [V over 50 Ohm]
    errors: np.ndarray  # the baseline noise of the pulse in every bin [V]
    edges: np.ndarray   # bin edges [ns] (len(t) + 1), for mplhep.histplot
    voltage: float      # the bias [V] (NaN for a histogram on its own)


def waveform(m, index=None):
    """The pulse `index` of a waveform set (or the histogram `m` itself) as a Waveform.

    mplhep draws it with its errors: ``mplhep.histplot(w.values, w.edges, yerr=w.errors)``;
    ``w.t, w.values, w.errors`` go into a fit (scipy's curve_fit with sigma=w.errors)."""
    if index is None:
        h, voltage = m, float("nan")
    else:
        if not 0 <= index < m.GetEntries():
            raise IndexError("no waveform %d in a set of %d" % (index, m.GetEntries()))
        h, voltage = m.GetHA(index), float(m.GetVoltage(index))
        if not h:
            raise ValueError("slot %d has no waveform" % index)
    axis = h.GetXaxis()
    n = axis.GetNbins()
    edges = np.array([axis.GetBinLowEdge(b) for b in range(1, n + 2)])
    t = np.array([axis.GetBinCenter(b) for b in range(1, n + 1)])
    values = _contents(h, n) if isinstance(h, ROOT.TH1F) else np.array([h.GetBinContent(b) for b in range(1, n + 1)])
    return Waveform(t, values, np.full(n, _noise(t, values)), edges, voltage)


def table(m, mint=0.0, maxt=None):
    """A pandas DataFrame with one row per voltage of a waveform set: voltage [V],
    charge [V ns] (the sum of the samples over mint ... maxt [ns] times the bin
    width, after the baseline), peak [V] and its time [ns] (the sample farthest
    from the baseline, with its sign), baseline [V] (the mean before t = 0) and
    noise [V] (the RMS before t = 0)."""
    import pandas as pd

    rows = []
    for i in range(m.GetEntries()):
        if not m.GetHA(i):
            continue
        w = waveform(m, i)
        before = w.values[w.t < 0]
        base = float(before.mean()) if before.size else 0.0
        pulse = w.values - base
        window = (w.t >= mint) & (w.t <= (np.inf if maxt is None else maxt))
        k = int(np.argmax(np.abs(pulse)))
        rows.append({"voltage_V": w.voltage,
                     "charge_Vns": float((pulse[window] * np.diff(w.edges)[window]).sum()),
                     "peak_V": float(pulse[k]), "peak_time_ns": float(w.t[k]),
                     "baseline_V": base, "noise_V": float(w.errors[0])})
    return pd.DataFrame(rows, columns=["voltage_V", "charge_Vns", "peak_V", "peak_time_ns", "baseline_V", "noise_V"])


# ---------------------------------------------------------------- driftkit analyse

_ANALYSE_DECL = """
#include <string>
#include <vector>
namespace dkcli { int AnalyseInProcess(const std::vector<std::string> &args, std::string &json); }
"""
_program = None  # None: not looked for yet; False: not there


def _program_library():
    """Path of libDriftKitProgram.so (the program's entry) beside libDriftKit, or None."""
    path = os.path.join(_TREE.lib, "libDriftKitProgram.so")
    return path if os.path.isfile(path) else None


def analyse_available():
    """True when the library holds `driftkit analyse` for driftkit.analyse()."""
    global _program
    if _program is None:
        _program = False
        path = _program_library()
        if path and ROOT.gSystem.Load(path) >= 0 and ROOT.gInterpreter.Declare(_ANALYSE_DECL):
            _program = hasattr(ROOT, "dkcli") and hasattr(ROOT.dkcli, "AnalyseInProcess")
    return bool(_program)


def _arguments(path, options):
    args = []
    for key, value in options.items():
        flag = "--" + key.replace("_", "-")
        if value is True:
            args.append(flag)
        elif value is False or value is None:
            continue
        elif isinstance(value, (list, tuple)):
            args += [flag, ",".join(str(v) for v in value)]
        else:
            args += [flag, str(value)]
    return args + [str(path)]


def _in_notebook():
    try:
        from IPython import get_ipython
    except ImportError:
        return False
    shell = get_ipython()
    return shell is not None and "IPKernelApp" in getattr(shell, "config", {})


class Analysis(dict):
    """The results document of `driftkit analyse` (the JSON's structure as a dict).

    ``.table`` is the per-voltage table as a pandas DataFrame (``.tables`` all the
    document's tables by key), ``.exit_code`` the program's exit code and
    ``.plots`` the PNG files of its plots."""

    def __init__(self, document, exit_code):
        super().__init__(document)
        self.exit_code = exit_code

    @property
    def tables(self):
        import pandas as pd

        def frames(doc):
            return {k: pd.DataFrame(v) for k, v in doc.items()
                    if isinstance(v, list) and v and all(isinstance(r, dict) for r in v)
                    and k not in ("plots", "sections")}
        found = frames(self)
        for section in self.get("sections", []):
            for k, v in frames(section).items():
                found[section.get("key", "section") + "/" + k] = v
        return found

    @property
    def table(self):
        tables = self.tables
        if "voltages" in tables:
            return tables["voltages"]
        if tables:
            return next(iter(tables.values()))
        import pandas as pd
        return pd.DataFrame()

    @property
    def plots(self):
        return [p.get("png", "") for p in self.get("plots", []) if p.get("png")]

    def describe(self):
        """The results as "label: value +- uncertainty unit" lines; a status other
        than ok in words."""
        lines = []
        for part in [self] + list(self.get("sections", [])):
            if part is not self:
                lines.append(part.get("title", ""))
            for e in part.get("results", {}).values():
                unit = (" " + e["unit"]) if e.get("unit") else ""
                status = e.get("status", "ok")
                if status == "undetermined":
                    text = "not determined: " + e.get("reason", "")
                elif status in ("below", "above"):
                    text = "%s %.4g%s: %s" % (status, e["value"], unit, e.get("reason", ""))
                elif e.get("uncertainty") is not None:
                    text = "%.4g +- %.2g%s" % (e["value"], e["uncertainty"], unit)
                else:
                    text = "%g%s" % (e["value"], unit)
                lines.append("%s: %s" % (e.get("label", ""), text))
        return "\n".join(lines)

    def show(self):
        """Shows the plots inline (in a notebook)."""
        from IPython.display import Image, display
        for png in self.plots:
            if os.path.isfile(png):
                display(Image(filename=png))


def analyse(path, show=None, **options):
    """Runs ``driftkit analyse [options] path`` in this process and returns its
    results document as an Analysis (a dict; ``.table`` the per-voltage
    DataFrame). Options are the program's long options without the dashes,
    ``_`` for ``-``: out="dir", window=(0, 30), tau=True, tau_range=(2, 10),
    model="sqrt", quiet=True ... (True gives a flag, False or None leaves it
    out, a list or tuple is joined with commas). In a notebook the plots are
    shown inline (show=False: not)."""
    if not analyse_available():
        raise RuntimeError("driftkit.analyse needs the program's library libDriftKitProgram.so beside "
                           "libDriftKit.so in " + _TREE.lib + "; run the program instead: driftkit analyse "
                           + str(path))
    args = ROOT.std.vector[ROOT.std.string]()
    for a in _arguments(path, options):
        args.push_back(a)
    text = ROOT.std.string()
    code = int(ROOT.dkcli.AnalyseInProcess(args, text))
    text = str(text)
    if not text.strip():
        raise RuntimeError("driftkit analyse %s: exit code %d and no results" % (path, code))
    # the entry gives a JSON array: one document per file analysed (here one)
    documents = json.loads(text)
    if isinstance(documents, list):
        if not documents:
            raise RuntimeError("driftkit analyse %s: exit code %d and no results" % (path, code))
        documents = documents[0]
    result = Analysis(documents, code)
    if show or (show is None and _in_notebook()):
        result.show()
    return result


@ROOT.pythonization("MeasureWF")
def _pythonize_measurewf(klass):
    klass.__len__ = lambda self: self.GetEntries()
    klass.__iter__ = _waves
    klass.arrays = arrays
    klass.waveform = waveform
    klass.table = table


def __getattr__(name):
    if name in _CLASSES:
        return getattr(ROOT, name)
    raise AttributeError(f"module 'driftkit' has no attribute {name!r}")


# ---------------------------------------------------------------- a campaign

def _program_path():
    """Path of the driftkit program: $DK_DRIFTKIT, the installed one beside this module, or build/bin of the
    checkout; None when there is none."""
    env = os.environ.get("DK_DRIFTKIT")
    if env and os.access(env, os.X_OK):
        return env
    for cand in (os.path.join(_TREE.bin, "driftkit"), os.path.join(_TOP, "bin", "driftkit"),
                 os.path.join(_TOP, "build", "bin", "driftkit")):
        if os.access(cand, os.X_OK):
            return os.path.normpath(cand)
    return shutil.which("driftkit")


def _campaign_jobs(jobs):
    """Processes for a campaign: as given; by default ROOT's choice of the user, the size of ROOT's thread
    pool once ROOT.EnableImplicitMT() was called, else one."""
    if jobs is None:
        return int(ROOT.GetThreadPoolSize()) if ROOT.IsImplicitMTEnabled() else 1
    jobs = int(jobs)
    if jobs < 1:
        raise ValueError("driftkit.analyse_campaign: jobs must be 1 or more, not %d" % jobs)
    return jobs


def analyse_campaign(paths, jobs=None, **options):
    """Runs ``driftkit analyse [options] PATH...`` on several files and returns
    ``(table, fit)`` from the summary it writes, OUT/campaign.json:

    * ``table``, a pandas DataFrame with one row per file and channel: input,
      channel, kind, date, hours (since the first file), report (its HTML,
      relative to OUT), each main result with its ``_uncertainty`` (and
      ``_status`` where given), ``neff`` with ``thickness=``; then one row per
      file that failed, with its ``reason``; ``table.attrs["exit_code"]`` is
      the program's exit code;
    * ``fit``, the annealing model fitted to |Neff| as a dict ("model",
      "parameters" {"Na", "tau_a", "Nc", "NY", "tau_y"} each with "value",
      "uncertainty" and "unit", "chi2", "ndf", "uncertainty_scale" ...), or
      None when it was not fitted (no ``thickness=``, too few files;
      ``table.attrs["note"]`` says why). When the files scatter more than their
      errors (chi2/ndf > 1) the uncertainties are the fit's own times
      "uncertainty_scale" = sqrt(chi2/ndf); otherwise it is 1.

    ``jobs`` is the number of files analysed at once. By default it follows
    ROOT's rule for parallel work, the user's choice: one after another in
    this process, unless ``ROOT.EnableImplicitMT(n)`` was called, then as many
    at once as ROOT's thread pool has threads. With more than one, the files go
    to the program ``driftkit analyse -j N`` started for them (this Python
    process is not forked; its threads stay as they are); the results are the
    same as one after another. With one, the files are analysed in this
    process through the program's library.

    Options are those of the program as for analyse(): out="dir",
    thickness=300, annealing="first", temperature=60, reference=20,
    activation_energy=(1.09, 1.33), tau=True ...; quiet=True unless given."""
    paths = [str(p) for p in ([paths] if isinstance(paths, (str, os.PathLike)) else paths)]
    if len(paths) < 2:
        raise ValueError("driftkit.analyse_campaign needs two files or more (one file: driftkit.analyse)")
    jobs = _campaign_jobs(jobs)
    options.pop("j", None)
    options.setdefault("quiet", True)
    options.setdefault("out", "driftkit-out")
    words = _arguments(paths[0], options)[:-1] + paths
    program = _program_path() if jobs > 1 else None
    if jobs > 1 and not program:
        import warnings
        warnings.warn("driftkit.analyse_campaign: the program driftkit is not there; the files are analysed "
                      "one after another in this process")
    if program:
        sys.stdout.flush()
        code = subprocess.run([program, "analyse", "-j", str(jobs)] + words).returncode
    else:
        if not analyse_available():
            raise RuntimeError("driftkit.analyse_campaign needs the program driftkit or its library "
                               "libDriftKitProgram.so beside libDriftKit.so in " + _TREE.lib
                               + "; run the program instead: driftkit analyse FILE...")
        args = ROOT.std.vector[ROOT.std.string]()
        for a in ["-j", "1"] + words:
            args.push_back(a)
        text = ROOT.std.string()
        code = int(ROOT.dkcli.AnalyseInProcess(args, text))
    summary = os.path.join(str(options["out"]), "campaign.json")
    if code in (2, 3) or not os.path.isfile(summary):
        raise RuntimeError("driftkit analyse: exit code %d and no campaign summary %s" % (code, summary))
    with open(summary) as f:
        doc = json.load(f)
    # pandas only now: pyarrow, which it may load, carries OpenSSL symbols of its own that must not
    # stand in for ROOT's when the program hashes the inputs
    import pandas as pd
    rows = []
    for e in doc.get("files", []):
        row = {k: e.get(k) for k in ("input", "channel", "kind", "date", "hours", "report")}
        for key, q in e.get("results", {}).items():
            q = q if isinstance(q, dict) else {}
            row[key] = q.get("value")
            row[key + "_uncertainty"] = q.get("uncertainty")
            if "status" in q:
                row[key + "_status"] = q["status"]
        rows.append(row)
    for e in doc.get("failed", []):
        rows.append({"input": e.get("input"), "reason": e.get("reason")})
    table = pd.DataFrame(rows)
    if "reason" not in table:
        table["reason"] = None
    for c in table.columns:
        if c in ("hours", "neff") or c.endswith("_uncertainty") or c in ("full_depletion_voltage", "trapping_time"):
            table[c] = pd.to_numeric(table[c], errors="coerce")
    table.attrs["exit_code"] = code
    table.attrs["note"] = doc.get("annealing_note", "")
    return table, doc.get("annealing")

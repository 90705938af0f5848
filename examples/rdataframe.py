"""A multi-event record analysed from its tree with RDataFrame: the pulse-height
spectrum, the mean pulse per bias voltage and the CFD time resolution, checked
against the record's own event walk; then the same analysis on ROOT's
distributed RDataFrame with a local Dask cluster (two worker processes on the
loopback interface, started and stopped here) gives the same spectrum, and the
number of events each worker process took shows that the work was split (the tree
holds several clusters, the unit in which RDataFrame shares out a tree). The same
table written as an RNTuple (WriteNTuple) gives the same histograms too.
    ./run python examples/rdataframe.py           (writes rdf_data/, multi.root, rdataframe.png here)
    ./run python examples/rdataframe.py --local   (the local part only)
The record is simulated first: 2 channels of 1000 samples (0.1 ns), 50 events
at -100 V and 50 at -200 V, negative pulses of 40 and 80 mV (Landau spread),
arrival jitter 0.2 ns, noise 1 mV, baseline 2 mV."""
import os
import subprocess
import sys

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)
ROOT.gStyle.SetOptStat(0)

WEIGHT, NBINS, FIRST, LAST = 10, 180, 0.0, 6.0  # spectrum of 10 x height [V]: 0 ... 600 mV
TLO, THI = 0.05, 20.05  # time window of the pulse maximum [ns] (bin centres)
m = T0 = DT = N = jlo = jhi = NU = None  # the record and its time base, set by main()


def book_spectrum(df):
    """The pulse-height spectrum and the process that read each event, as lazy actions."""
    # height in the window as PHSpecter takes it: the largest of -samples, times the weight
    df = df.Define("ph", f"float v = -1e6f; for (int j = {jlo}; j <= {jhi}; j++) v = std::max(v, -samples0[j]); "
                         f"return v * {WEIGHT}.f;")
    # the process that read each event: this one locally, a Dask worker's when distributed
    return df, {"spectrum": df.Histo1D(("Spectrum", "Spectrum", NBINS, FIRST, LAST), "ph"),
                "pid": df.Define("pid", "(int)gSystem->GetPid()").AsNumpy(["pid"], lazy=True)}


def book(df, cfd_column="features0.CFDTime[8]"):
    """The three results of the analysis as lazy RDataFrame actions."""
    df, out = book_spectrum(df)
    # sample times [ns] at the bin centres, to fill a mean pulse with the samples as weights
    df = df.Define("t", f"ROOT::RVecD t(samples0.size()); for (size_t i = 0; i < t.size(); i++) "
                        f"t[i] = {T0!r} + i * {DT!r}; return t;")
    lo, hi = T0 - DT / 2, T0 + (N - 0.5) * DT
    for i in range(NU):
        sel = df.Filter(f"vindex == {i}")
        out[f"sum{i}"] = sel.Histo1D((f"sum{i}", "", N, lo, hi), "t", "samples0")
        out[f"n{i}"] = sel.Count()
    # constant-fraction times [ns] at 20 % and 50 %: RDataFrame's string expressions cannot
    # name a fixed-array member of the features (its column is "features0.CFDTime[8]" in a
    # tree, "features0.CFDTime" in an RNTuple), so the column is taken whole
    out["cfd"] = df.AsNumpy([cfd_column], lazy=True)
    return out


def results(out):
    heights = out["spectrum"].GetValue()
    means = []
    for i in range(NU):
        h = out[f"sum{i}"].GetValue()
        means.append(np.array([h.GetBinContent(b) for b in range(1, N + 1)]) / out[f"n{i}"].GetValue())
    times = np.stack(list(out["cfd"].GetValue().values())[0])[:, 1]
    return heights, means, cfd_histogram(times)


def events_per_process(out):
    """{process id: number of events it read} of a booked analysis."""
    pids, counts = np.unique(out["pid"].GetValue()["pid"], return_counts=True)
    return dict(zip(pids.tolist(), counts.tolist()))


def clusters(path, name):
    """The number of clusters of a tree."""
    f = ROOT.TFile.Open(path)
    it = f.Get(name).GetClusterIterator(0)
    n = 0
    while it() < f.Get(name).GetEntries():
        n += 1
    f.Close()
    return n


def cfd_histogram(times):
    """The 50 % constant-fraction times of the pulses that cross it [ns]."""
    h = ROOT.TH1D("cfd", "CFD 50 % time;t [ns];events", 200, -2, 2)
    h.SetDirectory(ROOT.nullptr)
    for t in times[times > -1e8]:
        h.Fill(t)
    return h


def walk_reference():
    """The same three results from the record's own event walk (GetNextEvent)."""
    heights = ROOT.TH1F("walk", "walk", NBINS, FIRST, LAST)
    heights.SetDirectory(ROOT.nullptr)
    sums = [np.zeros(N) for _ in range(NU)]
    counts = [0] * NU
    meter = ROOT.PulseMeter()
    cfd = []
    m.Rewind(2)  # event 1 loaded
    per = m.GetEvents() // NU
    for k in range(1, m.GetEvents() + 1):
        if k > 1:
            m.GetNextEvent()
        y = np.frombuffer(m.chis.GetArray(), np.float32, N, 4)  # bins 1 ... N: -signal
        heights.Fill(np.float32(y[jlo:jhi + 1].max()) * np.float32(WEIGHT))
        i = min((k - 1) // per, NU - 1)
        sums[i] += -y
        counts[i] += 1
        c = meter.Measure(N, np.ascontiguousarray(-y, dtype=np.float64), T0, DT).CFDTime[1]
        if c > -1e8:
            cfd.append(c)
    return heights, [s / c for s, c in zip(sums, counts)], cfd_histogram(np.array(cfd))


def class_reference():
    """The spectrum and the mean pulses from MultiWF's own PHSpecter and GetWF (the CFD
    times from the event walk: the class has no CFD method)."""
    heights = m.PHSpecter(WEIGHT, NBINS, FIRST, LAST, TLO, THI)
    averages = m.GetWF()
    means = [-np.array([averages.GetHA(i).GetBinContent(b) for b in range(1, N + 1)]) for i in range(NU)]
    return heights, means, walk_reference()[2]


def same(a, b):
    return all(a.GetBinContent(i) == b.GetBinContent(i) for i in range(0, a.GetNbinsX() + 2))


def check(label, heights, means, cfd, ref):
    rspec, rmeans, rcfd = ref
    ok = same(heights, rspec) and heights.GetEntries() == m.GetEvents()
    for a, b in zip(means, rmeans):
        ok = ok and np.max(np.abs(a - b)) < 1e-6  # V, sums of 50 floats
    ok = ok and same(cfd, rcfd)
    print(f"{label}: spectrum {heights.GetEntries():.0f} events, mean {heights.GetMean() / WEIGHT * 1000:.1f} mV; "
          f"mean pulse peaks {', '.join(f'{-x.min() * 1000:.1f}' for x in means)} mV; "
          f"CFD 50 % resolution {cfd.GetStdDev() * 1000:.0f} ps -> {'same as the record' if ok else 'DIFFERENT'}")
    return ok


def main():
    # (the Dask workers are new processes that import this file: nothing runs at import)
    global m, T0, DT, N, jlo, jhi, NU
    # the standard simulated set of the tests; its multi.dat is the record
    subprocess.run([driftkit.driftsim(), "--out", "rdf_data"], check=True, stdout=subprocess.DEVNULL)
    record = os.path.join("rdf_data", "multi.dat")

    m = ROOT.MultiWF(record, -1111, 4)
    m.Weight = -1  # negative pulses: the event histogram shows -signal
    m.SelectPlot(0)
    if m.WriteTree("multi.root", "ev", "RECREATE", ROOT.nullptr, 25) != m.GetEvents():
        sys.exit("EXAMPLE FAILED: the tree does not hold every event")

    # the time base from the tree's own description
    f = ROOT.TFile.Open("multi.root")
    info = f.Get("ev_info")
    T0, DT, N = info.T0, info.Dt, info.NSamples
    f.Close()
    jlo, jhi = int(round((TLO - T0) / DT)), int(round((THI - T0) / DT))  # sample indices of the window
    NU = m.GetNU()

    ref = class_reference()  # or walk_reference(): the same from a walk with GetNextEvent

    local = results(book(ROOT.RDataFrame("ev", "multi.root")))
    ok = check("RDataFrame", *local, ref)

    # the same table as an RNTuple: the same columns, the same histograms
    if m.WriteNTuple("multi_nt.root", "ev", "RECREATE", ROOT.nullptr, 0) != m.GetEvents():
        sys.exit("EXAMPLE FAILED: the RNTuple does not hold every event")
    ntuple = results(book(ROOT.RDataFrame("ev", "multi_nt.root"), "features0.CFDTime"))
    ok = check("RDataFrame on the RNTuple", *ntuple, ref) and ok

    c = ROOT.TCanvas("c", "", 1200, 400)
    c.Divide(3, 1)
    c.cd(1)
    local[0].DrawCopy()
    c.cd(2)
    mg = ROOT.TMultiGraph("means", "mean pulse per voltage;t [ns];-signal [V]")
    for i, mean in enumerate(local[1]):
        gr = ROOT.TGraph(N, T0 + DT * np.arange(N), -mean)
        gr.SetLineColor(i + 1)
        mg.Add(gr, "L")
    mg.Draw("A")
    c.cd(3)
    local[2].DrawCopy()
    c.SaveAs("rdataframe.png")

    if ok and "--local" not in sys.argv:
        # the workers' own messages when the cluster stops (closed connections) are no news
        os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"
        import dask
        from dask.distributed import Client, LocalCluster

        dask.config.set({"logging.distributed": "critical"})
        print(f"the tree holds {clusters('multi.root', 'ev')} clusters")
        # two single-threaded worker processes on this machine, reachable only on loopback
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            workers = client.run(os.getpid)  # {worker address: process id}
            # the spectrum alone: each worker starts ROOT and compiles the query for itself,
            # seconds per expression, while the 100 events take milliseconds
            df = ROOT.RDataFrame("ev", os.path.abspath("multi.root"), executor=client, npartitions=2)
            booked = book_spectrum(df)[1]
            spectrum = booked["spectrum"].GetValue()
            same_spectrum = same(spectrum, ref[0]) and same(spectrum, local[0])
            print(f"distributed RDataFrame on Dask: spectrum {spectrum.GetEntries():.0f} events, mean "
                  f"{spectrum.GetMean() / WEIGHT * 1000:.1f} mV -> {'same as the record' if same_spectrum else 'DIFFERENT'}")
            ok = ok and same_spectrum
            # every worker read events, and together they read each event once
            per = events_per_process(booked)
            took = {w: per.get(pid, 0) for w, pid in sorted(workers.items())}
            print("events read per Dask worker: " + ", ".join(f"{w} {n}" for w, n in took.items()))
            split = all(n > 0 for n in took.values()) and sum(per.values()) == m.GetEvents()
            print("the work was split over every worker" if split else "NOT every worker took part")
            ok = ok and split

    print("EXAMPLE OK" if ok else "EXAMPLE FAILED")


if __name__ == "__main__":
    main()

"""One query over a tree of 1 GB of samples: local RDataFrame on 1 and 4 threads
beside ROOT's distributed RDataFrame on a local Dask cluster of 1, 2 and 4 worker
processes (one thread each, loopback only), all in one run on the same file.

The record: driftsim's standard multi-event record (2 channels x 1000 samples) with
65536 events at each of its two voltages, 1.05 GB of float samples, written as a tree
with MultiWF::WriteTree's defaults (LZ4, clusters of 2 MB). The query reads every
sample: the pulse-height spectra of both channels (the largest -sample of each event).
Each configuration runs twice; the table gives the second (warm) time, the first in
brackets (it includes the workers' start of ROOT and the compilation of the query),
the throughput of the warm run in MB/s of samples, and how many events each Dask
worker read (every worker takes part).

The tree is split into one partition per worker (--per-worker N for more): every
partition is a task that builds its own RDataFrame in the worker, opens the tree
and sets up the compiled query again, and sends its histograms back to be merged
(0.05 s for a count, 0.1 s for three expressions, on a 100-event tree with 8
partitions against 1; more under load). Four partitions per worker, as before, made
one worker 1.5 ... 2 times as slow as local RDataFrame on one thread; with one per
worker that cost is paid once per worker, and the tree's 546 clusters still give
every worker the same number of events.

    ./run bench                                   # the C++ benchmarks, then this script
    ./run python bench/bench_dask.py [--events N] [--keep DIR] [--per-worker N]
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np
import ROOT

import driftkit

ROOT.gROOT.SetBatch(True)


def book(df):
    out = []
    for ch in (0, 1):
        ph = df.Define(f"ph{ch}", f"ROOT::VecOps::Max(-samples{ch})")
        out.append(ph.Histo1D((f"ph{ch}", "", 200, 0, 0.2), f"ph{ch}"))
    out.append(df.Define("pid", "(int)gSystem->GetPid()").AsNumpy(["pid"], lazy=True))
    return out


def run(make_df):
    """(seconds of the first run, of the second, {pid: events} of the second, entries)"""
    times, per = [], {}
    for _ in range(2):
        start = time.perf_counter()
        res = book(make_df())
        entries = res[0].GetValue().GetEntries()
        pids, counts = np.unique(res[2].GetValue()["pid"], return_counts=True)
        times.append(time.perf_counter() - start)
        per = dict(zip(pids.tolist(), counts.tolist()))
    return times[0], times[1], per, entries


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--events", type=int, default=65536, help="events per voltage (65536: 1.05 GB of samples)")
    ap.add_argument("--keep", help="a directory for the record and the tree, kept (and reused) after the run")
    ap.add_argument("--per-worker", type=int, default=1, help="Dask partitions per worker (1)")
    args = ap.parse_args()
    tmp = args.keep or tempfile.mkdtemp(prefix="dk_bench_dask_")
    os.makedirs(tmp, exist_ok=True)
    record, tree = os.path.join(tmp, "record.dat"), os.path.join(tmp, "record.root")
    events = 2 * args.events
    if not os.path.exists(tree):
        subprocess.run([driftkit.driftsim(), "--record", record, str(args.events)], check=True,
                       stdout=subprocess.DEVNULL)
        m = ROOT.MultiWF(record, -1111, 4)
        ROOT.EnableImplicitMT(4)
        if m.WriteTree(tree, "ev", "RECREATE", ROOT.nullptr, 0) != events:
            raise SystemExit("bench_dask: the tree was not written")
        ROOT.DisableImplicitMT()
        os.remove(record)
    mb = events * 2 * 1000 * 4 / 1e6
    print(f"tree: {events} events, {mb:.0f} MB of samples, {os.path.getsize(tree) / 1e6:.0f} MB on disk")

    rows = []
    for threads in (1, 4):
        if threads > 1:
            ROOT.EnableImplicitMT(threads)
        cold, warm, per, n = run(lambda: ROOT.RDataFrame("ev", tree))
        if threads > 1:
            ROOT.DisableImplicitMT()
        rows.append((f"local RDataFrame, {threads} thread{'s' if threads > 1 else ''}", cold, warm, n, ""))

    os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"
    import dask
    from dask.distributed import Client, LocalCluster

    dask.config.set({"logging.distributed": "critical"})
    for workers in (1, 2, 4):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            pids = client.run(os.getpid)
            cold, warm, per, n = run(lambda: ROOT.RDataFrame("ev", tree, executor=client, npartitions=args.per_worker * workers))
            split = ", ".join(str(per.get(p, 0)) for _, p in sorted(pids.items()))
        rows.append((f"Dask, {workers} worker{'s' if workers > 1 else ''}", cold, warm, n, split))

    print(f"{'configuration':28s} {'warm [s]':>9s} {'(first)':>9s} {'MB/s':>7s}  events per worker")
    for name, cold, warm, n, split in rows:
        ok = "" if n == events else f"  ONLY {n:.0f} EVENTS"
        print(f"{name:28s} {warm:9.2f} ({cold:7.2f}) {mb / warm:7.0f}  {split}{ok}")
    if not args.keep:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()

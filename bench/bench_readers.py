"""DriftKit's TCT reader beside the text readers a user would pick instead.

Times, in one run on the same simulated 60-voltage TCT files (4 MB and 80 MB),
DriftKit's reader through PyROOT (ROOT.MeasureWF), numpy.loadtxt,
pandas.read_csv and pyarrow.csv, each reading the samples as float32, first on
one thread and then on all cores (ROOT.EnableImplicitMT for DriftKit, pyarrow's
threads with the same count; numpy and pandas have one thread only). Prints the
best of a few runs of each and its ratio to DriftKit's time (above 1: slower
than DriftKit).

    ./run bench            # the C++ benchmarks, then this script
    ./run python bench/bench_readers.py [--threads N]
"""
import argparse
import os
import tempfile
import time

import numpy as np
import pandas as pd
import pyarrow as pa
import pyarrow.csv as pacsv
import ROOT

import driftkit

N_VOLTAGES = 60
SIZES = [("4 MB", 5000, 5), ("80 MB", 95000, 2)]  # name, samples per voltage, runs


def best_of(runs, fn):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        dt = time.perf_counter() - t
        best = dt if best is None or dt < best else best
    return best


def driftkit_read(path, points):
    m = ROOT.MeasureWF(path, points, -1111)
    assert m.GetEntries() == N_VOLTAGES
    return m


def numpy_read(path):
    return np.loadtxt(path, skiprows=6, dtype=np.float32)


def pandas_read(path):
    return pd.read_csv(path, sep="\t", skiprows=6, header=None, dtype=np.float32, engine="c")


def pyarrow_read(path, threads):
    names = ["f%d" % i for i in range(N_VOLTAGES)]
    return pacsv.read_csv(
        path,
        read_options=pacsv.ReadOptions(skip_rows=6, column_names=names, use_threads=threads),
        parse_options=pacsv.ParseOptions(delimiter="\t"),
        convert_options=pacsv.ConvertOptions(column_types={n: pa.float32() for n in names}),
    )


def report(title, rows):
    print("\n" + title)
    print("  %-28s %10s %12s" % ("reader", "time [ms]", "vs DriftKit"))
    ref = rows[0][1]
    for name, t in rows:
        print("  %-28s %10.1f %11.2fx" % (name, 1e3 * t, t / ref))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1, help="threads of the multi-threaded runs")
    args = ap.parse_args()
    ROOT.gROOT.SetBatch(True)
    ROOT.MeasureWF.SetQuiet(True)
    with tempfile.TemporaryDirectory(prefix="driftkit_bench_") as tmp:
        files = []
        for name, points, runs in SIZES:
            path = os.path.join(tmp, "scan_%d.tct" % points)
            driftkit.simulate(path, voltages="5:300:5", points=points, dt=0.01, noise=1e-3)
            # the free text after the samples is cut: the other readers take only the table
            with open(path, "rb") as f:
                lines = f.readlines()[: 6 + points]
            with open(path, "wb") as f:
                f.writelines(lines)
            size = os.path.getsize(path) / 1e6
            # the first read of each file warms the page cache and the readers
            driftkit_read(path, points)
            files.append((name, path, points, runs, size))

        for name, path, points, runs, size in files:
            rows = [
                ("DriftKit (PyROOT)", best_of(runs, lambda: driftkit_read(path, points))),
                ("numpy.loadtxt", best_of(runs, lambda: numpy_read(path))),
                ("pandas.read_csv (C engine)", best_of(runs, lambda: pandas_read(path))),
                ("pyarrow.csv", best_of(runs, lambda: pyarrow_read(path, False))),
            ]
            report("%s file (%.1f MB, %d voltages x %d samples), 1 thread" % (name, size, N_VOLTAGES, points), rows)

        ROOT.EnableImplicitMT(args.threads)
        pa.set_cpu_count(args.threads)
        threads = ROOT.GetThreadPoolSize()
        for name, path, points, runs, size in files:
            driftkit_read(path, points)  # the thread pool is up
            rows = [
                ("DriftKit (PyROOT, IMT)", best_of(runs, lambda: driftkit_read(path, points))),
                ("pyarrow.csv (threads)", best_of(runs, lambda: pyarrow_read(path, True))),
                ("numpy.loadtxt", best_of(1, lambda: numpy_read(path))),
                ("pandas.read_csv (C engine)", best_of(1, lambda: pandas_read(path))),
            ]
            report("%s file (%.1f MB), %d threads" % (name, size, threads), rows)
        ROOT.DisableImplicitMT()


if __name__ == "__main__":
    main()

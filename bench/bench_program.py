"""The program against the reader alone, from a small TCT file to a large one.

Both TCT files are simulated bias scans of 60 voltages (driftsim): 500 samples
per waveform (0.4 MB) and 95000 (about 80 MB). For each, the wall time and the
peak memory (maximum resident set) of
  the reader alone:  root.exe -l -b -q read.C  with  MeasureWF m(file, 0)
  the program:       driftkit analyse -q -o DIR file
are measured (best of three runs for the time, the largest resident set). The
figure of merit is the growth from the small file to the large one, of the
program divided by that of the reader: the program should add at most 30 % to
what reading the file costs.
Run by ./run bench (environment from ./run: DK_DRIFTSIM, the library path).
DK_BENCH_OTHER_DRIFTKIT=PATH measures another build of the program beside it
(an earlier commit's, say). DK_BENCH_REPEATS=N repeats the whole measurement N
times and prints the median of each ratio (the machine's load moves single
figures by tens of per cent)."""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("DK_BUILD", os.path.join(top, "build"))
driftsim = os.environ.get("DK_DRIFTSIM", os.path.join(build, "bin", "driftsim"))
driftkit = os.path.join(build, "bin", "driftkit")
other = os.environ.get("DK_BENCH_OTHER_DRIFTKIT")
root = shutil.which("root.exe") or "root.exe"
runs = int(os.environ.get("DK_BENCH_RUNS", "3"))


def measure(cmd, cwd):
    """Best wall time [s], largest peak resident set [MB] and best processor time
    (user and system) [s] of the command over the runs."""
    best, peak, cpu = float("inf"), 0.0, float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
        err = p.stderr.read().decode()
        p.stderr.close()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
        best = min(best, wall)
        peak = max(peak, usage.ru_maxrss / 1024.0)
        cpu = min(cpu, usage.ru_utime + usage.ru_stime)
    return best, peak, cpu


def measure_all(files, points_of, macro, work):
    """The reader, the reader with the program's bins and the program (and the
    other program) on each file, measured one after another in this run."""
    rows = {}
    for name, path in files.items():
        rows[("reader", name)] = measure([root, "-l", "-b", "-q", "%s(\"%s\")" % (macro, path)], work)
        rows[("binned", name)] = measure(
            [root, "-l", "-b", "-q", "%s(\"%s\", %d, -1111)" % (macro, path, points_of[name] - 1)], work)
        rows[("program", name)] = measure([driftkit, "analyse", "-q", "-o", os.path.join(work, "out"), path], work)
        if other:
            rows[("other", name)] = measure([other, "analyse", "-q", "-o", os.path.join(work, "other"), path], work)
    return rows


def report(rows, files, with_other):
    """Prints the table and the ratios of the growths; the program's (time, memory) ratio."""
    print("driftkit program against the reader alone (MeasureWF(file, 0) in root.exe), 60 voltages")
    print("%-10s %-8s %10s %10s %12s %10s" % ("", "file", "MB", "wall [s]", "peak [MB]", "cpu [s]"))
    who_all = ("reader", "binned", "program", "other") if with_other else ("reader", "binned", "program")
    for who in who_all:
        for name in ("small", "large"):
            t, m, c = rows[(who, name)]
            print("%-10s %-8s %10.1f %10.3f %12.0f %10.3f" % (who, name, os.path.getsize(files[name]) / 1e6, t, m, c))
    grow = {k: tuple(rows[(k, "large")][i] - rows[(k, "small")][i] for i in range(3)) for k in who_all}
    print("growth small -> large: reader %.3f s, %.0f MB; program %.3f s, %.0f MB" %
          (grow["reader"][0], grow["reader"][1], grow["program"][0], grow["program"][1]))
    ratio = lambda k, base="reader": tuple(grow[k][i] / grow[base][i] for i in range(3))
    print("ratio of the growths (program / reader): time %.2f, memory %.2f, processor time %.2f "
          "(target at most 1.3)" % ratio("program"))
    print("ratio of the growths (program / reader with the program's bins): time %.2f, memory %.2f, "
          "processor time %.2f" % ratio("program", "binned"))
    if with_other:
        print("the other program (%s): time %.2f, memory %.2f, processor time %.2f" % ((other,) + ratio("other")))
    return ratio("program")[:2]


def main():
    work = tempfile.mkdtemp(prefix="dkbench")
    try:
        files = {}
        points_of = {"small": 500, "large": 95000}
        for name, points in points_of.items():
            path = os.path.join(work, name + ".tct")
            subprocess.run([driftsim, path, "--voltages", "5:300:5", "--points", str(points), "--noise", "1e-3"],
                           check=True, stdout=subprocess.DEVNULL)
            files[name] = path
        macro = os.path.join(work, "read.C")
        with open(macro, "w") as f:
            f.write('void read(const char *file, int bins = 0, float start = 0) '
                    '{ MeasureWF m(file, bins, start); printf("%d\\n", m.GetEntries()); }\n')
        repeats = int(os.environ.get("DK_BENCH_REPEATS", "1"))
        ratios = []
        for rep in range(repeats):
            if repeats > 1:
                print("repetition %d of %d" % (rep + 1, repeats))
            ratios.append(report(measure_all(files, points_of, macro, work), files, bool(other)))
        if repeats > 1:
            median = statistics.median
            print("median over %d repetitions of the ratio of the growths (program / reader): time %.2f "
                  "(%s), memory %.2f (%s)" % (repeats, median([r[0] for r in ratios]),
                                             " ".join("%.2f" % r[0] for r in ratios),
                                             median([r[1] for r in ratios]), " ".join("%.2f" % r[1] for r in ratios)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

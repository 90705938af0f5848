"""The program's full depletion voltage and its 1-sigma uncertainty over many
noise realisations, end to end (driftsim writes the TCT file, driftkit analyse
reads it): a scan of -10 ... -300 V in steps of 10 V of a diode with Vfd = 110 V,
1 and 2 mV rms noise per sample (DK_BENCH_NOISES) on a 2 mV offset. For N seeds (DK_BENCH_SEEDS, 100) it prints how often
each status came back and, of the ok results, how often the truth lay within 1
and 2 reported sigma (a Gaussian error: 68 % and 95 %), with the mean
uncertainty and the spread of the values beside it.
Run by ./run bench (environment from ./run: DK_DRIFTSIM, the library path)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("DK_BUILD", os.path.join(top, "build"))
driftsim = os.environ.get("DK_DRIFTSIM", os.path.join(build, "bin", "driftsim"))
driftkit = os.path.join(build, "bin", "driftkit")
seeds = int(os.environ.get("DK_BENCH_SEEDS", "100"))
truth = 110.0

noises = [float(n) for n in os.environ.get("DK_BENCH_NOISES", "1e-3,2e-3").split(",")]


def coverage(noise, d):
    statuses, values, errors, in1, in2 = {}, [], [], 0, 0
    for seed in range(1, seeds + 1):
        f = os.path.join(d, "s%d.tct" % seed)
        subprocess.run([driftsim, "--voltages", "10:300:10", "--polarity", "-", "--noise", repr(noise), "--baseline",
                        "2e-3", "--seed", str(seed), f, str(truth), "1e9"], check=True, capture_output=True)
        subprocess.run([driftkit, "analyse", "-q", "-o", os.path.join(d, "out"), f], check=True)
        with open(os.path.join(d, "out", "s%d.json" % seed)) as j:
            e = json.load(j)["results"]["full_depletion_voltage"]
        statuses[e["status"]] = statuses.get(e["status"], 0) + 1
        if e["status"] == "ok":
            values.append(e["value"])
            errors.append(e["uncertainty"])
            in1 += abs(e["value"] - truth) <= e["uncertainty"]
            in2 += abs(e["value"] - truth) <= 2 * e["uncertainty"]
    ok = len(values)
    print("driftkit analyse, Vfd = %g V, -10 ... -300 V, %g mV noise, 2 mV offset, %d seeds" % (truth, 1e3 * noise, seeds))
    print("  statuses: " + ", ".join("%s %d" % kv for kv in sorted(statuses.items())))
    if ok:
        print("  truth within 1 sigma: %5.1f %%   (Gaussian: 68.3 %%)" % (100.0 * in1 / ok))
        print("  truth within 2 sigma: %5.1f %%   (Gaussian: 95.4 %%)" % (100.0 * in2 / ok))
        print("  mean value %.2f V, spread of the values %.2f V, mean reported sigma %.2f V"
              % (statistics.mean(values), statistics.pstdev(values), statistics.mean(errors)))


with tempfile.TemporaryDirectory(prefix="dkcov") as d:
    for noise in noises:
        coverage(noise, d)
sys.exit(0)

"""The program's effective trapping time and its 1-sigma uncertainty over many
noise realisations, end to end (driftsim writes the TCT file, driftkit analyse
--tau reads it): infrared scans of -10 ... -300 V in steps of 10 V of a diode
with Vfd = 100 V and tau_eff = 10 ns, a 2 mV baseline offset, analysed with
--rise 10,80 --plateau 110,300 (the trapping time from the voltages of the
plateau). For N seeds (DK_BENCH_SEEDS, 100) at 1 mV and 2 mV rms noise per
sample it prints how often each status came back and, of the ok results, how
often the truth lay within 1 and 2 reported sigma (a Gaussian error: 68 % and
95 %), the mean pull (value - truth) / sigma, the mean uncertainty and the
spread of the values. Then the noise-free scan (its error against the truth)
and a diode without trapping (its status). DK_BENCH_JOBS (4) analyses run at
once. Run by ./run bench (environment from ./run: DK_DRIFTSIM, the library path)."""
import concurrent.futures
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
jobs = int(os.environ.get("DK_BENCH_JOBS", "4"))
truth = 10.0
scan = ["--voltages", "10:300:10", "--polarity", "-", "--baseline", "2e-3"]
analyse = ["--tau", "--rise", "10,80", "--plateau", "110,300"]


def trapping(d, name, noise, seed, tau):
    f = os.path.join(d, name + ".tct")
    subprocess.run([driftsim, *scan, "--noise", repr(noise), "--seed", str(seed), f, "100", repr(tau)], check=True,
                   capture_output=True)
    out = os.path.join(d, "out-" + name)
    subprocess.run([driftkit, "analyse", "-q", *analyse, "-o", out, f], check=True)
    with open(os.path.join(out, name + ".json")) as j:
        return json.load(j)["results"]["trapping_time"]


print("driftkit analyse --tau, infrared, Vfd 100 V, tau %g ns, -10 ... -300 V, plateau 110 ... 300 V, %d seeds"
      % (truth, seeds))
print("%-6s %-30s %8s %8s %9s %9s %9s %9s" % ("noise", "statuses", "in 1 sig", "in 2 sig", "mean pull", "mean sig",
                                             "mean", "spread"))
with tempfile.TemporaryDirectory(prefix="dktau") as d:
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for noise in (1e-3, 2e-3):
            tasks = [pool.submit(trapping, d, "n%g-s%d" % (noise, s), noise, s, truth) for s in range(1, seeds + 1)]
            results = [t.result() for t in tasks]
            statuses = {}
            for e in results:
                statuses[e["status"]] = statuses.get(e["status"], 0) + 1
            ok = [e for e in results if e["status"] == "ok"]
            pulls = [(e["value"] - truth) / e["uncertainty"] for e in ok]
            line = "%-6s %-30s" % ("%g mV" % (noise * 1e3), ", ".join("%s %d" % kv for kv in sorted(statuses.items())))
            if ok:
                line += " %7.1f%% %7.1f%% %9.2f %9.2f %9.2f %9.2f" % (
                    100.0 * sum(abs(p) <= 1 for p in pulls) / len(ok), 100.0 * sum(abs(p) <= 2 for p in pulls) / len(ok),
                    statistics.mean(pulls), statistics.mean(e["uncertainty"] for e in ok),
                    statistics.mean(e["value"] for e in ok), statistics.pstdev(e["value"] for e in ok))
            print(line)
            # a limit must hold the truth: "below N" with N above it, "above N" with N below it
            limits = [e for e in results if e["status"] in ("below", "above")]
            held = sum((e["status"] == "below") == (e["value"] > truth) for e in limits)
            if limits:
                print("       limits that hold the truth: %d of %d" % (held, len(limits)))
    e = trapping(d, "clean", 0, 1, truth)
    print("noise-free: %s +- %s ns, %+.2f %% from the truth (%s)"
          % (e["value"], e["uncertainty"], 100 * (e["value"] - truth) / truth, e["status"]))
    e = trapping(d, "notrap", 1e-3, 1, 1e9)
    print("no trapping, 1 mV: status %s, %s" % (e["status"], e.get("reason")))
sys.exit(0)

"""The wheel as a Python user gets it: `pip wheel .` in a fresh virtual
environment that holds only the ROOT wheel (installed offline from the setup's
wheelhouse, with pip's isolated build and its own scikit-build-core), the wheel
installed there, and DriftKit used from that environment alone under `env -i`:
the programs through the console scripts, the classes through `import driftkit`
with no LD_LIBRARY_PATH or ROOT_INCLUDE_PATH, and the library from a CMake
project that finds it and ROOT inside that environment."""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
WHEELHOUSE = os.environ.get("DK_WHEELHOUSE", os.path.join(SOURCE, ".venv", "wheelhouse"))
WORK = os.environ.get("DK_WHEEL_WORK", os.path.join(SOURCE, "build", "wheeltest"))
ROOT_PIN = "ROOT==0.1a12"

# run in the fresh environment by its python alone (env -i)
USER_SCRIPT = r'''
import os, sys
import driftkit
m = driftkit.MeasureWF(sys.argv[1], 0)
volts, t, pulses, errors = m.arrays(errors=True)
maps = open("/proc/self/maps").read()
libs = sorted({line.split()[-1] for line in maps.splitlines()
               if line.endswith((".so", ".pcm")) and ("DriftKit" in line or "libCore" in line)})
print("entries", len(m), "voltages", ",".join("%g" % v for v in volts))
print("noise %.2e" % errors[0, 0])
print("version", driftkit.__version__)
print("driftsim", driftkit.driftsim())
for lib in libs:
    print("loaded", lib)
'''


def version_of_project():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(DriftKit VERSION ([0-9.]+)", f.read()).group(1)


class Wheel(unittest.TestCase):
    def run_step(self, args, env=None, cwd=None):
        done = subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, "%s\n%s" % (" ".join(args), done.stdout[-6000:]))
        return done.stdout

    def test_wheel_in_a_fresh_environment(self):
        if not glob.glob(os.path.join(WHEELHOUSE, "root-*.whl")):
            self.fail("no ROOT wheel in %s: run tools/setup.sh" % WHEELHOUSE)
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        venv, dist = os.path.join(WORK, "venv"), os.path.join(WORK, "dist")
        py = os.path.join(venv, "bin", "python")
        offline = ["--disable-pip-version-check", "--no-index", "--find-links", WHEELHOUSE]
        # nothing of the checkout's environment: the build finds ROOT through the venv's python
        env = {k: v for k, v in os.environ.items()
               if k not in ("LD_LIBRARY_PATH", "ROOT_INCLUDE_PATH", "ROOTSYS", "PYTHONPATH", "ROOT_DIR",
                            "CMAKE_PREFIX_PATH", "DK_DRIFTSIM", "VIRTUAL_ENV")}
        # the compile jobs CTest reserved for this test (PROCESSORS), not every core
        env["CMAKE_BUILD_PARALLEL_LEVEL"] = os.environ.get("DK_WHEEL_JOBS", "4")
        self.run_step([sys.executable, "-m", "venv", venv], env=env)
        self.run_step([py, "-m", "pip", "install", "-q"] + offline + [ROOT_PIN], env=env)
        self.run_step([py, "-m", "pip", "wheel", "-q", "--no-deps", "-w", dist] + offline + [SOURCE], env=env)
        wheels = glob.glob(os.path.join(dist, "driftkit-*.whl"))
        self.assertEqual(len(wheels), 1, wheels)
        self.assertIn("driftkit-%s-" % version_of_project(), os.path.basename(wheels[0]))
        self.run_step([py, "-m", "pip", "install", "-q"] + offline + [wheels[0]], env=env)

        bare = ["env", "-i"]
        tct = os.path.join(WORK, "scan.tct")
        self.run_step(bare + [os.path.join(venv, "bin", "driftsim"), "--voltages", "20:100:20", "--polarity", "-",
                              "--noise", "1e-3", "--baseline", "0.002", tct])
        usage = self.run_step(bare + [os.path.join(venv, "bin", "driftkit"), "--help"])
        self.assertIn("usage: driftkit analyse", usage)
        self.assertNotIn("Warning", usage)  # the command starts the program without importing ROOT
        script = os.path.join(WORK, "user.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(USER_SCRIPT)
        out = self.run_step(bare + [py, "-W", "ignore", script, tct], cwd=WORK)
        self.assertIn("entries 5 voltages -20,-40,-60,-80,-100", out)
        noise = float(re.search(r"noise ([-+.e\d]+)", out).group(1))
        self.assertAlmostEqual(noise, 1e-3, delta=2e-4)
        self.assertIn("version %s" % version_of_project(), out)
        site = glob.glob(os.path.join(venv, "lib", "python*", "site-packages"))[0]
        self.assertIn("driftsim %s" % os.path.join(site, "driftkit", "bin", "driftsim"), out)
        # the library, its module and ROOT all from the fresh environment
        loaded = re.findall(r"loaded (\S+)", out)
        self.assertIn(os.path.join(site, "driftkit", "lib", "libDriftKit.so"), loaded)
        self.assertIn(os.path.join(site, "driftkit", "lib", "DriftKit.pcm"), loaded)
        self.assertIn(os.path.join(site, "ROOT", "lib", "libCore.so"), loaded)
        self.assertTrue(all(p.startswith(venv) for p in loaded), loaded)
        self.assertNotIn("Error", out)

        # a CMake project against the wheel's tree: DriftKit found under site-packages/driftkit,
        # ROOT by its package configuration (the wheel beside it, its targets repaired)
        build = os.path.join(WORK, "downstream")
        cmake = os.environ.get("DK_CMAKE", "cmake")
        self.run_step([cmake, "-S", os.path.join(SOURCE, "tests", "downstream"), "-B", build,
                       "-DCMAKE_PREFIX_PATH=" + os.path.join(site, "driftkit")], env=env)
        self.run_step([cmake, "--build", build], env=env)
        self.assertIn("DOWNSTREAM OK", self.run_step(bare + [os.path.join(build, "driftkit-user"), WORK]))
        # the environment (about 1 GB) is kept only when a step failed, for a look at it
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

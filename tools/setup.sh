#!/usr/bin/env bash
# Installs everything DriftKit needs on a fresh Debian 12 machine and checks it.
# Idempotent: a second run only re-checks (a few seconds).
#   - Debian packages: compiler, CMake, GoogleTest, Google Benchmark, Chromium (the report test),
#     nlohmann/json and libgcrypt (driftkit's JSON and the inputs' SHA-256)
#   - a project-local virtual environment (.venv) with the pinned ROOT wheel, the
#     notebook tools (nbconvert, ipykernel; JupyterLab to open examples/biasscan.ipynb),
#     matplotlib and mplhep for plots, and scikit-build-core (pip install .)
#   - a wheelhouse (.venv/wheelhouse) with ROOT's wheel and the build backend's, from
#     which ROOT is installed and the wheel test fills a fresh environment offline
#   - repairs of the wheel's CMake configuration, then a smoke test of ROOT
# `setup.sh sanitizers` also installs clang with its sanitizer and libFuzzer
# runtimes (for ./run test-asan, ./run test-tsan and ./run fuzz only).
set -euo pipefail

ROOT_VERSION="0.1a12"           # the ROOT wheel from the Python package index (ROOT 6.40)
UPROOT_VERSION="5.7.9"          # uproot: the library's trees read into numpy without ROOT
DASK_VERSION="2026.8.0"         # dask and distributed: ROOT's distributed RDataFrame on a Dask cluster
SKBUILD_VERSION="1.1.2"         # scikit-build-core: the build backend of pip install .
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
venv="$top/.venv"
stamp="$venv/.driftkit-ready-$ROOT_VERSION"

say() { printf '[setup] %s\n' "$*"; }

# uproot has a stamp of its own, so that a venv made before it was needed gets it too.
uproot_stamp="$venv/.driftkit-uproot-$UPROOT_VERSION"
ensure_uproot() {
  [ -f "$uproot_stamp" ] && return 0
  if ! "$venv/bin/python" -c "import sys, uproot; sys.exit(uproot.__version__ != '$UPROOT_VERSION')" 2>/dev/null; then
    say "installing uproot==$UPROOT_VERSION"
    "$venv/bin/python" -m pip install -q --disable-pip-version-check "uproot==$UPROOT_VERSION"
  fi
  "$venv/bin/python" -c 'import uproot' && touch "$uproot_stamp"
}

# dask and distributed (same release) with a stamp of their own, like uproot.
dask_stamp="$venv/.driftkit-dask-$DASK_VERSION"
ensure_dask() {
  [ -f "$dask_stamp" ] && return 0
  if ! "$venv/bin/python" -c "import sys, dask, distributed; sys.exit(not (dask.__version__ == distributed.__version__ == '$DASK_VERSION'))" 2>/dev/null; then
    say "installing dask==$DASK_VERSION distributed==$DASK_VERSION"
    "$venv/bin/python" -m pip install -q --disable-pip-version-check "dask==$DASK_VERSION" "distributed==$DASK_VERSION"
  fi
  "$venv/bin/python" -c 'import dask, distributed' && touch "$dask_stamp"
}

# The wheelhouse: the ROOT wheel (downloaded once, also what .venv gets), numpy
# and the build backend with its dependencies, for a fresh environment without
# the network (tests/python/test_wheel_py.py).
wheelhouse="$venv/wheelhouse"
wheel_stamp="$wheelhouse/.driftkit-$ROOT_VERSION-$SKBUILD_VERSION"
ensure_wheelhouse() {
  [ -f "$wheel_stamp" ] && return 0
  local numpy_pin=numpy
  if "$venv/bin/python" -c 'import numpy' 2>/dev/null; then
    numpy_pin="numpy==$("$venv/bin/python" -c 'import numpy; print(numpy.__version__)')"
  fi
  say "downloading ROOT==$ROOT_VERSION, $numpy_pin and scikit-build-core==$SKBUILD_VERSION into $wheelhouse"
  "$venv/bin/python" -m pip download -q --disable-pip-version-check -d "$wheelhouse" \
    "ROOT==$ROOT_VERSION" "$numpy_pin" "scikit-build-core==$SKBUILD_VERSION"
  touch "$wheel_stamp"
}

# --- plots, the notebook's editor and the build backend -------------------------
# Their own stamp, like the notebook tools.
PY_PINS=(matplotlib==3.11.2 mplhep==1.3.3 jupyterlab==4.6.6 "scikit-build-core==$SKBUILD_VERSION")
py_stamp="$venv/.driftkit-python-${PY_PINS[0]}-${PY_PINS[1]}-${PY_PINS[2]}-${PY_PINS[3]}"
python_tools() {
  [ -f "$py_stamp" ] && return 0
  say "installing ${PY_PINS[*]} into $venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check "${PY_PINS[@]}"
  "$venv/bin/python" -c 'import matplotlib, mplhep, jupyterlab, scikit_build_core' && touch "$py_stamp"
}

# --- Debian packages ---------------------------------------------------------
need_pkgs=()
command -v g++ >/dev/null || need_pkgs+=(g++)
command -v cmake >/dev/null || need_pkgs+=(cmake)
command -v make >/dev/null || need_pkgs+=(make)
command -v ninja >/dev/null || need_pkgs+=(ninja-build) # the generator of pip install .
[ -f /usr/include/gtest/gtest.h ] || need_pkgs+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need_pkgs+=(libbenchmark-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need_pkgs+=(nlohmann-json3-dev) # driftkit's JSON results and its campaign summary
python3 -c 'import venv, ensurepip' 2>/dev/null || need_pkgs+=(python3-venv)
command -v chromium >/dev/null || need_pkgs+=(chromium) # opens driftkit's HTML report in a test
[ -f /usr/include/gcrypt.h ] || need_pkgs+=(libgcrypt20-dev)                # SHA-256 of driftkit's inputs
if [ "${1:-}" = sanitizers ]; then
  if ! command -v clang++ >/dev/null; then
    need_pkgs+=(clang libclang-rt-dev)
  elif [ ! -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
    need_pkgs+=(libclang-rt-dev)
  fi
fi
if [ ${#need_pkgs[@]} -gt 0 ]; then
  say "installing Debian packages: ${need_pkgs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need_pkgs[@]}" >/dev/null
fi

# --- pandas and pyarrow: the text readers the benchmark compares DriftKit's with ---
# Their own stamp, like uproot and dask.
BENCH_PINS=(pandas==3.1.1 pyarrow==26.0.1)
bench_stamp="$venv/.driftkit-bench-${BENCH_PINS[0]}-${BENCH_PINS[1]}"
bench_tools() {
  [ -f "$bench_stamp" ] && return 0
  say "installing the benchmark's readers ${BENCH_PINS[*]} into $venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check "${BENCH_PINS[@]}"
  "$venv/bin/python" -c 'import pandas, pyarrow.csv' && touch "$bench_stamp"
}

# --- notebook tools: nbconvert runs the example notebook in CTest ------------------
# Their own stamp, so that a venv made before they were needed gets them too.
NB_PINS=(nbconvert==7.17.2 ipykernel==7.4.0)
nb_stamp="$venv/.driftkit-notebook-${NB_PINS[0]}-${NB_PINS[1]}"
notebook_tools() {
  [ -f "$nb_stamp" ] && return 0
  say "installing the notebook tools ${NB_PINS[*]} into $venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check "${NB_PINS[@]}"
  touch "$nb_stamp"
}

if [ -f "$stamp" ]; then
  ensure_uproot
  ensure_dask
  notebook_tools
  bench_tools
  python_tools
  ensure_wheelhouse
  exit 0
fi

# --- ROOT in a project-local virtual environment -----------------------------
if [ ! -x "$venv/bin/python" ]; then
  say "creating $venv"
  python3 -m venv "$venv"
fi
if ! "$venv/bin/python" -m pip show ROOT 2>/dev/null | grep -q "^Version: $ROOT_VERSION\$"; then
  say "installing ROOT==$ROOT_VERSION from the Python package index (about 225 MB)"
  ensure_wheelhouse
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-index --find-links "$wheelhouse" \
    "ROOT==$ROOT_VERSION" numpy
fi

site="$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"
rootsys="$site/ROOT"
# The wheel's exported CMake targets point into <prefix>/mock_site_packages/ROOT,
# a directory of its build machine; <prefix> resolves to lib/pythonX.Y of the
# venv. A link from that name to site-packages makes the targets real.
pyver_dir="$(dirname "$site")"
if [ ! -e "$pyver_dir/mock_site_packages" ]; then
  ln -s site-packages "$pyver_dir/mock_site_packages"
fi

# --- smoke test ----------------------------------------------------------------
say "checking ROOT"
[ -x "$rootsys/bin/rootcling" ] || { echo "rootcling missing in $rootsys/bin"; exit 1; }
"$rootsys/bin/rootcling" -h >/dev/null 2>&1 || true
check_dir="$(mktemp -d)"
trap 'rm -rf "$check_dir"' EXIT
cat > "$check_dir/check.C" <<'EOF'
int check() {
  TH1F h("h", "h", 100, -3, 3);
  h.FillRandom("gaus", 20000);
  int st = h.Fit("gaus", "Q0");
  if (st != 0) { printf("fit failed\n"); return 1; }
  int n = 64;
  TVirtualFFT *f = TVirtualFFT::FFT(1, &n, "R2C EX K");
  if (!f) { printf("no FFTW plugin\n"); return 2; }
  delete f;
  double x[4] = {0, 1, 2, 3}, y[4] = {0, 1, 4, 9};
  TSpline5 s("s", x, y, 4);
  if (!(s.Eval(1.5) > 1 && s.Eval(1.5) < 3.5)) { printf("spline failed\n"); return 3; }
  TCanvas c("c", "c", 200, 200);
  h.Draw();
  c.SaveAs(TString(gSystem->DirName(__FILE__)) + "/check.png");
  printf("ROOT %s ok\n", gROOT->GetVersion());
  return 0;
}
EOF
(cd "$check_dir" && LD_LIBRARY_PATH="$rootsys/lib" "$rootsys/bin/root.exe" -l -b -q check.C) | tail -n 3
[ -s "$check_dir/check.png" ] || { echo "ROOT smoke test failed"; exit 1; }
"$venv/bin/python" -W ignore -c 'import ROOT; ROOT.gROOT.SetBatch(True); ROOT.TH1F' >/dev/null
ensure_uproot
ensure_dask
touch "$stamp"
notebook_tools
bench_tools
python_tools
ensure_wheelhouse
say "ready: ROOT in $rootsys"

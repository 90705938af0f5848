"""The console scripts `driftkit` and `driftsim` of a wheel: each starts the
program of that name installed inside the package (driftkit/bin), with the
package's headers on cling's include path. A module of its own beside the
package, so that a command does not import the package (and ROOT) first."""
import os
import sys

_HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "driftkit")


def _run(name):
    program = os.path.join(_HERE, "bin", name)
    if not os.access(program, os.X_OK):
        sys.exit("%s: the program is not installed in %s" % (name, os.path.dirname(program)))
    include = os.path.join(_HERE, "include", "DriftKit")
    paths = [include] + [p for p in os.environ.get("ROOT_INCLUDE_PATH", "").split(os.pathsep) if p]
    os.environ["ROOT_INCLUDE_PATH"] = os.pathsep.join(paths)
    if not os.environ.get("PATH"):
        os.environ["PATH"] = os.defpath  # cling asks the compiler on PATH for the standard headers
    os.execv(program, [name] + sys.argv[1:])


def driftkit():
    _run("driftkit")


def driftsim():
    _run("driftsim")

"""Fixtures shared by the Python tests: the test data's directory and what a
call prints on the C standard output (where the library's messages go)."""
import ctypes
import os
import tempfile

DATA = os.environ.get("DK_TESTDATA", ".")
LIBC = ctypes.CDLL(None)


def printed(fn):
    """What fn() writes on the C standard output, and what it returns."""
    LIBC.fflush(None)
    saved = os.dup(1)
    with tempfile.TemporaryFile() as out:
        os.dup2(out.fileno(), 1)
        try:
            result = fn()
        finally:
            LIBC.fflush(None)
            os.dup2(saved, 1)
            os.close(saved)
        out.seek(0)
        return out.read().decode(), result

"""The reports in headless Chromium (Debian's package, installed by tools/setup.sh):
finding the browser, running it on a page, and reading its screenshots."""
import shutil
import subprocess


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        p = shutil.which(name)
        if p:
            return p
    return None


def png_pixels(path):
    """The ARGB pixels of a PNG file, read with ROOT's TImage."""
    import numpy as np
    import ROOT
    ROOT.gROOT.SetBatch(True)
    img = ROOT.TImage.Open(path)
    assert img and img.IsValid(), path
    w, h = img.GetWidth(), img.GetHeight()
    return np.frombuffer(img.GetArgbArray(), dtype=np.uint32, count=w * h).reshape(h, w)


class InBrowser:
    """For a unittest.TestCase with path(name) in a working directory: the
    browser run on a page, and checks of its screenshots."""

    def browser(self, *args):
        exe = chromium()
        self.assertIsNotNone(exe, "chromium is not installed (tools/setup.sh installs Debian's package)")
        p = subprocess.run([exe, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--user-data-dir=" + self.path("profile"), *args],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        return p.stdout

    def assert_ink(self, png, shape, colours, parts):
        """A screenshot of `shape` (rows, columns) with more than `colours`
        colours and ink in each of `parts` bands from top to bottom."""
        import numpy as np
        argb = png_pixels(png)
        self.assertEqual(argb.shape, shape)
        self.assertGreater(len(np.unique(argb)), colours)
        for part in np.array_split(argb, parts):
            self.assertGreater((part != 0xFFFFFFFF).mean(), 0.01)

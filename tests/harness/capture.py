# harness/capture.py: running spiral-capture for its tests. CaptureTestCase gives each test a
# scratch working directory to start the tool in and a TMPDIR of its own, which the tool must
# leave empty; csv_rows reads the tool's CSV output.
#
# DEPENDENCIES: Python 3 standard library; ImageMagick's convert (harness.images.read_png).
#               SPIRAL_CAPTURE names the built tool and SPIRAL_SOURCE_DIR the source tree.
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.common import HarnessError, launcher, sheet_source_path
from harness.images import read_png

CAPTURE_TIMEOUT = 120  # seconds for one run of the tool


def tool_path():
    path = os.environ.get("SPIRAL_CAPTURE", "")
    if not path or not os.access(path, os.X_OK):
        raise HarnessError("SPIRAL_CAPTURE must name the built spiral-capture (got %r)" % path)
    return path


def assert_window_is_capture(test, shot, frame):
    """Fail test (a unittest.TestCase) unless spiral-capture's picture of frame, drawn with the
    shipped sheet, is shot (a window's client area) to the pixel. On a difference both pictures
    are left in a directory the failure names, for a developer to look at."""
    out = tempfile.mkdtemp(prefix="spiral-capture-window-")
    test.addCleanup(shutil.rmtree, out, ignore_errors=True)
    result = subprocess.run(
        launcher() + [tool_path(), "--frames", str(frame), "--out", out, "--sheet",
                      sheet_source_path()],
        stdin=subprocess.DEVNULL, capture_output=True, timeout=CAPTURE_TIMEOUT)
    test.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
    captured_path = os.path.join(out, "frame_%04d.png" % frame)
    differing = read_png(captured_path).differing_pixels(shot)
    if differing:
        keep = tempfile.mkdtemp(prefix="spiral-capture-mismatch-")
        with open(os.path.join(keep, "window.ppm"), "wb") as f:
            f.write(shot.ppm_bytes())
        os.replace(captured_path, os.path.join(keep, "capture.png"))
        test.fail("the captured frame %d and the window differ in %d pixels (window %dx%d); "
                  "both are in %s" % (frame, differing, shot.width, shot.height, keep))


class CaptureTestCase(unittest.TestCase):
    """Each test gets a scratch directory to start the tool in and its own TMPDIR, which the
    tool must leave empty."""

    def setUp(self):
        if shutil.which("convert") is None:
            self.fail("missing tool: ImageMagick's convert (scripts/test.sh installs it)")
        self.scratch = tempfile.mkdtemp(prefix="spiral-capture-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.tmpdir = os.path.join(self.scratch, "tmp")
        os.mkdir(self.tmpdir)
        self.workdir = os.path.join(self.scratch, "work")
        os.mkdir(self.workdir)

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def run_tool(self, args, cwd=None, stderr=subprocess.PIPE):
        """Run spiral-capture with args from cwd (default: the scratch working directory)."""
        env = dict(os.environ)
        env["TMPDIR"] = self.tmpdir
        result = subprocess.run(launcher() + [tool_path()] + list(args),
                                cwd=cwd or self.workdir, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=stderr, timeout=CAPTURE_TIMEOUT)
        self.assertEqual(os.listdir(self.tmpdir), [],
                         "the tool left its private directory behind")
        return result

    def run_ok(self, args, cwd=None):
        """Run the tool, expecting success with nothing on stderr but the line saying what was
        written; its stdout as text."""
        result = self.run_tool(args, cwd=cwd)
        self.assertEqual(result.returncode, 0, "spiral-capture %s failed: %s" %
                         (" ".join(args), result.stderr.decode(errors="replace")))
        self.assertRegex(result.stderr.decode(), r"\Aspiral-capture: wrote [^\n]+\n\Z",
                         "spiral-capture %s: stderr is not the one line" % " ".join(args))
        return result.stdout.decode()

    def program_sheet_args(self):
        return ["--sheet", sheet_source_path()]


def csv_rows(text, header):
    """The rows of a CSV with the given header line, each a list of fields."""
    lines = text.split("\n")
    if lines[0] != header:
        raise AssertionError("expected the header %r, got %r" % (header, lines[0]))
    if lines[-1] != "":
        raise AssertionError("the CSV does not end with a line break")
    return [line.split(",") for line in lines[1:-1]]

# test_capture_reference.py: this build's spiral-capture against another build's, the one
# SPIRAL_REFERENCE_CAPTURE names (for a cross-built tool run through its emulator, the build
# machine's own). The spiral's positions are defined to the last bit, so a different processor,
# compiler or C library must give the same drawn positions and the same float state for every
# frame up to 1,000, and its pixman (NEON on ARM, SSE2 on x86-64) the same pixels.
#
# DEPENDENCIES: the harness package (ImageMagick's convert to read the PNGs). SPIRAL_CAPTURE
#               names this build's tool (started through SPIRAL_LAUNCHER), SPIRAL_REFERENCE_CAPTURE
#               the other build's (started as it is).
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.capture import CAPTURE_TIMEOUT, CaptureTestCase
from harness.images import read_png

LAST_FRAME = 1000
FRAMES_DRAWN = [1, 120, 301, 351, LAST_FRAME]  # growing, widest, last step, held


class AgainstReferenceBuildTest(CaptureTestCase):

    def setUp(self):
        super().setUp()
        self.reference = os.environ.get("SPIRAL_REFERENCE_CAPTURE", "")
        self.assertTrue(os.access(self.reference, os.X_OK),
                        "SPIRAL_REFERENCE_CAPTURE must name the other build's spiral-capture "
                        "(got %r)" % self.reference)

    def run_reference(self, args):
        result = subprocess.run([self.reference] + list(args), cwd=self.workdir,
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=CAPTURE_TIMEOUT)
        self.assertEqual(result.returncode, 0, "the reference spiral-capture %s failed: %s" %
                         (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode()

    def test_positions_and_state_of_every_frame_are_the_same(self):
        frames = "1-%d" % LAST_FRAME
        for option in ("--positions", "--state"):
            with self.subTest(option):
                args = [option, frames] + self.program_sheet_args()
                ours = self.run_ok(args).split("\n")
                theirs = self.run_reference(args).split("\n")
                self.assertEqual(len(ours), len(theirs), "%s: row counts differ" % option)
                # The first row that differs, rather than a diff of 100,000 rows.
                for row, (mine, reference) in enumerate(zip(ours, theirs)):
                    self.assertEqual(mine, reference, "%s: row %d differs" % (option, row))

    def test_drawn_frames_are_the_same_to_the_pixel(self):
        ours = tempfile.mkdtemp(prefix="spiral-capture-ours-")
        self.addCleanup(shutil.rmtree, ours, ignore_errors=True)
        theirs = tempfile.mkdtemp(prefix="spiral-capture-reference-")
        self.addCleanup(shutil.rmtree, theirs, ignore_errors=True)
        frames = ",".join(str(frame) for frame in FRAMES_DRAWN)
        self.run_ok(["--frames", frames, "--out", ours] + self.program_sheet_args())
        self.run_reference(["--frames", frames, "--out", theirs] + self.program_sheet_args())
        for frame in FRAMES_DRAWN:
            with self.subTest(frame=frame):
                name = "frame_%04d.png" % frame
                mine = read_png(os.path.join(ours, name))
                reference = read_png(os.path.join(theirs, name))
                self.assertEqual((mine.width, mine.height), (reference.width, reference.height))
                self.assertEqual(mine.differing_pixels(reference), 0,
                                 "frame %d: the builds draw different pixels" % frame)


if __name__ == "__main__":
    unittest.main()

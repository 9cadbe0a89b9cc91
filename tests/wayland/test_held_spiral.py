# test_held_spiral.py: the held spiral as a native Wayland client shows it under sway, the same
# checks as the X11 screenshot test, through the shared-memory buffers. The held frame is
# spiral-capture's to the pixel, and once the spiral holds each frame hands the compositor less
# than the whole frame as changed (the wl_surface.damage_buffer of each present, read from the
# program's own Wayland traffic with WAYLAND_DEBUG=1). With the
# marker sheet, whose bullet cell is clear but for a white top-left pixel, every bullet leaves
# one dot exactly at its drawn position once the spiral holds (from frame 351 on), and the dots
# are the held positions as a set. With the shipped sheet, every white-hot core seen sits at the
# cell's core offset from a held position, and every bullet that no later one can cover shows
# its core there. Either way the picture stands still from then on.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet;
#               harness.capture: spiral-capture, convert).
import math
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness.capture import CAPTURE_TIMEOUT, tool_path
from harness.common import sheet_source_path
from harness.images import read_png
from harness.program import test_renderer
from harness.spiral import (CELL_SIZE, CELL_TOP, HELD_STEPS, WHITE, marker_dots, marker_sheet,
                            spiral_positions, white_blocks)
from harness.sway import WaylandTestCase

FRAMES_TO_WAIT = HELD_STEPS + 10  # frames printed before the screenshot: into the hold
FRAMES_TIMEOUT = 90.0  # seconds for those frames, at the display's refresh or slower
HOLD_CHECK_FRAMES = 30  # frames between the two screenshots that must be equal
SHEET_AREA = (256, 128)  # pixels, the shipped sheet's size: the window's top-left shows it
GLOW_REACH = 16.0  # pixels from a cell's centre within which its pixels may cover another's
CAPTURED_FRAME = 351  # the first held frame, as spiral-capture draws it
FRAME_SIZE = (1280, 960)  # pixels
HELD_DAMAGES = 30  # presents looked at once the spiral holds

# A present: a buffer attached, then its damage. SDL 2.26 damages the whole surface itself at
# each frame callback (on no attach of its own), so only the damage after an attach is ours.
PRESENT = re.compile(r"-> wl_surface@\d+\.attach\(wl_buffer@\d+, 0, 0\)\n"
                     r".*-> wl_surface@\d+\.damage_buffer\((\d+), (\d+), (\d+), (\d+)\)")


class HeldSpiralTest(WaylandTestCase):

    def run_to_hold(self, sheet=None):
        """Start the program, wait until the spiral holds; (program, view, picture)."""
        program, window = self.start_frame_loop(self.compositor, sheet=sheet)
        program.wait_for_frames(FRAMES_TO_WAIT, timeout=FRAMES_TIMEOUT)
        return program, window, self.compositor.client_area(window)

    def assertHolds(self, program, window, picture):
        program.wait_for_frames(HOLD_CHECK_FRAMES)
        self.assertEqual(self.compositor.client_area(window).pixels, picture.pixels,
                         "the held spiral moved")
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_every_bullet_dot_is_at_its_held_position(self):
        program, window, picture = self.run_to_hold(sheet=marker_sheet())

        # The whole-sheet draw shows the marker at its place in the sheet, (0, 32)
        self.assertEqual(picture.crop(0, CELL_TOP, 1, 1).pixels, WHITE,
                         "the sheet at the window's origin")
        dots, strays = marker_dots(picture)
        self.assertEqual(strays, [], "pixels neither black nor white (x, y, colour)")
        expected = set(spiral_positions(HELD_STEPS))
        self.assertEqual(sorted(dots - expected), [], "dots where no bullet is held")
        self.assertEqual(sorted(expected - dots), [], "held positions with no dot")
        self.assertHolds(program, window, picture)

    def test_shipped_sheet_cores_sit_on_held_positions(self):
        program, window, picture = self.run_to_hold()
        held = spiral_positions(HELD_STEPS)

        # Where the core lies in the cell, read from the whole sheet drawn opaque at the origin
        top = CELL_TOP
        cores_in_sheet = white_blocks(picture, 0, top, CELL_SIZE, top + CELL_SIZE)
        self.assertEqual(len(cores_in_sheet), 1, "the bullet cell's core: %r" % cores_in_sheet)
        core_x, core_y = cores_in_sheet[0][0], cores_in_sheet[0][1] - top

        # Below and right of the sheet everything white is a bullet's core
        cores = {(x, y) for (x, y) in white_blocks(picture, 0, 0, picture.width, picture.height)
                 if x >= SHEET_AREA[0] or y >= SHEET_AREA[1]}
        expected_all = {(x + core_x, y + core_y) for (x, y) in held}
        self.assertEqual(sorted(cores - expected_all), [], "cores where no bullet is held")

        # A later bullet drawn over a core dims it; where none comes near, the core must show
        uncovered = [(k, (x + core_x, y + core_y)) for k, (x, y) in enumerate(held)
                     if all(math.hypot(lx - x, ly - y) >= GLOW_REACH for (lx, ly) in held[k + 1:])]
        self.assertIn(99, [k for k, _ in uncovered])
        missing = [(k, core) for k, core in uncovered if core not in cores]
        self.assertEqual(missing, [], "bullets whose core is not where it is held")
        self.assertHolds(program, window, picture)

    # The GPU path blends the sheet unpremultiplied in OpenGL, a level off in a few glow pixels;
    # window.test_renderer compares the two paths' frames within that level.
    @unittest.skipIf(test_renderer() == "gpu", "the capture tool draws the software path's pixels")
    def test_held_frame_is_the_capture_tools_to_the_pixel(self):
        program, window, shot = self.run_to_hold()
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

        out = tempfile.mkdtemp(prefix="spiral-capture-wayland-")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        result = subprocess.run(
            [tool_path(), "--frames", str(CAPTURED_FRAME), "--out", out,
             "--sheet", sheet_source_path()],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=CAPTURE_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        captured = read_png(os.path.join(out, "frame_%04d.png" % CAPTURED_FRAME))
        differing = captured.differing_pixels(shot)
        if differing:
            keep = tempfile.mkdtemp(prefix="spiral-capture-wayland-mismatch-")
            with open(os.path.join(keep, "window.ppm"), "wb") as f:
                f.write(shot.ppm_bytes())
            os.replace(os.path.join(out, "frame_%04d.png" % CAPTURED_FRAME),
                       os.path.join(keep, "capture.png"))
            self.fail("the captured frame %d and the window differ in %d pixels (window %dx%d); "
                      "both are in %s" % (CAPTURED_FRAME, differing, shot.width, shot.height, keep))

    @unittest.skipIf(test_renderer() == "gpu", "the GPU path presents through OpenGL, not buffers")
    def test_held_frames_damage_less_than_the_frame(self):
        program, window = self.start_frame_loop(self.compositor,
                                                env_changes={"WAYLAND_DEBUG": "1"})
        program.wait_for_frames(FRAMES_TO_WAIT, timeout=FRAMES_TIMEOUT)
        damages = [tuple(int(v) for v in m.groups()) for m in
                   PRESENT.finditer(program.read_stderr().decode(errors="replace"))]
        self.assertGreaterEqual(len(damages), HELD_DAMAGES, program.describe())
        # The first present shows the whole frame; the held ones only the spiral's box.
        self.assertEqual(damages[0], (0, 0) + FRAME_SIZE)
        whole = FRAME_SIZE[0] * FRAME_SIZE[1]
        held = damages[-HELD_DAMAGES:]
        self.assertEqual([d for d in held if d[2] * d[3] >= whole], [],
                         "held frames damaging the whole frame")
        self.assertEqual([d for d in held if d[2] * d[3] == 0], [], "empty damage")
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

# test_held_spiral.py: the held spiral as a native Wayland client shows it under sway, the same
# checks as the X11 screenshot test, through OpenGL instead of the software renderer. With the
# marker sheet, whose bullet cell is clear but for a white top-left pixel, every bullet leaves
# one dot exactly at its drawn position once the spiral holds (from frame 351 on), and the dots
# are the held positions as a set. With the shipped sheet, every white-hot core seen sits at the
# cell's core offset from a held position, and every bullet that no later one can cover shows
# its core there. Either way the picture stands still from then on.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet).
import math
import unittest

from harness.spiral import (CELL_SIZE, CELL_TOP, HELD_STEPS, WHITE, marker_dots, marker_sheet,
                            spiral_positions, white_blocks)
from harness.sway import WaylandTestCase

FRAMES_TO_WAIT = HELD_STEPS + 10  # frames printed before the screenshot: into the hold
FRAMES_TIMEOUT = 90.0  # seconds for those frames, at the display's refresh or slower
HOLD_CHECK_FRAMES = 30  # frames between the two screenshots that must be equal
SHEET_AREA = (256, 128)  # pixels, the shipped sheet's size: the window's top-left shows it
GLOW_REACH = 16.0  # pixels from a cell's centre within which its pixels may cover another's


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


if __name__ == "__main__":
    unittest.main()

# test_held_spiral.py: the held spiral as a native Wayland client shows it under sway - with
# the marker sheet, whose bullet cell is clear but for a white top-left pixel, every bullet
# leaves one dot exactly at its drawn position once the spiral holds (from frame 351 on), the
# dots are the held positions as a set, and the picture stands still from then on. The same
# check as the X11 screenshot test, through OpenGL instead of the software renderer.
#
# DEPENDENCIES: sway_harness.py (sway, swaymsg, grim); harness.py's marker sheet and spiral.
import unittest

import sway_harness
from sway_harness import harness

FRAMES_TO_WAIT = harness.HELD_STEPS + 10  # frames printed before the screenshot: into the hold
FRAMES_TIMEOUT = 90.0  # seconds for those frames, at the display's refresh or slower
HOLD_CHECK_FRAMES = 30  # frames between the two screenshots that must be equal


class HeldSpiralTest(sway_harness.WaylandTestCase):

    def test_every_bullet_dot_is_at_its_held_position(self):
        program = self.start_frame_loop(sheet=harness.marker_sheet())
        program.wait_for_frames(FRAMES_TO_WAIT, timeout=FRAMES_TIMEOUT)
        area = sway_harness.Compositor.client_area(program.window())
        picture = self.compositor.screenshot(area)

        # The whole-sheet draw shows the marker at its place in the sheet, (0, 32)
        self.assertEqual(picture.crop(0, harness.CELL_TOP, 1, 1).pixels, harness.WHITE,
                         "the sheet at the window's origin")
        dots, strays = harness.marker_dots(picture)
        self.assertEqual(strays, [], "pixels neither black nor white (x, y, colour)")
        expected = set(harness.spiral_positions(harness.HELD_STEPS))
        self.assertEqual(sorted(dots - expected), [], "dots where no bullet is held")
        self.assertEqual(sorted(expected - dots), [], "held positions with no dot")

        program.wait_for_frames(HOLD_CHECK_FRAMES)
        self.assertEqual(self.compositor.screenshot(area).pixels, picture.pixels,
                         "the held spiral moved")
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

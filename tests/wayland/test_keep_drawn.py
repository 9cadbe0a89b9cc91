# test_keep_drawn.py: what was drawn once stays on screen on Wayland, whichever of the
# shared-memory buffers the compositor shows. keep_drawn (keep_drawn.cpp) draws the marker
# sheet once and then one more bullet cell a frame without ever clearing; the compositor keeps
# nothing of a buffer across a swap, so each buffer the library reuses must get what was drawn
# into the others since it was last shown, or dots go missing from the frames it shows.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet).
#               SPIRAL_KEEP_DRAWN names the built keep_drawn.
import os
import unittest

from harness.common import HarnessError
from harness.program import Program, in_lock_namespace
from harness.spiral import CELL_TOP, WHITE, marker_dots, marker_sheet
from harness.sway import WaylandTestCase

DOT_COUNT = 40  # keep_drawn.cpp's
DOT_X, DOT_Y, DOT_STEP = 100, 300, 25
FRAMES_AFTER_DOTS = 30  # frames of flips alone before each look: the buffers take turns
LOOKS = 3  # screenshots, each after those frames


class KeepDrawnProgram(Program):

    def command(self):
        path = os.environ.get("SPIRAL_KEEP_DRAWN", "")
        if not path or not os.access(path, os.X_OK):
            raise HarnessError("SPIRAL_KEEP_DRAWN must name the built keep_drawn (got %r)" % path)
        # In the lock places of the test's own, as every Program: another copy of the user's
        # elsewhere on the machine must not refuse this one.
        return in_lock_namespace([path], [self.runtime_dir, self.fallback_dir])


class KeepDrawnTest(WaylandTestCase):

    def test_draws_made_once_stay_in_every_frame_shown(self):
        program = KeepDrawnProgram(self.compositor, sheet=marker_sheet(), use_pty=True,
                                   runtime_dir=self.compositor.runtime_dir)
        self.addCleanup(program.close)
        program.start()
        window = program.wait_for_window()
        self.compositor.wait_for_focus(window, program)
        expected = {(DOT_X + DOT_STEP * n, DOT_Y) for n in range(1, DOT_COUNT + 1)}
        for look in range(1, LOOKS + 1):
            program.wait_for_frames(DOT_COUNT + 1 + look * FRAMES_AFTER_DOTS)
            picture = self.compositor.client_area(window)
            self.assertEqual(picture.crop(0, CELL_TOP, 1, 1).pixels, WHITE,
                             "look %d: the sheet drawn in the first frame is gone" % look)
            dots, strays = marker_dots(picture)
            self.assertEqual(strays, [], "look %d: pixels neither black nor white" % look)
            self.assertEqual(sorted(expected - dots), [], "look %d: dots gone" % look)
            self.assertEqual(sorted(dots - expected), [], "look %d: dots never drawn" % look)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

# test_focus.py: when the frame loop stands still and when it goes on, in a real window under
# openbox - scenarios.focus (the pause while another window has the focus or the window is
# minimised, and the resume from the same step), and the last frame shown again when the paused
# window is uncovered. The pace while the window is active: test_pace.py.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xmessage, ImageMagick's
#               import).
import unittest

from harness.common import HarnessError, wait_for
from harness.program import WindowTestCase
from harness.xserver import SCREEN_WIDTH
from scenarios.focus import FRAMES_AFTER_RESUME, FocusScenarios

REPAINT_TIMEOUT = 10.0  # seconds for the uncovered window to show its frame again
COVER_SIZE = 300  # pixels, the window laid over the spiral
COVER_AT = (250, 170)  # pixels, its place in the client area: over the centre at (400, 300)


class FocusTest(FocusScenarios, WindowTestCase):

    def test_uncovered_while_paused_shows_the_last_presented_frame_again(self):
        display = self.start_screen()
        program, window = self.start_marked(display)
        x, y, width, height = display.geometry(window)
        uncovered_x = x + width + 10
        self.assertLessEqual(uncovered_x + COVER_SIZE, SCREEN_WIDTH,
                             "no room beside the window for the cover")

        # The cover takes the focus as it appears, which pauses the program under it.
        cover = self.start_other_window(display, x + COVER_AT[0], y + COVER_AT[1],
                                        COVER_SIZE, COVER_SIZE)
        display.wait_for_focus(cover.window)
        paused_at = program.wait_until_frames_stop()
        self.assertNotEqual(self.frame_differences(display, window, paused_at), "",
                            "the other window does not cover the spiral")

        # Moved aside, it leaves the focus where it is: the program stays paused and only
        # its repaint can bring the uncovered part back.
        display.move(cover.window, uncovered_x, y + COVER_AT[1])
        try:
            wait_for(lambda: self.frame_differences(display, window, paused_at) == "",
                     REPAINT_TIMEOUT, "the uncovered window to show its last frame")
        except HarnessError as error:
            self.fail("%s: %s" % (error, self.frame_differences(display, window, paused_at)))
        self.assertEqual(display.focused_window(), cover.window)
        self.assertEqual(program.frame_count(), paused_at, "frames ran while paused")

        display.activate(window)
        program.wait_for_frames(FRAMES_AFTER_RESUME)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

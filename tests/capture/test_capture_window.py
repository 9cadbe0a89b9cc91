# test_capture_window.py: the held spiral as spiral-capture draws it, against a screenshot of
# the real program's window on Xvfb once its spiral has come to rest.
#
# Both go through the same software drawing (pixman), the window into its window surface and
# the tool into a surface in memory, so the two pictures must agree to the pixel.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, import, convert). SPIRAL_BINARY
#               names the built program and SPIRAL_CAPTURE the tool.
from harness.capture import assert_window_is_capture
from harness.program import WindowTestCase

CAPTURED_FRAME = 400  # a held frame: every frame from 351 on shows the same picture
FRAMES_BEFORE_SCREENSHOT = 360  # frames printed before the screenshot: safely held by then
HELD_FRAME_TIMEOUT = 60.0  # seconds for those frames at the display's pace, with room to spare


class HeldFrameAgainstWindowTest(WindowTestCase):

    def test_capture_matches_the_window_pixel_for_pixel(self):
        display = self.start_display(window_manager=True)
        program = self.start_program(display, use_pty=True)
        window = program.wait_for_window()
        display.wait_for_focus(window, program)
        program.wait_for_frames(FRAMES_BEFORE_SCREENSHOT, timeout=HELD_FRAME_TIMEOUT)
        shot = display.client_area(window)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        assert_window_is_capture(self, shot, CAPTURED_FRAME)

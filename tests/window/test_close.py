# test_close.py: closing the window through openbox (its close request, as the title bar's
# close button sends) while the frame loop runs, while another window has the focus and while
# the window is minimised. Each run must end with status 0 after its shutdown, with the three
# close lines in Log.txt in order before the shutdown's line, and a paused run must print
# nothing more once it is closed.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xmessage).
import unittest

from harness.program import CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE, WindowTestCase

FRAMES_BEFORE_CLOSE = 10  # frames seen before the close: the frame loop runs


class CloseTest(WindowTestCase):

    def test_close_request_ends_the_run_with_its_shutdown(self):
        display = self.start_display(window_manager=True)
        # Opened first, so the program's window takes the focus after it.
        other = self.start_other_window(display)
        cases = [
            # (name, what is done to the program's window before the close, or None)
            ("running", None),
            ("paused: another window has the focus", lambda window: display.activate(other.window)),
            ("paused: minimised", display.minimise),
        ]
        for name, pause in cases:
            with self.subTest(name):
                program, window = self.start_frame_loop(display, frames=FRAMES_BEFORE_CLOSE)
                paused_at = None
                if pause is not None:
                    pause(window)
                    paused_at = program.wait_until_frames_stop()

                display.request_close(window)
                self.assertEqual(program.wait(), 0, "%s: %s" % (name, program.describe()))
                self.assertLogInOrder(program, CLOSE_LOG_LINES + (SHUTDOWN_LOG_LINE,), name)
                self.assertFrameRun(program, 0, at_least=FRAMES_BEFORE_CLOSE)
                if paused_at is not None:
                    self.assertEqual(program.frame_count(), paused_at,
                                     "%s: a pass ran after the close" % name)


if __name__ == "__main__":
    unittest.main()

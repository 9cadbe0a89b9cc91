# scenarios/close.py: closing the program's window - the window manager's or compositor's close,
# as a title bar's close button sends it - while the frame loop runs and while it is paused in
# each way the display kind pauses a window. Each run must end with status 0 after its shutdown,
# with the three close lines in Log.txt in order before the shutdown's line, and a paused run
# must print nothing more once it is closed.
#
# DEPENDENCIES: the harness package; the test case's display kind (see scenarios/__init__.py).
from harness.program import CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE

FRAMES_BEFORE_CLOSE = 10  # frames seen before the close: the frame loop runs


class CloseScenarios:

    def test_close_request_ends_the_run_with_its_shutdown(self):
        screen = self.start_screen()
        # (name, what is done to the program's window before the close, or None)
        cases = [("running", None)] + [(way.name, way.pause) for way in self.pauses(screen)]
        for name, pause in cases:
            with self.subTest(name):
                program, window = self.start_frame_loop(screen, frames=FRAMES_BEFORE_CLOSE)
                paused_at = None
                if pause is not None:
                    pause(program, window)
                    paused_at = program.wait_until_frames_stop()

                self.close_window(screen, program, window)
                self.assertEqual(program.wait(), 0, "%s: %s" % (name, program.describe()))
                self.assertLogInOrder(program, CLOSE_LOG_LINES + (SHUTDOWN_LOG_LINE,), name)
                self.assertFrameRun(program, 0, at_least=FRAMES_BEFORE_CLOSE)
                if paused_at is not None:
                    self.assertEqual(program.frame_count(), paused_at,
                                     "%s: a pass ran after the close" % name)
                    self.restore_focus(screen)

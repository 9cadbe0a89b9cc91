# test_close.py: the compositor closing the program's view (as a title bar's close button or a
# key binding of the compositor's would) while the frame loop runs and while it is paused, and
# a second copy started beside a running one.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg).
import unittest

from harness.program import CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE
from harness.sway import WaylandTestCase

FRAMES_BEFORE_CLOSE = 10  # frames seen before the close: the frame loop runs
FRAMES_AFTER_SECOND_COPY = 10  # frames the first copy must print after the second one ended


def focus_elsewhere(compositor):
    """Give the focus to an empty workspace on a second output; the view stays on screen."""
    compositor.command("create_output")
    compositor.command("focus output HEADLESS-2")


class CloseTest(WaylandTestCase):

    def test_compositor_close_ends_the_run_with_its_shutdown(self):
        cases = [
            # (name, what is done to the program before the close, or None)
            ("running", None),
            ("paused: the focus is elsewhere", focus_elsewhere),
        ]
        for name, pause in cases:
            with self.subTest(name):
                program, _ = self.start_frame_loop(self.compositor, frames=FRAMES_BEFORE_CLOSE)
                paused_at = None
                if pause is not None:
                    pause(self.compositor)
                    paused_at = program.wait_until_frames_stop()

                self.compositor.command("[pid=%d] kill" % program.proc.pid)
                self.assertEqual(program.wait(), 0, "%s: %s" % (name, program.describe()))
                self.assertLogInOrder(program, CLOSE_LOG_LINES + (SHUTDOWN_LOG_LINE,), name)
                self.assertFrameRun(program, 0, at_least=FRAMES_BEFORE_CLOSE)
                if paused_at is not None:
                    self.assertEqual(program.frame_count(), paused_at,
                                     "%s: a pass ran after the close" % name)
                    self.compositor.command("focus output HEADLESS-1")

    def test_second_copy_exits_with_255_and_leaves_the_first_running(self):
        first, _ = self.start_frame_loop(self.compositor)
        second = self.start_program(self.compositor)
        self.assertEqual(second.wait(), 255, second.describe())
        self.assertEqual(second.read_output() + second.read_stderr(), b"",
                         "the second copy printed something")
        self.assertIn("二重起動されています", second.read_log() or "", second.describe())
        views = [view["pid"] for view in self.compositor.views()]
        self.assertEqual(views, [first.proc.pid], "the second copy showed a view")
        self.assertTrue(first.running(), first.describe())
        first.wait_for_frames(FRAMES_AFTER_SECOND_COPY)
        self.assertEqual(self.end_with_escape(first), 0, first.describe())


if __name__ == "__main__":
    unittest.main()

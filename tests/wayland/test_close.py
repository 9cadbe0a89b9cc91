# test_close.py: the compositor closing the program's view (as a title bar's close button or a
# key binding of the compositor's would) while the frame loop runs and while it is paused, and
# a second copy started beside a running one.
#
# DEPENDENCIES: sway_harness.py (sway, swaymsg).
import unittest

import sway_harness
from sway_harness import harness

FRAMES_BEFORE_CLOSE = 10  # frames seen before the close: the frame loop runs
FRAMES_AFTER_SECOND_COPY = 10  # frames the first copy must print after the second one ended

# What the library logs when the window is closed, in this order, and then at its shutdown.
CLOSE_LOG_LINES = (
    "ウインドウを閉じようとしています",
    "ウインドウが破棄されようとしています",
    "ソフトを終了する準備が整いました",
    "gamelib: shut down",
)


def focus_elsewhere(compositor, program):
    """Give the focus to an empty workspace on a second output; the view stays on screen."""
    compositor.command("create_output")
    compositor.command("focus output HEADLESS-2")


class CloseTest(sway_harness.WaylandTestCase):

    def test_compositor_close_ends_the_run_with_its_shutdown(self):
        cases = [
            # (name, what is done to the program before the close, or None)
            ("running", None),
            ("paused: the focus is elsewhere", focus_elsewhere),
        ]
        for name, pause in cases:
            with self.subTest(name):
                program = self.start_frame_loop()
                program.wait_for_frames(FRAMES_BEFORE_CLOSE)
                paused_at = None
                if pause is not None:
                    pause(self.compositor, program)
                    paused_at = program.wait_until_frames_stop()

                self.compositor.command("[pid=%d] kill" % program.proc.pid)
                self.assertEqual(program.wait(), 0, "%s: %s" % (name, program.describe()))
                log = program.read_log() or ""
                positions = [log.find(line) for line in CLOSE_LOG_LINES]
                self.assertNotIn(-1, positions, "%s: Log.txt lacks a line:\n%s" % (name, log))
                self.assertEqual(positions, sorted(positions),
                                 "%s: lines out of order:\n%s" % (name, log))
                self.assertFrameRun(program, at_least=FRAMES_BEFORE_CLOSE)
                if paused_at is not None:
                    self.assertEqual(program.frame_count(), paused_at,
                                     "%s: a pass ran after the close" % name)
                    self.compositor.command("focus output HEADLESS-1")

    def test_second_copy_exits_with_255_and_leaves_the_first_running(self):
        first = self.start_frame_loop()
        second = self.start_program()
        self.assertEqual(second.wait(), 255, second.describe())
        self.assertEqual(second.read_output(), b"", "the second copy printed something")
        self.assertIn("二重起動されています", second.read_log() or "", second.describe())
        views = [window["pid"] for window in self.compositor.windows()]
        self.assertEqual(views, [first.proc.pid], "the second copy showed a view")
        self.assertTrue(first.running(), first.describe())
        first.wait_for_frames(FRAMES_AFTER_SECOND_COPY)
        self.assertEqual(self.end_with_escape(first), 0, first.describe())


if __name__ == "__main__":
    unittest.main()

# test_close.py: scenarios.close under sway - the compositor closing the program's view while
# the frame loop runs and while the focus is on another output - and a second copy started
# beside a running one.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg).
import unittest

from harness.sway import WaylandTestCase
from scenarios.close import CloseScenarios

FRAMES_AFTER_SECOND_COPY = 10  # frames the first copy must print after the second one ended


class CloseTest(CloseScenarios, WaylandTestCase):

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

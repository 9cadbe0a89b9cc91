# test_escape.py: what Escape does to a native Wayland run - held from before the window
# appears (the compositor names it in the keyboard focus's enter, which SDL 2.26 drops and the
# library reads itself), tapped between two key tests, held for a few frames, and pressed
# while the focus is elsewhere.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg; its virtual keyboard).
import time
import unittest

from harness.common import HarnessError
from harness.program import FRAMES_QUIET, SHUTDOWN_LOG_LINE
from harness.sway import WaylandTestCase

TAPS = 5  # taps of Escape, each between two key tests
FRAMES_BETWEEN_TAPS = 3  # frames that must follow each tap: the run went on
FRAME_HOLD = 0.05  # seconds Escape is held to end the run: three frames at 60 Hz
FRAMES_AFTER_FOCUS = 10  # frames that must follow once the window has the focus back


class EscapeTest(WaylandTestCase):

    def test_escape_held_from_the_start_ends_the_run_before_its_first_frame(self):
        self.compositor.key_down("Escape")
        try:
            program = self.start_program(self.compositor)
            status = program.wait()
        finally:
            self.compositor.key_up("Escape")
        self.assertEqual(status, 0, program.describe())
        self.assertEqual(program.frames(), "",
                         "frames ran before the key test saw Escape\n" + program.describe())
        self.assertEqual(program.read_stderr(), b"", program.describe())
        self.assertIn(SHUTDOWN_LOG_LINE, program.read_log() or "", program.describe())

    def test_tap_between_key_tests_goes_unseen_and_a_few_frames_of_hold_end_the_run(self):
        program, _ = self.start_frame_loop(self.compositor)
        for tap in range(TAPS):
            self.compositor.tap_key("Escape")
            try:
                program.wait_for_frames(FRAMES_BETWEEN_TAPS)
            except HarnessError as error:
                self.fail("tap %d of Escape ended the run: %s" % (tap + 1, error))
        self.compositor.hold_key("Escape", FRAME_HOLD)
        self.assertEqual(program.wait(), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=TAPS * FRAMES_BETWEEN_TAPS)

    def test_escape_while_the_focus_is_elsewhere_does_nothing(self):
        program, _ = self.start_frame_loop(self.compositor)
        self.compositor.command("create_output")
        self.compositor.command("focus output HEADLESS-2")
        paused_at = program.wait_until_frames_stop()
        self.compositor.hold_key("Escape")
        time.sleep(FRAMES_QUIET)
        self.assertTrue(program.running(), program.describe())
        self.assertEqual(program.frame_count(), paused_at, "the program ran on unfocused")

        self.compositor.command("focus output HEADLESS-1")
        program.wait_for_frames(FRAMES_AFTER_FOCUS)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=paused_at + FRAMES_AFTER_FOCUS)


if __name__ == "__main__":
    unittest.main()

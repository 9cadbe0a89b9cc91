# test_escape.py: what Escape does to a run in a real window - held from before the window
# appears, tapped between two key tests, held for a few frames, and pressed while another
# window has the focus.
#
# The key test reads a copy of the keyboard once per pass, so a key counts only if it is down
# at that moment: a tap whose press and release the program finds together in its event queue
# is never seen, while a key held across one pass's key test ends the run.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xmessage; its own XTEST
#               connection for presses and releases sent together).
import time
import unittest

from harness.common import HarnessError
from harness.program import SHUTDOWN_LOG_LINE, WindowTestCase

TAPS = 5  # taps of Escape, each between two key tests
FRAMES_BETWEEN_TAPS = 3  # frames that must follow each tap: the run went on
FRAME_HOLD = 0.05  # seconds Escape is held to end the run: three frames at 60 Hz
FRAMES_AFTER_FOCUS = 10  # frames that must follow once the window has the focus back


class EscapeTest(WindowTestCase):

    def test_escape_held_from_the_start_ends_the_run_before_its_first_frame(self):
        # With openbox the window manager hands the new window the focus; with none the
        # program takes it itself. Either way the key went down before the window existed.
        for window_manager in (True, False):
            with self.subTest(window_manager=window_manager):
                display = self.start_display(window_manager=window_manager)
                display.key_down("Escape")
                try:
                    program = self.start_program(display, use_pty=True)
                    status = program.wait()
                finally:
                    display.key_up("Escape")
                self.assertEqual(status, 0, program.describe())
                self.assertStartupLines(program, trace_handle=0)
                self.assertEqual(program.frames(), "",
                                 "frames ran before the key test saw Escape\n" + program.describe())
                self.assertIn(SHUTDOWN_LOG_LINE, program.read_log() or "",
                              "the shutdown did not run\n" + program.describe())

    def test_tap_between_key_tests_goes_unseen_and_a_few_frames_of_hold_end_the_run(self):
        display = self.start_display()
        program, _ = self.start_frame_loop(display)

        for tap in range(TAPS):
            display.tap_key("Escape")
            try:
                program.wait_for_frames(FRAMES_BETWEEN_TAPS)
            except HarnessError as error:
                self.fail("tap %d of Escape ended the run: %s" % (tap + 1, error))

        display.key_down("Escape")
        try:
            time.sleep(FRAME_HOLD)
        finally:
            display.key_up("Escape")
        self.assertEqual(program.wait(), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=TAPS * FRAMES_BETWEEN_TAPS)

    def test_escape_while_another_window_has_the_focus_does_nothing(self):
        display = self.start_display()
        other = self.start_other_window(display)
        program, window = self.start_frame_loop(display)

        display.activate(other.window)
        paused_at = program.wait_until_frames_stop()
        display.hold_key("Escape")
        self.assertEqual(program.frame_count(), paused_at,
                         "the program ran on while another window had the focus")

        # wait_for_frames fails at once if the program has ended.
        display.activate(window)
        program.wait_for_frames(FRAMES_AFTER_FOCUS)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=paused_at + FRAMES_AFTER_FOCUS)


if __name__ == "__main__":
    unittest.main()

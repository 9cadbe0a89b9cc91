# scenarios/escape.py: what Escape does to a run in a window - held from before the window
# appears, tapped between two key tests, held until the run ends, and pressed while the window
# is paused in each way the display kind pauses one.
#
# The key test reads a copy of the keyboard once per pass, so a key counts only if it is down
# at that moment: a tap whose press and release the program finds together in its queue is
# never seen, while a key held across one pass's key test ends the run. Neither depends on how
# long anything takes: a tap is sent while the program is stopped (WindowTestCase.tap_unseen),
# and a held key stays down until the program has ended (end_with_escape), which then checks
# how many passes followed the press.
#
# DEPENDENCIES: the harness package; the test case's display kind (see scenarios/__init__.py).
import time

from harness.common import HarnessError
from harness.program import FRAMES_QUIET, SHUTDOWN_LOG_LINE

TAPS = 5  # taps of Escape, each between two key tests
FRAMES_BETWEEN_TAPS = 3  # frames that must follow each tap: the run went on
FRAMES_AFTER_FOCUS = 10  # frames that must follow once the window has the focus back


class EscapeScenarios:

    def test_escape_held_from_the_start_ends_the_run_before_its_first_frame(self):
        # With a window manager or a compositor the new window is handed the focus; with none
        # the program takes it itself. Either way the key went down before the window existed.
        for kind in self.SCREENS:
            with self.subTest(kind):
                screen = self.start_screen(kind)
                screen.key_down("Escape")
                try:
                    program = self.start_program(screen, use_pty=True)
                    status = program.wait()
                finally:
                    screen.key_up("Escape")
                self.assertEqual(status, 0, program.describe())
                self.assertStartupLines(program, trace_handle=0)
                self.assertEqual(program.frames(), "",
                                 "frames ran before the key test saw Escape\n" + program.describe())
                self.assertEqual(program.read_stderr(), b"", program.describe())
                self.assertIn(SHUTDOWN_LOG_LINE, program.read_log() or "",
                              "the shutdown did not run\n" + program.describe())

    def test_tap_between_key_tests_goes_unseen_and_a_held_key_ends_the_run(self):
        program, _ = self.start_frame_loop(self.start_screen())
        for tap in range(TAPS):
            self.tap_unseen(program, "Escape")
            try:
                program.wait_for_frames(FRAMES_BETWEEN_TAPS)
            except HarnessError as error:
                self.fail("tap %d of Escape ended the run: %s" % (tap + 1, error))
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=TAPS * FRAMES_BETWEEN_TAPS)

    def test_escape_while_paused_does_nothing(self):
        screen = self.start_screen()
        for name, pause, resume, _ in self.pauses(screen):
            with self.subTest(name):
                program, window = self.start_frame_loop(screen)
                pause(program, window)
                paused_at = program.wait_until_frames_stop()
                screen.hold_key("Escape")
                time.sleep(FRAMES_QUIET)
                self.assertTrue(program.running(), "%s: %s" % (name, program.describe()))
                self.assertEqual(program.frame_count(), paused_at,
                                 "%s: the program ran on while paused" % name)

                # wait_for_frames fails at once if the program has ended.
                resume(program, window)
                program.wait_for_frames(FRAMES_AFTER_FOCUS)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                self.assertFrameRun(program, 0, at_least=paused_at + FRAMES_AFTER_FOCUS)

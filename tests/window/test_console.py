# test_console.py: what the program prints and how its run ends, in a real window under openbox -
# the start-up lines, the per-frame numbers, Escape, a missing or broken sprite sheet, and a
# second copy started while one runs.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool).
import unittest

from harness.common import read_sheet
from harness.program import SHUTDOWN_LOG_LINE, Program, WindowTestCase

SECOND_COPY_STATUS = 255  # WinMain's -1 as an exit status
FRAMES_BEFORE_KEYS = 30  # frames seen before a key is pressed: the frame loop is running


class ConsoleOutputTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def test_prints_paths_and_handle_then_a_zero_per_frame_until_escape(self):
        program, window = self.start_frame_loop(self.display, frames=FRAMES_BEFORE_KEYS)
        self.assertFalse(self.display.client_area(window).is_black(),
                         "the sheet loaded but the window shows nothing but black")

        # Other keys are not Escape: the run goes on through them.
        for key in ("space", "Return", "q"):
            self.display.hold_key(key)
        program.wait_for_frames(FRAMES_BEFORE_KEYS)

        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        self.assertStartupLines(program, trace_handle=0)
        self.assertFrameRun(program, 0, at_least=2 * FRAMES_BEFORE_KEYS)

    def test_unusable_sheet_prints_minus_one_per_frame_and_draws_nothing(self):
        sheet = read_sheet()
        cases = [
            ("missing file", None),
            ("empty file", b""),
            ("PNG cut off after its header", sheet[:64]),
            ("not a PNG", b"GIF89a" + sheet[6:]),
        ]
        for name, data in cases:
            with self.subTest(name):
                program = Program(self.display, with_sheet=False, use_pty=True)
                try:
                    if data is not None:
                        program.place_sheet(data)
                    program.start()
                    window = program.wait_for_window()
                    self.display.wait_for_focus(window, program)
                    program.wait_for_frames(FRAMES_BEFORE_KEYS)
                    self.assertTrue(self.display.client_area(window).is_black(),
                                    "%s: nothing should be drawn" % name)

                    self.assertEqual(self.end_with_escape(program), 0, program.describe())
                    self.assertStartupLines(program, trace_handle=-1)
                    self.assertFrameRun(program, -1, at_least=FRAMES_BEFORE_KEYS)
                    self.assertIn("data/texture/bullet2.png", program.read_log() or "",
                                  "%s: the log should name the sheet it could not load" % name)
                finally:
                    program.close()

    def test_second_copy_exits_255_silently_while_the_first_runs_on(self):
        first, window = self.start_frame_loop(self.display, frames=FRAMES_BEFORE_KEYS)

        # Same user, same lock directory, its own working directory (so its Log.txt is its own).
        second = self.start_program(self.display, runtime_dir=first.runtime_dir)
        status = second.wait()
        self.assertEqual(status, SECOND_COPY_STATUS, second.describe())
        self.assertEqual(second.read_output(), b"", "the second copy printed something")
        self.assertEqual(second.read_stderr(), b"", "the second copy printed something")
        self.assertIn("二重起動されています", second.read_log() or "", second.describe())

        self.assertTrue(first.running(), "the first copy ended\n" + first.describe())
        program_windows = self.display.find_windows()
        self.assertEqual(program_windows, [window], "the second copy showed a window")
        first.wait_for_frames(FRAMES_BEFORE_KEYS)
        self.assertEqual(self.end_with_escape(first), 0, first.describe())
        self.assertFrameRun(first, 0, at_least=2 * FRAMES_BEFORE_KEYS)

        # Once the first has ended, the lock is free again.
        third, _ = self.start_frame_loop(self.display, frames=FRAMES_BEFORE_KEYS,
                                         runtime_dir=first.runtime_dir)
        self.assertEqual(self.end_with_escape(third), 0, third.describe())

    def test_second_copy_in_the_same_directory_keeps_the_first_copys_log(self):
        first, window = self.start_frame_loop(self.display, frames=FRAMES_BEFORE_KEYS)
        second = self.start_program(self.display, runtime_dir=first.runtime_dir,
                                    workdir=first.workdir)
        self.assertEqual(second.wait(), SECOND_COPY_STATUS, second.describe())
        self.display.request_close(window)
        self.assertEqual(first.wait(), 0, first.describe())

        self.assertLogInOrder(first, ("gamelib: started", "二重起動されています",
                                      "ソフトを終了する準備が整いました", SHUTDOWN_LOG_LINE),
                              "the first copy's log")


if __name__ == "__main__":
    unittest.main()

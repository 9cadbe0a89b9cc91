# test_workdir.py: what a run takes from and leaves in the places it is started with - the
# path lines and the sheet load in very long working directories, a Log.txt made afresh by
# every run, and the one-copy lock a copy killed outright leaves behind.
#
# Runs that need only their start-up and shutdown hold Escape from before they start, so
# their frame loop ends at its first key test.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl).
import os
import unittest

from harness.program import (CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE, Program, WindowTestCase, lock_files,
                             split_output, trace_line)

PATH_BUFFER_SIZE = 260  # bytes the program's path buffer holds, the terminating NUL included
FRAMES_BEFORE_END = 10  # frames seen before a run is ended: the frame loop runs
STALE_LINE = "a line an earlier run left in Log.txt"


class WorkingDirectoryTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def hold_escape_throughout(self):
        self.display.key_down("Escape")
        self.addCleanup(self.display.key_up, "Escape")

    def test_long_working_directories_keep_the_load_and_the_log_there(self):
        self.hold_escape_throughout()
        cases = [
            # (characters in the sheet's full path, whether it fits the buffer with its NUL)
            (PATH_BUFFER_SIZE - 1, True),
            (PATH_BUFFER_SIZE, False),
            (600, False),
        ]
        for length, fits in cases:
            with self.subTest(length=length):
                program = self.start_program(self.display, use_pty=True, sheet_path_length=length)
                self.assertEqual(program.wait(), 0, program.describe())
                if fits:
                    self.assertStartupLines(program, trace_handle=0)
                else:
                    lines, _ = split_output(program.read_output())
                    self.assertEqual(lines, ["FullPath : ", "FullPath Length : %d" % (length + 1),
                                             "FilePart : ", trace_line(0)],
                                     "start-up lines differ\n" + program.describe())
                log = program.read_log() or ""
                self.assertIn(SHUTDOWN_LOG_LINE, log, "no Log.txt made in the working directory")

    def test_log_is_made_afresh_by_every_run(self):
        first = Program(self.display, use_pty=True)
        self.addCleanup(first.close)
        with open(os.path.join(first.workdir, "Log.txt"), "w") as f:
            f.write(STALE_LINE + "\n")
        first.start()
        window = first.wait_for_window()
        self.display.wait_for_focus(window, first)
        first.wait_for_frames(FRAMES_BEFORE_END)
        self.display.request_close(window)
        self.assertEqual(first.wait(), 0, first.describe())
        first_log = first.read_log() or ""
        self.assertNotIn(STALE_LINE, first_log, "the earlier run's Log.txt was kept")
        for line in CLOSE_LOG_LINES:
            self.assertIn(line, first_log)

        # The same directory again, ended with Escape: nothing of the closed run is left.
        second = self.start_program(self.display, use_pty=True, workdir=first.workdir)
        window = second.wait_for_window()
        self.display.wait_for_focus(window, second)
        second.wait_for_frames(FRAMES_BEFORE_END)
        self.assertEqual(self.end_with_escape(second), 0, second.describe())
        second_log = second.read_log() or ""
        for line in CLOSE_LOG_LINES:
            self.assertNotIn(line, second_log, "the first run's log lines were kept")
        self.assertEqual(second_log.count("gamelib: started"), 1, second_log)

    def test_new_copy_starts_after_the_running_one_was_killed(self):
        first, _ = self.start_frame_loop(self.display)
        first.kill()
        self.assertTrue(lock_files(first.runtime_dir),
                        "the killed copy left no lock file to trip over")

        second, _ = self.start_frame_loop(self.display, frames=FRAMES_BEFORE_END,
                                          runtime_dir=first.runtime_dir)
        self.assertEqual(self.end_with_escape(second), 0, second.describe())
        self.assertStartupLines(second, trace_handle=0)
        self.assertFrameRun(second, 0, at_least=FRAMES_BEFORE_END)
        self.assertNotIn("二重起動されています", second.read_log() or "", second.describe())


if __name__ == "__main__":
    unittest.main()

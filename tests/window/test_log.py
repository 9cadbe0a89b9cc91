# test_log.py: Log.txt when several copies start - twenty at once in one directory, where the
# running copy's log must keep all its own lines and every refused copy's refusal, and a second
# copy in another directory, whose Log.txt is its own and made afresh.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool).
import os
import unittest

from harness.common import wait_for
from harness.program import EXIT_TIMEOUT, Program, WindowTestCase

REFUSED_STATUS = 255  # WinMain's -1 as an exit status
COPIES = 20  # copies started at once
TRIALS = 12  # rounds of them; copies racing to delete and create the log lost lines in one in four
STALE_LINE = "a line an earlier run left in Log.txt"
REFUSAL_LINES = ("二重起動されています、ソフトを終了します\n"
                 "gamelib: started twice: another copy is already running for this user, "
                 "so this one ends\n")


class ConcurrentStartTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def test_twenty_copies_at_once_leave_every_line_in_one_log(self):
        owner = Program(self.display)
        self.addCleanup(owner.close)
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                self.run_trial(owner)

    def run_trial(self, owner):
        with open(os.path.join(owner.workdir, "Log.txt"), "w") as f:
            f.write(STALE_LINE + "\n")
        copies = [Program(self.display, workdir=owner.workdir,
                                  runtime_dir=owner.runtime_dir) for _ in range(COPIES)]
        try:
            for program in copies:
                program.start()
            # All but one are refused; the one left runs until told to stop.
            wait_for(lambda: sum(p.returncode is not None for p in copies) >= COPIES - 1,
                             EXIT_TIMEOUT, "all copies but one to end")
            running = [p for p in copies if p.running()]
            self.assertEqual(len(running), 1, "\n".join(p.describe() for p in copies))
            runner = running[0]
            for program in copies:
                if program is not runner:
                    self.assertEqual(program.returncode, REFUSED_STATUS, program.describe())
                    self.assertEqual(program.read_output() + program.read_stderr(), b"",
                                     "a refused copy printed something\n" + program.describe())
            window = runner.wait_for_window()
            self.display.wait_for_focus(window, runner)
            self.assertEqual(self.end_with_escape(runner), 0, runner.describe())

            log = runner.read_log() or ""
            self.assertNotIn(STALE_LINE, log, "the earlier run's log was kept")
            for line in ("gamelib: started (", "Image: loaded data/texture/bullet2.png",
                         "gamelib: shut down"):
                self.assertEqual(log.count(line), 1, "%r not once in Log.txt:\n%s" % (line, log))
            self.assertEqual(log.count(REFUSAL_LINES), COPIES - 1,
                             "refusals missing from Log.txt:\n" + log)
            # Every copy's own first lines, the runner's included, are there too.
            self.assertEqual(log.count("Config: windowed mode\n"), COPIES, log)
        finally:
            for program in copies:
                program.close()

    def test_second_copy_in_another_directory_starts_its_own_log_afresh(self):
        first, window = self.start_frame_loop(self.display)
        second = Program(self.display, runtime_dir=first.runtime_dir)
        self.addCleanup(second.close)
        with open(os.path.join(second.workdir, "Log.txt"), "w") as f:
            f.write(STALE_LINE + "\n")
        second.start()
        self.assertEqual(second.wait(), REFUSED_STATUS, second.describe())

        log = second.read_log() or ""
        self.assertNotIn(STALE_LINE, log, "the second copy appended to an old log")
        self.assertTrue(log.startswith("Config: windowed mode\n"), log)
        self.assertTrue(log.endswith(REFUSAL_LINES), "no full refusal at the end:\n" + log)

        self.assertEqual(self.end_with_escape(first), 0, first.describe())
        self.assertNotIn("二重起動", first.read_log() or "",
                         "the refusal went into the running copy's log in another directory")


if __name__ == "__main__":
    unittest.main()

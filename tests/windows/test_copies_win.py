# test_copies_win.py: one running copy per session. A second spiral.exe started while one runs
# ends at once with status 255 (WinMain's -1) and the started-twice lines in a Log.txt of its
# own directory made afresh, or, in the running copy's directory, added to the running copy's
# own log; the first runs on. Twenty copies started at the same moment leave exactly one
# running, and in one directory one log with all of the running copy's lines and every refusal.
#
# DEPENDENCIES: harness.wine (wine, find_window.exe).
import os
import time
import unittest

from harness.common import wait_for
from harness.wine import STARTED_TWICE, WineProgram, WineTestCase

COPIES = 20  # started at once
STALE_LINE = "a line an earlier run left in Log.txt"
REFUSAL_LINES = (STARTED_TWICE + "\n"
                 "gamelib: started twice: another copy is already running for this user, "
                 "so this one ends\n")
COPIES_TIMEOUT = 120.0  # seconds for all but one to give up, on a busy machine


class CopiesTest(WineTestCase):

    def test_second_copy_refuses_to_start(self):
        wine = self.start_wine()
        first, window = self.start_frame_loop(wine)
        for name, workdir in (("another directory", None), ("the running copy's", first.workdir)):
            with self.subTest(name):
                second = WineProgram(wine, workdir=workdir)
                self.addCleanup(second.close)
                if workdir is None:
                    with open(os.path.join(second.workdir, "Log.txt"), "w") as f:
                        f.write(STALE_LINE + "\n")
                second.start()
                self.assertEqual(second.wait(timeout=60), 255, second.describe())
                log = second.read_log() or ""
                self.assertIn(REFUSAL_LINES, log, second.describe())
                if workdir is None:
                    self.assertNotIn(STALE_LINE, log, "a refused copy's own Log.txt is made afresh")
                else:
                    self.assertLess(log.find("gamelib: started ("), log.find(REFUSAL_LINES),
                                    "the running copy's own lines must stay before the refusal")
                self.assertTrue(first.running(), first.describe())
                # The first runs on once its window is active again (the refused copy's
                # console window took the focus).
                first.resume(window)
        self.assertEqual(self.end_with_escape(first, window), 0, first.describe())

    def test_copies_started_at_once_leave_one_running(self):
        for name, shared in (("each in its own directory", False), ("all in one directory", True)):
            with self.subTest(name):
                self.start_copies_at_once(shared)

    def start_copies_at_once(self, shared):
        wine = self.start_wine()
        programs = [WineProgram(wine)]
        workdir = programs[0].workdir if shared else None
        programs += [WineProgram(wine, workdir=workdir) for _ in range(COPIES - 1)]
        for program in programs:
            self.addCleanup(program.close)
        if shared:
            with open(os.path.join(workdir, "Log.txt"), "w") as f:
                f.write(STALE_LINE + "\n")
        for program in programs:
            program.start()

        def settled():
            return sum(program.running() for program in programs) <= 1
        wait_for(settled, COPIES_TIMEOUT, "all copies but one to end")
        time.sleep(1.0)  # a late starter would still be making its window now
        running = [program for program in programs if program.running()]
        statuses = sorted(program.proc.returncode for program in programs if not program.running())
        self.assertEqual(len(running), 1, "statuses of the ended copies: %s" % statuses)
        self.assertEqual(statuses, [255] * (COPIES - 1))
        self.assertIsNotNone(wine.find_window())
        window = running[0].wait_for_window()
        running[0].resume(window, more=1)  # started: its start-up lines are all logged
        if shared:
            log = running[0].read_log() or ""
            self.assertNotIn(STALE_LINE, log)
            self.assertEqual(log.count(REFUSAL_LINES), COPIES - 1, log)
            for line in ("gamelib: started (", "Image: loaded data/texture/bullet2.png"):
                self.assertEqual(log.count(line), 1, "%r in:\n%s" % (line, log))
        else:
            for program in programs:
                if program is not running[0]:
                    self.assertIn(REFUSAL_LINES, program.read_log() or "")
        self.assertEqual(self.end_with_escape(running[0], window), 0, running[0].describe())


if __name__ == "__main__":
    unittest.main()

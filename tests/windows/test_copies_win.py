# test_copies_win.py: one running copy per session. A second spiral.exe started while one runs
# ends at once with status 255 (WinMain's -1) and the started-twice line in its Log.txt, and the
# first runs on; twenty copies started at the same moment leave exactly one running.
#
# DEPENDENCIES: harness.wine (wine, find_window.exe).
import time
import unittest

from harness.common import wait_for
from harness.program import count_frames
from harness.wine import STARTED_TWICE, WineProgram, WineTestCase

COPIES = 20  # started at once
COPIES_TIMEOUT = 120.0  # seconds for all but one to give up, on a busy machine


class CopiesTest(WineTestCase):

    def test_second_copy_refuses_to_start(self):
        wine = self.start_wine()
        first, window = self.start_frame_loop(wine)
        second = self.start_program(wine)
        self.assertEqual(second.wait(timeout=60), 255, second.describe())
        self.assertIn(STARTED_TWICE, second.read_log() or "", second.describe())
        self.assertTrue(first.running(), first.describe())
        frames = count_frames(first.frames())
        first.activate(window)
        first.wait_for_frames(frames + 10)
        self.assertEqual(self.end_with_escape(first, window), 0, first.describe())

    def test_copies_started_at_once_leave_one_running(self):
        wine = self.start_wine()
        programs = [WineProgram(wine) for _ in range(COPIES)]
        for program in programs:
            self.addCleanup(program.close)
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
        for program in programs:
            if program is not running[0]:
                self.assertIn(STARTED_TWICE, program.read_log() or "")
        self.assertIsNotNone(wine.find_window())
        window = running[0].wait_for_window()
        self.assertEqual(self.end_with_escape(running[0], window), 0, running[0].describe())


if __name__ == "__main__":
    unittest.main()

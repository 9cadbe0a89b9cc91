# test_close_focus_win.py: closing spiral.exe's window through openbox ends the run with status
# 0 and the close lines in Log.txt in order; while another window has the focus the frame loop
# stands still (no numbers, no change on screen, little CPU) and goes on once the window is
# active again.
#
# DEPENDENCIES: harness.wine (wine, read_console.exe), harness.xserver (xmessage).
import time
import unittest

from harness.program import CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE, count_frames
from harness.wine import WineTestCase
from harness.xserver import OtherWindow

# The close lines, in this order, and the shutdown line after them
CLOSE_LINES = CLOSE_LOG_LINES + (SHUTDOWN_LOG_LINE,)
PAUSE_SECONDS = 2.0  # how long another window keeps the focus
PAUSED_CPU_LIMIT = 0.10  # share of one core the paused program may use: it waits, not spins


class CloseFocusTest(WineTestCase):

    def test_close_request_ends_the_run_with_its_shutdown(self):
        wine = self.start_wine()
        program, window = self.start_frame_loop(wine)
        program.wait_for_frames(10)
        wine.display.request_close(window)
        self.assertEqual(program.wait(), 0, program.describe())
        log = program.read_log() or ""
        positions = [log.find(line) for line in CLOSE_LINES]
        self.assertNotIn(-1, positions, "Log.txt lacks a line:\n%s" % log)
        self.assertEqual(positions, sorted(positions), "lines out of order:\n%s" % log)

    def test_pause_while_another_window_has_the_focus(self):
        wine = self.start_wine()
        other = OtherWindow(wine.display, 1500, 900)
        self.addCleanup(other.close)
        program, window = self.start_frame_loop(wine)
        program.wait_for_frames(20)

        wine.display.activate(other.window)
        time.sleep(0.5)  # the pass under way when the focus went ends first
        frames_before = count_frames(program.frames())
        picture_before = wine.display.client_area(window)
        cpu_before, wall_before = program.cpu_seconds(), time.monotonic()
        time.sleep(PAUSE_SECONDS)
        cpu_share = (program.cpu_seconds() - cpu_before) / (time.monotonic() - wall_before)
        self.assertEqual(count_frames(program.frames()), frames_before,
                         "passes ran while another window had the focus")
        self.assertEqual(wine.display.client_area(window).pixels, picture_before.pixels,
                         "the spiral moved while another window had the focus")
        self.assertLess(cpu_share, PAUSED_CPU_LIMIT, "CPU while paused")

        program.activate(window)
        program.wait_for_frames(frames_before + 20)
        self.assertEqual(self.end_with_escape(program, window), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

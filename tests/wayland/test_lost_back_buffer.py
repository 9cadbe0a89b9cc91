# test_lost_back_buffer.py: the software path's shared-memory buffers cannot follow a size the
# compositor forces on the window (memfd_create() fails, through the no_frame_memory library
# preloaded into the program): the program goes on without a drawing path - no crash, one log
# line, every draw -1 on the console, the frame loop at the display's pace and not spinning -
# and draws again once the window is back at its own size and memory is there again; Escape
# still ends it with 0.
#
# The rate and CPU bounds are as loose as the pace scenarios' (scenarios/pace.py, focus.py):
# they tell a paced loop from a spin (a whole core, thousands of passes a second), not 60 from
# 58. CTest runs this file alone (RUN_SERIAL).
#
# DEPENDENCIES: the harness package (harness.sway); the no_frame_memory library, its path in
#               SPIRAL_NO_FRAME_MEMORY_SHIM (tests/wayland/CMakeLists.txt).
import os
import re
import sys
import tempfile
import time
import unittest

from harness.common import POLL_INTERVAL, wait_for
from harness.program import test_renderer
from harness.sway import WaylandTestCase
from harness.xserver import WINDOW_TIMEOUT

LOST_LINE = re.compile(r"^Graphics: the drawing path is lost \(no back buffer for the window's "
                       r"\d+ x \d+\)", re.MULTILINE)
FOUND_LINE = re.compile(r"^Graphics: a drawing path again", re.MULTILINE)
WATCH = 3.0  # seconds the program is watched without a path
MIN_RATE = 45.0  # passes a second: the display's 60, with room for a loaded machine
MAX_RATE = 90.0  # one and a half times the refresh: above it the flip does not pace the loop
MAX_CPU = 0.20  # share of one core while there is no path


def report(text):
    sys.stderr.write("\n    %s\n" % text)


@unittest.skipIf(test_renderer() == "gpu", "the GPU path draws into no shared memory")
class LostBackBufferTest(WaylandTestCase):

    def test_no_frame_memory_at_a_forced_size_pauses_the_drawing_until_the_size_is_back(self):
        shim = os.environ.get("SPIRAL_NO_FRAME_MEMORY_SHIM")
        self.assertTrue(shim and os.path.exists(shim), "SPIRAL_NO_FRAME_MEMORY_SHIM names no "
                        "library: run the test through CTest")
        switch = os.path.join(tempfile.mkdtemp(prefix="spiral-no-memory-"), "no-memory")
        self.addCleanup(lambda: os.path.exists(switch) and os.remove(switch))
        program, _ = self.start_frame_loop(self.compositor, env_changes={
            "LD_PRELOAD": shim, "SPIRAL_NO_FRAME_MEMORY": switch})
        criteria = "[pid=%d]" % program.proc.pid

        open(switch, "w").close()
        self.compositor.command(criteria + " fullscreen enable")
        wait_for(lambda: program.fail_if_ended("the loss") or
                 LOST_LINE.search(program.read_log() or ""), WINDOW_TIMEOUT,
                 "the drawing path's loss in the log")
        lost_at = program.frame_count()
        first, cpu, start = program.frame_count(), program.cpu_seconds(), time.monotonic()
        while time.monotonic() - start < WATCH:
            program.fail_if_ended("the watch without a path")
            time.sleep(POLL_INTERVAL)
        elapsed = time.monotonic() - start
        rate = (program.frame_count() - first) / elapsed
        share = (program.cpu_seconds() - cpu) / elapsed
        report("without a drawing path: %.1f passes a second, CPU %.1f%% of a core" %
               (rate, 100 * share))
        self.assertGreaterEqual(rate, MIN_RATE, program.describe())
        self.assertLessEqual(rate, MAX_RATE, program.describe())
        self.assertLess(share, MAX_CPU, "%.0f%% of a core" % (100 * share))
        # Every pass after the loss drew nothing: its whole-sheet draw answered -1.
        numbers = re.findall(r"-?\d", program.frames())
        self.assertEqual(set(numbers[lost_at:]), {"-1"}, program.describe())

        os.remove(switch)
        self.compositor.command(criteria + " fullscreen disable")
        wait_for(lambda: program.fail_if_ended("the new path") or
                 FOUND_LINE.search(program.read_log() or ""), WINDOW_TIMEOUT,
                 "a new drawing path in the log")
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        log = program.read_log() or ""
        self.assertEqual(len(LOST_LINE.findall(log)), 1, log)
        self.assertEqual(program.read_stderr(), b"", program.describe())


if __name__ == "__main__":
    unittest.main()

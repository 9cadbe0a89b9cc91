# test_pace.py: the pace of a native Wayland run - about one pass per refresh of the 60 Hz
# headless output - and its cost on the software path, printed with the threads and peak
# memory.
#
# On a busy machine a pass may start late, so only a loose lower bound on the rate is asserted
# (the run must not crawl), with the upper bound that tells a paced loop from a spinning one.
# The CPU bound is loose as well, in a benchmark's spirit (bench/ has the figures): a few per
# cent of a core here, where OpenGL on the CPU (llvmpipe) takes well over a whole core for the
# same frames. CTest runs this file alone (RUN_SERIAL).
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg).
import sys
import time
import unittest

from harness.common import peak_rss_mib, thread_count, wait_for
from harness.program import test_renderer
from harness.sway import WaylandTestCase

REFRESH_HZ = 60  # the headless output's rate
RATE_WATCH = 3.0  # seconds over which the passes are counted
# Passes a second below which the run crawls. The GPU path's OpenGL runs on the CPU here
# (llvmpipe), so on a busy machine it may fall short of 60 without any fault of the pace: its
# bound only tells a run from a stall.
GPU_PATH = test_renderer() == "gpu"
MIN_RATE = 25.0 if GPU_PATH else 45.0
MAX_RATE_FACTOR = 1.5  # passes per refresh above which the flip does not pace the loop
FRAMES_BEFORE_WATCH = 30  # frames seen before the watch: start-up is over
MAX_CPU = 0.5  # share of one core above which the frames do not go the software path's way


def report(text):
    sys.stderr.write("\n    %s\n" % text)


class PaceTest(WaylandTestCase):

    def test_passes_follow_the_refresh(self):
        program, _ = self.start_frame_loop(self.compositor)
        self.assertIn("%d Hz" % REFRESH_HZ, program.read_log() or "",
                      "the library paces to another rate\n" + program.describe())
        program.wait_for_frames(FRAMES_BEFORE_WATCH)

        first, cpu, start = program.frame_count(), program.cpu_seconds(), time.monotonic()
        wait_for(
            lambda: time.monotonic() - start >= RATE_WATCH or not program.running(),
            2 * RATE_WATCH, "the passes to be counted")
        elapsed = time.monotonic() - start
        rate = (program.frame_count() - first) / elapsed
        cpu_share = (program.cpu_seconds() - cpu) / elapsed
        self.assertTrue(program.running(), program.describe())
        report("passes per second: %.1f; CPU %.0f%% of a core; %d threads; peak RSS %.1f MiB" %
               (rate, 100 * cpu_share, thread_count(program.proc.pid),
                peak_rss_mib(program.proc.pid)))
        if not GPU_PATH:
            self.assertLess(cpu_share, MAX_CPU, "%.0f%% of a core" % (100 * cpu_share))
        self.assertGreaterEqual(rate, MIN_RATE, "%.1f passes a second" % rate)
        self.assertLessEqual(rate, MAX_RATE_FACTOR * REFRESH_HZ,
                             "%.0f passes a second: the flip does not pace the loop" % rate)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

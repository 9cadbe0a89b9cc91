# scenarios/pace.py: the frame loop keeps the display's pace - the library paces to the rate the
# display reports, and a watch of a few seconds finds neither a crawl nor a spin, with what the
# run costs printed (passes a second, CPU, threads, peak memory).
#
# The passes are counted against the clock, so only loose bounds are asserted, with room for a
# loaded machine: at least 45 a second where the display runs at 60 (half of it is 30: a pace
# that halves the rate fails; 25 on the GPU path), and at most one and a half times the refresh (a loop the flip
# does not pace). CTest runs these files alone (RUN_SERIAL), so parallel tests cannot starve
# them. The exact figures (rate, intervals, drift) belong to the benchmark, bench/run.sh.
#
# DEPENDENCIES: the harness package; the test case's display kind (see scenarios/__init__.py).
import sys
import time

from harness.common import peak_rss_mib, thread_count, wait_for
from harness.program import test_renderer

REFRESH_HZ = 60  # the rate the display reports and the library paces the flips to
RATE_WATCH = 3.0  # seconds over which the passes are counted
# Passes a second below which the run crawls. The GPU path's OpenGL runs on the CPU here
# (llvmpipe), so on a busy machine it may fall short of 60 without any fault of the pace: its
# bound only tells a run from a stall (its figure: bench/measure.py --renderers).
GPU_PATH = test_renderer() == "gpu"
MIN_RATE = 25.0 if GPU_PATH else 45.0
MAX_RATE_FACTOR = 1.5  # passes per refresh above which the flip does not pace the loop
FRAMES_BEFORE_WATCH = 30  # frames seen before the watch: start-up is over


def report(text):
    sys.stderr.write("\n    %s\n" % text)


class PaceScenarios:

    # A share of one core above which the software path's frames do not go its way, for a
    # display kind whose other way of drawing would cost far more (None: not asserted).
    MAX_SOFTWARE_CPU = None

    def test_passes_follow_the_refresh(self):
        program, _ = self.start_frame_loop(self.start_screen())
        self.assertIn("%d Hz" % REFRESH_HZ, program.read_log() or "",
                      "the library paces to another rate\n" + program.describe())
        program.wait_for_frames(FRAMES_BEFORE_WATCH)

        first, cpu, start = program.frame_count(), program.cpu_seconds(), time.monotonic()
        wait_for(lambda: time.monotonic() - start >= RATE_WATCH or not program.running(),
                 2 * RATE_WATCH, "the passes to be counted")
        elapsed = time.monotonic() - start
        rate = (program.frame_count() - first) / elapsed
        cpu_share = (program.cpu_seconds() - cpu) / elapsed
        self.assertTrue(program.running(), program.describe())
        report("passes per second: %.1f (display at %d Hz); CPU %.0f%% of a core; %d threads; "
               "peak RSS %.1f MiB" % (rate, REFRESH_HZ, 100 * cpu_share,
                                      thread_count(program.proc.pid),
                                      peak_rss_mib(program.proc.pid)))
        if self.MAX_SOFTWARE_CPU is not None and not GPU_PATH:
            self.assertLess(cpu_share, self.MAX_SOFTWARE_CPU, "%.0f%% of a core" %
                            (100 * cpu_share))
        self.assertGreaterEqual(rate, MIN_RATE, "%.1f passes a second\n%s" %
                                (rate, program.describe()))
        self.assertLessEqual(rate, MAX_RATE_FACTOR * REFRESH_HZ,
                             "%.0f passes a second: the flip does not pace the loop" % rate)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

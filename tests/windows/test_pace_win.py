# test_pace_win.py: spiral.exe's frame loop keeps the display's pace under wine - a loose lower
# bound on the passes a second, enough to catch a pace that halves the rate, as the Linux
# window tests' test_pace.py. The exact figures belong to bench/wine_figures.py. CTest runs this
# file alone (RUN_SERIAL), so parallel tests cannot starve it.
#
# DEPENDENCIES: harness.wine (wine, read_console.exe).
import time
import unittest

from harness.program import test_renderer
from harness.wine import WineTestCase

WINDOW_SECONDS = 4.0  # seconds the passes are counted over
# Passes a second at least; the display runs at 60 Hz, half of it is 30. The GPU path's OpenGL
# runs on the CPU here (llvmpipe, over a core for wine's whole frame), so on a busy machine it
# may fall well short of 60 without any fault of the pace: its bound only tells a run from a
# stall. Its figure is bench/wine_figures.py's (SPIRAL_TEST_RENDERER=gpu).
MIN_RATE = 25.0 if test_renderer() == "gpu" else 45.0
MAX_RATE = 90.0  # and at most: one and a half times the refresh, a loop the flip does not pace
SETTLE_FRAMES = 30  # frames let by before counting: start-up is behind


class PaceTest(WineTestCase):

    def test_passes_follow_the_refresh(self):
        wine = self.start_wine()
        program, window = self.start_frame_loop(wine)
        program.wait_for_frames(SETTLE_FRAMES)
        # Each count is a read of the console's screen buffer, which takes its own time: the
        # clock is read around it.
        start_time = time.monotonic()
        start_count = program.frame_count()
        time.sleep(WINDOW_SECONDS)
        end_count = program.frame_count()
        end_time = time.monotonic()
        rate = (end_count - start_count) / (end_time - start_time)
        self.assertGreaterEqual(rate, MIN_RATE, "%.1f passes a second\n%s" %
                                (rate, program.describe()))
        self.assertLessEqual(rate, MAX_RATE, "%.1f passes a second\n%s" %
                             (rate, program.describe()))
        self.assertEqual(self.end_with_escape(program, window), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

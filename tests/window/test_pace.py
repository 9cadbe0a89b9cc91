# test_pace.py: the frame loop keeps the display's pace in a real window - a loose lower bound
# on the passes a second, enough to catch a pace that halves the rate. The exact figures
# (rate, intervals, drift) belong to the benchmark, bench/run.sh. CTest runs this file alone
# (RUN_SERIAL), so parallel tests cannot starve it.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool).
import time
import unittest

from harness.program import WindowTestCase, test_renderer

WINDOW_SECONDS = 3.0  # seconds the passes are counted over
# Passes a second at least; the display runs at 60 Hz, half of it is 30. The GPU path's OpenGL
# runs on the CPU here (llvmpipe), so on a busy machine it may fall short of 60 without any
# fault of the pace: its bound only tells a run from a stall (its figure: bench/measure.py
# --renderers).
MIN_RATE = 25.0 if test_renderer() == "gpu" else 45.0
SETTLE_FRAMES = 30  # frames let by before counting: start-up is behind


class PaceTest(WindowTestCase):

    def test_at_least_45_passes_a_second(self):
        display = self.start_display(window_manager=True)
        program, _ = self.start_frame_loop(display)
        program.wait_for_frames(SETTLE_FRAMES)
        start_count, start_time = program.frame_count(), time.monotonic()
        time.sleep(WINDOW_SECONDS)
        end_count, end_time = program.frame_count(), time.monotonic()
        rate = (end_count - start_count) / (end_time - start_time)
        self.assertGreaterEqual(rate, MIN_RATE, "%.1f passes a second\n%s" %
                                (rate, program.describe()))
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

# test_renderer_win.py: spiral.exe's held spiral with the shipped sheet on the GPU path (SDL's
# OpenGL renderer on wine's OpenGL, Mesa's llvmpipe here) against the software path's, pixel by
# pixel, as tests/window/test_renderer.py does on Linux: at most one level apart in a channel,
# the difference between pixman's premultiplied blend and OpenGL's straight one.
#
# DEPENDENCIES: harness.wine (wine, read_console.exe).
import sys
import unittest

from harness.spiral import HELD_STEPS
from harness.wine import WineTestCase

FRAMES_TO_WAIT = HELD_STEPS + 10
FRAMES_TIMEOUT = 90.0  # seconds for those frames
BLEND_TOLERANCE = 1  # levels a channel may differ by between the two paths


class RendererTest(WineTestCase):

    def test_held_spiral_on_the_gpu_path_matches_the_software_path(self):
        pictures = {}
        for renderer in ("software", "gpu"):
            wine = self.start_wine()
            program, window = self.start_frame_loop(wine,
                                                    env_changes={"GAMELIB_RENDERER": renderer})
            program.wait_for_frames(FRAMES_TO_WAIT, timeout=FRAMES_TIMEOUT)
            self.assertIn("asked for by GAMELIB_RENDERER", program.read_log() or "")
            pictures[renderer] = wine.display.client_area(window)
            self.assertEqual(self.end_with_escape(program, window), 0, program.describe())
        software, gpu = pictures["software"], pictures["gpu"]
        self.assertEqual((gpu.width, gpu.height), (software.width, software.height))
        worst, differing = 0, 0
        for i in range(0, len(software.pixels), 3):
            a, b = software.pixels[i:i + 3], gpu.pixels[i:i + 3]
            if a != b:
                differing += 1
                worst = max(worst, max(abs(x - y) for x, y in zip(a, b)))
        sys.stderr.write("\n    held frame under wine: %d of %d pixels differ between the "
                         "paths, by at most %d level(s)\n" %
                         (differing, software.width * software.height, worst))
        self.assertLessEqual(worst, BLEND_TOLERANCE, "%d pixels differ" % differing)


if __name__ == "__main__":
    unittest.main()

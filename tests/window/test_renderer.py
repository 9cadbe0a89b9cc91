# test_renderer.py: the drawing path GAMELIB_RENDERER chooses, in a real window under openbox -
# each value named in Log.txt's Graphics line; the GPU path on Mesa's llvmpipe (which the
# library's own rule leaves for the software path) moving its pace to the deadline timer once
# it has measured that SDL's "vsync" does not wait for a retrace; the held spiral on the GPU
# path against the software path's, pixel by pixel; and the values start-up refuses.
#
# The held frames differ by at most one level in a channel, in a few pixels of the bullets'
# glow: the software path blends the sheet premultiplied (pixman's OVER, premultiplied to the
# nearest level at load), the GPU path blends it straight (SDL's SRC_ALPHA, ONE_MINUS_SRC_ALPHA
# in OpenGL, rounded by llvmpipe's own 8-bit arithmetic). A wrong blend or a misplaced sprite
# differs by far more.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, ImageMagick's import); Mesa's
#               llvmpipe for the GPU path.
import re
import sys
import unittest

from harness.program import SHUTDOWN_LOG_LINE, WindowTestCase
from harness.spiral import HELD_STEPS

FRAMES_TO_HOLD = HELD_STEPS + 10  # frames printed before the screenshot: well into the hold
FRAMES_TIMEOUT = 90.0  # seconds for those frames
SWITCH_FRAMES = 90  # frames after which an idle machine's GPU path has judged its presents
BLEND_TOLERANCE = 1  # levels a channel may differ by between the two paths

GRAPHICS_LINES = [
    # (GAMELIB_RENDERER, the Graphics line it gives)
    (None, r"Graphics: renderer software \(pixman, window surface \w+\), video driver x11; "
           r"no GPU render node"),
    ("software", r"Graphics: renderer software \(pixman, window surface \w+\), video driver "
                 r"x11; asked for by GAMELIB_RENDERER"),
    ("gpu", r"Graphics: renderer opengl \(GPU: llvmpipe .*\), render-target back buffer, "
            r"vsync said, measured, video driver x11; asked for by GAMELIB_RENDERER"),
]
SWITCH_LINE = (r"Graphics: presenting does not wait for the retrace: 31 presents in a row came "
               r"[\d.]+ ms apart in all, 1[56]\.\d\d ms for each of the \d+ refreshes that "
               r"makes, against 16\.67 ms at 60 Hz; the deadline timer paces the flips from "
               r"now on")

REFUSED = [
    # (name, environment, the log line that says why)
    ("an unknown value", {"GAMELIB_RENDERER": "vulkan"},
     'Graphics: GAMELIB_RENDERER="vulkan" is neither "software" nor "gpu"'),
    ("a value in capitals", {"GAMELIB_RENDERER": "GPU"},
     'Graphics: GAMELIB_RENDERER="GPU" is neither "software" nor "gpu"'),
    ("a value with a line break", {"GAMELIB_RENDERER": "gpu\ngamelib: started"},
     'Graphics: GAMELIB_RENDERER="gpu?gamelib: started" is neither'),
    # SDL offers only its software renderer: no accelerated one can be made.
    ("gpu where none can be made", {"GAMELIB_RENDERER": "gpu", "SDL_RENDER_DRIVER": "software"},
     'Graphics: GAMELIB_RENDERER=gpu, but no accelerated renderer (SDL made its "software" '
     'one)'),
]


def report(text):
    sys.stderr.write("\n    %s\n" % text)


class RendererTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def start_with(self, renderer, **options):
        program = self.start_program(self.display, use_pty=True,
                                     env_changes={"GAMELIB_RENDERER": renderer}, **options)
        window = program.wait_for_window()
        self.display.wait_for_focus(window, program)
        return program, window

    def test_each_choice_is_named_in_the_graphics_line(self):
        for renderer, line in GRAPHICS_LINES:
            with self.subTest(renderer=renderer):
                program, _ = self.start_with(renderer)
                program.wait_for_frames(SWITCH_FRAMES)
                log = program.read_log() or ""
                self.assertRegex(log, re.compile("^" + line + "$", re.M), program.describe())
                # Only the GPU path has a retrace to measure, and it says once what it found.
                # When it found out is the machine's business: a pass that takes longer than a
                # refresh (a busy machine, llvmpipe on the CPU) is no evidence either way, so
                # the line may still be to come.
                switches = log.count("presenting does not wait")
                self.assertLessEqual(switches, 1 if renderer == "gpu" else 0, log)
                if switches:
                    self.assertRegex(log, re.compile("^" + SWITCH_LINE + "$", re.M))
                if renderer == "gpu":
                    report("the GPU path %s after %d frames" % (
                        "had moved to the deadline timer" if switches else "was still measuring",
                        program.frame_count()))
                self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_held_spiral_on_the_gpu_path_matches_the_software_path(self):
        pictures = {}
        for renderer in ("software", "gpu"):
            program, window = self.start_with(renderer)
            program.wait_for_frames(FRAMES_TO_HOLD, timeout=FRAMES_TIMEOUT)
            pictures[renderer] = self.display.client_area(window)
            self.assertEqual(self.end_with_escape(program), 0, program.describe())
        software, gpu = pictures["software"], pictures["gpu"]
        self.assertEqual((gpu.width, gpu.height), (software.width, software.height))
        worst, differing, first = 0, 0, []
        for i in range(0, len(software.pixels), 3):
            a, b = software.pixels[i:i + 3], gpu.pixels[i:i + 3]
            if a != b:
                differing += 1
                worst = max(worst, max(abs(x - y) for x, y in zip(a, b)))
                if len(first) < 5:
                    at = i // 3
                    first.append((at % software.width, at // software.width, a.hex(), b.hex()))
        report("held frame: %d of %d pixels differ between the paths, by at most %d level(s)"
               % (differing, software.width * software.height, worst))
        self.assertLessEqual(worst, BLEND_TOLERANCE,
                             "the paths differ by %d levels; first (x, y, software, gpu): %r"
                             % (worst, first))

    def test_refused_values_end_start_up_with_255(self):
        for name, env, line in REFUSED:
            with self.subTest(name):
                program = self.start_program(self.display, env_changes=env)
                self.assertEqual(program.wait(), 255, program.describe())
                self.assertEqual(program.read_output(), b"", program.describe())
                log = program.read_log() or ""
                self.assertIn(line, log, program.describe())
                self.assertNotIn("gamelib: started", log.replace(line, ""))


if __name__ == "__main__":
    unittest.main()

# test_capture_window.py: the held spiral as spiral-capture draws it, against a screenshot of
# the real program's window on Xvfb once its spiral has come to rest.
#
# Both go through the same software drawing (pixman), the window into its window surface and
# the tool into a surface in memory, so the two pictures must agree to the pixel.
#
# DEPENDENCIES: capture_support.py; tests/window/harness.py (Xvfb, openbox, xdotool, import).
#               SPIRAL_BINARY names the built program.
import os
import shutil
import subprocess
import sys
import tempfile

import capture_support as support

sys.path.insert(0, os.path.join(support.source_dir(), "tests", "window"))
import harness  # noqa: E402  (found through the path set just above)

HELD_FROM_FRAME = 351  # every frame from this one on shows the same picture
CAPTURED_FRAME = 400  # a held frame
FRAMES_BEFORE_SCREENSHOT = 360  # frames printed before the screenshot: safely held by then
HELD_FRAME_TIMEOUT = 60.0  # seconds for those frames at the display's pace, with room to spare


class HeldFrameAgainstWindowTest(harness.WindowTestCase):

    def test_capture_matches_the_window_pixel_for_pixel(self):
        display = self.start_display(window_manager=True)
        program = self.start_program(display, use_pty=True)
        window = program.wait_for_window()
        program.wait_for_focus(window)
        program.wait_for_frames(FRAMES_BEFORE_SCREENSHOT, timeout=HELD_FRAME_TIMEOUT)
        x, y, width, height = display.geometry(window)
        shot = display.screenshot().crop(x, y, width, height)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

        out = tempfile.mkdtemp(prefix="spiral-capture-window-")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        tool = support.tool_path()
        sheet = os.path.join(support.source_dir(), support.SHEET_RELATIVE_PATH)
        result = subprocess.run(
            [tool, "--frames", str(CAPTURED_FRAME), "--out", out, "--sheet", sheet],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=support.TOOL_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        captured = support.read_png(os.path.join(out, "frame_%04d.png" % CAPTURED_FRAME))

        window_picture = support.Picture(shot.width, shot.height, 3, shot.pixels)
        differing = captured.differing_pixels(window_picture)
        if differing:
            # Leave both pictures where a developer can look at them.
            keep = tempfile.mkdtemp(prefix="spiral-capture-mismatch-")
            with open(os.path.join(keep, "window.ppm"), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (shot.width, shot.height) + shot.pixels)
            os.replace(os.path.join(out, "frame_%04d.png" % CAPTURED_FRAME),
                       os.path.join(keep, "capture.png"))
            self.fail("the captured frame %d and the window differ in %d pixels (window %dx%d); "
                      "both are in %s" % (CAPTURED_FRAME, differing, shot.width, shot.height, keep))

# test_held_spiral.py: scenarios.held_spiral as a native Wayland client under sway, through the
# shared-memory buffers (the held spiral with the marker sheet and with the shipped one), and
# what Wayland adds: the held frame is spiral-capture's to the pixel, and once the spiral holds
# each frame hands the compositor less than the whole frame as changed (the
# wl_surface.damage_buffer of each present, read from the program's own Wayland traffic with
# WAYLAND_DEBUG=1), while held passes present nothing; and the held frame shown again after
# the view went to another workspace and came back, and after full screen and back.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet;
#               harness.capture: spiral-capture, convert).
import re
import unittest

from harness.capture import assert_window_is_capture
from harness.program import test_renderer
from harness.sway import WaylandTestCase
from scenarios.held_spiral import (FRAMES_AFTER_DISTURBANCE, FRAMES_TIMEOUT, FRAMES_TO_WAIT,
                                  HeldSpiralScenarios)

CAPTURED_FRAME = 351  # the first held frame, as spiral-capture draws it
FRAME_SIZE = (1280, 960)  # pixels
HELD_DAMAGES = 30  # presents looked at once the spiral holds

# A present: a buffer attached, then its damage. SDL 2.26 damages the whole surface itself at
# each frame callback (on no attach of its own), so only the damage after an attach is ours.
PRESENT = re.compile(r"-> wl_surface@\d+\.attach\(wl_buffer@\d+, 0, 0\)\n"
                     r".*-> wl_surface@\d+\.damage_buffer\((\d+), (\d+), (\d+), (\d+)\)")


class HeldSpiralTest(HeldSpiralScenarios, WaylandTestCase):

    def held_disturbances(self, screen, program, window):
        view = "[pid=%d] " % program.proc.pid
        return [
            ("moved to another workspace and back",
             lambda: screen.command(view + "move to workspace 7"),
             lambda: screen.command(view + "focus")),
            ("full screen and back",
             lambda: (screen.command(view + "fullscreen enable"),
                      program.wait_for_frames(FRAMES_AFTER_DISTURBANCE)),
             lambda: screen.command(view + "fullscreen disable")),
        ]

    # The GPU path blends the sheet unpremultiplied in OpenGL, a level off in a few glow pixels;
    # window.test_renderer compares the two paths' frames within that level.
    @unittest.skipIf(test_renderer() == "gpu", "the capture tool draws the software path's pixels")
    def test_held_frame_is_the_capture_tools_to_the_pixel(self):
        _, program, window, shot = self.run_to_hold()
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        assert_window_is_capture(self, shot, CAPTURED_FRAME)

    @unittest.skipIf(test_renderer() == "gpu", "the GPU path presents through OpenGL, not buffers")
    def test_moving_frames_damage_less_than_the_frame_and_held_ones_present_nothing(self):
        program, window = self.start_frame_loop(self.compositor,
                                                env_changes={"WAYLAND_DEBUG": "1"})
        program.wait_for_frames(FRAMES_TO_WAIT, timeout=FRAMES_TIMEOUT)

        def damages():
            return [tuple(int(v) for v in m.groups()) for m in
                    PRESENT.finditer(program.read_stderr().decode(errors="replace"))]
        moving = damages()
        self.assertGreaterEqual(len(moving), HELD_DAMAGES, program.describe())
        # The first present shows the whole frame; the moving ones only the spiral's box.
        self.assertEqual(moving[0], (0, 0) + FRAME_SIZE)
        whole = FRAME_SIZE[0] * FRAME_SIZE[1]
        last = moving[-HELD_DAMAGES:]
        self.assertEqual([d for d in last if d[2] * d[3] >= whole], [],
                         "moving frames damaging the whole frame")
        self.assertEqual([d for d in last if d[2] * d[3] == 0], [], "empty damage")
        program.wait_for_frames(HELD_DAMAGES)
        self.assertEqual(len(damages()), len(moving), "held frames were presented")
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

# test_window.py: the program as a native Wayland client under sway - its view (title, app_id,
# size, floating rather than tiled), which video driver it takes with which environment and
# what the log says of it, and a size the compositor forces on it anyway.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; harness.xserver's
#               Xvfb for the case with an X server beside the compositor).
import re
import unittest

from harness.common import wait_for
from harness.spiral import CELL_TOP, WHITE, marker_sheet
from harness.sway import APP_ID, TITLE, WaylandTestCase
from harness.xserver import WINDOW_TIMEOUT

CLIENT_SIZE = (1280, 960)  # pixels
FRAMES_AFTER_RESIZE = 60  # frames that must follow a forced size: a second of frames
MARKER_AT = (0, CELL_TOP)  # the marker sheet's white pixel, drawn at the origin

# The software path's shared-memory buffers, or a GPU where OpenGL runs on real hardware
RENDERER_LINE = re.compile(r"^Graphics: renderer (software \(pixman, shared-memory buffers "
                           r"SDL_PIXELFORMAT_RGB888\)|\S+ \(GPU: .+\), render-target back buffer)",
                           re.MULTILINE)


class WaylandWindowTest(WaylandTestCase):

    def test_view_is_a_floating_gamelib_window_of_its_own_size(self):
        program, window = self.start_frame_loop(self.compositor)
        view = self.compositor.view(window)
        self.assertEqual(view["name"], TITLE)
        self.assertEqual(view["app_id"], APP_ID)
        self.assertEqual(view["type"], "floating_con", "the view is tiled, not floating")
        self.assertEqual(self.compositor.geometry(window)[2:], CLIENT_SIZE)
        log = program.read_log() or ""
        self.assertIn("Window: video driver wayland", log)
        self.assertRegex(log, RENDERER_LINE)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_video_driver_follows_what_is_there_and_what_is_asked_for(self):
        cases = [
            # (name, environment beside the compositor's, driver, reason in the log)
            ("only a compositor", {}, "wayland", "the window system there is"),
            ("asked for, with a dead X display", {"SDL_VIDEODRIVER": "wayland", "DISPLAY": ":999"},
             "wayland", "asked for by SDL_VIDEODRIVER"),
            ("an X server as well", "X", "x11", "X11 before Wayland where both are there"),
            ("a dead X display as well", {"DISPLAY": ":999"}, "wayland",
             "no X server answered on DISPLAY"),
        ]
        for name, extra_env, driver, reason in cases:
            with self.subTest(name):
                display = None
                if extra_env == "X":
                    display = self.start_display(window_manager=False)
                    extra_env = {"DISPLAY": display.name}
                program = self.start_program(self.compositor, env_changes=extra_env)
                wait_for(lambda: program.frame_count() > 0 or not program.running(),
                         WINDOW_TIMEOUT, "the first frame")
                self.assertIn("Window: video driver %s (%s)" % (driver, reason),
                              program.read_log() or "", program.describe())
                on_wayland = self.compositor.views(program.proc.pid) != []
                self.assertEqual(on_wayland, driver == "wayland", program.describe())
                # On X the key goes to the X server the program's window is on.
                self.assertEqual(self.end_with_escape(program, screen=display), 0,
                                 program.describe())

    def test_size_forced_by_the_compositor_keeps_the_frame_and_logs_once(self):
        program, window = self.start_frame_loop(self.compositor, sheet=marker_sheet())
        criteria = "[pid=%d]" % program.proc.pid
        self.compositor.command(criteria + " fullscreen enable")
        program.wait_for_frames(FRAMES_AFTER_RESIZE)
        area = self.compositor.geometry(window)
        self.assertNotEqual(area[2:], CLIENT_SIZE, "the compositor did not resize the view")

        # The frame stays 1:1 at the top-left; what lies beyond it is black.
        picture = self.compositor.screenshot(area)
        self.assertEqual(picture.crop(*MARKER_AT, 1, 1).pixels, WHITE,
                         "the frame is not at the top-left at 1:1\n" + program.describe())
        beyond = picture.crop(CLIENT_SIZE[0], 0, area[2] - CLIENT_SIZE[0], area[3])
        self.assertTrue(beyond.is_black(), "the window beyond the frame is not black")

        self.compositor.command(criteria + " fullscreen disable")
        program.wait_for_frames(FRAMES_AFTER_RESIZE)
        log = program.read_log() or ""
        self.assertEqual(len(re.findall(r"^Window: the window system made the window", log,
                                        re.MULTILINE)), 1, log)
        self.assertEqual(len(re.findall(r"^Window: 1280 x 960 again", log, re.MULTILINE)), 1,
                         log)
        self.assertNotIn("failed", log)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=2 * FRAMES_AFTER_RESIZE)


if __name__ == "__main__":
    unittest.main()

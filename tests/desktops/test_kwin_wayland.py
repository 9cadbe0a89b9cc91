# test_kwin_wayland.py: the program as a native Wayland client of KDE's compositor (a headless
# kwin_wayland with one 1366 x 768 output, harness.kwin): shown with the focus and kwin's own
# title bar, a second copy refused, Escape; the pause while another client's window has the
# focus or the window is minimised, and the resume; kwin's close, running and paused
# (scenarios.close). Behaviour only: the pace under a compositor drawing on the CPU is not
# judged. Where kwin puts the window is its own choice (a Wayland client cannot place itself)
# and is printed, not asserted.
#
# DEPENDENCIES: the harness package (harness.kwin: kwin_wayland, dbus-daemon, gdbus;
#               harness.wayland_desktop: weston-simple-shm).
import sys
import unittest

from harness.kwin import KWinWayland
from harness.wayland_desktop import WaylandDesktopTestCase
from scenarios.close import CloseScenarios

FRAMES_BEFORE_CHECK = 10  # frames seen before the window is looked at: the frame loop runs
FRAMES_AFTER_RESUME = 10  # frames that must follow a resume
SECOND_COPY_STATUS = 255  # WinMain's -1 as an exit status


class KWinWaylandTest(CloseScenarios, WaylandDesktopTestCase):

    def compositor(self):
        return KWinWayland()

    def test_shown_focused_with_kwins_title_bar_refuses_a_second_copy(self):
        screen = self.start_screen()
        program, window = self.start_frame_loop(screen, frames=FRAMES_BEFORE_CHECK)
        seen = screen.window(window)
        sys.stderr.write("\n    kwin_wayland, 1366 x 768: frame at %d, %d, %d x %d\n" %
                         (seen["x"], seen["y"], seen["width"], seen["height"]))
        self.assertTrue(seen["decorated"], "kwin draws no title bar: %r" % seen)
        self.assertEqual(seen["width"], 1280, "the frame's width: %r" % seen)
        self.assertGreater(seen["height"], 960, "no title bar above the client area: %r" % seen)

        second = self.start_program(screen, runtime_dir=program.runtime_dir)
        self.assertEqual(second.wait(), SECOND_COPY_STATUS, second.describe())
        self.assertEqual(screen.find_windows(), [window], "the second copy showed a window")
        program.wait_for_frames(FRAMES_BEFORE_CHECK)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_pause_and_resume(self):
        screen = self.start_screen()
        for way in self.pauses(screen):
            with self.subTest(way.name):
                program, window = self.start_frame_loop(screen, frames=FRAMES_BEFORE_CHECK)
                way.pause(program, window)
                screen.wait_for_focus(window, program, focused=False)
                paused_at = program.wait_until_frames_stop()
                way.resume(program, window)
                program.wait_for_frames(FRAMES_AFTER_RESUME)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                self.assertFrameRun(program, 0, at_least=paused_at + FRAMES_AFTER_RESUME)


if __name__ == "__main__":
    unittest.main()

# test_two_monitors.py: two monitors side by side (Xorg's dummy driver, harness.xorg_dummy),
# the primary on the right: under openbox and under mutter the window and its frame are
# centred on the primary monitor, the client area at its full size.
#
# DEPENDENCIES: the harness package (harness.xorg_dummy: Xorg, its dummy driver, xrandr;
#               harness.mutter; openbox, xdotool, wmctrl).
import unittest

from harness.desktop import DesktopTestCase
from harness.mutter import Mutter
from harness.xorg_dummy import TwoMonitorDisplay
from scenarios.desktop import FRAMES_BEFORE_CHECK, DesktopScenarios

WINDOW_MANAGERS = (("openbox", lambda: True), ("mutter", Mutter))


class TwoMonitorsTest(DesktopScenarios, DesktopTestCase):

    def monitor(self, screen):
        return screen.primary()

    def test_centred_on_the_primary_monitor(self):
        for name, window_manager in WINDOW_MANAGERS:
            with self.subTest(name):
                screen = TwoMonitorDisplay(window_manager=window_manager())
                self.addCleanup(screen.close)
                screen.start()
                program, window = self.start_frame_loop(screen, frames=FRAMES_BEFORE_CHECK)
                self.assertPlaced(screen, program, window, "%s, primary monitor %r" %
                                  (name, screen.primary()))
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                screen.close()

    # The scenarios on one screen run under each desktop's own test.
    test_shown_focused_and_centred_refuses_a_second_copy_and_closes = None
    test_small_screens_keep_the_title_bar_on_screen = None


if __name__ == "__main__":
    unittest.main()

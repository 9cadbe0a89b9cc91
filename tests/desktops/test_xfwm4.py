# test_xfwm4.py: the program under Xfce's window manager (xfwm4 on Xvfb):
# scenarios.desktop (focused, centred with xfwm4's frame, a second copy refused, the window
# manager's close, the title bar kept on small screens) and scenarios.focus (another window's
# focus and the minimise pause it; the pattern held and resumed). The held spiral is mutter's
# test only: without a compositor the screen shows the X server's own pixels, as under openbox.
#
# DEPENDENCIES: the harness package (harness.xfwm4: xfwm4; Xvfb, xdotool,
#               wmctrl, ImageMagick's import).
import unittest

from harness.desktop import DesktopTestCase
from harness.xfwm4 import Xfwm4
from scenarios.desktop import DesktopScenarios
from scenarios.focus import FocusScenarios


class Xfwm4Test(DesktopScenarios, FocusScenarios, DesktopTestCase):

    def window_manager(self):
        return Xfwm4()


if __name__ == "__main__":
    unittest.main()

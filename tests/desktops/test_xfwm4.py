# test_xfwm4.py: the program under Xfce's window manager (xfwm4 on Xvfb):
# scenarios.desktop (focused, centred with xfwm4's frame, a second copy, xfwm4's close,
# the title bar kept on small screens), scenarios.focus (another window's focus and the
# minimise pause it; the pattern held and resumed) and the held spiral on screen.
#
# DEPENDENCIES: the harness package (harness.xfwm4: xfwm4; Xvfb, xdotool,
#               wmctrl, ImageMagick's import).
import unittest

from harness.desktop import DesktopTestCase
from harness.xfwm4 import Xfwm4
from scenarios.desktop import DesktopScenarios
from scenarios.focus import FocusScenarios
from scenarios.held_spiral import HeldSpiralScenarios


class Xfwm4Test(DesktopScenarios, FocusScenarios, HeldSpiralScenarios, DesktopTestCase):
    test_shipped_sheet_cores_sit_on_held_positions = None  # the marker sheet's run suffices

    def window_manager(self):
        return Xfwm4()


if __name__ == "__main__":
    unittest.main()

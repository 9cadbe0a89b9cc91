# test_mutter_x11.py: the program under GNOME's window manager on X11 (mutter --x11 on Xvfb):
# scenarios.desktop (focused, centred with mutter's title bar, a second copy, mutter's close,
# the title bar kept on small screens), scenarios.focus (another window's focus and the
# minimise pause it; the pattern held and resumed) and the held spiral as mutter's compositor
# shows it.
#
# DEPENDENCIES: the harness package (harness.mutter: mutter, dbus-run-session; Xvfb, xdotool,
#               wmctrl, ImageMagick's import).
import unittest

from harness.desktop import DesktopTestCase
from harness.mutter import Mutter
from scenarios.desktop import DesktopScenarios
from scenarios.focus import FocusScenarios
from scenarios.held_spiral import HeldSpiralScenarios


class MutterX11Test(DesktopScenarios, FocusScenarios, HeldSpiralScenarios, DesktopTestCase):
    test_shipped_sheet_cores_sit_on_held_positions = None  # the marker sheet's run suffices

    def window_manager(self):
        return Mutter()


if __name__ == "__main__":
    unittest.main()

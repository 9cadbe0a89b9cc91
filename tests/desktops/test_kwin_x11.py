# test_kwin_x11.py: the program under KDE's window manager on X11 (kwin_x11 on Xvfb):
# scenarios.desktop (focused, centred with kwin's title bar once kwin
# says its size, a second copy refused, the window
# manager's close, the title bar kept on small screens) and scenarios.focus (another window's
# focus and the minimise pause it; the pattern held and resumed). The held spiral is mutter's
# test only: without a compositor the screen shows the X server's own pixels, as under openbox.
#
# DEPENDENCIES: the harness package (harness.kwin: kwin_x11, kwin-style-breeze,
#               dbus-run-session; Xvfb, xdotool, wmctrl, ImageMagick's import).
import unittest

from harness.desktop import DesktopTestCase
from harness.kwin import KWinX11
from scenarios.desktop import DesktopScenarios
from scenarios.focus import FocusScenarios


class KWinX11Test(DesktopScenarios, FocusScenarios, DesktopTestCase):

    def window_manager(self):
        return KWinX11()


if __name__ == "__main__":
    unittest.main()

# test_openbox.py: scenarios.desktop under openbox, the window manager of the other window
# tests (tests/window): the frame centred, and its title bar kept on small screens.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl).
import unittest

from harness.desktop import DesktopTestCase
from scenarios.desktop import DesktopScenarios


class OpenboxTest(DesktopScenarios, DesktopTestCase):

    def window_manager(self):
        return True


if __name__ == "__main__":
    unittest.main()

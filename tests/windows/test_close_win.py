# test_close_win.py: scenarios.close for spiral.exe under wine with openbox - its close request
# while the frame loop runs, while another window has the focus and while the window is
# minimised.
#
# DEPENDENCIES: harness.wine (wine; the console through a pseudo-terminal), harness.xserver
#               (openbox, wmctrl, xmessage).
import unittest

from harness.wine import WineTestCase
from scenarios.close import CloseScenarios


class CloseTest(CloseScenarios, WineTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

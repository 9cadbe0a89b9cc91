# test_close.py: scenarios.close on an X server under openbox - its close request while the
# frame loop runs, while another window has the focus and while the window is minimised.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xmessage).
import unittest

from harness.program import WindowTestCase
from scenarios.close import CloseScenarios


class CloseTest(CloseScenarios, WindowTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

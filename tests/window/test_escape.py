# test_escape.py: scenarios.escape on an X server - Escape held from the start under openbox and
# with no window manager, tapped between key tests, held until the run ends, and pressed while
# another window has the focus or the window is minimised.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xmessage; its own XTEST
#               connection for presses and releases sent together).
import unittest

from harness.program import WindowTestCase
from scenarios.escape import EscapeScenarios


class EscapeTest(EscapeScenarios, WindowTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

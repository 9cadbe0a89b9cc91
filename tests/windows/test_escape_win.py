# test_escape_win.py: scenarios.escape for spiral.exe under wine with openbox - Escape held
# down before the window has the focus ends the run at its first key test with no frame drawn
# (under wine SDL is also told of the held key at focus-in, so this holds even without the key
# state the library asks Windows for: it guards the behaviour, not that one source of it),
# a tap between two key tests goes unseen, and Escape while the window is paused does nothing.
#
# DEPENDENCIES: harness.wine (wine; the console through a pseudo-terminal), harness.xserver
#               (openbox, xdotool, wmctrl, xmessage; its XTEST keyboard).
import unittest

from harness.wine import WineTestCase
from scenarios.escape import EscapeScenarios


class EscapeTest(EscapeScenarios, WineTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

# test_focus_win.py: scenarios.focus for spiral.exe under wine with openbox - the pause while
# another window has the focus or the window is minimised (no numbers, next to no CPU, the
# pattern held on screen), and the resume from the very step it stood at, without a burst.
#
# DEPENDENCIES: harness.wine (wine; the console through a pseudo-terminal), harness.xserver
#               (openbox, xdotool, wmctrl, xmessage, ImageMagick's import).
import unittest

from harness.wine import WineTestCase
from scenarios.focus import FocusScenarios


class FocusTest(FocusScenarios, WineTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

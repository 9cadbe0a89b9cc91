# test_held_spiral.py: scenarios.held_spiral in a real window under openbox, drawn by the
# software path: the held spiral with the marker sheet and with the shipped one.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, ImageMagick's import).
import unittest

from harness.program import WindowTestCase
from scenarios.held_spiral import HeldSpiralScenarios


class HeldSpiralTest(HeldSpiralScenarios, WindowTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

# test_held_spiral_win.py: scenarios.held_spiral for spiral.exe under wine with openbox - every
# bullet of the held spiral where it must be (the marker sheet's dots, and the shipped sheet's
# cores), and the picture standing still from then on.
#
# DEPENDENCIES: harness.wine (wine; the console through a pseudo-terminal), harness.xserver
#               (ImageMagick's import), harness.spiral.
import unittest

from harness.wine import WineTestCase
from scenarios.held_spiral import HeldSpiralScenarios


class HeldSpiralTest(HeldSpiralScenarios, WineTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

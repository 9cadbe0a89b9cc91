# test_held_spiral.py: scenarios.held_spiral as a native Wayland client under sway, the same
# checks as on X11 through Wayland's own presenting: the held spiral with the marker sheet and
# with the shipped one.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet).
import unittest

from harness.sway import WaylandTestCase
from scenarios.held_spiral import HeldSpiralScenarios


class HeldSpiralTest(HeldSpiralScenarios, WaylandTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

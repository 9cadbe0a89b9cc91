# test_focus.py: scenarios.focus as a native Wayland client under sway - the pause while the
# focus is on another output (the view still on screen) and while the view is on another
# workspace, and the resume from the same step. Wayland has no minimised state a client can
# see, so these are the pauses there.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet).
import unittest

from harness.sway import WaylandTestCase
from scenarios.focus import FocusScenarios


class FocusTest(FocusScenarios, WaylandTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

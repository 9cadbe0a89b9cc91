# test_pace.py: scenarios.pace as a native Wayland client under sway - about one pass per
# refresh of the 60 Hz headless output, with what the run costs printed. CTest runs this file
# alone (RUN_SERIAL).
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg).
import unittest

from harness.sway import WaylandTestCase
from scenarios.pace import PaceScenarios


class PaceTest(PaceScenarios, WaylandTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

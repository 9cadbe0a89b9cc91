# test_escape.py: scenarios.escape as a native Wayland client under sway - Escape held from the
# start (the compositor names it in the keyboard focus's enter, which SDL 2.26 drops and the
# library reads itself), tapped between key tests, held until the run ends, and pressed while
# the focus is on another output.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg; its virtual keyboard).
import unittest

from harness.sway import WaylandTestCase
from scenarios.escape import EscapeScenarios


class EscapeTest(EscapeScenarios, WaylandTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

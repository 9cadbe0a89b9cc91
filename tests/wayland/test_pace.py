# test_pace.py: scenarios.pace as a native Wayland client under sway - about one pass per
# refresh of the 60 Hz headless output - and its cost on the software path: the CPU bound is
# loose, in a benchmark's spirit (bench/ has the figures): a few per cent of a core here, where
# OpenGL on the CPU (llvmpipe) takes well over a whole core for the same frames. CTest runs this
# file alone (RUN_SERIAL).
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg).
import unittest

from harness.sway import WaylandTestCase
from scenarios.pace import PaceScenarios


class PaceTest(PaceScenarios, WaylandTestCase):

    MAX_SOFTWARE_CPU = 0.5  # share of one core


if __name__ == "__main__":
    unittest.main()

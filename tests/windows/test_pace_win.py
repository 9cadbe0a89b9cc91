# test_pace_win.py: scenarios.pace for spiral.exe under wine - the passes follow the display's
# 60 Hz, neither crawling nor spinning, as the Linux window tests' test_pace.py. The exact
# figures belong to bench/wine_figures.py. CTest runs this file alone (RUN_SERIAL), so parallel
# tests cannot starve it.
#
# DEPENDENCIES: harness.wine (wine; the console through a pseudo-terminal).
import unittest

from harness.wine import WineTestCase
from scenarios.pace import PaceScenarios


class PaceTest(PaceScenarios, WineTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

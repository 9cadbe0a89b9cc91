# test_pace.py: scenarios.pace in a real window under openbox - the passes follow the display's
# 60 Hz, neither crawling nor spinning. CTest runs this file alone (RUN_SERIAL).
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool).
import unittest

from harness.program import WindowTestCase
from scenarios.pace import PaceScenarios


class PaceTest(PaceScenarios, WindowTestCase):
    pass


if __name__ == "__main__":
    unittest.main()

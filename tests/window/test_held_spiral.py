# test_held_spiral.py: scenarios.held_spiral in a real window under openbox, drawn by the
# software path: the held spiral with the marker sheet and with the shipped one, and the held
# frame shown again after another window covered the window and went, and after a minimise.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, ImageMagick's import).
import unittest

from harness.program import WindowTestCase
from harness.xserver import OtherWindow
from scenarios.held_spiral import HeldSpiralScenarios


class HeldSpiralTest(HeldSpiralScenarios, WindowTestCase):

    def held_disturbances(self, screen, program, window):
        x, y, width, height = screen.geometry(window)
        others = []

        def cover():
            # Over the sheet and the spiral; it takes the focus, which pauses the program.
            others.append(OtherWindow(screen, x + 100, y + 100, width // 2, height // 2))
            self.addCleanup(others[-1].close)
            screen.wait_for_focus(window, program, focused=False)

        def uncover():
            others.pop().close()
            screen.activate(window)

        return [
            ("covered by another window and uncovered", cover, uncover),
            ("minimised and restored", lambda: screen.minimise(window),
             lambda: screen.activate(window)),
        ]


if __name__ == "__main__":
    unittest.main()

# test_escape_win.py: Escape held down before spiral.exe's window has the focus ends the run at
# its first key test, with no frame drawn, once the window gets the focus. (Under wine SDL is
# also told of the held key at focus-in, so this holds here even without the key state the
# library asks Windows for; it guards the behaviour, not that one source of it.)
#
# DEPENDENCIES: harness.wine (wine, the console through a pseudo-terminal).
import unittest

from harness.wine import WineTestCase

TRACE_END = "[91]:0"  # the trace line's end: the frames' numbers follow it directly


class EscapeTest(WineTestCase):

    def test_escape_held_before_the_focus_ends_the_run_before_its_first_frame(self):
        wine = self.start_wine()
        display = wine.display
        display.key_down("Escape")
        try:
            program = self.start_program(wine, use_pty=True)
            # openbox hands the new window the focus, and the run may end at once, before the
            # window is seen; where it is still there, it is activated as a click would.
            window = program.wait_for_window_or_end()
            if window is not None:
                program.activate(window)
            status = program.wait()
        finally:
            display.key_up("Escape")
        self.assertEqual(status, 0, program.describe())
        output = program.pty_output()
        self.assertIn(TRACE_END, output, program.describe())
        self.assertEqual(output.split(TRACE_END, 1)[1], "",
                         "frames ran before the key test saw Escape\n" + program.describe())
        self.assertIn("gamelib: shut down", program.read_log() or "", program.describe())


if __name__ == "__main__":
    unittest.main()

# test_window.py: the program's window on a real X server - its title, class, size, place and
# fixed size under openbox, closing it through the window manager, and starting with no window
# manager at all, where the program must take the keyboard focus itself.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xprop, xwininfo).
import unittest

from harness.common import wait_for
from harness.program import CLOSE_LOG_LINES, OUTPUT_TIMEOUT, WindowTestCase
from harness.xserver import SCREEN_HEIGHT, SCREEN_WIDTH, WINDOW_TIMEOUT

CLIENT_WIDTH = 1280  # pixels
CLIENT_HEIGHT = 960  # pixels
CENTRED_X = (SCREEN_WIDTH - CLIENT_WIDTH) // 2  # pixels, root coordinates
CENTRED_Y = (SCREEN_HEIGHT - CLIENT_HEIGHT) // 2  # pixels
FRAMES_BEFORE_KEYS = 30  # frames seen before a key is pressed: the frame loop is running


def property_value(text):
    """The part of xprop's 'NAME(TYPE) = value' line after the '='."""
    return text.split("=", 1)[1].strip() if "=" in text else ""


class WindowUnderWindowManagerTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def test_title_class_size_and_centred_place(self):
        program = self.start_program(self.display, use_pty=True)
        window = program.wait_for_window()
        self.display.wait_for_focus(window, program)

        self.assertEqual(property_value(self.display.property(window, "WM_NAME")), '"gamelib"')
        self.assertEqual(property_value(self.display.property(window, "_NET_WM_NAME")),
                         '"gamelib"')
        self.assertEqual(property_value(self.display.property(window, "WM_CLASS")),
                         '"D123987X", "D123987X"')

        x, y, width, height = self.display.geometry(window)
        self.assertEqual((width, height), (CLIENT_WIDTH, CLIENT_HEIGHT), "client area size")
        # The window manager puts its frame around the window; the client may move by the
        # frame's borders but its centre stays on the screen's.
        extents = property_value(self.display.property(window, "_NET_FRAME_EXTENTS"))
        left, right, top, bottom = (int(v) for v in extents.split(","))
        self.assertLessEqual(abs(x - CENTRED_X), max(left, right),
                             "client at x=%d, frame %s: not centred" % (x, extents))
        self.assertLessEqual(abs(y - CENTRED_Y), top + bottom,
                             "client at y=%d, frame %s: not centred" % (y, extents))

        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_size_is_fixed(self):
        program = self.start_program(self.display, use_pty=True)
        window = program.wait_for_window()
        self.display.wait_for_focus(window, program)

        hints = self.display.property(window, "WM_NORMAL_HINTS")
        size = "%d by %d" % (CLIENT_WIDTH, CLIENT_HEIGHT)
        self.assertRegex(hints, r"minimum size: %s" % size, hints)
        self.assertRegex(hints, r"maximum size: %s" % size, hints)
        actions = self.display.property(window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertNotIn("_NET_WM_ACTION_RESIZE", actions)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE", actions)

        # Ask for a maximise and a resize, then a move; the window manager handles requests in
        # order, so once the move shows, the other two have been answered too.
        x, y, _, _ = self.display.geometry(window)
        self.display.run(["wmctrl", "-i", "-r", "0x%x" % window, "-b",
                          "add,maximized_vert,maximized_horz"])
        self.display.resize(window, 800, 600)
        self.display.run(["xdotool", "windowmove", str(window), "100", "100"])
        wait_for(lambda: self.display.geometry(window)[:2] != (x, y), WINDOW_TIMEOUT,
                 "the window to move")
        self.assertEqual(self.display.geometry(window)[2:], (CLIENT_WIDTH, CLIENT_HEIGHT),
                         "the window changed size")

        program.wait_for_frames(FRAMES_BEFORE_KEYS)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_close_through_window_manager_ends_with_status_0_and_logs_it(self):
        # stdout to a file here: fully buffered, it all arrives at exit.
        program = self.start_program(self.display)
        window = program.wait_for_window()
        self.display.wait_for_focus(window, program)
        # The sheet on screen means the frame loop has drawn and presented.
        wait_for(lambda: not self.display.client_area(window).is_black(), OUTPUT_TIMEOUT,
                 "the sheet to show in the window")

        self.display.request_close(window)
        self.assertExitStatus(program, 0)
        self.assertEqual(self.display.find_windows(), [], "the window is still on screen")

        self.assertLogInOrder(program, CLOSE_LOG_LINES)
        self.assertStartupLines(program, trace_handle=0)
        self.assertFrameRun(program, 0)


class WindowWithoutWindowManagerTest(WindowTestCase):

    def test_window_is_active_without_a_click_and_escape_ends_it(self):
        display = self.start_display(window_manager=False)
        program = self.start_program(display, use_pty=True)
        window = program.wait_for_window()

        # Nobody clicks: the program must take the focus itself. An inactive window would
        # also stop the frames, so frames arriving show it is active.
        display.wait_for_focus(window, program)
        program.wait_for_frames(FRAMES_BEFORE_KEYS)

        # With no window manager nothing moves the window from where the program put it.
        self.assertEqual(display.geometry(window),
                         (CENTRED_X, CENTRED_Y, CLIENT_WIDTH, CLIENT_HEIGHT),
                         "client area (x, y, width, height)")

        self.assertEqual(self.end_with_escape(program), 0, program.describe())
        self.assertStartupLines(program, trace_handle=0)
        self.assertFrameRun(program, 0, at_least=FRAMES_BEFORE_KEYS)


if __name__ == "__main__":
    unittest.main()

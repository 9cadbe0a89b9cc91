# scenarios/desktop.py: what a user of a desktop's window manager meets first - the window
# shown with the focus and its whole frame (title bar included) centred on the screen, a second
# copy refused while the first runs on, the window manager's close; and on screens smaller than
# the frame, the title bar kept on the screen so the window can still be dragged, centred on the
# axis that fits, the client area still at its full size.
#
# DEPENDENCIES: the harness package; a harness.desktop.DesktopTestCase (or another test case
#               whose start_screen takes a size and whose screens have frame()).
from harness.desktop import FULL_HD, LAPTOP, SMALL
from harness.program import CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE

CLIENT_SIZE = (1280, 960)  # pixels, the window's client area: drawn 1:1, never scaled
FRAMES_BEFORE_CHECK = 10  # frames seen before the window is looked at: the frame loop runs
CENTRE_TOLERANCE = 1  # pixels: an odd leftover splits one way
SECOND_COPY_STATUS = 255  # WinMain's -1 as an exit status
PLACED_LINES = ("Window: centred with the window manager's frame",
                "the window does not fit display")


def centring_error(start, size, area_start, area_size):
    """How far the span [start, start + size) is from centred in the area's span."""
    return abs((start - area_start) - (area_start + area_size - (start + size)))


class DesktopScenarios:

    def monitor(self, screen):
        """(x, y, width, height) of the monitor the window must be centred on."""
        return (0, 0) + tuple(screen.size)

    def assertPlaced(self, screen, program, window, what):
        """The client area at its full size, the frame's top-left on the monitor, centred on
        each axis where the frame fits, and the log saying what was done."""
        x, y, width, height = screen.geometry(window)
        self.assertEqual((width, height), CLIENT_SIZE, "%s: client area size" % what)
        frame = screen.frame(window)
        monitor = self.monitor(screen)
        for axis in (0, 1):
            name = "xy"[axis]
            self.assertGreaterEqual(frame[axis], monitor[axis],
                                    "%s: frame %r off the monitor %r at its %s" %
                                    (what, frame, monitor, "left" if axis == 0 else "top"))
            if frame[axis + 2] <= monitor[axis + 2]:
                self.assertLessEqual(
                    centring_error(frame[axis], frame[axis + 2], monitor[axis],
                                   monitor[axis + 2]), 2 * CENTRE_TOLERANCE,
                    "%s: frame %r not centred in %s on monitor %r" % (what, frame, name, monitor))
            else:
                self.assertEqual(frame[axis], monitor[axis],
                                 "%s: frame %r does not fit in %s, so it starts at the "
                                 "monitor's edge %r" % (what, frame, name, monitor))
        log = program.read_log() or ""
        self.assertTrue(any(line in log for line in PLACED_LINES),
                        "%s: Log.txt does not say where the window went:\n%s" % (what, log))

    def test_shown_focused_and_centred_refuses_a_second_copy_and_closes(self):
        screen = self.start_screen(size=FULL_HD)
        program, window = self.start_frame_loop(screen, frames=FRAMES_BEFORE_CHECK)
        self.assertPlaced(screen, program, window, "%dx%d" % FULL_HD)

        second = self.start_program(screen, runtime_dir=program.runtime_dir)
        self.assertEqual(second.wait(), SECOND_COPY_STATUS, second.describe())
        self.assertEqual(screen.find_windows(), [window], "the second copy showed a window")
        program.wait_for_frames(FRAMES_BEFORE_CHECK)

        self.close_window(screen, program, window)
        self.assertEqual(program.wait(), 0, program.describe())
        self.assertLogInOrder(program, CLOSE_LOG_LINES + (SHUTDOWN_LOG_LINE,))

    def test_small_screens_keep_the_title_bar_on_screen(self):
        for size in (LAPTOP, SMALL):
            what = "%dx%d" % size
            with self.subTest(what):
                screen = self.start_screen(size=size)
                program, window = self.start_frame_loop(screen, frames=FRAMES_BEFORE_CHECK)
                self.assertPlaced(screen, program, window, what)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())

# test_compositors.py: the program on compositors other than the usual headless sway - one it
# cannot work on (headless weston: no seat), one that draws no title bars (weston: the window
# draws its own through libdecor) beside sway, which decorates it itself - and a compositor
# that goes away while the program runs.
#
# How the window is decorated is read from the program's own Wayland traffic (WAYLAND_DEBUG=1,
# on stderr): libdecor's frame is subsurfaces placed around the window's surface; a server-side
# title bar is an xdg-decoration configure in mode 2 (server side).
#
# DEPENDENCIES: the harness package (harness.sway; harness.weston: weston; harness.xserver's
#               Xvfb beneath the nested weston).
import collections
import os
import re
import signal
import time
import unittest

from harness.common import wait_for
from harness.program import Program
from harness.spiral import marker_sheet
from harness.sway import WaylandTestCase
from harness.weston import Weston, missing_tools

FAILED_START_STATUS = 255  # WinMain's -1 as an exit status
LOST_STATUS = 1  # as when the X server goes away
START_TIMEOUT = 10.0  # seconds a start-up that cannot work may take to fail
DECORATION_TIMEOUT = 20.0  # seconds for the window and its decoration to appear in the trace
FRAMES_BEFORE_KILL = 10  # frames seen before the compositor is killed: the frame loop runs
OUTPUT_WAIT = 2.0  # seconds of running with stdout in a file before the compositor is killed

# libdecor's frame: subsurfaces around the window's surface, above and left of it (the frames'
# own subsurface sits at the window's top-left and is never moved)
LIBDECOR_FRAME = re.compile(r"-> wl_subsurface@\d+\.set_position\(-\d+, -\d+\)")
FRAME_WIDTH = 1280  # pixels
TITLE_ROW_ABOVE = 5  # rows above the frame's top at which a title bar is looked at
TITLE_BAR_SHARE = 0.8  # of that row's pixels that are the bar's one colour, text and buttons aside
SERVER_SIDE = re.compile(r"zxdg_toplevel_decoration_v1@\d+\.configure\(2\)")
NO_PLUGIN = "No plugins found"


def frame_top_left(picture):
    """Where the window's frame (the marker sheet's: black but for single dots) starts on the
    screen: the first row with FRAME_WIDTH black pixels in a row."""
    black = b"\0\0\0"
    for y in range(picture.height):
        row = picture.crop(0, y, picture.width, 1).pixels
        run = 0
        for x in range(picture.width):
            run = run + 1 if row[3 * x:3 * x + 3] == black else 0
            if run == FRAME_WIDTH - 8:  # a dot may fall near either end
                return x - run + 1, y
    return None


def title_bar_colour(picture, left, top):
    """The colour that covers most of the row just above the frame, if it covers nearly all
    of it (a title bar: one fill, its text and buttons aside), else None (weston's patterned
    background shows through where the window has no title bar)."""
    if top < TITLE_ROW_ABOVE:
        return None
    row = picture.crop(left, top - TITLE_ROW_ABOVE, FRAME_WIDTH, 1).pixels
    counts = collections.Counter(row[i:i + 3] for i in range(0, len(row), 3))
    colour, count = counts.most_common(1)[0]
    return colour if count >= TITLE_BAR_SHARE * FRAME_WIDTH else None


def lost_line(socket_name):
    return re.compile(r'Window: the connection to Wayland display "%s" was lost \(.+\); the '
                      r'program ends with status 1' % re.escape(socket_name))


class CompositorTest(WaylandTestCase):

    def start_weston(self, nested):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: %s (scripts/test.sh installs them)" % ", ".join(missing))
        weston = Weston(self.start_display(window_manager=False) if nested else None)
        self.addCleanup(weston.close)
        weston.start()
        return weston

    def start_on(self, compositor, **options):
        program = Program(compositor, runtime_dir=compositor.runtime_dir, **options)
        self.addCleanup(program.close)
        program.start()
        return program

    def test_compositor_without_a_seat_ends_the_start_up_at_once(self):
        weston = self.start_weston(nested=False)
        for name, env in [("chosen by what is there", {}),
                          ("asked for", {"SDL_VIDEODRIVER": "wayland"})]:
            with self.subTest(name):
                program = self.start_on(weston, env_changes=env)
                self.assertEqual(program.wait(timeout=START_TIMEOUT), FAILED_START_STATUS,
                                 program.describe() + weston.describe())
                self.assertEqual(program.read_output(), b"", program.describe())
                self.assertEqual(program.read_stderr(), b"", program.describe())
                self.assertIn('Window: the Wayland compositor on "%s" offers no wl_seat; the '
                              'program cannot run there' % weston.socket_name,
                              program.read_log() or "", program.describe())

    def test_window_is_decorated_by_itself_or_by_the_compositor(self):
        weston = self.start_weston(nested=True)
        cases = [
            # (name, compositor, its decoration in the trace, the other kind's)
            ("weston draws none: libdecor's frame", weston, LIBDECOR_FRAME, SERVER_SIDE),
            ("sway draws it", self.compositor, SERVER_SIDE, LIBDECOR_FRAME),
        ]
        for name, compositor, expected, other in cases:
            with self.subTest(name):
                program = self.start_on(compositor, use_pty=True,
                                        env_changes={"WAYLAND_DEBUG": "1"})
                wait_for(lambda: program.frame_count() > 0 or not program.running(),
                         DECORATION_TIMEOUT, "the first frame")
                stderr = program.read_stderr().decode(errors="replace")
                self.assertTrue(program.running(), program.describe())
                self.assertRegex(stderr, expected)
                self.assertNotRegex(stderr, other)
                self.assertNotIn(NO_PLUGIN, stderr)
                program.stop()

    def test_title_bar_shows_on_weston(self):
        weston = self.start_weston(nested=True)
        program = self.start_on(weston, use_pty=True, sheet=marker_sheet())
        wait_for(lambda: program.frame_count() > 30 or not program.running(),
                 DECORATION_TIMEOUT, "frames")
        self.assertTrue(program.running(), program.describe())
        picture = weston.x_display.screenshot()
        corner = frame_top_left(picture)
        self.assertIsNotNone(corner, "no window frame on the screen\n" + program.describe())
        colour = title_bar_colour(picture, *corner)
        self.assertIsNotNone(colour, "no title bar above the frame at %r" % (corner,))
        self.assertNotEqual(colour, b"\0\0\0", "the title bar is black")
        program.stop()

    def test_lost_compositor_ends_the_run_with_status_1_and_says_so(self):
        cases = [
            # (name, signal sent to the compositor, stdout on a pty)
            ("sway killed", signal.SIGKILL, True),
            ("sway ended, the console output buffered", signal.SIGTERM, False),
        ]
        for name, number, use_pty in cases:
            with self.subTest(name):
                self.compositor.close()
                self.compositor = type(self.compositor)()
                self.addCleanup(self.compositor.close)
                self.compositor.start()
                program = self.start_on(self.compositor, use_pty=use_pty)
                window = program.wait_for_window()
                self.compositor.wait_for_focus(window, program)
                if use_pty:
                    program.wait_for_frames(FRAMES_BEFORE_KILL)
                else:
                    time.sleep(OUTPUT_WAIT)
                socket_name = self.compositor.socket_name
                os.killpg(self.compositor._proc.pid, number)

                self.assertEqual(program.wait(), LOST_STATUS, program.describe())
                log = program.read_log() or ""
                last = log.rstrip("\n").rsplit("\n", 1)[-1]
                self.assertRegex(last, lost_line(socket_name), log)
                stderr = program.read_stderr().decode(errors="replace")
                self.assertRegex(stderr, r'\Agamelib: the connection to Wayland display "%s" '
                                 r'was lost \(.+\)\n\Z' % re.escape(socket_name))
                # Everything printed before the end reached the console: the frames too.
                self.assertGreater(program.frame_count(), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

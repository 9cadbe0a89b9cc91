# test_focus.py: when the frame loop runs and when it stands still, in a real window under
# openbox - the pace of the passes while the window is active; the pause while another window
# has the focus or the window is minimised (no numbers, the pattern held, next to no processor
# time) and the resume from the same state; the last frame shown again when the paused window
# is uncovered.
#
# The program draws with the marker sheet here, so each bullet leaves one white dot at its
# drawn position, and a screenshot tells which pattern step is on screen: after n printed
# numbers it must be the spiral after n steps, worked out independently by the harness.
#
# Two figures are printed rather than held to a number: the passes per second while running
# and the share of a core used while paused. What is asserted of them is only what tells a
# paced loop from a spinning one, with room to spare for a loaded machine: no more passes than
# one and a half times the refresh rate, and a paused program using under a tenth of a core.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool, wmctrl, xmessage, ImageMagick's
#               import).
import sys
import time
import unittest

from harness.common import POLL_INTERVAL, HarnessError, wait_for
from harness.program import WindowTestCase
from harness.spiral import marker_differences, marker_sheet
from harness.xserver import SCREEN_WIDTH

REFRESH_HZ = 60  # the rate Xvfb reports and the library paces the flips to
FRAMES_BEFORE_PAUSE = 10  # frames seen before the window is paused: the frame loop runs
FRAMES_AFTER_RESUME = 10  # frames that must follow a resume
RATE_WATCH = 3.0  # seconds over which the passes are counted
PAUSE_WATCH = 2.0  # seconds a paused program is watched
RESUME_WATCH = 1.0  # seconds after the resume within which no burst of passes may come
MAX_RATE_FACTOR = 1.5  # passes per refresh above which the loop is not paced by the flip
PAUSED_CPU_LIMIT = 0.10  # share of one core: a pause that sleeps uses next to none
REPAINT_TIMEOUT = 10.0  # seconds for the uncovered window to show its frame again
COVER_SIZE = 300  # pixels, the window laid over the spiral
COVER_AT = (250, 170)  # pixels, its place in the client area: over the centre at (400, 300)


def report(text):
    sys.stderr.write("\n    %s\n" % text)


class FocusTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def start_marked(self):
        return self.start_frame_loop(self.display, frames=FRAMES_BEFORE_PAUSE,
                                     sheet=marker_sheet())

    def frame_differences(self, window, steps):
        """What the client area shows that the spiral after this many steps does not; ''
        when it shows exactly that spiral."""
        return marker_differences(self.display.client_area(window), steps)

    def assertShowsStep(self, window, steps, when):
        problems = self.frame_differences(window, steps)
        self.assertEqual(problems, "", "%s the window should show the spiral after %d steps" %
                         (when, steps))

    def assertStaysPaused(self, program, paused_at, name):
        """No numbers for PAUSE_WATCH seconds, and next to no processor time."""
        cpu_before, start = program.cpu_seconds(), time.monotonic()
        while time.monotonic() - start < PAUSE_WATCH:
            self.assertEqual(program.frame_count(), paused_at,
                             "%s: frames ran while paused\n%s" % (name, program.describe()))
            self.assertTrue(program.running(), "%s: the program ended\n%s" %
                            (name, program.describe()))
            time.sleep(POLL_INTERVAL)
        share = (program.cpu_seconds() - cpu_before) / (time.monotonic() - start)
        report("%s: paused CPU %.1f%% of a core over %.1f s" % (name, 100 * share, PAUSE_WATCH))
        self.assertLess(share, PAUSED_CPU_LIMIT,
                        "%s: the paused program used %.0f%% of a core" % (name, 100 * share))

    def assertNoBurst(self, program, paused_at, name):
        """The steps missed while paused are not made up: after the resume the passes come
        no faster than the refresh allows."""
        start = time.monotonic()
        program.wait_for_frames(1)
        wait_for(lambda: time.monotonic() - start >= RESUME_WATCH or not program.running(),
                 2 * RESUME_WATCH, "the resume to be watched")
        after = program.frame_count() - paused_at
        self.assertLessEqual(after, MAX_RATE_FACTOR * REFRESH_HZ * RESUME_WATCH,
                             "%s: %d passes within %.0f s of the resume: steps made up" %
                             (name, after, RESUME_WATCH))

    def test_passes_follow_the_refresh(self):
        program, _ = self.start_frame_loop(self.display, frames=FRAMES_BEFORE_PAUSE)
        self.assertIn("%d Hz" % REFRESH_HZ, program.read_log() or "",
                      "the library paces to another rate\n" + program.describe())

        first, start = program.frame_count(), time.monotonic()
        wait_for(lambda: time.monotonic() - start >= RATE_WATCH or not program.running(),
                 2 * RATE_WATCH, "the passes to be counted")
        rate = (program.frame_count() - first) / (time.monotonic() - start)
        report("passes per second: %.1f (display at %d Hz)" % (rate, REFRESH_HZ))
        self.assertTrue(program.running(), program.describe())
        self.assertGreater(rate, 0)
        self.assertLessEqual(rate, MAX_RATE_FACTOR * REFRESH_HZ,
                             "%.0f passes a second: the flip does not pace the loop" % rate)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_pause_holds_the_pattern_and_resume_goes_on_from_it(self):
        # Opened first, so the program's window takes the focus after it.
        other = self.start_other_window(self.display)
        cases = [
            # (name, pause the program's window, the window stays on screen while paused)
            ("another window has the focus", lambda window: self.display.activate(other.window),
             True),
            ("minimised", self.display.minimise, False),
        ]
        for name, pause, shown_while_paused in cases:
            with self.subTest(name):
                program, window = self.start_marked()
                pause(window)
                paused_at = program.wait_until_frames_stop()
                if shown_while_paused:
                    self.assertShowsStep(window, paused_at, "paused after %d frames," % paused_at)
                self.assertStaysPaused(program, paused_at, name)

                # Giving the window the focus also restores it from the minimised state.
                self.display.activate(window)
                self.assertNoBurst(program, paused_at, name)
                program.wait_for_frames(FRAMES_AFTER_RESUME)

                # Another pause to look: the pattern stepped once per printed number, no more
                # and no fewer, across the pause and resume.
                self.display.activate(other.window)
                looked_at = program.wait_until_frames_stop()
                self.assertShowsStep(window, looked_at, "%s, then resumed:" % name)

                self.display.activate(window)
                program.wait_for_frames(1)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                self.assertFrameRun(program, 0, at_least=looked_at)

    def test_uncovered_while_paused_shows_the_last_presented_frame_again(self):
        program, window = self.start_marked()
        x, y, width, height = self.display.geometry(window)
        uncovered_x = x + width + 10
        self.assertLessEqual(uncovered_x + COVER_SIZE, SCREEN_WIDTH,
                             "no room beside the window for the cover")

        # The cover takes the focus as it appears, which pauses the program under it.
        cover = self.start_other_window(self.display, x + COVER_AT[0], y + COVER_AT[1],
                                        COVER_SIZE, COVER_SIZE)
        self.display.wait_for_focus(cover.window)
        paused_at = program.wait_until_frames_stop()
        self.assertNotEqual(self.frame_differences(window, paused_at), "",
                            "the other window does not cover the spiral")

        # Moved aside, it leaves the focus where it is: the program stays paused and only
        # its repaint can bring the uncovered part back.
        self.display.move(cover.window, uncovered_x, y + COVER_AT[1])
        try:
            wait_for(lambda: self.frame_differences(window, paused_at) == "",
                     REPAINT_TIMEOUT, "the uncovered window to show its last frame")
        except HarnessError as error:
            self.fail("%s: %s" % (error, self.frame_differences(window, paused_at)))
        self.assertEqual(self.display.focused_window(), cover.window)
        self.assertEqual(program.frame_count(), paused_at, "frames ran while paused")

        self.display.activate(window)
        program.wait_for_frames(FRAMES_AFTER_RESUME)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

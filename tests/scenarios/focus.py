# scenarios/focus.py: the pause and the resume of the frame loop, in each way the display kind
# pauses a window - no numbers and next to no processor time while paused, the pattern held on
# screen where the window stays visible, no burst of passes after the resume, and the pattern
# going on from the very step it stood at.
#
# The program draws with the marker sheet, so each bullet leaves one white dot at its drawn
# position, and a screenshot tells which pattern step is on screen: after n printed numbers it
# must be the spiral after n steps, worked out independently by the harness.
#
# Two figures are printed rather than held to a number: the share of a core used while paused
# and the passes just after the resume. What is asserted of them is only what tells a paced,
# sleeping loop from a spinning one, with room to spare for a loaded machine.
#
# DEPENDENCIES: the harness package (harness.spiral's marker sheet); the test case's display
#               kind (see scenarios/__init__.py).
import sys
import time

from harness.common import POLL_INTERVAL, wait_for
from harness.spiral import marker_differences, marker_sheet

REFRESH_HZ = 60  # the rate the display reports and the library paces the flips to
FRAMES_BEFORE_PAUSE = 10  # frames seen before the window is paused: the frame loop runs
FRAMES_AFTER_RESUME = 10  # frames that must follow a resume
PAUSE_WATCH = 2.0  # seconds a paused program is watched
RESUME_WATCH = 1.0  # seconds after the resume within which no burst of passes may come
MAX_RATE_FACTOR = 1.5  # passes per refresh above which steps are being made up
PAUSED_CPU_LIMIT = 0.10  # share of one core: a pause that sleeps uses next to none


def report(text):
    sys.stderr.write("\n    %s\n" % text)


class FocusScenarios:

    def start_marked(self, screen):
        return self.start_frame_loop(screen, frames=FRAMES_BEFORE_PAUSE, sheet=marker_sheet())

    def frame_differences(self, screen, window, steps):
        """What the window shows that the spiral after this many steps does not; '' when it
        shows exactly that spiral."""
        return marker_differences(screen.client_area(window), steps)

    def assertShowsStep(self, screen, window, steps, when):
        problems = self.frame_differences(screen, window, steps)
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

    def test_pause_holds_the_pattern_and_resume_goes_on_from_it(self):
        screen = self.start_screen()
        pauses = self.pauses(screen)
        # A pause that leaves the window on screen, to look at the pattern after a resume.
        look = next(way for way in pauses if way.shown)
        for way in pauses:
            with self.subTest(way.name):
                program, window = self.start_marked(screen)
                way.pause(program, window)
                screen.wait_for_focus(window, program, focused=False)
                paused_at = program.wait_until_frames_stop()
                if way.shown:
                    self.assertShowsStep(screen, window, paused_at,
                                         "paused after %d frames," % paused_at)
                self.assertStaysPaused(program, paused_at, way.name)

                way.resume(program, window)
                screen.wait_for_focus(window, program)
                self.assertNoBurst(program, paused_at, way.name)
                program.wait_for_frames(FRAMES_AFTER_RESUME)

                # Another pause to look: the pattern stepped once per printed number, no more
                # and no fewer, across the pause and resume.
                look.pause(program, window)
                looked_at = program.wait_until_frames_stop()
                self.assertShowsStep(screen, window, looked_at, "%s, then resumed:" % way.name)

                look.resume(program, window)
                program.wait_for_frames(1)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                self.assertFrameRun(program, 0, at_least=looked_at)

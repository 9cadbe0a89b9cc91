# test_focus.py: when a native Wayland run stands still and when it goes on, under sway - the
# pause while the focus is on another output (the view still on screen) and while the view is
# on another workspace, with no numbers and next to no processor time, and the resume from the
# same state. Wayland has no minimised state a client can see, so these are the pauses there.
#
# The program draws with the marker sheet, so a screenshot tells which pattern step is on
# screen: after n printed numbers it must be the spiral after n steps.
#
# DEPENDENCIES: the harness package (harness.sway: sway, swaymsg, grim; the marker sheet).
import sys
import time
import unittest

from harness.spiral import marker_differences, marker_sheet
from harness.sway import WaylandTestCase

REFRESH_HZ = 60
FRAMES_BEFORE_PAUSE = 10  # frames seen before the pause: the frame loop runs
FRAMES_AFTER_RESUME = 10  # frames that must follow a resume
PAUSE_WATCH = 2.0  # seconds a paused program is watched
RESUME_WATCH = 1.0  # seconds after the resume within which no burst of passes may come
MAX_RATE_FACTOR = 1.5  # passes per refresh above which steps are being made up
PAUSED_CPU_LIMIT = 0.10  # share of one core: a pause that sleeps uses next to none


def report(text):
    sys.stderr.write("\n    %s\n" % text)


class FocusTest(WaylandTestCase):

    def frame_differences(self, window, steps):
        """What the view shows that the spiral after this many steps does not; '' if none."""
        return marker_differences(self.compositor.client_area(window), steps)

    def focus_other_output(self, program):
        self.compositor.command("focus output HEADLESS-2")

    def focus_program_output(self, program):
        self.compositor.command("focus output HEADLESS-1")

    def move_to_other_workspace(self, program):
        self.compositor.command("[pid=%d] move to workspace 7" % program.proc.pid)

    def focus_program(self, program):
        self.compositor.command("[pid=%d] focus" % program.proc.pid)

    def test_pause_holds_the_pattern_and_resume_goes_on_from_it(self):
        self.compositor.command("create_output")
        cases = [
            # (name, pause, resume, the view stays on screen while paused)
            ("the focus is on another output", self.focus_other_output,
             self.focus_program_output, True),
            ("moved to another workspace", self.move_to_other_workspace, self.focus_program,
             False),
        ]
        for name, pause, resume, shown_while_paused in cases:
            with self.subTest(name):
                program, window = self.start_frame_loop(self.compositor,
                                                        frames=FRAMES_BEFORE_PAUSE,
                                                        sheet=marker_sheet())
                pause(program)
                self.compositor.wait_for_focus(window, program, focused=False)
                paused_at = program.wait_until_frames_stop()
                if shown_while_paused:
                    self.assertEqual(self.frame_differences(window, paused_at), "",
                                     "%s: paused after %d frames" % (name, paused_at))
                cpu, start = program.cpu_seconds(), time.monotonic()
                time.sleep(PAUSE_WATCH)
                share = (program.cpu_seconds() - cpu) / (time.monotonic() - start)
                report("%s: paused CPU %.1f%% of a core" % (name, 100 * share))
                self.assertEqual(program.frame_count(), paused_at, "%s: frames ran" % name)
                self.assertLess(share, PAUSED_CPU_LIMIT, "%s: the paused program used %.0f%% "
                                "of a core" % (name, 100 * share))

                resume(program)
                self.compositor.wait_for_focus(window, program)
                start = time.monotonic()
                program.wait_for_frames(1)
                time.sleep(max(0.0, RESUME_WATCH - (time.monotonic() - start)))
                self.assertLessEqual(program.frame_count() - paused_at,
                                     MAX_RATE_FACTOR * REFRESH_HZ * RESUME_WATCH,
                                     "%s: steps made up after the resume" % name)
                program.wait_for_frames(FRAMES_AFTER_RESUME)

                # Another pause to look: one step per printed number across pause and resume.
                self.focus_other_output(program)
                looked_at = program.wait_until_frames_stop()
                self.assertEqual(self.frame_differences(window, looked_at), "",
                                 "%s, then resumed: after %d frames" % (name, looked_at))
                self.focus_program(program)
                program.wait_for_frames(1)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                self.assertFrameRun(program, 0, at_least=looked_at)


if __name__ == "__main__":
    unittest.main()

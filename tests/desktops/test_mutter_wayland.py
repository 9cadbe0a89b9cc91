# test_mutter_wayland.py: the program as a native Wayland client of GNOME's compositor (a
# headless mutter with one 1366 x 768 virtual monitor, harness.mutter): shown with the focus, a
# second copy refused, Escape held; the pause while another client's window has the focus and
# the resume once it has gone; mutter's Alt+F4 close. Behaviour only: the pace under a
# compositor drawing on the CPU is not judged. mutter answers no questions about its windows,
# so the focus is read from the program itself, which prints its numbers only while it has it.
#
# DEPENDENCIES: the harness package (harness.mutter: mutter, dbus-daemon, gdbus, python3-dbus;
#               weston-simple-shm).
import subprocess
import unittest

from harness.common import stop_process
from harness.mutter import MutterWayland
from harness.program import CLOSE_LOG_LINES, SHUTDOWN_LOG_LINE, hold_until_end
from harness.wayland_desktop import OTHER_CLIENT, WaylandDesktopTestCase

FRAMES_BEFORE_CHECK = 10  # frames seen before anything is done: the frame loop runs
FRAMES_AFTER_RESUME = 10  # frames that must follow a resume
SECOND_COPY_STATUS = 255  # WinMain's -1 as an exit status


class MutterWaylandTest(WaylandDesktopTestCase):

    def compositor(self):
        return MutterWayland()

    def start_focused(self, screen):
        """A program whose frame loop runs: its window has the focus."""
        program = self.start_program(screen)
        program.wait_for_frames(FRAMES_BEFORE_CHECK)
        return program

    def test_shown_focused_refuses_a_second_copy_and_ends_with_escape(self):
        screen = self.start_screen()
        program = self.start_focused(screen)
        second = self.start_program(screen, runtime_dir=program.runtime_dir)
        self.assertEqual(second.wait(), SECOND_COPY_STATUS, second.describe())
        program.wait_for_frames(FRAMES_BEFORE_CHECK)
        self.assertEqual(hold_until_end(screen, program, "Escape"), 0, program.describe())
        self.assertFrameRun(program, 0, at_least=2 * FRAMES_BEFORE_CHECK)

    def test_another_window_pauses_its_end_resumes_and_alt_f4_closes(self):
        screen = self.start_screen()
        program = self.start_focused(screen)
        other = subprocess.Popen([OTHER_CLIENT], env=screen.env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.addCleanup(stop_process, other)
        paused_at = program.wait_until_frames_stop()
        self.assertIsNone(other.poll(), "%s ended" % OTHER_CLIENT)

        stop_process(other)
        program.wait_for_frames(FRAMES_AFTER_RESUME)
        self.assertGreaterEqual(program.frame_count(), paused_at + FRAMES_AFTER_RESUME)

        screen.chord("Alt", "F4")
        self.assertEqual(program.wait(), 0, program.describe())
        self.assertLogInOrder(program, CLOSE_LOG_LINES + (SHUTDOWN_LOG_LINE,))


if __name__ == "__main__":
    unittest.main()

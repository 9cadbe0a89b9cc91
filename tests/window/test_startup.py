# test_startup.py: how the program starts and ends when its surroundings are not the usual ones -
# no display it can show a window on, standard streams closed before it starts, the X server
# going away while it runs - and what its log says about the window system it found.
#
# DEPENDENCIES: the harness package (Xvfb, openbox, xdotool).
import os
import re
import time
import unittest

from harness.common import read_text
from harness.xserver import NoDisplay, SCREEN_HEIGHT, SCREEN_WIDTH
from harness.program import Program, WindowTestCase, lock_files

FAILED_START_STATUS = 255  # WinMain's -1 as an exit status
DISPLAY_LOST_STATUS = 1  # Xlib's own exit when its connection breaks
NO_DISPLAY_TIMEOUT = 10.0  # seconds a start-up without a display may take to fail
FRAMES_BEFORE_END = 10  # frames seen before a run is ended: the frame loop runs
CLIENT_WIDTH = 1280  # pixels
CLIENT_HEIGHT = 960  # pixels


class NoDisplayTest(WindowTestCase):
    """Without a screen to put the window on, the start-up fails at once: status 255, nothing
    printed, the reason in Log.txt. Before, SDL's offscreen driver stood in and the program
    waited for ever for a focus that never came, holding the one-copy lock."""

    def test_start_up_fails_at_once_and_logs_why(self):
        no_display = NoDisplay()
        self.addCleanup(no_display.close)
        # A number no test beside this one can start a server on while it runs.
        free = ":%d" % no_display.number
        cases = [
            # (name, environment changes, what Log.txt must say)
            ("DISPLAY unset", {},
             "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
            ("no server at the display", {"DISPLAY": free},
             'no display to open the window on (display "%s" cannot be opened)' % free),
            ("nothing answers on the host", {"DISPLAY": "127.0.0.1" + free},
             'no display to open the window on (display "127.0.0.1%s" cannot be opened)' % free),
            ("x11 asked for, no server", {"DISPLAY": free, "SDL_VIDEODRIVER": "x11"},
             'SDL_VIDEODRIVER=x11: cannot start the video subsystem (display "%s" cannot be '
             'opened)' % free),
            ("a driver SDL does not have", {"SDL_VIDEODRIVER": "garbage"},
             "SDL_VIDEODRIVER=garbage names no video driver of SDL's (it has "),
            ("offscreen asked for", {"SDL_VIDEODRIVER": "offscreen"},
             'SDL_VIDEODRIVER=offscreen chooses SDL\'s video driver "offscreen", which shows no '
             'window'),
            ("dummy asked for", {"SDL_VIDEODRIVER": "dummy"},
             'SDL_VIDEODRIVER=dummy chooses SDL\'s video driver "dummy", which shows no window'),
        ]
        # One lock directory for all: a copy left holding the lock would refuse the next.
        runtime_dir = os.path.join(no_display.tempdir, "runtime")
        os.mkdir(runtime_dir, 0o700)
        for name, env_changes, reason in cases:
            with self.subTest(name):
                program = Program(no_display, env_changes=env_changes,
                                                     runtime_dir=runtime_dir)
                self.addCleanup(program.close)
                program.start()
                self.assertEqual(program.wait(timeout=NO_DISPLAY_TIMEOUT), FAILED_START_STATUS,
                                 program.describe())
                self.assertEqual(program.read_output(), b"", "printed something\n" +
                                 program.describe())
                self.assertEqual(program.read_stderr(), b"", "printed something\n" +
                                 program.describe())
                log = program.read_log() or ""
                self.assertIn(reason, log, program.describe())
                self.assertNotIn("gamelib: started", log, program.describe())


class StartUpTest(WindowTestCase):

    def setUp(self):
        super().setUp()
        self.display = self.start_display(window_manager=True)

    def start(self, **options):
        program = Program(self.display, **options)
        self.addCleanup(program.close)
        return program.start()

    def test_log_names_the_video_driver_and_the_backend_chosen(self):
        self.display.key_down("Escape")
        self.addCleanup(self.display.key_up, "Escape")
        program = self.start()
        self.assertEqual(program.wait(), 0, program.describe())
        log = program.read_log() or ""
        renderer = re.search(r"(?m)^Graphics: renderer (\S+) .*video driver x11", log)
        self.assertIsNotNone(renderer, log)
        # The start line comes after the choice and names what was chosen.
        chosen = "software" if renderer.group(1) == "software" else "GPU"
        self.assertRegex(log, r"(?m)^gamelib: started \(SDL2 window on x11, %s renderer\)$" % chosen,
                         log)

    def test_wayland_asked_for_names_wayland_not_the_live_x_display(self):
        program = self.start(env_changes={"SDL_VIDEODRIVER": "wayland", "WAYLAND_DISPLAY": None})
        self.assertEqual(program.wait(timeout=NO_DISPLAY_TIMEOUT), FAILED_START_STATUS,
                         program.describe())
        log = program.read_log() or ""
        self.assertIn('SDL_VIDEODRIVER=wayland: cannot start the video subsystem (WAYLAND_DISPLAY '
                      'is not set and no compositor answered at "wayland-0")', log)
        self.assertNotIn(self.display.name, log, "names the X display, which was not tried")

    def test_closed_standard_streams_are_not_taken_by_the_files_it_opens(self):
        cases = [
            ("stdin", (0,)),
            ("stdout", (1,)),
            ("stderr", (2,)),
            ("all three", (0, 1, 2)),
        ]
        for name, closed in cases:
            with self.subTest(name):
                program = self.start(closed=closed)
                window = program.wait_for_window()
                self.display.wait_for_focus(window, program)
                for fd in closed:
                    target = os.readlink("/proc/%d/fd/%d" % (program.proc.pid, fd))
                    self.assertEqual(target, "/dev/null",
                                     "descriptor %d is %s\n%s" % (fd, target, program.describe()))
                # Let frames be printed, then look at the files the program opened.
                time.sleep(0.5)
                self.assertEqual(self.end_with_escape(program), 0, program.describe())
                names = lock_files(program.runtime_dir)
                self.assertTrue(names, "no lock file in " + program.runtime_dir)
                lock = read_text(os.path.join(program.runtime_dir, names[0]))
                self.assertNotRegex(lock, r"0{5}", "frame numbers went into the lock file")
                log = program.read_log() or ""
                self.assertNotRegex(log, r"0{5}", "frame numbers went into Log.txt")
                self.assertIn("gamelib: shut down", log, program.describe())
                if 1 not in closed:
                    self.assertStartupLines(program, trace_handle=0)
                    self.assertFrameRun(program, 0)
                program.close()

    def test_lost_display_is_logged_before_the_run_ends(self):
        program = Program(self.display, use_pty=True)
        self.addCleanup(program.close)
        program.start()
        window = program.wait_for_window()
        self.display.wait_for_focus(window, program)
        program.wait_for_frames(FRAMES_BEFORE_END)

        self.display.kill_server()
        self.assertEqual(program.wait(), DISPLAY_LOST_STATUS, program.describe())
        log = program.read_log() or ""
        last = log.rstrip("\n").rsplit("\n", 1)[-1]
        self.assertEqual(last, 'Window: the connection to display "%s" was lost; the program '
                         'ends with status 1' % self.display.name, log)

    def test_whole_window_with_its_frame_is_centred(self):
        program = self.start()
        window = program.wait_for_window()
        self.display.wait_for_focus(window, program)
        x, y, width, height = self.display.geometry(window)
        self.assertEqual((width, height), (CLIENT_WIDTH, CLIENT_HEIGHT))
        extents = self.display.property(window, "_NET_FRAME_EXTENTS").split("=", 1)[1]
        left, right, top, bottom = (int(v) for v in extents.split(","))
        self.assertGreater(top, 0, "openbox gave the window no title bar: " + extents)
        frame_width = left + width + right
        frame_height = top + height + bottom
        frame = (x - left, y - top)
        centred = ((SCREEN_WIDTH - frame_width) // 2,
                   (SCREEN_HEIGHT - frame_height) // 2)
        for axis, got, want in zip("xy", frame, centred):
            self.assertLessEqual(abs(got - want), 1,
                                 "frame at %s, %d x %d: %s %d, centred %d" %
                                 (frame, frame_width, frame_height, axis, got, want))
        self.assertEqual(self.end_with_escape(program), 0, program.describe())


if __name__ == "__main__":
    unittest.main()

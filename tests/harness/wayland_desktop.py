# harness/wayland_desktop.py: the test case for a desktop's own compositor on Wayland
# (tests/desktops/test_kwin_wayland.py, test_mutter_wayland.py): the program as a native
# Wayland client of a headless compositor of the test's own, which stands where
# harness.xserver's Display does (env(), find_windows, wait_for_focus, key_down and key_up,
# minimise, activate, request_close, describe). Another client's window (weston-simple-shm)
# takes the focus from the program's.
#
# DEPENDENCIES: the harness package; weston-simple-shm (weston) on PATH; the compositor's own
#               module (harness.kwin).
import subprocess
import shutil

from harness.common import HarnessError, stop_process, wait_for
from harness.program import Pause, WindowTestCase
from harness.xserver import WINDOW_TIMEOUT

OTHER_CLIENT = "weston-simple-shm"


class WaylandDesktopTestCase(WindowTestCase):
    """Scenarios under one desktop's compositor: compositor() makes a fresh one."""

    SCREENS = ("desktop",)

    def setUp(self):
        if shutil.which(OTHER_CLIENT) is None:
            self.fail("missing %s (weston; scripts/test.sh installs it)" % OTHER_CLIENT)

    def compositor(self):
        raise NotImplementedError

    def start_screen(self, kind=None):
        screen = self.compositor()
        self.addCleanup(screen.close)
        screen.start()
        return screen

    def start_program(self, display, **options):
        """Its stdout on a pty, its one-copy lock in the compositor's runtime directory."""
        options.setdefault("use_pty", True)
        options.setdefault("runtime_dir", display.runtime_dir)
        return super().start_program(display, **options)

    def start_other_client(self, screen):
        """Another client's window, which the compositor gives the focus as it maps; its id."""
        proc = subprocess.Popen([OTHER_CLIENT], env=screen.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.addCleanup(stop_process, proc)

        def mapped():
            if proc.poll() is not None:
                raise HarnessError("%s exited with status %d" % (OTHER_CLIENT, proc.returncode))
            windows = screen.find_windows(".*", pid=proc.pid)
            return windows[0] if windows else None
        window = wait_for(mapped, WINDOW_TIMEOUT, "%s's window" % OTHER_CLIENT)
        screen.wait_for_focus(window)
        return window

    def pauses(self, screen):
        """Another client's window taking the focus, and the compositor's minimise; the
        program's window activated again for each resume."""
        return [
            Pause("another client's window has the focus",
                  lambda program, window: self.start_other_client(screen),
                  lambda program, window: screen.activate(window), shown=True),
            Pause("minimised",
                  lambda program, window: screen.minimise(window),
                  lambda program, window: screen.activate(window), shown=False),
        ]

    def restore_focus(self, screen):
        """Nothing to do: the next window opened gets the focus."""

    def close_window(self, screen, program, window):
        screen.request_close(window)

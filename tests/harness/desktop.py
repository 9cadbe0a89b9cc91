# harness/desktop.py: the test case for the desktops users run on X11 (tests/desktops): an X
# server of the test's own at the screen size asked for, managed by one desktop's window manager
# (harness.mutter, harness.kwin, harness.xfwm4, or openbox), or a two-monitor Xorg
# (harness.xorg_dummy). It is a harness.program.WindowTestCase, so the shared scenarios
# (tests/scenarios) run on it unchanged.
#
# A window manager that cannot start fails the test with its reason and log; it never skips.
#
# DEPENDENCIES: the harness package; the window manager's own module.
from harness.program import WindowTestCase
from harness.xserver import SCREEN_HEIGHT, SCREEN_WIDTH, Display

FULL_HD = (SCREEN_WIDTH, SCREEN_HEIGHT)  # pixels
LAPTOP = (1366, 768)  # the commonest laptop screen
SMALL = (1024, 768)  # narrower than the window too


class DesktopTestCase(WindowTestCase):
    """Scenarios under one desktop's window manager: window_manager() makes a fresh one."""

    SCREENS = ("desktop",)

    def window_manager(self):
        """A harness.xserver.WindowManager, or True for openbox."""
        raise NotImplementedError

    def start_screen(self, kind=None, size=FULL_HD):
        display = Display(window_manager=self.window_manager(), size=size)
        self.addCleanup(display.close)
        display.start()
        return display

    def start_display(self, window_manager=True, size=FULL_HD):
        return self.start_screen(size=size)

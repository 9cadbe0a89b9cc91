# harness/mutter.py: GNOME's window manager, mutter, for the tests: on an X server of the
# harness's (Mutter, for harness.xserver.Display).
#
# mutter wants a session bus: it runs inside a dbus-run-session of its own, which ends with it.
# It draws the title bar itself, composites the screen (with animations: a restored window
# zooms in) and keeps a minimised window mapped, hidden (_NET_WM_STATE_HIDDEN).
#
# DEPENDENCIES: Python 3 standard library; mutter (Debian's mutter 43), dbus-run-session
#               (dbus-daemon) on PATH.
# LIMITATIONS:  X11 only here.
from harness.xserver import WindowManager


class Mutter(WindowManager):
    """mutter managing an X server of the harness's."""

    name = "Mutter"
    tools = ("mutter", "dbus-run-session")
    composited = True

    def command(self, display):
        return ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"]

# harness/xfwm4.py: Xfce's window manager, xfwm4, for the tests, on an X server of the
# harness's (Xfwm4, for harness.xserver.Display).
#
# xfwm4 runs without its compositor and without the session manager; with no xfconf daemon
# it keeps its built-in settings (the Default theme's title bar).
#
# DEPENDENCIES: Python 3 standard library; xfwm4 (Debian's xfwm4 4.18) on PATH.
from harness.xserver import WindowManager


class Xfwm4(WindowManager):
    """xfwm4 managing an X server of the harness's."""

    name = "Xfwm4"
    tools = ("xfwm4",)

    def command(self, display):
        return ["xfwm4", "--replace", "--compositor=off", "--sm-client-disable"]

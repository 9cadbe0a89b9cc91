# harness/kwin.py: KDE's window manager, kwin, for the tests: kwin_x11 on an X server of the
# harness's (KWinX11, for harness.xserver.Display).
#
# kwin_x11 runs inside a dbus-run-session of its own and draws its frame through its Breeze
# decoration (kwin-style-breeze: without it there is no frame at all). Its compositing is
# turned off (KWIN_COMPOSE=N): on llvmpipe it would take a core of its own. kwin sets
# _NET_FRAME_EXTENTS only some time after the window has been mapped.
#
# DEPENDENCIES: Python 3 standard library; kwin_x11 (Debian's kwin-x11 5.27, with
#               kwin-style-breeze), dbus-run-session on PATH.
# LIMITATIONS:  X11 only here.
import os

from harness.xserver import WindowManager


class KWinX11(WindowManager):
    """kwin_x11 managing an X server of the harness's."""

    name = "KWin"
    tools = ("kwin_x11", "dbus-run-session")

    def command(self, display):
        return ["dbus-run-session", "--", "kwin_x11", "--replace"]

    def env(self, display):
        env = display.env()
        env["KWIN_COMPOSE"] = "N"
        env["QT_QPA_PLATFORM"] = "xcb"
        env["XDG_RUNTIME_DIR"] = os.path.join(display.tempdir, "kwin-runtime")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

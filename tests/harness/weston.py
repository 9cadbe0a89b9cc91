# harness/weston.py: a weston of a test's own, the compositor that offers no server-side
# decorations (clients draw their own title bars) and, headless, no seat at all.
#
# Two kinds: headless (no input devices, so no wl_seat: a compositor the program cannot work
# on), and nested on an X server of the harness's (weston's X11 backend, whose seat is the X
# server's keyboard and pointer). Either runs with the pixman renderer and a private 0700
# XDG_RUNTIME_DIR, which also holds the programs' one-copy lock. Weston stands where
# harness.sway's Compositor does for harness.program.Program: env() for the program's
# environment, describe() for failure messages.
#
# DEPENDENCIES: Python 3 standard library; weston (Debian's weston, with its headless and X11
#               backends) on PATH; for the nested kind, a harness.xserver.Display.
import os
import re
import shutil
import signal

from harness.private_compositor import PrivateCompositor

COMPOSITOR_TIMEOUT = 15.0  # seconds for weston to make its socket
SOCKET_NAME = "wayland-weston"


def missing_tools():
    return [tool for tool in ("weston",) if shutil.which(tool) is None]


class Weston(PrivateCompositor):
    """One weston, headless (x_display None) or nested on that harness.xserver.Display."""

    name = "weston"
    socket_name = SOCKET_NAME

    def __init__(self, x_display=None):
        super().__init__()
        self.x_display = x_display

    def start(self):
        env = self.compositor_env()
        if self.x_display is None:
            backend = ["--backend=headless-backend.so"]
        else:
            backend = ["--backend=x11-backend.so", "--width=1600", "--height=1200"]
            env["DISPLAY"] = self.x_display.name
        self.launch(["weston", "--socket=" + self.socket_name, "--use-pixman", "--idle-time=0",
                     "--no-config"] + backend, env)
        self.wait_until_up(
            lambda: self.socket_exists(".lock") and
            re.search(r"launching .*weston-desktop-shell", self.log()),
            COMPOSITOR_TIMEOUT, "weston to make its socket")

    def kill(self, number=signal.SIGKILL):
        """End weston (and its helpers) at once, as a crash would."""
        os.killpg(self._proc.pid, number)
        self._proc.wait()

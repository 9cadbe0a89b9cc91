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
import tempfile

from harness.common import fail_if_exited, read_text, start_logged, stop_process, wait_for

COMPOSITOR_TIMEOUT = 15.0  # seconds for weston to make its socket
SOCKET_NAME = "wayland-weston"


def missing_tools():
    return [tool for tool in ("weston",) if shutil.which(tool) is None]


class Weston:
    """One weston, headless (x_display None) or nested on that harness.xserver.Display."""

    def __init__(self, x_display=None):
        self.x_display = x_display
        self.tempdir = tempfile.mkdtemp(prefix="spiral-weston-")
        self.runtime_dir = os.path.join(self.tempdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.socket_name = SOCKET_NAME
        self._proc = None

    def env(self):
        """The environment of a client of this compositor: no X server, only weston."""
        env = dict(os.environ)
        for name in ("DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        env["WAYLAND_DISPLAY"] = self.socket_name
        return env

    def start(self):
        env = self.env()
        env.pop("WAYLAND_DISPLAY")
        if self.x_display is None:
            backend = ["--backend=headless-backend.so"]
        else:
            backend = ["--backend=x11-backend.so", "--width=1600", "--height=1200"]
            env["DISPLAY"] = self.x_display.name
        self._proc = start_logged(
            ["weston", "--socket=" + self.socket_name, "--use-pixman", "--idle-time=0",
             "--no-config"] + backend, os.path.join(self.tempdir, "weston.log"), env=env)

        def listening():
            fail_if_exited(self._proc, "weston", self.log)
            return os.path.exists(os.path.join(self.runtime_dir, self.socket_name + ".lock")) and \
                re.search(r"launching .*weston-desktop-shell", self.log())
        wait_for(listening, COMPOSITOR_TIMEOUT, "weston to make its socket")

    def log(self):
        return read_text(os.path.join(self.tempdir, "weston.log"))

    def kill(self, number=signal.SIGKILL):
        """End weston (and its helpers) at once, as a crash would."""
        os.killpg(self._proc.pid, number)
        self._proc.wait()

    def close(self):
        stop_process(self._proc, group=True)
        self._proc = None
        shutil.rmtree(self.tempdir, ignore_errors=True)

    def describe(self):
        return "--- weston log (end) ---\n%s" % self.log()[-1500:]

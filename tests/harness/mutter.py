# harness/mutter.py: GNOME's window manager, mutter, for the tests: on an X server of the
# harness's (Mutter, for harness.xserver.Display), and as a headless Wayland compositor of a
# test's own (MutterWayland).
#
# mutter wants a session bus: it runs inside a dbus-run-session of its own, which ends with it.
# It draws the title bar itself, composites the screen (with animations: a restored window
# zooms in) and keeps a minimised window mapped, hidden (_NET_WM_STATE_HIDDEN).
#
# DEPENDENCIES: Python 3 standard library; mutter (Debian's mutter 43), dbus-run-session
#               (dbus-daemon) on PATH; for Wayland gdbus, and python3-dbus for the keys
#               (mutter_remote_desktop.py).
import os
import subprocess
import sys

from harness.common import HarnessError, read_text, stop_process
from harness.private_compositor import SessionBusCompositor
from harness.xserver import WindowManager


class Mutter(WindowManager):
    """mutter managing an X server of the harness's."""

    name = "Mutter"
    tools = ("mutter", "dbus-run-session")
    composited = True

    def command(self, display):
        return ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"]


# ------------------------------------------------------------------------------------
# mutter on Wayland
# ------------------------------------------------------------------------------------

WAYLAND_OUTPUT = "1366x768"  # the virtual monitor: a laptop's screen (cheap to draw)
COMPOSITOR_TIMEOUT = 30.0  # seconds for mutter to make its socket and its D-Bus services
KEY_TIMEOUT = 15.0  # seconds for one key to be taken
SOCKET_NAME = "wayland-mutter"
# Linux input codes
KEY_CODES = {"Escape": 1, "Alt": 56, "F4": 62, "Super": 125, "h": 35}
KEYS_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "mutter_remote_desktop.py")


def dbus_python():
    """A Python that has python3-dbus (this one, or the system's), or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import dbus"], capture_output=True,
                                     timeout=KEY_TIMEOUT).returncode == 0:
            return python
    return None


class MutterWayland(SessionBusCompositor):
    """A headless mutter of a test's own as a Wayland compositor (one 1366 x 768 virtual
    monitor), on a session bus of its own, with keys through a RemoteDesktop session
    (mutter_remote_desktop.py). mutter answers no questions about its windows, so a test
    judges by what the program does: it prints numbers only while its window has the focus.
    Its own key bindings do the rest: Alt+F4 closes the focused window."""

    name = "mutter"
    socket_name = SOCKET_NAME
    tools = ("mutter", "dbus-daemon", "gdbus")

    def __init__(self):
        super().__init__()
        self._keys = None

    def start(self):
        missing = self.missing_tools()
        python = dbus_python()
        if python is None:
            missing.append("a Python with python3-dbus")
        if missing:
            raise HarnessError("mutter (Wayland) cannot start: missing %s (scripts/test.sh "
                               "installs them)" % ", ".join(missing))
        env = self.compositor_env()
        self.start_bus(env)
        self.launch(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                     WAYLAND_OUTPUT, "--wayland-display", self.socket_name], env)
        self.wait_until_up(
            lambda: self.socket_exists() and subprocess.run(
                ["gdbus", "introspect", "--session", "--dest", "org.gnome.Mutter.RemoteDesktop",
                 "--object-path", "/org/gnome/Mutter/RemoteDesktop"], env=self.env(),
                stdin=subprocess.DEVNULL, capture_output=True,
                timeout=KEY_TIMEOUT).returncode == 0,
            COMPOSITOR_TIMEOUT, "mutter to answer", show_log=True)
        with open(os.path.join(self.tempdir, "keys.log"), "w") as log:
            self._keys = subprocess.Popen([python, KEYS_HELPER], env=self.env(), text=True,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=log, start_new_session=True)
        self._answer("ready")

    def _answer(self, expected):
        line = self._keys.stdout.readline().strip()
        if line != expected:
            raise HarnessError("mutter's RemoteDesktop session answered %r, not %r:\n%s" %
                               (line, expected,
                                read_text(os.path.join(self.tempdir, "keys.log"))[-2000:]))

    def send(self, keys):
        """(key name, down) pairs, each taken by mutter before the next goes."""
        for key, down in keys:
            self._keys.stdin.write("%d %d\n" % (KEY_CODES[key], 1 if down else 0))
            self._keys.stdin.flush()
            self._answer("ok")

    def key_down(self, key):
        self.send([(key, True)])

    def key_up(self, key):
        self.send([(key, False)])

    def chord(self, *keys):
        """Press the keys in order, then let them go in reverse (Alt+F4)."""
        self.send([(key, True) for key in keys] + [(key, False) for key in reversed(keys)])

    def close(self):
        if self._keys is not None:
            self._keys.stdin.close()
            stop_process(self._keys)
            self._keys = None
        super().close()

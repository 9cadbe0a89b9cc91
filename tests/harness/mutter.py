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
import shutil
import subprocess
import sys
import tempfile

from harness.common import (HarnessError, fail_if_exited, read_text, start_logged, stop_process,
                            wait_for)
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


class MutterWayland:
    """A headless mutter of a test's own as a Wayland compositor (one 1366 x 768 virtual
    monitor), on a session bus of its own, with keys through a RemoteDesktop session
    (mutter_remote_desktop.py). mutter answers no questions about its windows, so a test
    judges by what the program does: it prints numbers only while its window has the focus.
    Its own key bindings do the rest: Alt+F4 closes the focused window."""

    tools = ("mutter", "dbus-daemon", "gdbus")

    def __init__(self):
        self.tempdir = tempfile.mkdtemp(prefix="spiral-mutter-")
        self.runtime_dir = os.path.join(self.tempdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.bus = "unix:path=%s" % os.path.join(self.tempdir, "bus")
        self.socket_name = SOCKET_NAME
        self._bus_proc = None
        self._proc = None
        self._keys = None

    def env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "SDL_VIDEODRIVER", "SWAYSOCK", "I3SOCK"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        env["WAYLAND_DISPLAY"] = self.socket_name
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def start(self):
        missing = [tool for tool in self.tools if shutil.which(tool) is None]
        python = dbus_python()
        if python is None:
            missing.append("a Python with python3-dbus")
        if missing:
            raise HarnessError("mutter (Wayland) cannot start: missing %s (scripts/test.sh "
                               "installs them)" % ", ".join(missing))
        env = self.env()
        env.pop("WAYLAND_DISPLAY")
        self._bus_proc = start_logged(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", self.bus],
            os.path.join(self.tempdir, "dbus.log"), env=env)
        self._proc = start_logged(
            ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
             WAYLAND_OUTPUT, "--wayland-display", self.socket_name],
            os.path.join(self.tempdir, "mutter.log"), env=env)

        def answers():
            fail_if_exited(self._proc, "mutter", self.log)
            if not os.path.exists(os.path.join(self.runtime_dir, self.socket_name)):
                return False
            return subprocess.run(
                ["gdbus", "introspect", "--session", "--dest", "org.gnome.Mutter.RemoteDesktop",
                 "--object-path", "/org/gnome/Mutter/RemoteDesktop"], env=self.env(),
                stdin=subprocess.DEVNULL, capture_output=True,
                timeout=KEY_TIMEOUT).returncode == 0
        try:
            wait_for(answers, COMPOSITOR_TIMEOUT, "mutter to answer")
        except HarnessError as error:
            raise HarnessError("%s\n--- mutter log ---\n%s" % (error, self.log()[-3000:])) from None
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

    def log(self):
        return read_text(os.path.join(self.tempdir, "mutter.log"))

    def describe(self):
        return "--- mutter log (end) ---\n%s" % self.log()[-1500:]

    def close(self):
        if self._keys is not None:
            self._keys.stdin.close()
            stop_process(self._keys)
            self._keys = None
        stop_process(self._proc, group=True)
        stop_process(self._bus_proc, group=True)
        self._proc = self._bus_proc = None
        shutil.rmtree(self.tempdir, ignore_errors=True)

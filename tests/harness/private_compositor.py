# harness/private_compositor.py: what every Wayland compositor of a test's own shares (sway,
# weston, kwin_wayland, mutter): a temporary home with a private 0700 XDG_RUNTIME_DIR (which
# also holds the programs' one-copy lock), a client environment that reaches only this
# compositor, the compositor's log, its start-up wait and its end; for the desktops' own
# compositors, a session bus of their own.
#
# DEPENDENCIES: Python 3 standard library; dbus-daemon for SessionBusCompositor.
import os
import shutil
import tempfile

from harness.common import HarnessError, fail_if_exited, read_text, start_logged, stop_process
from harness.common import wait_for

# what would lead a client to another display or compositor than this one
FOREIGN_VARIABLES = ("DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK")


class PrivateCompositor:
    """A compositor process (self._proc, its whole process group) logging to NAME.log in a
    temporary directory of its own. socket_name is its Wayland socket's name once known."""

    name = None  # the process's name, for the log file and messages
    socket_name = None

    def __init__(self):
        self.tempdir = tempfile.mkdtemp(prefix="spiral-%s-" % self.name)
        self.runtime_dir = os.path.join(self.tempdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self._proc = None

    def env(self):
        """The environment of a client of this compositor: no X server, only this one."""
        env = dict(os.environ)
        for name in FOREIGN_VARIABLES:
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        if self.socket_name is not None:
            env["WAYLAND_DISPLAY"] = self.socket_name
        return env

    def compositor_env(self):
        """The compositor's own environment: a client's, less the socket it is to make."""
        env = self.env()
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def launch(self, args, env):
        self._proc = start_logged(args, os.path.join(self.tempdir, self.name + ".log"), env=env)

    def wait_until_up(self, condition, timeout, what, show_log=False):
        """wait_for(condition) that fails at once if the compositor has exited; with show_log
        a timeout's message carries the end of the compositor's log."""
        def up():
            fail_if_exited(self._proc, self.name, self.log)
            return condition()
        try:
            return wait_for(up, timeout, what)
        except HarnessError as error:
            if not show_log:
                raise
            raise HarnessError("%s\n--- %s log ---\n%s" % (error, self.name,
                                                           self.log()[-3000:])) from None

    def socket_exists(self, suffix=""):
        return os.path.exists(os.path.join(self.runtime_dir, self.socket_name + suffix))

    def log(self):
        return read_text(os.path.join(self.tempdir, self.name + ".log"))

    def describe(self):
        return "--- %s log (end) ---\n%s" % (self.name, self.log()[-1500:])

    def close(self):
        # The whole group: compositors start helpers of their own.
        stop_process(self._proc, group=True)
        self._proc = None
        shutil.rmtree(self.tempdir, ignore_errors=True)


class SessionBusCompositor(PrivateCompositor):
    """A desktop's compositor, which wants a session bus: a dbus-daemon of its own, started
    by start_bus() and ended after the compositor."""

    tools = ()  # what must be on PATH

    def __init__(self):
        super().__init__()
        self.bus = "unix:path=%s" % os.path.join(self.tempdir, "bus")
        self._bus_proc = None

    def env(self):
        env = super().env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def missing_tools(self):
        return [tool for tool in self.tools if shutil.which(tool) is None]

    def start_bus(self, env):
        self._bus_proc = start_logged(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", self.bus],
            os.path.join(self.tempdir, "dbus.log"), env=env)

    def close(self):
        stop_process(self._proc, group=True)
        stop_process(self._bus_proc, group=True)
        self._bus_proc = None
        super().close()

# harness/kwin.py: KDE's window manager, kwin, for the tests: kwin_x11 on an X server of the
# harness's (KWinX11, for harness.xserver.Display), and a headless kwin_wayland of a test's own
# (KWinWayland, which stands where harness.sway's Compositor does).
#
# kwin_x11 runs inside a dbus-run-session of its own and draws its frame through its Breeze
# decoration (kwin-style-breeze: without it there is no frame at all). Its compositing is
# turned off (KWIN_COMPOSE=N): on llvmpipe it would take a core of its own. kwin sets
# _NET_FRAME_EXTENTS only some time after the window has been mapped.
#
# DEPENDENCIES: Python 3 standard library; kwin_x11 (Debian's kwin-x11 5.27, with
#               kwin-style-breeze), dbus-run-session on PATH; for Wayland kwin_wayland
#               (kwin-wayland), dbus-daemon and gdbus.
import json
import os
import re
import shutil
import struct
import subprocess

from harness.common import HarnessError, wait_for, wait_for_focus_on
from harness.private_compositor import SessionBusCompositor
from harness.sway import VirtualKeyboard
from harness.xserver import WINDOW_TIMEOUT, WindowManager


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


# ------------------------------------------------------------------------------------
# kwin_wayland
# ------------------------------------------------------------------------------------

WAYLAND_OUTPUT = (1366, 768)  # pixels: the headless output, a laptop's screen (cheap to draw)
COMPOSITOR_TIMEOUT = 30.0  # seconds for kwin_wayland to make its socket and answer on D-Bus
SCRIPT_TIMEOUT = 15.0  # seconds for one KWin script to print what it found
SOCKET_NAME = "wayland-kwin"
KEY_CODES = {"Escape": 1}  # Linux input codes, as the fake-input protocol takes them


class FakeInputKeyboard(VirtualKeyboard):
    """Keys through kwin's org_kde_kwin_fake_input (plasma-wayland-protocols), which kwin
    offers to any client with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1: authenticate, then
    keyboard_key (version 4). The wire is harness.sway's VirtualKeyboard's."""

    _AUTHENTICATE = 0
    _KEYBOARD_KEY = 10

    def _make_keyboard(self):
        keyboard = self._bind("org_kde_kwin_fake_input", 4)
        self._send(self._message(keyboard, self._AUTHENTICATE,
                                 self._string("spiral tests") + self._string("keys")))
        self._roundtrip()
        return keyboard

    def send(self, keys):
        self._send(b"".join(self._message(self._keyboard, self._KEYBOARD_KEY, struct.pack(
            "<II", KEY_CODES[key], 1 if down else 0)) for key, down in keys))
        self._roundtrip()
        self._roundtrip()


class KWinWayland(SessionBusCompositor):
    """A headless kwin_wayland of a test's own (--virtual, one 1366 x 768 output, QPainter
    compositing), on a session bus of its own, with the fake-input keyboard. It stands where
    harness.sway's Compositor does for harness.program.Program; a window is a KWin window's
    internal id, and what kwin knows of windows is asked through KWin scripts (loaded over
    D-Bus, their print() lines read from kwin's log).

    The installed kwin_wayland carries a file capability (cap_sys_resource) that this sandbox
    refuses to execute with: a copy of it, without the capability, runs."""

    name = "kwin"
    socket_name = SOCKET_NAME
    tools = ("kwin_wayland", "dbus-daemon", "gdbus")

    def __init__(self):
        super().__init__()
        self.keyboard = None
        self._scripts = 0

    def start(self):
        missing = self.missing_tools()
        if missing:
            raise HarnessError("kwin_wayland cannot start: missing %s (scripts/test.sh installs "
                               "them)" % ", ".join(missing))
        env = self.compositor_env()
        self.start_bus(env)
        binary = os.path.join(self.tempdir, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)  # the copy has no file capability
        env.update({"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1", "KWIN_COMPOSE": "Q",
                    "QT_QPA_PLATFORM": "wayland"})
        self.launch([binary, "--virtual", "--width", str(WAYLAND_OUTPUT[0]), "--height",
                     str(WAYLAND_OUTPUT[1]), "--socket", self.socket_name, "--no-lockscreen",
                     "--no-global-shortcuts"], env)
        self.wait_until_up(
            lambda: self.socket_exists() and self.gdbus(
                "/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", "none",
                check=False).returncode == 0,
            COMPOSITOR_TIMEOUT, "kwin_wayland to answer", show_log=True)
        self.keyboard = FakeInputKeyboard(os.path.join(self.runtime_dir, self.socket_name))

    def close(self):
        if self.keyboard is not None:
            self.keyboard.close()
            self.keyboard = None
        super().close()

    def describe(self):
        try:
            windows = json.dumps(self.windows(), indent=1)[:3000]
        except HarnessError as error:
            windows = "(no windows: %s)" % error
        return "--- kwin's windows ---\n%s\n--- kwin log (end) ---\n%s" % (windows,
                                                                           self.log()[-1500:])

    # -- D-Bus and scripts ------------------------------------------------------------

    def gdbus(self, path, method, *args, check=True):
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", path,
             "--method", method] + list(args), env=self.env(), stdin=subprocess.DEVNULL,
            capture_output=True, text=True, timeout=SCRIPT_TIMEOUT)
        if check and result.returncode != 0:
            raise HarnessError("%s failed: %s" % (method, result.stderr.strip()))
        return result

    def script(self, body):
        """Run a KWin script (JavaScript) whose out(text) calls are returned as lines."""
        self._scripts += 1
        tag = "spiral-%d" % self._scripts
        path = os.path.join(self.tempdir, tag + ".js")
        with open(path, "w") as f:
            f.write('function out(text) { print("%s " + text); }\n%s\nout("end");\n' %
                    (tag, body))
        self.gdbus("/Scripting", "org.kde.kwin.Scripting.loadScript", path, tag)
        self.gdbus("/Scripting", "org.kde.kwin.Scripting.start")
        prefix = "js: %s " % tag

        def printed():
            lines = [line[len(prefix):] for line in self.log().splitlines()
                     if line.startswith(prefix)]
            return lines if lines and lines[-1] == "end" else None
        lines = wait_for(printed, SCRIPT_TIMEOUT, "KWin script %s to run" % tag)
        self.gdbus("/Scripting", "org.kde.kwin.Scripting.unloadScript", tag, check=False)
        return lines[:-1]

    def windows(self):
        """What kwin knows of each window: id, caption, pid, the frame's x, y, width and
        height, active, minimized, decorated (kwin draws its title bar)."""
        lines = self.script("""
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
    var c = clients[i];
    out(JSON.stringify({id: c.internalId.toString(), caption: c.caption, pid: c.pid,
                        x: c.x, y: c.y, width: c.width, height: c.height,
                        active: workspace.activeClient === c, minimized: c.minimized,
                        decorated: !c.noBorder}));
}""")
        return [json.loads(line) for line in lines]

    def on_window(self, window, action):
        """Run JavaScript `action` on the window (as c)."""
        self.script("""
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
    var c = clients[i];
    if (c.internalId.toString() == "%s") { %s }
}""" % (window, action))

    # -- what harness.program and the scenarios ask of a screen -------------------------

    def find_windows(self, name_pattern="^gamelib", pid=None):
        return [w["id"] for w in self.windows()
                if re.search(name_pattern, w["caption"] or "") and
                (pid is None or w["pid"] == pid)]

    def window(self, window):
        return next((w for w in self.windows() if w["id"] == window), None)

    def focused_window(self):
        return next((w["id"] for w in self.windows() if w["active"]), None)

    def wait_for_focus(self, window, program=None, timeout=WINDOW_TIMEOUT, focused=True):
        what = "window %s to %s the keyboard focus" % (window, "get" if focused else "lose")
        wait_for_focus_on(self, window, what, program, timeout, focused)

    def key_down(self, key):
        self.keyboard.key_down(key)

    def key_up(self, key):
        self.keyboard.key_up(key)

    def hold_key(self, key, seconds=0.3):
        self.keyboard.hold(key, seconds)

    def minimise(self, window):
        self.on_window(window, "c.minimized = true;")
        wait_for(lambda: (self.window(window) or {}).get("minimized"), WINDOW_TIMEOUT,
                 "window %s to be minimised" % window)

    def activate(self, window):
        self.on_window(window, "c.minimized = false; workspace.activeClient = c;")
        self.wait_for_focus(window)

    def request_close(self, window):
        self.on_window(window, "c.closeWindow();")

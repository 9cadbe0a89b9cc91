# sway_harness.py: runs the built program as a native Wayland client under a headless sway and
# drives it the way a person would.
#
# Each test gets its own compositor: sway with its headless backend and no input devices,
# started in a user namespace (sway refuses to run as root) with a private 0700
# XDG_RUNTIME_DIR, which also holds the program's one-copy lock. The harness's own virtual
# keyboard (zwp_virtual_keyboard_v1, spoken over the Wayland socket by VirtualKeyboard below)
# is the seat's keyboard for the whole test: without one the seat has no keyboard and never
# gives a client the focus. swaymsg reads the window's geometry and focus and moves the focus
# or the window; grim takes screenshots.
#
# One keyboard with an ordinary key map (us, evdev key codes) for the whole run, rather than
# wtype: wtype sends a key map of just the keys it types, and SDL 2.26 crashes now and then in
# libxkbcommon (xkb_keymap_key_get_syms_by_level, under its Wayland key handlers) on such a
# map, here most often when a key is already held as its window gets the focus.
#
# DEPENDENCIES: Python 3 standard library; sway, swaymsg, grim, unshare and xkb-data (the key
#               map's parts, which sway compiles); the X
#               harness (tests/window/harness.py) for the program's paths, its output
#               format, the marker sheet, the spiral's positions and the PPM reader.
# LIMITATIONS:  Root or not, sway runs as uid 1000 inside its namespace; the harness must be
#               allowed to make user namespaces.
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import harness  # noqa: E402  (the X harness: paths, output format, spiral reckoning)
from harness import HarnessError, wait_for, stop_process  # noqa: E402

APP_ID = "D123987X"
TITLE = "gamelib"
OUTPUT_MODE = "1920x1080@60Hz"  # the headless output
COMPOSITOR_TIMEOUT = 15.0  # seconds for sway to answer
WINDOW_TIMEOUT = 20.0  # seconds for the program's window to appear or get the focus
OUTPUT_TIMEOUT = 20.0  # seconds for expected console output
EXIT_TIMEOUT = 15.0  # seconds for the program to end after it was told to
TOOL_TIMEOUT = 15.0  # seconds for one swaymsg or grim call
POLL_INTERVAL = 0.05
FRAMES_QUIET = 0.5  # seconds without a new number after which the loop counts as stopped
KEY_HOLD = 0.3  # seconds a key is held down

REQUIRED_TOOLS = ("sway", "swaymsg", "grim", "unshare")

# Linux input codes (the virtual keyboard's key numbers) and the key map that names them
KEY_CODES = {"Escape": 1}
KEYMAP = """xkb_keymap {
xkb_keycodes { include "evdev+aliases(qwerty)" };
xkb_types { include "complete" };
xkb_compat { include "complete" };
xkb_symbols { include "pc+us+inet(evdev)" };
};
"""

SWAY_CONFIG = """output * mode %s
output * bg #000000 solid_color
default_border none
default_floating_border none
focus_on_window_activation none
""" % OUTPUT_MODE


def missing_tools():
    return [tool for tool in REQUIRED_TOOLS if shutil.which(tool) is None]


# ------------------------------------------------------------------------------------
# The seat's keyboard
# ------------------------------------------------------------------------------------


class VirtualKeyboard:
    """A keyboard of the harness's own on the compositor's seat, through the
    zwp_virtual_keyboard_v1 protocol. Speaks just enough of the Wayland wire format for that:
    the registry, two binds, the keyboard, its key map (a memfd passed with the request) and
    key events. send() writes its events in one go and waits for the compositor's answer to a
    sync that follows them, so they have been handled when it returns."""

    _DISPLAY = 1  # object ids: the display is always 1; the rest are ours to number
    _REGISTRY = 2

    def __init__(self, socket_path):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(TOOL_TIMEOUT)
        self._sock.connect(socket_path)
        self._next_id = 3
        self._buffer = b""
        self._globals = {}
        self._callbacks = set()
        self._synced = set()
        self._send(self._message(self._DISPLAY, 1, struct.pack("<I", self._REGISTRY)))
        self._roundtrip()
        seat = self._bind("wl_seat", 1)
        manager = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        self._keyboard = self._new_id()
        self._send(self._message(manager, 0, struct.pack("<II", seat, self._keyboard)))
        keymap = KEYMAP.encode() + b"\0"
        fd = os.memfd_create("spiral-test-keymap")
        try:
            os.write(fd, keymap)
            self._send(self._message(self._keyboard, 0, struct.pack("<II", 1, len(keymap))),
                       fds=[fd])
        finally:
            os.close(fd)
        self._roundtrip()

    def close(self):
        self._sock.close()

    def send(self, keys):
        """Send (key name, down) pairs together, then wait until the compositor has them."""
        now = int(time.monotonic() * 1000) & 0xFFFFFFFF
        self._send(b"".join(self._message(self._keyboard, 1, struct.pack(
            "<III", now, KEY_CODES[key], 1 if down else 0)) for key, down in keys))
        self._roundtrip()

    def key_down(self, key):
        self.send([(key, True)])

    def key_up(self, key):
        self.send([(key, False)])

    def tap(self, key):
        """Press and release in one batch: the client finds both at its next look at its
        events, as it would a tap that fell between two key tests."""
        self.send([(key, True), (key, False)])

    def hold(self, key, seconds=KEY_HOLD):
        self.key_down(key)
        try:
            time.sleep(seconds)
        finally:
            self.key_up(key)

    # -- the wire ---------------------------------------------------------------------

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    @staticmethod
    def _message(object_id, opcode, body):
        return struct.pack("<II", object_id, (8 + len(body)) << 16 | opcode) + body

    @staticmethod
    def _string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def _send(self, data, fds=()):
        if fds:
            socket.send_fds(self._sock, [data], list(fds))
        else:
            self._sock.sendall(data)

    def _bind(self, interface, version):
        if interface not in self._globals:
            raise HarnessError("the compositor offers no %s" % interface)
        new_id = self._new_id()
        self._send(self._message(self._REGISTRY, 0, struct.pack("<I", self._globals[interface]) +
                                 self._string(interface) + struct.pack("<II", version, new_id)))
        return new_id

    def _roundtrip(self):
        callback = self._new_id()
        self._callbacks.add(callback)
        self._send(self._message(self._DISPLAY, 0, struct.pack("<I", callback)))
        while callback not in self._synced:
            self._read_event()

    def _read_event(self):
        while len(self._buffer) < 8 or len(self._buffer) < struct.unpack(
                "<I", self._buffer[4:8])[0] >> 16:
            chunk = self._sock.recv(65536)
            if not chunk:
                raise HarnessError("the compositor closed the virtual keyboard's connection")
            self._buffer += chunk
        object_id, word = struct.unpack("<II", self._buffer[:8])
        size, opcode = word >> 16, word & 0xFFFF
        body, self._buffer = self._buffer[8:size], self._buffer[size:]
        if object_id == self._DISPLAY and opcode == 0:  # wl_display.error
            _, code, length = struct.unpack("<III", body[:12])
            raise HarnessError("Wayland error %d: %s" % (code, body[12:12 + length - 1].decode()))
        if object_id == self._REGISTRY and opcode == 0:  # wl_registry.global
            name, length = struct.unpack("<II", body[:8])
            self._globals.setdefault(body[8:8 + length - 1].decode(), name)
        elif opcode == 0 and object_id in self._callbacks:  # wl_callback.done
            self._synced.add(object_id)


# ------------------------------------------------------------------------------------
# The compositor
# ------------------------------------------------------------------------------------


class Compositor:
    """One headless sway with its own runtime directory and the harness's keyboard."""

    def __init__(self):
        self.tempdir = tempfile.mkdtemp(prefix="spiral-sway-")
        self.runtime_dir = os.path.join(self.tempdir, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.socket_name = None
        self.ipc_socket = None
        self.keyboard = None
        self._proc = None

    def env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "SDL_VIDEODRIVER", "SWAYSOCK", "I3SOCK"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        if self.socket_name is not None:
            env["WAYLAND_DISPLAY"] = self.socket_name
            env["SWAYSOCK"] = self.ipc_socket
        return env

    def start(self):
        config = os.path.join(self.tempdir, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        env = self.env()
        env.pop("WAYLAND_DISPLAY", None)
        env.update({"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman"})  # pixman: no OpenGL on the CPU for the compositor
        log = open(os.path.join(self.tempdir, "sway.log"), "wb")
        try:
            self._proc = subprocess.Popen(
                ["unshare", "--user", "--map-user=1000", "--map-group=1000",
                 "sway", "--config", config],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)
        finally:
            log.close()

        def answers():
            if self._proc.poll() is not None:
                raise HarnessError("sway exited with status %d; its log:\n%s" %
                                   (self._proc.returncode, self.log()))
            names = os.listdir(self.runtime_dir)
            sockets = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            if not sockets or not ipc:
                return False
            self.socket_name = sockets[0]
            self.ipc_socket = os.path.join(self.runtime_dir, ipc[0])
            return self.swaymsg(["-t", "get_version"], check=False).returncode == 0
        wait_for(answers, COMPOSITOR_TIMEOUT, "sway to answer")
        self.keyboard = VirtualKeyboard(os.path.join(self.runtime_dir, self.socket_name))
        wait_for(lambda: any(seat.get("capabilities", 0) & 2 for seat in self.seats()),
                 COMPOSITOR_TIMEOUT, "the seat to have a keyboard")

    def log(self):
        return harness.read_text(os.path.join(self.tempdir, "sway.log"))

    def close(self):
        if self.keyboard is not None:
            self.keyboard.close()
            self.keyboard = None
        if self._proc is not None and self._proc.poll() is None:
            os.killpg(self._proc.pid, 15)
            try:
                self._proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self._proc.pid, 9)
                self._proc.wait(timeout=5)
        shutil.rmtree(self.tempdir, ignore_errors=True)

    def alive(self):
        return self._proc is not None and self._proc.poll() is None

    # -- swaymsg and grim -------------------------------------------------------------

    def run(self, args, check=True, text=True):
        result = subprocess.run(args, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=text, timeout=TOOL_TIMEOUT)
        if check and result.returncode != 0:
            raise HarnessError("%s failed with status %d: %s\n--- sway log ---\n%s" %
                               (" ".join(args), result.returncode, result.stderr,
                                self.log()[-2000:]))
        return result

    def swaymsg(self, args, check=True):
        return self.run(["swaymsg"] + args, check=check)

    def command(self, text):
        """One sway command; fails unless sway reports success."""
        replies = json.loads(self.swaymsg([text]).stdout)
        if not all(reply.get("success") for reply in replies):
            raise HarnessError("sway refused %r: %r" % (text, replies))

    def seats(self):
        return json.loads(self.swaymsg(["-t", "get_seats"]).stdout)

    def tree(self):
        return json.loads(self.swaymsg(["-t", "get_tree"]).stdout)

    def windows(self):
        """Every view in the tree, each with the workspace it is on as '_workspace'."""
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(dict(node, _workspace=workspace))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)
        walk(self.tree(), None)
        return found

    def window_of(self, pid):
        for window in self.windows():
            if window.get("pid") == pid:
                return window
        return None

    def describe(self):
        try:
            views = json.dumps(self.windows(), indent=1)[:3000]
        except (HarnessError, subprocess.SubprocessError, ValueError) as error:
            views = "(no tree: %s)" % error
        return "--- views ---\n%s\n--- sway log (end) ---\n%s" % (views, self.log()[-1500:])

    @staticmethod
    def client_area(window):
        """(x, y, width, height) of the view's surface on the output."""
        rect, inner = window["rect"], window["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]

    def screenshot(self, area):
        x, y, width, height = area
        result = self.run(["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), "-t", "ppm", "-"],
                          text=False)
        return harness.Image.from_ppm(result.stdout)


# ------------------------------------------------------------------------------------
# The program
# ------------------------------------------------------------------------------------


class Program:
    """One run of the program from a fresh working directory, its stdout on a pty (where it is
    unbuffered, so the per-frame numbers can be counted while it runs)."""

    def __init__(self, compositor, sheet=None, extra_env=None):
        self.compositor = compositor
        self.tempdir = tempfile.mkdtemp(prefix="spiral-run-")
        self.workdir = os.path.join(self.tempdir, "work")
        path = os.path.join(self.workdir, harness.SHEET_RELATIVE_PATH)
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(sheet if sheet is not None else harness.read_sheet())
        self.extra_env = extra_env or {}
        self.proc = None
        self._master = None
        self._live = bytearray()
        self._lock = threading.Lock()
        self._reader = None

    def start(self):
        env = self.compositor.env()
        for name, value in self.extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self._master, slave = os.openpty()
        tty.setraw(slave)
        try:
            self.proc = subprocess.Popen([harness.spiral_binary()], cwd=self.workdir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=slave,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            os.close(slave)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return self

    def _read(self):
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self._lock:
                self._live += chunk

    def close(self):
        stop_process(self.proc)
        if self._reader is not None:
            self._reader.join(timeout=EXIT_TIMEOUT)
        if self._master is not None:
            os.close(self._master)
            self._master = None
        shutil.rmtree(self.tempdir, ignore_errors=True)

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=EXIT_TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the program did not end within %.0f s\n%s" %
                               (timeout, self.describe())) from None

    def read_output(self):
        if self.proc.poll() is not None and self._reader is not None:
            self._reader.join(timeout=EXIT_TIMEOUT)
        with self._lock:
            return bytes(self._live)

    def read_log(self):
        try:
            with open(os.path.join(self.workdir, "Log.txt"), "rb") as f:
                return f.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return None

    def frames(self):
        return harness.split_output(self.read_output())[1]

    def frame_count(self):
        return harness.count_frames(self.frames())

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def status_field(self, name):
        with open("/proc/%d/status" % self.proc.pid) as f:
            match = re.search(r"^%s:\s+(\d+)" % name, f.read(), re.MULTILINE)
        return int(match.group(1))

    def describe(self):
        out = self.read_output()
        if len(out) > 600:
            out = out[:400] + b" ... " + out[-150:]
        state = "still running" if self.running() else "exit status %d" % self.proc.returncode
        return ("program %s, working directory %s\n--- output ---\n%s\n--- Log.txt ---\n%s\n%s" %
                (state, self.workdir, out.decode(errors="replace"), self.read_log(),
                 self.compositor.describe()))

    def _alive_or_fail(self, what):
        if self.proc.poll() is not None:
            raise HarnessError("the program ended while waiting for %s\n%s" %
                               (what, self.describe()))

    def _wait(self, condition, timeout, what):
        def check():
            self._alive_or_fail(what)
            return condition()
        try:
            return wait_for(check, timeout, what)
        except HarnessError as error:
            if "ended while" in str(error):
                raise
            raise HarnessError("%s\n%s" % (error, self.describe())) from None

    def window(self):
        return self.compositor.window_of(self.proc.pid)

    def wait_for_window(self, timeout=WINDOW_TIMEOUT):
        """The program's view, once it is on screen at its full size."""
        def mapped():
            window = self.window()
            return window if window and window["window_rect"]["width"] > 0 else None
        return self._wait(mapped, timeout, "its window")

    def wait_for_focus(self, focused=True, timeout=WINDOW_TIMEOUT):
        self._wait(lambda: (self.window() or {}).get("focused") == focused, timeout,
                   "its window to %s the focus" % ("get" if focused else "lose"))

    def wait_for_frames(self, count, timeout=OUTPUT_TIMEOUT):
        start = self.frame_count()
        self._wait(lambda: self.frame_count() >= start + count, timeout,
                   "%d more frames after %d" % (count, start))

    def wait_until_frames_stop(self, quiet=FRAMES_QUIET, timeout=OUTPUT_TIMEOUT):
        last = [self.frame_count(), time.monotonic()]

        def stopped():
            count = self.frame_count()
            if count != last[0]:
                last[:] = [count, time.monotonic()]
            return time.monotonic() - last[1] >= quiet
        self._wait(stopped, timeout, "the frame numbers to stop")
        return last[0]


# ------------------------------------------------------------------------------------
# Test case base
# ------------------------------------------------------------------------------------


class WaylandTestCase(unittest.TestCase):
    """Gives each test its own compositor and programs that are always cleaned up."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: %s (scripts/test.sh installs them)" % ", ".join(missing))
        self.compositor = Compositor()
        self.addCleanup(self.compositor.close)
        self.compositor.start()

    def start_program(self, **options):
        program = Program(self.compositor, **options)
        self.addCleanup(program.close)
        return program.start()

    def start_frame_loop(self, **options):
        """A program in its frame loop: window shown, focused, frames being printed."""
        program = self.start_program(**options)
        program.wait_for_window()
        program.wait_for_focus()
        program.wait_for_frames(1)
        return program

    def end_with_escape(self, program):
        self.compositor.keyboard.hold("Escape")
        return program.wait()

    def assertFrameRun(self, program, at_least=1):
        frames = program.frames()
        self.assertRegex(frames, r"\A(?:0)+\Z", "expected a run of 0\n" + program.describe())
        self.assertGreaterEqual(harness.count_frames(frames), at_least, program.describe())

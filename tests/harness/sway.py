# harness/sway.py: a headless sway of a test's own, the keyboard the harness gives its seat,
# swaymsg and grim against it; WaylandTestCase, which runs the built program there as a native
# Wayland client through harness.program.
#
# Each test gets its own compositor: sway with its headless backend and no input devices,
# started in a user namespace (sway refuses to run as root) with a private 0700
# XDG_RUNTIME_DIR, which also holds the programs' one-copy lock. The harness's own virtual
# keyboard (zwp_virtual_keyboard_v1, spoken over the Wayland socket by VirtualKeyboard below)
# is the seat's keyboard for the whole test: without one the seat has no keyboard and never
# gives a client the focus. swaymsg reads the views' geometry and focus and moves the focus
# or a view; grim takes screenshots.
#
# Compositor stands where harness.xserver's Display does for harness.program.Program: env()
# for the program's environment, find_windows, wait_for_focus, hold_key, client_area and
# describe. A window here is a view's container id in sway's tree.
#
# One keyboard with an ordinary key map (us, evdev key codes) for the whole run, rather than
# wtype: wtype sends a key map of just the keys it types, and SDL 2.26 crashes now and then in
# libxkbcommon (xkb_keymap_key_get_syms_by_level, under its Wayland key handlers) on such a
# map, here most often when a key is already held as its window gets the focus.
#
# DEPENDENCIES: Python 3 standard library; sway, swaymsg, grim, unshare and xkb-data (the key
#               map's parts, which sway compiles) on PATH.
# LIMITATIONS:  Root or not, sway runs as uid 1000 inside its namespace; the harness must be
#               allowed to make user namespaces.
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import time

from harness.common import HarnessError, wait_for, wait_for_focus_on
from harness.images import Image
from harness.private_compositor import PrivateCompositor
from harness.program import Pause, WindowTestCase
from harness.xserver import WINDOW_TIMEOUT

APP_ID = "D123987X"
TITLE = "gamelib"
OUTPUT_MODE = "1920x1080@60Hz"  # the headless output
COMPOSITOR_TIMEOUT = 15.0  # seconds for sway to answer
TOOL_TIMEOUT = 15.0  # seconds for one swaymsg or grim call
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
        self._keyboard = self._make_keyboard()

    def _make_keyboard(self):
        """Bind the keyboard's globals and make it; its object id."""
        seat = self._bind("wl_seat", 1)
        manager = self._bind("zwp_virtual_keyboard_manager_v1", 1)
        keyboard = self._new_id()
        self._send(self._message(manager, 0, struct.pack("<II", seat, keyboard)))
        keymap = KEYMAP.encode() + b"\0"
        fd = os.memfd_create("spiral-test-keymap")
        try:
            os.write(fd, keymap)
            self._send(self._message(keyboard, 0, struct.pack("<II", 1, len(keymap))), fds=[fd])
        finally:
            os.close(fd)
        self._roundtrip()
        return keyboard

    def close(self):
        self._sock.close()

    def send(self, keys):
        """Send (key name, down) pairs together, then wait until the compositor has passed them
        on. The first sync's answer says the compositor has handled the keys and queued their
        events for the focused client; it writes every client's queue out before it reads
        requests again, so the second one's says those events are in the client's socket."""
        now = int(time.monotonic() * 1000) & 0xFFFFFFFF
        self._send(b"".join(self._message(self._keyboard, 1, struct.pack(
            "<III", now, KEY_CODES[key], 1 if down else 0)) for key, down in keys))
        self._roundtrip()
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


class Compositor(PrivateCompositor):
    """One headless sway with its own runtime directory and the harness's keyboard."""

    name = "sway"

    def __init__(self):
        super().__init__()
        self.ipc_socket = None
        self.keyboard = None

    def env(self):
        """The environment of a client of this compositor, and of sway itself."""
        env = super().env()
        if self.ipc_socket is not None:
            env["SWAYSOCK"] = self.ipc_socket
        return env

    def start(self):
        config = os.path.join(self.tempdir, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        env = self.compositor_env()
        env.update({"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman"})  # pixman: no OpenGL on the CPU for the compositor
        self.launch(["unshare", "--user", "--map-user=1000", "--map-group=1000",
                     "sway", "--config", config], env)

        def answers():
            names = os.listdir(self.runtime_dir)
            sockets = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            if not sockets or not ipc:
                return False
            self.socket_name = sockets[0]
            self.ipc_socket = os.path.join(self.runtime_dir, ipc[0])
            return self.swaymsg(["-t", "get_version"], check=False).returncode == 0
        self.wait_until_up(answers, COMPOSITOR_TIMEOUT, "sway to answer")
        self.keyboard = VirtualKeyboard(os.path.join(self.runtime_dir, self.socket_name))
        wait_for(lambda: any(seat.get("capabilities", 0) & 2 for seat in self.seats()),
                 COMPOSITOR_TIMEOUT, "the seat to have a keyboard")

    def close(self):
        if self.keyboard is not None:
            self.keyboard.close()
            self.keyboard = None
        super().close()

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

    def views(self, pid=None):
        """Every view in the tree (of that process, if given), each with the workspace it is
        on as '_workspace'."""
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                if pid is None or node["pid"] == pid:
                    found.append(dict(node, _workspace=workspace))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)
        walk(self.tree(), None)
        return found

    def view(self, window):
        """The tree's node of the view with this id, or None once it is gone."""
        for node in self.views():
            if node["id"] == window:
                return node
        return None

    def find_windows(self, name_pattern="^%s$" % TITLE, pid=None):
        """Ids of the views on screen at a size whose title matches (and that belong to pid,
        if given)."""
        return [node["id"] for node in self.views(pid)
                if node["window_rect"]["width"] > 0 and
                re.search(name_pattern, node.get("name") or "")]

    def focused_window(self):
        """The id of the view holding the keyboard focus, or None."""
        for node in self.views():
            if node.get("focused"):
                return node["id"]
        return None

    def wait_for_focus(self, window, program=None, timeout=WINDOW_TIMEOUT, focused=True):
        """Wait until the view holds the keyboard focus (or, focused=False, has lost it).
        With program (a harness.program.Program), fail at once if that program ends."""
        what = "view %d to %s the keyboard focus" % (window, "get" if focused else "lose")
        wait_for_focus_on(self, window, what, program, timeout, focused)

    def describe(self):
        """The views and the end of sway's log, for failure messages."""
        try:
            views = json.dumps(self.views(), indent=1)[:3000]
        except (HarnessError, subprocess.SubprocessError, ValueError) as error:
            views = "(no tree: %s)" % error
        return "--- views ---\n%s\n--- sway log (end) ---\n%s" % (views, self.log()[-1500:])

    def geometry(self, window):
        """(x, y, width, height) of the view's surface on the output."""
        node = self.view(window)
        if node is None:
            raise HarnessError("no view %d\n%s" % (window, self.describe()))
        rect, inner = node["rect"], node["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]

    def client_area(self, window):
        """A screenshot of the view's surface."""
        return self.screenshot(self.geometry(window))

    def screenshot(self, area):
        """The output's pixels in area, (x, y, width, height), as an RGB Image."""
        x, y, width, height = area
        result = self.run(["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), "-t", "ppm", "-"],
                          text=False)
        return Image.from_netpbm(result.stdout)

    # -- keys, as harness.xserver's Display presses them ------------------------------

    def key_down(self, key):
        self.keyboard.key_down(key)

    def key_up(self, key):
        self.keyboard.key_up(key)

    def tap_key(self, key):
        self.keyboard.tap(key)

    def hold_key(self, key, seconds=KEY_HOLD):
        self.keyboard.hold(key, seconds)


# ------------------------------------------------------------------------------------
# Test case base
# ------------------------------------------------------------------------------------


class WaylandTestCase(WindowTestCase):
    """Gives each test its own compositor, self.compositor, and programs on it that are always
    cleaned up; the rest is WindowTestCase's, with the compositor for the display."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: %s (scripts/test.sh installs them)" % ", ".join(missing))
        self.compositor = Compositor()
        self.addCleanup(self.compositor.close)
        self.compositor.start()

    # -- the display kind, as the scenarios shared by every kind (tests/scenarios) use it --

    SCREENS = ("sway",)

    def start_screen(self, kind=SCREENS[0]):
        """The test's compositor."""
        return self.compositor

    def pauses(self, screen):
        """A Pause for each way a view stands still here: the focus on an empty workspace of a
        second output (the view still on screen), and the view moved to another workspace.
        Wayland tells a client nothing of minimising, so that is no pause here."""
        return [
            Pause("the focus is on another output",
                  lambda program, window: self.focus_elsewhere(),
                  lambda program, window: self.restore_focus(screen), shown=True),
            Pause("moved to another workspace",
                  lambda program, window: screen.command("[pid=%d] move to workspace 7" %
                                                         program.proc.pid),
                  lambda program, window: screen.command("[pid=%d] focus" % program.proc.pid),
                  shown=False),
        ]

    def focus_elsewhere(self):
        """Give the focus to an empty workspace on a second output (made on first use)."""
        if not getattr(self, "_second_output", False):
            self.compositor.command("create_output")
            self._second_output = True
        self.compositor.command("focus output HEADLESS-2")

    def restore_focus(self, screen):
        """The focus back on the first output, where the program's views open."""
        screen.command("focus output HEADLESS-1")

    def close_window(self, screen, program, window):
        """The compositor's close (as a title bar's button or a key binding of its own would)."""
        screen.command("[pid=%d] kill" % program.proc.pid)

    def start_program(self, display, **options):
        """A program on display (the compositor), its stdout on a pty so that the frames can be
        counted live, and its one-copy lock in the compositor's runtime directory unless asked
        otherwise."""
        options.setdefault("use_pty", True)
        if isinstance(display, Compositor):
            options.setdefault("runtime_dir", display.runtime_dir)
        return super().start_program(display, **options)

    def assertFrameRun(self, program, number, at_least=1):
        """WindowTestCase's, and nothing on stderr: the program prints nothing there on
        Wayland either, and neither may SDL or the OpenGL below it."""
        super().assertFrameRun(program, number, at_least)
        self.assertEqual(program.read_stderr(), b"", "printed on stderr\n" + program.describe())

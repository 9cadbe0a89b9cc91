# harness.py: runs the built program in a real X server and drives it the way a person would.
#
# Each test gets its own Xvfb (and, when asked, openbox as a real window manager), its own
# working directory and its own XDG_RUNTIME_DIR, so the one-copy-per-user lock never couples
# two tests and CTest can run the test files in parallel. Every wait polls a condition under a
# deadline; everything started is stopped and every temporary directory removed through
# unittest's cleanups, which run even when a test fails.
#
# DEPENDENCIES: Python 3 standard library; Xvfb, openbox, xdpyinfo, xwininfo, xprop, xdotool,
#               wmctrl, xmessage and ImageMagick's import on PATH. SPIRAL_BINARY names the
#               program and SPIRAL_SOURCE_DIR the source tree (for data/texture/bullet2.png).
# LIMITATIONS:  X11 only. Keys go through XTEST, so they reach whichever window has the focus.
import math
import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import tty
import unittest
import zlib

SCREEN_WIDTH = 1920  # pixels, the virtual screen
SCREEN_HEIGHT = 1080  # pixels
SHEET_RELATIVE_PATH = os.path.join("data", "texture", "bullet2.png")

SERVER_START_TIMEOUT = 15.0  # seconds for Xvfb to answer and openbox to take the screen
FIRST_DISPLAY = 100  # lowest X display number tried, clear of the usual desktop ones
DISPLAY_SPREAD = 400  # display numbers tried; each test starts at its own place among them
WINDOW_TIMEOUT = 20.0  # seconds for the program's window to appear or get the focus
OUTPUT_TIMEOUT = 20.0  # seconds for expected console output
EXIT_TIMEOUT = 15.0  # seconds for the program to end after it was told to
TOOL_TIMEOUT = 15.0  # seconds for one X client tool call
POLL_INTERVAL = 0.05  # seconds between two looks at a condition
KEY_HOLD = 0.2  # seconds a key is held down
FRAMES_QUIET = 0.5  # seconds without a new frame number after which the loop counts as stopped
OTHER_TITLE = "spiral-test-other"  # title of the other client's window

REQUIRED_TOOLS = ("Xvfb", "openbox", "xdpyinfo", "xwininfo", "xprop", "xdotool", "wmctrl",
                  "xmessage", "import")

# X keysyms of the keys the tests press through their own XTEST connection
KEYSYMS = {"Escape": 0xFF1B}


class HarnessError(AssertionError):
    """Something the test needed did not happen in time; the message says what."""


def wait_for(condition, timeout, what):
    """Poll condition() until it returns a true value, which is returned; fail after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise HarnessError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(POLL_INTERVAL)


def stop_process(proc, grace=5.0):
    """End a process this harness started: SIGTERM, then SIGKILL after grace seconds."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=grace)


def read_text(path):
    try:
        with open(path, "r", errors="replace") as f:
            return f.read()
    except OSError as error:
        return "(cannot read %s: %s)" % (path, error.strerror)


def missing_tools():
    return [tool for tool in REQUIRED_TOOLS if shutil.which(tool) is None]


def spiral_binary():
    path = os.environ.get("SPIRAL_BINARY", "")
    if not path or not os.access(path, os.X_OK):
        raise HarnessError("SPIRAL_BINARY must name the built program (got %r)" % path)
    return path


def source_dir():
    path = os.environ.get("SPIRAL_SOURCE_DIR", "")
    if not path or not os.path.isdir(path):
        raise HarnessError("SPIRAL_SOURCE_DIR must name the source tree (got %r)" % path)
    return path


def sheet_source_path():
    return os.path.join(source_dir(), SHEET_RELATIVE_PATH)


def read_sheet():
    """The bytes of the sprite sheet the program ships with."""
    with open(sheet_source_path(), "rb") as f:
        return f.read()


# ------------------------------------------------------------------------------------
# The X server and the window manager
# ------------------------------------------------------------------------------------


class Display:
    """One Xvfb screen, optionally managed by openbox."""

    def __init__(self, window_manager=True):
        self.window_manager = window_manager
        self.number = None
        self.tempdir = tempfile.mkdtemp(prefix="spiral-x-")
        self._server = None
        self._wm = None
        self._keyboard = None

    @property
    def name(self):
        return ":%d" % self.number

    def env(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        env["SDL_VIDEODRIVER"] = "x11"
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        return env

    def start(self):
        self._start_server()
        if self.window_manager:
            self._start_window_manager()

    def _start_server(self):
        # Xvfb takes its display's lock file atomically and refuses a number already locked,
        # so parallel tests that pick the same free-looking number cannot both win: the loser
        # exits and tries the next. (-displayfd would pick a number too, but it takes no lock
        # file, leaving its number open to servers that look only at lock files.)
        first = FIRST_DISPLAY + os.getpid() % DISPLAY_SPREAD
        failures = []
        for offset in range(DISPLAY_SPREAD):
            number = FIRST_DISPLAY + (first - FIRST_DISPLAY + offset) % DISPLAY_SPREAD
            if (os.path.exists("/tmp/.X%d-lock" % number) or
                    os.path.exists("/tmp/.X11-unix/X%d" % number)):
                continue
            if self._try_server(number):
                return
            failures.append(":%d: %s" % (number, self.server_log().strip()[-300:]))
            if len(failures) >= 5:
                break
        raise HarnessError("could not start Xvfb on a free display:\n" + "\n".join(failures))

    def _try_server(self, number):
        """Start Xvfb on :number and wait until it answers; False if it lost the number."""
        log = open(os.path.join(self.tempdir, "xvfb.log"), "wb")
        try:
            self._server = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0",
                 "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        finally:
            log.close()
        self.number = number

        def answers():
            if self._server.poll() is not None:
                return "exited"
            # Only the lock file tells whose server answers on this number.
            if read_text("/tmp/.X%d-lock" % number).strip() != str(self._server.pid):
                return False
            return self.run(["xdpyinfo"], check=False).returncode == 0
        result = wait_for(answers, SERVER_START_TIMEOUT, "Xvfb on :%d to answer" % number)
        if result == "exited":
            self._server = None
            self.number = None
            return False
        return True

    def _start_window_manager(self):
        # openbox runs the --startup command just before it starts handling events, so the
        # file it touches says the window manager is ready. --sm-disable keeps it away from
        # the session manager of a desktop the tests may run in.
        ready = os.path.join(self.tempdir, "openbox.ready")
        log = open(os.path.join(self.tempdir, "openbox.log"), "wb")
        try:
            self._wm = subprocess.Popen(
                ["openbox", "--sm-disable", "--startup", "touch %s" % shlex.quote(ready)],
                env=self.env(), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True)
        finally:
            log.close()

        def managing():
            if self._wm.poll() is not None:
                raise HarnessError("openbox exited with status %d; its log:\n%s" %
                                   (self._wm.returncode, self.wm_log()))
            if not os.path.exists(ready):
                return False
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
            return "window id" in out
        wait_for(managing, SERVER_START_TIMEOUT, "openbox to manage %s" % self.name)

    def server_log(self):
        return read_text(os.path.join(self.tempdir, "xvfb.log"))

    def wm_log(self):
        if not self.window_manager:
            return "(no window manager)"
        return read_text(os.path.join(self.tempdir, "openbox.log"))

    def describe(self):
        """The display's windows and logs, for failure messages."""
        tree = self.run(["xwininfo", "-root", "-tree"], check=False)
        return ("--- windows on %s ---\n%s\n--- openbox log ---\n%s" %
                (self.name, (tree.stdout or tree.stderr).strip(), self.wm_log().strip()))

    def close(self):
        if self._keyboard is not None:
            self._keyboard.close()
            self._keyboard = None
        stop_process(self._wm)
        stop_process(self._server)
        self._wm = None
        self._server = None
        shutil.rmtree(self.tempdir, ignore_errors=True)

    # -- X client tools -------------------------------------------------------------

    def run(self, args, check=True, timeout=TOOL_TIMEOUT):
        """Run an X client against this display; text result. check=True fails on non-zero."""
        result = subprocess.run(args, env=self.env(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, errors="replace",
                                timeout=timeout)
        if check and result.returncode != 0:
            raise HarnessError("%s failed with status %d: %s" %
                               (" ".join(args), result.returncode, result.stderr.strip()))
        return result

    def find_windows(self, name_pattern="^gamelib$", pid=None):
        """Ids of the mapped windows whose title matches (and that belong to pid, if given)."""
        args = ["xdotool", "search", "--all", "--onlyvisible", "--name", name_pattern]
        if pid is not None:
            args[3:3] = ["--pid", str(pid)]
        out = self.run(args, check=False).stdout
        return [int(word) for word in out.split()]

    def focused_window(self):
        """The window holding the keyboard focus (what XGetInputFocus reports), or None."""
        result = self.run(["xdotool", "getwindowfocus"], check=False)
        words = result.stdout.split()
        return int(words[0]) if result.returncode == 0 and words else None

    def geometry(self, window):
        """(x, y, width, height) of the window's client area in root coordinates."""
        out = self.run(["xwininfo", "-id", str(window)]).stdout
        fields = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("width", "Width"), ("height", "Height")):
            match = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(label), out, re.MULTILINE)
            if match is None:
                raise HarnessError("xwininfo printed no %s:\n%s" % (label, out))
            fields[key] = int(match.group(1))
        return fields["x"], fields["y"], fields["width"], fields["height"]

    def property(self, window, name):
        """xprop's text for one property of the window ('' when it is not set)."""
        out = self.run(["xprop", "-id", str(window), name]).stdout.strip()
        return "" if "not found" in out or "no such atom" in out else out

    def hold_key(self, key, seconds=KEY_HOLD):
        """Press and release a key through XTEST, as a real keyboard would."""
        self.run(["xdotool", "keydown", key])
        try:
            time.sleep(seconds)
        finally:
            self.run(["xdotool", "keyup", key])

    def keyboard(self):
        """This display's own XTEST connection (see XTestKeyboard), made on first use."""
        if self._keyboard is None:
            self._keyboard = XTestKeyboard(self.number)
        return self._keyboard

    def key_down(self, key):
        self.keyboard().send([(key, True)])

    def key_up(self, key):
        self.keyboard().send([(key, False)])

    def tap_key(self, key):
        """Press and release a key in one request batch: the program's next look at its
        events finds both at once, as it would a tap that falls between two key tests."""
        self.keyboard().send([(key, True), (key, False)])

    def wait_for_focus(self, window, timeout=WINDOW_TIMEOUT):
        try:
            wait_for(lambda: self.focused_window() == window, timeout,
                     "window 0x%x to get the keyboard focus" % window)
        except HarnessError as error:
            raise HarnessError("%s (it is on %r)\n%s" %
                               (error, self.focused_window(), self.describe())) from None

    def activate(self, window):
        """Give the window the focus as a click would (through the window manager if there is
        one, which also restores a minimised window) and wait until it has it."""
        if self.window_manager:
            self.run(["wmctrl", "-i", "-a", "0x%x" % window])
        else:
            self.run(["xdotool", "windowfocus", str(window)])
        self.wait_for_focus(window)

    def minimise(self, window):
        """Ask the window manager to minimise the window and wait until it is off the screen."""
        self.run(["xdotool", "windowminimize", str(window)])
        wait_for(lambda: "IsUnMapped" in self.run(["xwininfo", "-id", str(window)]).stdout,
                 WINDOW_TIMEOUT, "window 0x%x to be minimised" % window)

    def move(self, window, x, y):
        self.run(["xdotool", "windowmove", str(window), str(x), str(y)])

    def request_close(self, window):
        """Ask the window manager to close the window (_NET_CLOSE_WINDOW); it then sends the
        client WM_DELETE_WINDOW, as clicking the title bar's close button does."""
        self.run(["wmctrl", "-i", "-c", "0x%x" % window])

    def resize(self, window, width, height):
        self.run(["xdotool", "windowsize", str(window), str(width), str(height)])

    def client_area(self, window):
        """A screenshot of the window's client area."""
        x, y, width, height = self.geometry(window)
        return self.screenshot().crop(x, y, width, height)

    def screenshot(self, path=None):
        """The whole screen as an Image; also written to path as PNG when given."""
        if path is not None:
            self.run(["import", "-window", "root", path])
        result = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TOOL_TIMEOUT)
        if result.returncode != 0:
            raise HarnessError("import failed: %s" % result.stderr.decode(errors="replace"))
        return Image.from_ppm(result.stdout)


class XTestKeyboard:
    """Key presses and releases sent through XTEST on a connection of the harness's own.

    xdotool sends a press and its release as two requests with a round trip between them, so
    the program can look at its events in that gap and find the key down: about one tap in
    seventy was seen that way. Here both go to the server in one write; it makes both events
    in one go and the program finds them together in its queue, as it would a tap that fell
    between two key tests. Speaks just enough of the X protocol for that (little-endian, no
    authorisation, which a local Xvfb started without -auth accepts): the XTEST opcode, the
    keyboard mapping and FakeInput.
    """

    _KEY_PRESS = 2  # X event types
    _KEY_RELEASE = 3
    _FAKE_INPUT = 2  # XTEST minor opcode
    _QUERY_EXTENSION = 98  # core opcodes
    _GET_KEYBOARD_MAPPING = 101
    _GET_INPUT_FOCUS = 43
    _GENERIC_EVENT = 35

    def __init__(self, display_number):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self._sock.settimeout(TOOL_TIMEOUT)
            self._sock.connect("/tmp/.X11-unix/X%d" % display_number)
            self._sock.sendall(b"l\0" + struct.pack("<HHHH", 11, 0, 0, 0) + b"\0\0")
            status, reason_length, _, _, extra = struct.unpack("<BBHHH", self._read(8))
            setup = self._read(extra * 4)
            if status != 1:
                raise HarnessError("the X server refused the harness's XTEST connection: %s" %
                                   setup[:reason_length].decode(errors="replace"))
            self._min_keycode, self._max_keycode = setup[26], setup[27]
            self._opcode = self._extension_opcode(b"XTEST")
            self._keycodes = {}
        except BaseException:
            self._sock.close()
            raise

    def close(self):
        self._sock.close()

    def send(self, keys):
        """Send (key name, down) pairs in one write, then wait until the server has run them."""
        requests = b"".join(
            struct.pack("<BBHBBHIIIIhhIHBB", self._opcode, self._FAKE_INPUT, 9,
                        self._KEY_PRESS if down else self._KEY_RELEASE, self._keycode(key),
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
            for key, down in keys)
        self._sock.sendall(requests + struct.pack("<BBH", self._GET_INPUT_FOCUS, 0, 1))
        self._reply()

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self._sock.recv(size - len(data))
            if not chunk:
                raise HarnessError("the X server closed the harness's XTEST connection")
            data += chunk
        return data

    def _reply(self):
        """The next reply; events sent to every client (MappingNotify) are skipped."""
        while True:
            head = self._read(32)
            length = struct.unpack("<I", head[4:8])[0]
            if head[0] == 0:
                raise HarnessError("X error %d on the harness's XTEST connection" % head[1])
            if head[0] == 1:
                return head + self._read(length * 4)
            if head[0] & 0x7F == self._GENERIC_EVENT:
                self._read(length * 4)

    def _extension_opcode(self, name):
        pad = -len(name) % 4
        self._sock.sendall(struct.pack("<BBHHH", self._QUERY_EXTENSION, 0,
                                       2 + (len(name) + pad) // 4, len(name), 0) +
                           name + b"\0" * pad)
        reply = self._reply()
        if not reply[8]:
            raise HarnessError("the X server has no %s extension" % name.decode())
        return reply[9]

    def _keycode(self, key):
        if key not in self._keycodes:
            count = self._max_keycode - self._min_keycode + 1
            self._sock.sendall(struct.pack("<BBHBBH", self._GET_KEYBOARD_MAPPING, 0, 2,
                                           self._min_keycode, count, 0))
            reply = self._reply()
            per_keycode = reply[1]
            keysyms = struct.unpack("<%dI" % (count * per_keycode), reply[32:])
            for index in range(count):
                if KEYSYMS[key] in keysyms[index * per_keycode:(index + 1) * per_keycode]:
                    self._keycodes[key] = self._min_keycode + index
                    break
            else:
                raise HarnessError("no keycode gives %s" % key)
        return self._keycodes[key]


class OtherWindow:
    """Another client's window (xmessage), to take the focus or cover the program's window."""

    def __init__(self, display, x, y, width=120, height=60):
        self.display = display
        self.proc = subprocess.Popen(
            ["xmessage", "-title", OTHER_TITLE, "-geometry", "%dx%d+%d+%d" % (width, height, x, y),
             "another window"],
            env=display.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)

        def found():
            if self.proc.poll() is not None:
                raise HarnessError("xmessage exited with status %d" % self.proc.returncode)
            windows = display.find_windows("^%s$" % OTHER_TITLE)
            return windows[0] if windows else None
        self.window = wait_for(found, WINDOW_TIMEOUT, "the other window to appear")

    def close(self):
        stop_process(self.proc)


class Image:
    """An RGB picture, 3 bytes a pixel, rows top to bottom."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    @classmethod
    def from_ppm(cls, data):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if match is None or int(match.group(3)) != 255:
            raise HarnessError("import did not write an 8-bit PPM")
        width, height = int(match.group(1)), int(match.group(2))
        pixels = data[match.end():match.end() + width * height * 3]
        if len(pixels) != width * height * 3:
            raise HarnessError("the PPM from import is short")
        return cls(width, height, pixels)

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * 3
            rows.append(self.pixels[start:start + width * 3])
        return Image(width, height, b"".join(rows))

    def is_black(self):
        return self.pixels.count(0) == len(self.pixels)


# ------------------------------------------------------------------------------------
# The spiral as the window shows it
# ------------------------------------------------------------------------------------

CELL_SIZE = 32  # pixels, the bullet cell
CELL_TOP = 32  # pixels, the bullet cell's top row in the sheet
WHITE = b"\xff\xff\xff"
BLACK = b"\x00\x00\x00"

# The spiral's layout, for the harness's own reckoning of where each bullet is drawn
BULLET_COUNT = 100
INITIAL_SPREAD = 20.0  # pixels, after the pattern reset
SPREAD_STEP = 0.5  # pixels per step, widening and then narrowing
ROTATION_STEP = 0.05  # radians per step, clockwise while widening
LAST_WIDENING_STEP = 300  # steps already taken when the last widening step starts
HELD_STEPS = 351  # steps after which the spiral holds still
RADIUS_DIVISOR = 100.0  # bullet k lies k / 100 spreads from the centre
BULLET_ANGLE_STEP = math.pi / 18  # radians between neighbouring bullets
CENTRE = (400.0, 300.0)  # back-buffer pixels


def png_rgba(width, height, rgba):
    """An 8-bit RGBA PNG of rows top to bottom, each row unfiltered."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    stride = width * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def marker_sheet():
    """32 x 64, clear black everywhere but an opaque white top-left pixel of the bullet cell,
    so that every bullet leaves one white dot exactly at its drawn position."""
    rgba = bytearray(CELL_SIZE * 2 * CELL_SIZE * 4)
    rgba[CELL_TOP * CELL_SIZE * 4:CELL_TOP * CELL_SIZE * 4 + 4] = b"\xff\xff\xff\xff"
    return png_rgba(CELL_SIZE, 2 * CELL_SIZE, bytes(rgba))


def _single(value):
    """value rounded to single precision, as a float variable stores it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def spiral_positions(steps):
    """The 100 drawn top-left corners (back-buffer pixels) after this many pattern steps,
    worked out here on their own: spread and rotation rounded to single precision after each
    step, angles and the sums with the centre in double, truncation to pixels."""
    spread, rotation = _single(INITIAL_SPREAD), 0.0
    for step in range(min(steps, HELD_STEPS)):
        sign = 1.0 if step <= LAST_WIDENING_STEP else -1.0
        spread = _single(spread + sign * SPREAD_STEP)
        rotation = _single(rotation + sign * _single(ROTATION_STEP))
    positions = []
    for k in range(BULLET_COUNT):
        angle = k * BULLET_ANGLE_STEP + rotation
        radius = _single(_single(k / RADIUS_DIVISOR) * spread)
        positions.append((int(_single(math.cos(angle) * radius + CENTRE[0])),
                          int(_single(math.sin(angle) * radius + CENTRE[1]))))
    return tuple(positions)


def marker_dots(picture):
    """(the white dots outside the sheet's own place at the origin, the first few pixels that
    are neither black nor white) of a client area drawn with the marker sheet."""
    dots, strays = set(), []
    for y in range(picture.height):
        row = picture.pixels[y * picture.width * 3:(y + 1) * picture.width * 3]
        if row.count(0) == len(row):
            continue
        for x in range(picture.width):
            value = row[x * 3:x * 3 + 3]
            if value == BLACK or (x < CELL_SIZE and y < 2 * CELL_SIZE):
                continue
            if value == WHITE:
                dots.add((x, y))
            elif len(strays) < 5:
                strays.append((x, y, value.hex()))
    return dots, strays


# ------------------------------------------------------------------------------------
# The program
# ------------------------------------------------------------------------------------


class Program:
    """One run of the program from a fresh working directory.

    stdout goes to a file (where the C library buffers it fully, so it all arrives at exit)
    or, with use_pty, to a pseudo-terminal in raw mode, where it is unbuffered and can be
    read while the program runs: read_output(), frame_count() and wait_for_frames() see
    it live.
    """

    def __init__(self, display, with_sheet=True, runtime_dir=None, use_pty=False, workdir=None,
                 sheet=None, sheet_path_length=None):
        """sheet: bytes to put in place of the shipped sheet. sheet_path_length: nest the
        working directory so that the sheet's full path has this many characters."""
        self.display = display
        self.use_pty = use_pty
        self.tempdir = tempfile.mkdtemp(prefix="spiral-run-")
        if workdir is not None:
            # Another program's working directory, sheet included.
            self.workdir = workdir
            with_sheet = False
        elif sheet_path_length is not None:
            self.workdir = make_long_directory(self.tempdir,
                                               sheet_path_length - 1 - len(SHEET_RELATIVE_PATH))
        else:
            self.workdir = os.path.join(self.tempdir, "work")
            os.mkdir(self.workdir)
        if runtime_dir is None:
            runtime_dir = os.path.join(self.tempdir, "runtime")
            os.mkdir(runtime_dir, 0o700)
        self.runtime_dir = runtime_dir
        if sheet is not None:
            self.place_sheet(sheet)
        elif with_sheet:
            self.place_sheet(read_sheet())
        self.proc = None
        self._stdout_path = os.path.join(self.tempdir, "stdout")
        self._stderr_path = os.path.join(self.tempdir, "stderr")
        self._master = None
        self._live = bytearray()
        self._live_lock = threading.Lock()
        self._reader = None

    def place_sheet(self, data):
        """Put these bytes where the program looks for its sprite sheet."""
        path = os.path.join(self.workdir, SHEET_RELATIVE_PATH)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def start(self):
        env = self.display.env()
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        stderr = open(self._stderr_path, "wb")
        if self.use_pty:
            self._master, slave = os.openpty()
            # Raw mode: the terminal driver would otherwise turn each "\n" into "\r\n".
            tty.setraw(slave)
            stdout = slave
        else:
            stdout = open(self._stdout_path, "wb")
        try:
            self.proc = subprocess.Popen([spiral_binary()], cwd=self.workdir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                         start_new_session=True)
        finally:
            if self.use_pty:
                os.close(slave)
            else:
                stdout.close()
            stderr.close()
        if self.use_pty:
            self._reader = threading.Thread(target=self._read_pty, daemon=True)
            self._reader.start()
        return self

    def _read_pty(self):
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:  # EIO once the program has closed its end
                return
            if not chunk:
                return
            with self._live_lock:
                self._live += chunk

    # -- state ------------------------------------------------------------------------

    @property
    def returncode(self):
        return self.proc.poll()

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=EXIT_TIMEOUT):
        """The exit status; fails with the program's output if it does not end in time."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the program did not end within %.0f s\n%s" %
                               (timeout, self.describe())) from None

    def read_output(self):
        """Everything the program wrote to stdout so far (all of it, once it has ended)."""
        if self.use_pty:
            if self.proc.poll() is not None and self._reader is not None:
                self._reader.join(timeout=EXIT_TIMEOUT)
            with self._live_lock:
                return bytes(self._live)
        try:
            with open(self._stdout_path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def read_stderr(self):
        try:
            with open(self._stderr_path, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def read_log(self):
        """Log.txt from the working directory, or None if the program wrote none."""
        try:
            with open(os.path.join(self.workdir, "Log.txt"), "rb") as f:
                return f.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return None

    def cpu_seconds(self):
        """Processor time the program has used so far, user and system."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def frames(self):
        """The per-frame numbers printed after the start-up lines, as a string."""
        return split_output(self.read_output())[1]

    def frame_count(self):
        """How many frames have printed their number so far."""
        return count_frames(self.frames())

    def describe(self):
        """What the program did, for failure messages."""
        out = self.read_output()
        if len(out) > 600:
            out = out[:400] + b" ... " + out[-150:]
        if self.proc is None:
            state = "not started"
        elif self.running():
            state = "still running"
        else:
            state = "exit status %d" % self.proc.returncode
        return ("program %s, working directory %s\n--- stdout ---\n%s\n--- stderr ---\n%s\n"
                "--- Log.txt ---\n%s" % (state, self.workdir, out.decode(errors="replace"),
                                         self.read_stderr().decode(errors="replace"),
                                         self.read_log()))

    # -- waiting on the program ---------------------------------------------------------

    def _alive_or_fail(self, what):
        if self.proc.poll() is not None:
            raise HarnessError("the program ended while waiting for %s\n%s" %
                               (what, self.describe()))

    def wait_for_window(self, timeout=WINDOW_TIMEOUT):
        """The id of the program's mapped window titled 'gamelib'."""
        what = "its window"

        def found():
            self._alive_or_fail(what)
            windows = self.display.find_windows(pid=self.proc.pid)
            return windows[0] if windows else None
        try:
            return wait_for(found, timeout, what)
        except HarnessError as error:
            raise HarnessError("%s\n%s\n%s\n%s" % (error, self.describe(),
                                                  self.display.describe(),
                                                  self.stack_dump())) from None

    def stack_dump(self):
        """Where a program that seems stuck is, if gdb is at hand."""
        if shutil.which("gdb") is None or not self.running():
            return "(no stack: gdb missing or the program ended)"
        result = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-nx",
                                 "-ex", "thread apply all bt"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, errors="replace",
                                timeout=60)
        lines = [line for line in result.stdout.splitlines() if line.startswith(("#", "Thread"))]
        return "--- program stack ---\n" + "\n".join(lines)

    def wait_for_focus(self, window, timeout=WINDOW_TIMEOUT):
        """Wait until the window holds the keyboard focus, as it must before keys reach it."""
        what = "window 0x%x to get the keyboard focus" % window

        def focused():
            self._alive_or_fail(what)
            return self.display.focused_window() == window
        try:
            wait_for(focused, timeout, what)
        except HarnessError as error:
            raise HarnessError("%s (focus is on %r)\n%s" %
                               (error, self.display.focused_window(), self.describe())) from None

    def wait_for_frames(self, count, timeout=OUTPUT_TIMEOUT):
        """Wait until at least count more frame numbers than now have been printed (pty only)."""
        if not self.use_pty:
            raise HarnessError("live output needs Program(use_pty=True)")
        start = self.frame_count()
        what = "%d more frames after %d" % (count, start)

        def enough():
            self._alive_or_fail(what)
            return self.frame_count() >= start + count
        try:
            wait_for(enough, timeout, what)
        except HarnessError as error:
            raise HarnessError("%s\n%s" % (error, self.describe())) from None

    def wait_until_frames_stop(self, quiet=FRAMES_QUIET, timeout=OUTPUT_TIMEOUT):
        """Wait until no frame number has come for quiet seconds (pty only); the count."""
        if not self.use_pty:
            raise HarnessError("live output needs Program(use_pty=True)")
        last = [self.frame_count(), time.monotonic()]
        what = "the frame numbers to stop"

        def stopped():
            self._alive_or_fail(what)
            count = self.frame_count()
            if count != last[0]:
                last[:] = [count, time.monotonic()]
            return time.monotonic() - last[1] >= quiet
        try:
            wait_for(stopped, timeout, what)
        except HarnessError as error:
            raise HarnessError("%s (still %d at the end)\n%s" %
                               (error, self.frame_count(), self.describe())) from None
        return last[0]

    def kill(self):
        """End the program at once with SIGKILL, as a crash would: no shutdown runs."""
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=EXIT_TIMEOUT)

    def stop(self):
        stop_process(self.proc)

    def close(self):
        self.stop()
        if self._reader is not None:
            self._reader.join(timeout=EXIT_TIMEOUT)
        if self._master is not None:
            os.close(self._master)
            self._master = None
        shutil.rmtree(self.tempdir, ignore_errors=True)


def make_long_directory(parent, length):
    """Make a directory under parent whose real path has exactly length characters (at
    least that of parent's plus two), nesting names no longer than the file system allows."""
    path = os.path.realpath(parent)
    if length < len(path) + 2:
        raise HarnessError("%s is already too long for a %d-character path" % (path, length))
    name_max = os.pathconf(path, "PC_NAME_MAX")
    while len(path) < length:
        room = length - len(path) - 1
        # Never leave room for just the "/" of a next name with no name after it.
        name_length = room if room <= name_max else min(name_max, room - 2)
        path = os.path.join(path, "d" * name_length)
        os.mkdir(path)
    return path


def split_output(data):
    """(the four start-up lines, the rest) of the program's stdout; missing lines are ''."""
    text = data.decode("utf-8", errors="replace")
    parts = text.split("\n", 4)
    lines = parts[:4] + [""] * (4 - min(len(parts), 4))
    rest = parts[4] if len(parts) > 4 else ""
    return lines, rest


def count_frames(frames):
    """How many per-frame results a run of '0's and '-1's holds."""
    return len(re.findall(r"-?\d", frames))


# ------------------------------------------------------------------------------------
# Test case base
# ------------------------------------------------------------------------------------


class WindowTestCase(unittest.TestCase):
    """Gives each test displays and programs that are always cleaned up."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: %s (scripts/test.sh installs them)" % ", ".join(missing))

    def start_display(self, window_manager=True):
        display = Display(window_manager=window_manager)
        self.addCleanup(display.close)
        display.start()
        return display

    def start_program(self, display, **options):
        program = Program(display, **options)
        self.addCleanup(program.close)
        return program.start()

    def start_other_window(self, display, x=0, y=0, width=120, height=60):
        """Another client's window at (x, y) of the screen; openbox gives it the focus."""
        other = OtherWindow(display, x, y, width, height)
        self.addCleanup(other.close)
        return other

    def start_frame_loop(self, display, **options):
        """A program in its frame loop: window shown, focused, frames being printed."""
        program = self.start_program(display, use_pty=True, **options)
        window = program.wait_for_window()
        program.wait_for_focus(window)
        program.wait_for_frames(1)
        return program, window

    def end_with_escape(self, program):
        """Hold Escape and return the exit status."""
        program.display.hold_key("Escape")
        return program.wait()

    def assertExitStatus(self, program, expected):
        status = program.wait()
        self.assertEqual(status, expected, "unexpected exit status\n" + program.describe())

    def assertStartupLines(self, program, trace_handle):
        """The three path lines for the working directory and the load's trace line."""
        lines, _ = split_output(program.read_output())
        sheet = os.path.join(os.path.realpath(program.workdir), SHEET_RELATIVE_PATH)
        expected = [
            "FullPath : %s" % sheet,
            "FullPath Length : %d" % len(sheet),
            "FilePart : bullet2.png",
            "%s[91]:%d" % (os.path.join(source_dir(), "Source.cpp"), trace_handle),
        ]
        self.assertEqual(lines, expected, "start-up lines differ\n" + program.describe())

    def assertFrameRun(self, program, number, at_least=1):
        """Everything after the start-up lines is one number per frame, all equal to number."""
        frames = program.frames()
        self.assertRegex(frames, r"\A(?:%s)+\Z" % re.escape(str(number)),
                         "expected a run of %d after the start-up lines\n%s" %
                         (number, program.describe()))
        self.assertGreaterEqual(count_frames(frames), at_least, program.describe())


# ------------------------------------------------------------------------------------
# Start-up conditions: no display, a changed environment, closed standard streams, an X
# server that goes away. (Helpers for test_startup.py and test_log.py.)
# ------------------------------------------------------------------------------------


class NoDisplay:
    """Stands in for a Display where the program must find none: its env() has no DISPLAY,
    WAYLAND_DISPLAY or SDL_VIDEODRIVER, and nothing else of a display is offered."""

    def __init__(self):
        self.tempdir = tempfile.mkdtemp(prefix="spiral-nodisplay-")

    def env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        return env

    def close(self):
        shutil.rmtree(self.tempdir, ignore_errors=True)


class ProgramStartedWith(Program):
    """A Program (stdout to a file) whose environment is changed by env_changes (None removes
    a variable) and whose standard descriptors listed in closed are closed as it starts."""

    def __init__(self, display, env_changes=None, closed=(), **options):
        super().__init__(display, **options)
        self.env_changes = dict(env_changes or {})
        self.closed = tuple(closed)

    def start(self):
        env = self.display.env()
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        for name, value in self.env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        closed = self.closed

        def close_streams():
            for fd in closed:
                os.close(fd)
        stdout = open(self._stdout_path, "wb")
        stderr = open(self._stderr_path, "wb")
        try:
            self.proc = subprocess.Popen([spiral_binary()], cwd=self.workdir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                         start_new_session=True,
                                         preexec_fn=close_streams if closed else None)
        finally:
            stdout.close()
            stderr.close()
        return self


def kill_server(display):
    """End the display's X server at once with SIGKILL, as a crash would."""
    server = display._server
    if server is not None and server.poll() is None:
        server.kill()
        server.wait(timeout=EXIT_TIMEOUT)

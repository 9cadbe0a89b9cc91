# harness/xserver.py: an X server of a test's own and the X clients that drive it.
#
# Display starts Xvfb on a free display number (and, when asked, openbox as a real window
# manager) with its own HOME, and stops both in close(). Its methods run the X client tools
# against it (xdotool, wmctrl, xprop, xwininfo), find windows, move the focus, minimise, move and
# close windows, take screenshots and press keys. Keys go through the harness's own XTEST
# connection (XTestKeyboard), so a press and its release can reach the server in one write.
# OtherWindow is another client's window (xmessage), to take the focus or cover the program's.
#
# DEPENDENCIES: Python 3 standard library; Xvfb, openbox, xdpyinfo, xwininfo, xprop, xdotool,
#               wmctrl, xmessage and ImageMagick's import on PATH (REQUIRED_TOOLS).
# LIMITATIONS:  X11 only. Keys go through XTEST, so they reach whichever window has the focus.
import os
import re
import shlex
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from harness.common import (HarnessError, fail_if_exited, read_text, start_logged, stop_process,
                            wait_for, wait_for_focus_on)
from harness.images import Image

SCREEN_WIDTH = 1920  # pixels, the virtual screen
SCREEN_HEIGHT = 1080  # pixels

SERVER_START_TIMEOUT = 15.0  # seconds for Xvfb to answer and openbox to take the screen
WM_START_TIMEOUT = 30.0  # seconds for a desktop's window manager (mutter, kwin) to take it
FIRST_DISPLAY = 100  # lowest X display number tried, clear of the usual desktop ones
DISPLAY_SPREAD = 400  # display numbers tried; each test starts at its own place among them
WINDOW_TIMEOUT = 20.0  # seconds for a window to appear, get the focus or be minimised
TOOL_TIMEOUT = 15.0  # seconds for one X client tool call
KEY_HOLD = 0.2  # seconds a key is held down
OTHER_TITLE = "spiral-test-other"  # title of the other client's window

REQUIRED_TOOLS = ("Xvfb", "openbox", "xdpyinfo", "xwininfo", "xprop", "xdotool", "wmctrl",
                  "xmessage", "import")

# X keysyms of the keys the tests press
KEYSYMS = {"Escape": 0xFF1B, "Return": 0xFF0D, "space": 0x0020, "q": 0x0071}


def socket_path(number):
    """The X server's socket file for display :number."""
    return "/tmp/.X11-unix/X%d" % number


def missing_tools():
    return [tool for tool in REQUIRED_TOOLS if shutil.which(tool) is None]


class NoDisplay:
    """Stands in for a Display where the program must find none: its env() has no DISPLAY,
    WAYLAND_DISPLAY or SDL_VIDEODRIVER, and nothing else of a display is offered.

    number is a display number that no server answers on while this lives: its lock file is
    taken in this process's name, so no Xvfb of a test running beside it can start there."""

    def __init__(self):
        self.tempdir = tempfile.mkdtemp(prefix="spiral-nodisplay-")
        self.number = None
        self._lock = None
        self._reserve_number()

    def _reserve_number(self):
        # The lock file the X server itself would write (its pid, ten columns), made only if no
        # other exists; a number whose socket file is there is in use without one.
        first = FIRST_DISPLAY + os.getpid() % DISPLAY_SPREAD
        for offset in range(DISPLAY_SPREAD):
            number = FIRST_DISPLAY + (first - FIRST_DISPLAY + offset) % DISPLAY_SPREAD
            lock = "/tmp/.X%d-lock" % number
            if os.path.exists(socket_path(number)):
                continue
            try:
                descriptor = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            with os.fdopen(descriptor, "w") as stream:
                stream.write("%10d\n" % os.getpid())
            self.number, self._lock = number, lock
            return
        raise HarnessError("no free X display number to hold for a test without a display")

    def env(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        env["HOME"] = self.tempdir
        env["XDG_CONFIG_HOME"] = os.path.join(self.tempdir, "config")
        env["XDG_CACHE_HOME"] = os.path.join(self.tempdir, "cache")
        return env

    def close(self):
        if self._lock is not None:
            try:
                os.remove(self._lock)
            except FileNotFoundError:
                pass
            self._lock = None
        shutil.rmtree(self.tempdir, ignore_errors=True)


class WindowManager:
    """A window manager other than openbox for a Display (harness.mutter, harness.kwin,
    harness.xfwm4): name (as it names itself in _NET_WM_NAME on its check window), the
    command that starts it on a display, and the variables it needs beyond the display's.
    It counts as ready once its check window (_NET_SUPPORTING_WM_CHECK) names it."""

    name = None
    tools = ()  # what must be on PATH for it
    composited = False  # draws the screen itself from the windows' own pictures

    def command(self, display):
        raise NotImplementedError

    def env(self, display):
        return display.env()

    def missing_tools(self):
        return [tool for tool in self.tools if shutil.which(tool) is None]


class Display:
    """One Xvfb screen of size (width, height), managed by openbox (window_manager=True), by
    another window manager (a WindowManager) or by none (False)."""

    def __init__(self, window_manager=True, size=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        self.window_manager = window_manager
        self.size = size
        self.number = None
        self.tempdir = tempfile.mkdtemp(prefix="spiral-x-")
        self._server = None
        self._wm = None
        self._keyboard = None

    @property
    def wm_name(self):
        """What manages the screen, for messages: "openbox", another's name, or None."""
        if isinstance(self.window_manager, WindowManager):
            return self.window_manager.name
        return "openbox" if self.window_manager else None

    @property
    def name(self):
        return ":%d" % self.number

    @property
    def server_pid(self):
        return self._server.pid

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
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists(socket_path(number)):
                continue
            if self._try_server(number):
                return
            failures.append(":%d: %s" % (number, self.server_log().strip()[-300:]))
            if len(failures) >= 5:
                break
        raise HarnessError("could not start Xvfb on a free display:\n" + "\n".join(failures))

    def _try_server(self, number):
        """Start Xvfb on :number and wait until it answers; False if it lost the number."""
        self._server = start_logged(
            self.server_command(number), os.path.join(self.tempdir, "xvfb.log"))
        self.number = number

        def answers():
            if self._server.poll() is not None:
                return "exited"
            # Only the lock file tells whose server answers on this number.
            if read_text("/tmp/.X%d-lock" % number).strip() != str(self._server.pid):
                return False
            # The socket file too: X clients of libxcb reach the server through its abstract
            # socket first and would answer without it, but the harness's own XTEST keyboard
            # and other clients connect to the file.
            if not os.path.exists(socket_path(number)):
                return False
            return self.run(["xdpyinfo"], check=False).returncode == 0
        result = wait_for(answers, SERVER_START_TIMEOUT, "Xvfb on :%d to answer" % number)
        if result == "exited":
            self._server = None
            self.number = None
            return False
        return True

    def server_command(self, number):
        """The X server's command line for display :number."""
        return ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % self.size, "-nolisten",
                "tcp", "-noreset"]

    def _start_window_manager(self):
        if isinstance(self.window_manager, WindowManager):
            self._start_other_window_manager(self.window_manager)
            return
        # openbox runs the --startup command just before it starts handling events, so the
        # file it touches says the window manager is ready. --sm-disable keeps it away from
        # the session manager of a desktop the tests may run in.
        ready = os.path.join(self.tempdir, "openbox.ready")
        self._wm = start_logged(
            ["openbox", "--sm-disable", "--startup", "touch %s" % shlex.quote(ready)],
            os.path.join(self.tempdir, "openbox.log"), env=self.env())

        def managing():
            fail_if_exited(self._wm, "openbox", self.wm_log)
            if not os.path.exists(ready):
                return False
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
            return "window id" in out
        wait_for(managing, SERVER_START_TIMEOUT, "openbox to manage %s" % self.name)

    def _start_other_window_manager(self, manager):
        missing = manager.missing_tools()
        if missing:
            raise HarnessError("%s cannot start: missing %s (scripts/test.sh installs them)" %
                               (manager.name, ", ".join(missing)))
        self._wm = start_logged(manager.command(self), self._wm_log_path(),
                                env=manager.env(self))

        def managing():
            fail_if_exited(self._wm, manager.name, self.wm_log)
            return self.managed_by() == manager.name
        try:
            wait_for(managing, WM_START_TIMEOUT, "%s to manage %s" % (manager.name, self.name))
        except HarnessError as error:
            raise HarnessError("%s\n--- its log ---\n%s" % (error, self.wm_log())) from None

    def managed_by(self):
        """The name the running window manager gives its check window, or None."""
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
        match = re.search(r"window id # (0x[0-9a-f]+)", out)
        if match is None:
            return None
        name = self.run(["xprop", "-id", match.group(1), "_NET_WM_NAME"], check=False).stdout
        match = re.search(r'= "(.*)"', name)
        return match.group(1) if match else None

    def _wm_log_path(self):
        return os.path.join(self.tempdir, "%s.log" % (self.wm_name or "wm"))

    def server_log(self):
        return read_text(os.path.join(self.tempdir, "xvfb.log"))

    def wm_log(self):
        if not self.window_manager:
            return "(no window manager)"
        return read_text(self._wm_log_path())

    def describe(self):
        """The display's windows and logs, for failure messages."""
        tree = self.run(["xwininfo", "-root", "-tree"], check=False)
        return ("--- windows on %s ---\n%s\n--- %s log ---\n%s" %
                (self.name, (tree.stdout or tree.stderr).strip(), self.wm_name,
                 self.wm_log().strip()))

    def kill_server(self):
        """End the X server at once with SIGKILL, as a crash would."""
        if self._server is not None and self._server.poll() is None:
            self._server.kill()
            self._server.wait(timeout=SERVER_START_TIMEOUT)

    def close(self):
        if self._keyboard is not None:
            self._keyboard.close()
            self._keyboard = None
        # A desktop's window manager runs inside a dbus-run-session, which leaves its bus
        # daemon running when it is ended alone: the whole group goes.
        stop_process(self._wm, group=isinstance(self.window_manager, WindowManager))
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

    def frame(self, window):
        """(x, y, width, height) of the window with the window manager's frame around it, in
        root coordinates, from the client area and _NET_FRAME_EXTENTS (none: the client's)."""
        x, y, width, height = self.geometry(window)
        extents = self.property(window, "_NET_FRAME_EXTENTS")
        left = right = top = bottom = 0
        if "=" in extents:
            left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
        return x - left, y - top, left + width + right, top + height + bottom

    def property(self, window, name):
        """xprop's text for one property of the window ('' when it is not set)."""
        out = self.run(["xprop", "-id", str(window), name]).stdout.strip()
        return "" if "not found" in out or "no such atom" in out else out

    def hold_key(self, key, seconds=KEY_HOLD):
        """Press a key, hold it down for seconds and release it, as a real keyboard would."""
        self.key_down(key)
        try:
            time.sleep(seconds)
        finally:
            self.key_up(key)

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

    def wait_for_focus(self, window, program=None, timeout=WINDOW_TIMEOUT, focused=True):
        """Wait until the window holds the keyboard focus, as it must before keys reach it (or,
        focused=False, has lost it). With program (a harness.program.Program), fail at once if
        that program ends."""
        what = "window 0x%x to %s the keyboard focus" % (window, "get" if focused else "lose")
        wait_for_focus_on(self, window, what, program, timeout, focused)

    def activate(self, window):
        """Give the window the focus as a click would (through the window manager if there is
        one, which also restores a minimised window) and wait until it has it."""
        if isinstance(self.window_manager, WindowManager):
            if self.minimised(window):
                # As a task bar asks (_NET_ACTIVE_WINDOW from a pager)
                self.run(["xdotool", "windowactivate", str(window)])
            else:
                # A click in the window, as a user gives it the focus: xfwm4 passes over the
                # first activation request after another client took the focus itself.
                x, y, width, height = self.geometry(window)
                self.run(["xdotool", "mousemove", "--sync", str(x + width // 2),
                          str(y + height // 2), "click", "1"])
        elif self.window_manager:
            self.run(["wmctrl", "-i", "-a", "0x%x" % window])
        else:
            self.run(["xdotool", "windowfocus", str(window)])
        self.wait_for_focus(window)

    def minimise(self, window):
        """Ask the window manager to minimise the window and wait until it is off the screen."""
        self.run(["xdotool", "windowminimize", str(window)])
        wait_for(lambda: self.minimised(window), WINDOW_TIMEOUT,
                 "window 0x%x to be minimised" % window)

    def minimised(self, window):
        """Unmapped (openbox, xfwm4), or hidden while it stays mapped (mutter, whose
        compositor keeps a minimised window's picture)."""
        if "IsUnMapped" in self.run(["xwininfo", "-id", str(window)]).stdout:
            return True
        return "_NET_WM_STATE_HIDDEN" in self.property(window, "_NET_WM_STATE")

    def move(self, window, x, y):
        self.run(["xdotool", "windowmove", str(window), str(x), str(y)])

    def request_close(self, window):
        """Ask the window manager to close the window (_NET_CLOSE_WINDOW); it then sends the
        client WM_DELETE_WINDOW, as clicking the title bar's close button does."""
        self.run(["wmctrl", "-i", "-c", "0x%x" % window])

    def resize(self, window, width, height):
        self.run(["xdotool", "windowsize", str(window), str(width), str(height)])

    def client_area(self, window):
        """A screenshot of the window's client area. Under a compositing window manager, the
        window's own picture: the screen may still show an animation (mutter's restore)."""
        if getattr(self.window_manager, "composited", False):
            return self.screenshot(window)
        x, y, width, height = self.geometry(window)
        return self.screenshot().crop(x, y, width, height)

    def screenshot(self, window=None):
        """The whole screen (or that window's contents) as an RGB Image."""
        source = "root" if window is None else "0x%x" % window
        result = subprocess.run(["import", "-window", source, "-depth", "8", "ppm:-"],
                                env=self.env(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TOOL_TIMEOUT)
        if result.returncode != 0:
            raise HarnessError("import failed: %s" % result.stderr.decode(errors="replace"))
        return Image.from_netpbm(result.stdout)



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
            self._sock.connect(socket_path(display_number))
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
        """Send (key name, down) pairs in one write, then wait until the server has run them.
        XTEST makes and delivers each key event as it runs the request, and the server writes
        key events out to their client before it runs the next request, so once the reply to
        the GetInputFocus that follows them is here they are in the focused client's socket."""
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
        if key not in KEYSYMS:
            raise HarnessError("no keysym known for %r: add it to KEYSYMS" % key)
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

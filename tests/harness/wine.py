# harness/wine.py: runs the Windows build (spiral.exe) under wine in a real X server, for the
# window tests in tests/windows.
#
# Each test gets its own X server (harness.xserver.Display: Xvfb, and openbox when asked) and
# its own wine prefix, hard-linked from a template prefix made once, so each has its own wineserver:
# the one-copy check of one test never sees another test's program. The console the program
# opens is its own window under wine; the tests read its screen buffer with read_console.exe
# and look for the program's window from another process with find_window.exe, both run in the
# same prefix.
#
# DEPENDENCIES: harness.common, harness.xserver and harness.program (the sheet, waiting, the X
#               server and its tools, frame counting, time-outs); wine; the Windows build: SPIRAL_WINDOWS_EXE (spiral.exe), SPIRAL_WINDOWS_HELPERS (the
#               folder of find_window.exe and read_console.exe), SPIRAL_WINE_TEMPLATE (the
#               template prefix, made on first use), SPIRAL_SOURCE_DIR.
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import tty
import unittest

from harness.common import (SHEET_RELATIVE_PATH, HarnessError, cpu_seconds, read_sheet,
                            stop_process, wait_for)
from harness.program import EXIT_TIMEOUT, OUTPUT_TIMEOUT, count_frames
from harness.xserver import WINDOW_TIMEOUT, Display, missing_tools

WINE64 = os.environ.get("SPIRAL_WINE64", "/usr/lib/wine/wine64")
WINDOW_CLASS = "D123987X"
EXE_NAME = "spiral.exe"
STARTED_TWICE = "二重起動されています、ソフトを終了します"
HELPER_TIMEOUT = 30.0  # seconds for one helper run (wine starts the first one slowly)
CONSOLE_COLUMNS = 80  # characters a row of wine's console screen buffer holds


def windows_exe():
    return os.environ["SPIRAL_WINDOWS_EXE"]


def helper(name):
    return os.path.join(os.environ["SPIRAL_WINDOWS_HELPERS"], name)


def wine_env(prefix):
    env = {"WINEPREFIX": prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
           "WINEDLLOVERRIDES": "mscoree,mshtml="}
    return env


def template_prefix():
    """The template wine prefix, made once (concurrent first calls wait for each other)."""
    prefix = os.environ["SPIRAL_WINE_TEMPLATE"]
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            env = dict(os.environ, **wine_env(prefix))
            env.pop("DISPLAY", None)
            subprocess.run([WINE64, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300,
                           check=True)
            # wineboot returns before its wineserver has written the registry out.
            subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=env, timeout=60)
    return prefix


def copy_prefix(template, prefix):
    """A prefix of its own: the template's files hard-linked (wine only reads them), its
    registry files copied (wineserver rewrites those)."""
    shutil.copytree(template, prefix, symlinks=True, copy_function=os.link)
    for name in os.listdir(prefix):
        if name.endswith(".reg"):
            path = os.path.join(prefix, name)
            os.unlink(path)
            shutil.copy2(os.path.join(template, name), path)


def windows_path(path):
    """How wine names a path of this machine: on drive Z:, with backslashes."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def console_rows(text, columns=CONSOLE_COLUMNS):
    """The rows of a console screen buffer that shows text written from its top-left."""
    rows = []
    for line in text.split("\n"):
        while len(line) > columns:
            rows.append(line[:columns])
            line = line[columns:]
        rows.append(line)
    return rows


class Wine:
    """One wine prefix for one test, and the helpers run in it."""

    def __init__(self, display):
        self.display = display
        self.tempdir = tempfile.mkdtemp(prefix="spiral-wine-")
        self.prefix = os.path.join(self.tempdir, "prefix")
        copy_prefix(template_prefix(), self.prefix)

    def env(self):
        env = self.display.env()
        # The Linux tests' choice of SDL's X11 driver means nothing to SDL on Windows.
        env.pop("SDL_VIDEODRIVER", None)
        env.update(wine_env(self.prefix))
        return env

    def run_helper(self, args):
        return subprocess.run([WINE64] + args, env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=HELPER_TIMEOUT)

    def find_window(self, window_class=WINDOW_CLASS):
        """(title, client width, client height, style) of the window of that class, as another
        process finds it with FindWindowA, or None."""
        result = self.run_helper([helper("find_window.exe"), window_class])
        if result.returncode != 0:
            return None
        title, width, height, style = result.stdout.decode("utf-8", "replace").strip().split("|")
        return title, int(width), int(height), int(style, 16)

    def console(self, exe=EXE_NAME):
        """(the rows of the program's console, right-trimmed, (cursor row, column)), or None."""
        out = os.path.join(self.tempdir, "console.txt")
        result = self.run_helper([helper("read_console.exe"), exe, windows_path(out)])
        if result.returncode != 0 or not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            lines = f.read().decode("cp1252", "replace").split("\n")
        cursor = re.match(r"cursor (\d+) (\d+)", lines[-2])
        return lines[:-2], (int(cursor.group(1)), int(cursor.group(2)))

    def close(self):
        # This test's own wineserver, and every process of its prefix with it.
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env(),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        shutil.rmtree(self.tempdir, ignore_errors=True)


def pty_text(data):
    """What wine's console sent to a pseudo-terminal, as text: it writes each character between
    cursor escapes and moves the cursor instead of writing blanks, so the escapes and line
    ends are dropped (and with them the blanks)."""
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|[\r\n]", b"", data)
    return text.decode("cp1252", "replace")


class WineProgram:
    """One run of spiral.exe from a fresh working directory, in a test's wine prefix.

    With use_pty its standard output is a pseudo-terminal: wine then shows the console there,
    live, instead of in a console window of its own (see pty_text)."""

    def __init__(self, wine, sheet=None, with_sheet=True, workdir=None, use_pty=False):
        self.wine = wine
        self.use_pty = use_pty
        self._master = None
        self._live = bytearray()
        self._live_lock = threading.Lock()
        self.tempdir = tempfile.mkdtemp(prefix="spiral-run-")
        self.workdir = workdir or os.path.join(self.tempdir, "work")
        os.makedirs(self.workdir, exist_ok=True)
        if sheet is not None:
            self.place_sheet(sheet)
        elif with_sheet and workdir is None:
            self.place_sheet(read_sheet())
        self.proc = None
        self._stdout_path = os.path.join(self.tempdir, "stdout")

    def place_sheet(self, data):
        path = os.path.join(self.workdir, SHEET_RELATIVE_PATH)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def start(self):
        with open(self._stdout_path, "wb") as log:
            stdout = log
            if self.use_pty:
                self._master, stdout = os.openpty()
                tty.setraw(stdout)
            try:
                self.proc = subprocess.Popen([WINE64, windows_exe()], cwd=self.workdir,
                                             env=self.wine.env(), stdin=subprocess.DEVNULL,
                                             stdout=stdout, stderr=log, start_new_session=True)
            finally:
                if self.use_pty:
                    os.close(stdout)
        self.started = time.monotonic()
        if self.use_pty:
            threading.Thread(target=self._read_pty, daemon=True).start()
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

    def pty_output(self):
        """Everything the console sent to the pseudo-terminal so far, as pty_text gives it."""
        with self._live_lock:
            return pty_text(bytes(self._live))

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=EXIT_TIMEOUT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("spiral.exe did not end within %.0f s\n%s" %
                              (timeout, self.describe())) from None

    def read_log(self):
        path = os.path.join(self.workdir, "Log.txt")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def console(self):
        return self.wine.console()

    def frames(self):
        """The per-frame numbers on the console so far (rows after the four start-up lines,
        joined), or '' while there are none."""
        screen = self.console()
        if screen is None:
            return ""
        rows = screen[0]
        return "".join(rows[4:]).strip()

    def cpu_seconds(self):
        """User + system CPU time of the process running spiral.exe's code."""
        return cpu_seconds(self.proc.pid)

    def wait_for_window(self, timeout=WINDOW_TIMEOUT):
        """The X id of the program's mapped window titled 'gamelib'."""
        def found():
            if not self.running():
                raise HarnessError("spiral.exe ended while waiting for its window\n" +
                                           self.describe())
            windows = self.wine.display.find_windows()
            return windows[0] if windows else None
        return wait_for(found, timeout, "the window of spiral.exe")

    def wait_for_frames(self, count, timeout=OUTPUT_TIMEOUT):
        """Wait until the console shows at least count numbers (while the first rows still
        hold the start-up lines); the numbers so far."""
        def enough():
            frames = self.frames()
            return frames if count_frames(frames) >= count else None
        return wait_for(enough, timeout, "%d frame numbers on the console" % count)

    def activate(self, window):
        """Give the window the focus: under wine the console window comes first."""
        display = self.wine.display
        display.run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
        display.wait_for_focus(window)

    def resume(self, window, more=10, attempts=3):
        """Activate the window and wait for `more` numbers beyond those shown now. A refused
        copy's console window can come up just after the activation and take the focus again
        (the program then rightly pauses), so the activation is repeated a few times."""
        target = count_frames(self.frames()) + more
        for attempt in range(attempts):
            self.activate(window)
            try:
                return self.wait_for_frames(target, timeout=OUTPUT_TIMEOUT / attempts)
            except HarnessError:
                if attempt == attempts - 1:
                    raise

    def describe(self):
        with open(self._stdout_path, "rb") as f:
            wine_output = f.read().decode("utf-8", "replace")[-2000:]
        return "--- wine's output ---\n%s\n--- Log.txt ---\n%s" % (wine_output, self.read_log())

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            stop_process(self.proc)
        if self._master is not None:
            os.close(self._master)
            self._master = None
        shutil.rmtree(self.tempdir, ignore_errors=True)


class WineTestCase(unittest.TestCase):
    """Gives each test an X server, a wine prefix and programs that are always cleaned up."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: %s (scripts/test.sh installs them)" % ", ".join(missing))

    def start_wine(self, window_manager=True):
        display = Display(window_manager=window_manager)
        self.addCleanup(display.close)
        display.start()
        wine = Wine(display)
        self.addCleanup(wine.close)
        return wine

    def start_program(self, wine, **options):
        program = WineProgram(wine, **options)
        self.addCleanup(program.close)
        return program.start()

    def start_frame_loop(self, wine, **options):
        """spiral.exe in its frame loop: window shown and active, frames on the console."""
        program = self.start_program(wine, **options)
        window = program.wait_for_window()
        program.activate(window)
        program.wait_for_frames(1)
        return program, window

    def end_with_escape(self, program, window):
        program.activate(window)
        program.wine.display.hold_key("Escape")
        return program.wait()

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
# WineProgram is harness.program's Program with wine's command line and environment, and
# WineTestCase its WindowTestCase; what differs is said there. A Wine is also a screen for the
# shared scenarios (tests/scenarios): what it does not do itself, its X server does.
#
# DEPENDENCIES: harness.common, harness.xserver and harness.program (waiting, the X server and
#               its tools, Program and WindowTestCase, frame counting); wine; the Windows build:
#               SPIRAL_WINDOWS_EXE (spiral.exe), SPIRAL_WINDOWS_HELPERS (the folder of
#               find_window.exe and read_console.exe), SPIRAL_WINE_TEMPLATE (the template
#               prefix, made on first use), SPIRAL_SOURCE_DIR.
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import time

from harness.common import HarnessError, wait_for
from harness.program import (OUTPUT_TIMEOUT, Pause, Program, WindowTestCase, count_frames,
                             hold_until_end, sheet_load_line, trace_line,
                             with_test_renderer)
from harness.xserver import WINDOW_TIMEOUT, OtherWindow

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
        self.console_failure = ""  # why the last console() found none (read_console's stderr)
        copy_prefix(template_prefix(), self.prefix)

    def env(self):
        env = self.display.env()
        # The Linux tests' choice of SDL's X11 driver means nothing to SDL on Windows.
        env.pop("SDL_VIDEODRIVER", None)
        env.update(wine_env(self.prefix))
        return with_test_renderer(env)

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
        try:
            result = self.run_helper([helper("read_console.exe"), exe, windows_path(out)])
        except subprocess.TimeoutExpired:
            # wine starting the helper on a machine busy with other work: no look this time;
            # the callers look again under their own deadline.
            self.console_failure = "read_console.exe did not finish in %.0f s" % HELPER_TIMEOUT
            return None
        if result.returncode != 0 or not os.path.exists(out):
            self.console_failure = result.stderr.decode("utf-8", "replace").strip()
            return None
        with open(out, "rb") as f:
            lines = f.read().decode("cp1252", "replace").split("\n")
        cursor = re.match(r"cursor (\d+) (\d+)", lines[-2])
        return lines[:-2], (int(cursor.group(1)), int(cursor.group(2)))

    def __getattr__(self, name):
        # As a scenario's screen: keys, focus, screenshots and closing are its X server's.
        if name == "display":
            raise AttributeError(name)
        return getattr(self.display, name)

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


# Seconds the numbers may stand still, the window focused, before wine is taken to have missed
# the focus change.
STALL_SECONDS = 4.0
# Seconds before a window that has not got the focus is activated again.
ACTIVATE_AGAIN_SECONDS = 2.0


class WineProgram(Program):
    """One run of spiral.exe from a fresh working directory, in a test's wine prefix: Program's,
    started through wine with the prefix's environment.

    With use_pty its standard output is a pseudo-terminal: wine then shows the console there,
    live, instead of in a console window of its own (see pty_text), and the numbers are read
    from there as they come. Without, they are read from the console's screen buffer
    (console()), which only a running program has."""

    def __init__(self, wine, sheet=None, with_sheet=True, workdir=None, use_pty=False,
                 env_changes=None):
        self.wine = wine
        super().__init__(wine.display, sheet=sheet, with_sheet=with_sheet, workdir=workdir,
                         use_pty=use_pty, env_changes=env_changes)

    def command(self):
        return [WINE64, windows_exe()]

    def env(self):
        return self.with_env_changes(self.wine.env())

    def start(self):
        super().start()
        self.started = time.monotonic()
        return self

    def window_pid(self):
        return None  # the window belongs to a wine process, not to the one started here

    def stack_dump(self):
        return "(no stack under wine)"

    def pty_output(self):
        """Everything the console sent to the pseudo-terminal so far, as pty_text gives it."""
        with self._live_lock:
            return pty_text(bytes(self._live))

    def console(self):
        return self.wine.console()

    def pty_parts(self):
        """(the start-up as pty_text gives it, up to the trace line's ':', the rest) of what
        the console sent to the pseudo-terminal; the rest is '' until the trace line is there."""
        text = self.pty_output()
        marker = "Source.cpp[%s]:" % sheet_load_line()
        at = text.find(marker)
        if at == -1:
            return text, ""
        return text[:at + len(marker)], text[at + len(marker):]

    def frames(self):
        """The per-frame numbers so far, joined, or '' while there are none: on a pty what
        follows the trace line's handle, else the console's rows after the four start-up
        lines."""
        if self.use_pty:
            rest = self.pty_parts()[1]
            handle = re.match(r"-?\d", rest)
            return rest[handle.end():] if handle else ""
        screen = self.console()
        if screen is None:
            return ""
        rows = screen[0]
        return "".join(rows[4:]).strip()

    def wait_for_frames(self, count, timeout=OUTPUT_TIMEOUT):
        """Wait until at least count more numbers than now are there (while the first rows of
        the console still hold the start-up lines); the numbers so far."""
        target = self.frame_count() + count

        def enough():
            frames = self.frames()
            if count_frames(frames) >= target:
                return frames
            self.fail_if_ended("%d frame numbers" % target)
            return None
        return wait_for(enough, timeout, "%d frame numbers" % target)

    def activate(self, window):
        """Give the window the focus: under wine the console window comes first. A run that
        ends as its window gets the focus (Escape held) may be gone before the focus is seen:
        the wait ends then too, and what the run did is for the caller to check."""
        display = self.wine.display
        asked = [None]  # when the window manager was last asked

        def focused():
            if not self.running() or display.focused_window() == window:
                return True
            # On a busy machine the window manager can pass over a request that races wine's
            # own focus handling; as a user clicks again, the request is made again.
            now = time.monotonic()
            if asked[0] is None or now - asked[0] >= ACTIVATE_AGAIN_SECONDS:
                display.run(["xdotool", "windowactivate", str(window)], check=False)
                asked[0] = now
            return False
        wait_for(focused, WINDOW_TIMEOUT, "window 0x%x to get the keyboard focus" % window)

    def refocus(self, window):
        """Take the focus from the window with another client's and give it back: wine can
        miss a focus change the X server made, and the program then stays paused although its
        window has X's focus."""
        display = self.wine.display
        other = OtherWindow(display, 0, 0)
        try:
            wait_for(lambda: display.focused_window() == other.window, WINDOW_TIMEOUT,
                     "the other window to get the keyboard focus")
        finally:
            other.close()
        self.activate(window)

    def resume(self, window, more=10, timeout=OUTPUT_TIMEOUT):
        """Activate the window and wait for `more` numbers beyond those shown now. A console
        window that comes up late (the program's own, or a refused copy's) can take the focus
        from it, and the program then rightly pauses: whenever the focus is seen elsewhere
        while waiting, the window is activated again. Where the numbers stand still for
        STALL_SECONDS with the focus on the window, wine missed the focus change: the focus
        is taken away and given back (refocus)."""
        target = self.frame_count() + more
        display = self.wine.display
        activations = [1]
        self.activate(window)
        progress = [self.frame_count(), time.monotonic()]  # numbers seen, and since when

        def enough():
            frames = self.frames()
            count = count_frames(frames)
            if count >= target:
                return frames
            self.fail_if_ended("%d frame numbers on the console" % target)
            now = time.monotonic()
            if count > progress[0]:
                progress[0], progress[1] = count, now
            if display.focused_window() != window:
                activations[0] += 1
                self.activate(window)
                progress[1] = time.monotonic()
            elif now - progress[1] >= STALL_SECONDS:
                activations[0] += 1
                self.refocus(window)
                progress[1] = time.monotonic()
            return None
        try:
            return wait_for(enough, timeout, "%d frame numbers on the console" % target)
        except HarnessError as error:
            # The numbers counted, and from where: on a pty they are the pty's, and the
            # console's screen buffer shown below is not what was counted.
            raise HarnessError("%s after %d activations (focus on %r, the window is 0x%x; "
                               "%d numbers counted from the %s)\n"
                               "--- console ---\n%r %s\n%s\n%s" %
                               (error, activations[0], display.focused_window(), window,
                                self.frame_count(),
                                "pseudo-terminal" if self.use_pty else "screen buffer",
                                self.console(), self.wine.console_failure, self.describe(),
                                display.describe())) from None


class WineTestCase(WindowTestCase):
    """WindowTestCase's, with an X server and a wine prefix for each test (start_wine) and
    spiral.exe for the program; as a scenario's test case its screen is a Wine."""

    program_class = WineProgram

    def start_wine(self, window_manager=True):
        wine = Wine(self.start_display(window_manager))
        self.addCleanup(wine.close)
        return wine

    def start_screen(self, kind=WindowTestCase.SCREENS[0]):
        """A Wine on an X server of this test's own, managed by openbox or by no window
        manager, as WindowTestCase's screens."""
        return self.start_wine(window_manager=(kind == "openbox"))

    def pauses(self, screen):
        """WindowTestCase's two ways, on the Wine's X server; the window is given back the
        focus as WineProgram.resume does, which sees a focus change wine missed."""
        other = self.start_other_window(screen.display)
        return [
            Pause("another window has the focus",
                  lambda program, window: screen.display.activate(other.window),
                  lambda program, window: program.resume(window, more=1), shown=True),
            Pause("minimised",
                  lambda program, window: screen.display.minimise(window),
                  lambda program, window: program.resume(window, more=1), shown=False),
        ]

    def start_frame_loop(self, wine, frames=1, use_pty=True, **options):
        """spiral.exe in its frame loop: window shown and active, and frames more numbers
        once it was. With use_pty (as on Linux) the console is the pseudo-terminal; without,
        a console window of its own, which a test reads from its screen buffer."""
        program = self.start_program(wine, use_pty=use_pty, **options)
        window = program.wait_for_window()
        program.resume(window, more=frames)
        return program, window

    def end_with_escape(self, program, window=None):
        """Activate the window, press Escape and keep it down until the run has ended (not for
        a time, which a slow pass under wine could outlast); the exit status. The numbers
        after the press are not counted as on Linux: they reach the pseudo-terminal through
        wine's console process, which may still be passing on one written before the press."""
        if window is None:
            window = program.wait_for_window()
        program.activate(window)
        return hold_until_end(program.wine.display, program)

    def assertStartupLines(self, program, trace_handle):
        """The three path lines for the working directory as Windows names it and the load's
        trace line, as they reach the pseudo-terminal (pty_text: no blanks, no line ends)."""
        sheet = windows_path(program.workdir) + "\\data\\texture\\bullet2.png"
        expected = "FullPath : %s\nFullPath Length : %d\nFilePart : bullet2.png\n%s" % (
            sheet, len(sheet), trace_line(trace_handle))
        startup, rest = program.pty_parts()
        self.assertEqual(startup + rest[:len(str(trace_handle))],
                         expected.replace(" ", "").replace("\n", ""),
                         "start-up lines differ\n" + program.describe())

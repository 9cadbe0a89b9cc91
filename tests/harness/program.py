# harness/program.py: one run of the built program from a fresh working directory, on a
# Display of harness.xserver (or a Compositor of harness.sway, which offers the same calls),
# and WindowTestCase, which gives each test displays and programs that are always cleaned up
# and the assertions on what a run prints and logs.
#
# Each run gets its own working directory (with the sprite sheet, or other bytes in its place)
# and a lock directory of its own, so the one-copy-per-user lock never couples two tests and
# CTest can run the test files in parallel. The program finds its lock from the user's identity
# alone (lock_places()), whatever the environment says, so the harness starts it in a mount
# namespace of its own (unshare) in which the test's lock directory stands at those places. Every wait polls a condition under a deadline; everything
# started is stopped and every temporary directory removed through unittest's cleanups, which
# run even when a test fails.
#
# DEPENDENCIES: Python 3 standard library; harness.xserver's tools. SPIRAL_BINARY names the
#               program, SPIRAL_SOURCE_DIR the source tree and SPIRAL_SHEET_LOAD_LINE the line of
#               Source.cpp that loads the sheet (tests/CMakeLists.txt finds it there).
import collections
import contextlib
import os
import pwd
import re
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty
import unittest

from harness.common import (SHEET_RELATIVE_PATH, HarnessError, cpu_seconds, launcher,
                            read_sheet, source_dir, stop_process, wait_for)
from harness.xserver import WINDOW_TIMEOUT, Display, OtherWindow, missing_tools

OUTPUT_TIMEOUT = 20.0  # seconds for expected console output
EXIT_TIMEOUT = 15.0  # seconds for the program to end after it was told to
FRAMES_QUIET = 0.5  # seconds without a new frame number after which the loop counts as stopped
PASSES_AFTER_PRESS = 1  # numbers a run may print once Escape is in its queue (end_with_escape)
STOP_TIMEOUT = 10.0  # seconds for every thread of a stopped program to be seen stopped

# What the library logs when the window is closed, in this order, and last at its shutdown
CLOSE_LOG_LINES = (
    "ウインドウを閉じようとしています",
    "ウインドウが破棄されようとしています",
    "ソフトを終了する準備が整いました",
)
SHUTDOWN_LOG_LINE = "gamelib: shut down"


def spiral_binary():
    path = os.environ.get("SPIRAL_BINARY", "")
    if not path or not os.access(path, os.X_OK):
        raise HarnessError("SPIRAL_BINARY must name the built program (got %r)" % path)
    return path


def test_renderer():
    """The drawing path this run of the tests asks the program for (GAMELIB_RENDERER's value),
    or None for the library's own rule: SPIRAL_TEST_RENDERER, which CMake sets for the GPU
    path's copies of the window tests (<folder>.gpu.<file>)."""
    return os.environ.get("SPIRAL_TEST_RENDERER") or None


def with_test_renderer(env):
    """env, with GAMELIB_RENDERER set to test_renderer() when there is one."""
    renderer = test_renderer()
    if renderer is not None:
        env["GAMELIB_RENDERER"] = renderer
    return env


def lock_places():
    """Where the program keeps its one-copy lock, best first, as
    gamelib/src/platform/linux/single_instance.cpp derives them from the user's identity: <home>/.gamelib
    when the home directory is the user's own, then /tmp/gamelib-<uid>."""
    uid = os.geteuid()
    places = []
    try:
        home = pwd.getpwuid(uid).pw_dir
        info = os.stat(home)
        if home.startswith("/") and info.st_uid == uid and os.path.isdir(home):
            places.append(os.path.join(home, ".gamelib"))
    except (KeyError, OSError):
        pass
    places.append("/tmp/gamelib-%d" % uid)
    return places


# Binds each directory given over the place named before it, then runs the rest of the line.
BIND_AND_RUN = 'while [ "$1" != -- ]; do mount --bind "$2" "$1" && shift 2 || exit 125; done; ' \
               'shift; exec "$@"'


def in_lock_namespace(command, lock_dirs):
    """command, run in a mount namespace of its own where lock_dirs[i] stands at
    lock_places()[i]."""
    binds = []
    for place, directory in zip(lock_places(), lock_dirs):
        os.makedirs(place, mode=0o700, exist_ok=True)  # a mount point outside
        binds += [place, directory]
    if os.geteuid() == 0:
        unshare = ["unshare", "--mount", "--propagation", "private"]
    else:
        unshare = ["unshare", "--user", "--map-current-user", "--mount", "--propagation",
                   "private"]
    return unshare + ["sh", "-c", BIND_AND_RUN, "sh"] + binds + ["--"] + command


def lock_files(directory):
    """The lock files the program made in a lock directory (their names carry the machine's)."""
    try:
        return sorted(n for n in os.listdir(directory)
                      if n.startswith("D123987X.") and n.endswith(".lock"))
    except OSError:
        return []


def trace_source():
    """Source.cpp as the trace line names it: the full path in a developer's build, the path in
    the source tree in a release build (SPIRAL_TRACE_SOURCE, from CMake)."""
    return os.environ.get("SPIRAL_TRACE_SOURCE") or os.path.join(source_dir(), "Source.cpp")


def trace_line(handle):
    """The start-up's trace line without its line break: Source.cpp's path as the build
    recorded it, the number of the line that loads the sheet, and the handle."""
    line = os.environ.get("SPIRAL_SHEET_LOAD_LINE", "")
    if not line.isdigit():
        raise HarnessError("SPIRAL_SHEET_LOAD_LINE must name Source.cpp's load line (got %r)" %
                           line)
    return "%s[%s]:%d" % (trace_source(), line, handle)


class Program:
    """One run of the program from a fresh working directory.

    stdout goes to a file (where the C library buffers it fully, so it all arrives at exit)
    or, with use_pty, to a pseudo-terminal in raw mode, where it is unbuffered and can be
    read while the program runs: read_output(), frame_count() and wait_for_frames() see
    it live.
    """

    def __init__(self, display, with_sheet=True, runtime_dir=None, use_pty=False, workdir=None,
                 sheet=None, sheet_path_length=None, env_changes=None, closed=(),
                 fallback_dir=None, limits=None):
        """runtime_dir: the program's XDG_RUNTIME_DIR and the directory that stands at its
        first lock place (share it to make two programs one user's copies); fallback_dir: the
        one at its second (default: runtime_dir's "fallback", made when missing).
        sheet: bytes to put in place of the shipped sheet. sheet_path_length: nest the
        working directory so that the sheet's full path has this many characters.
        env_changes: variables to set in the program's environment (None removes one).
        closed: standard descriptors (0, 1, 2) closed as the program starts.
        limits: {resource.RLIMIT_*: value} set (soft and hard) as the program starts."""
        self.display = display
        self.use_pty = use_pty
        self.env_changes = dict(env_changes or {})
        self.closed = tuple(closed)
        self.limits = dict(limits or {})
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
        if fallback_dir is None:
            fallback_dir = os.path.join(runtime_dir, "fallback")
            os.makedirs(fallback_dir, mode=0o700, exist_ok=True)
        self.fallback_dir = fallback_dir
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

    def command(self):
        return in_lock_namespace(launcher() + [spiral_binary()],
                                 [self.runtime_dir, self.fallback_dir])

    def env(self):
        env = with_test_renderer(self.display.env())
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        return self.with_env_changes(env)

    def with_env_changes(self, env):
        """env with this run's env_changes made: a None value takes the variable out."""
        for name, value in self.env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self):
        closed = self.closed
        limits = self.limits

        def close_streams():
            for fd in closed:
                os.close(fd)
            for limit, value in limits.items():
                resource.setrlimit(limit, (value, value))
        stderr = open(self._stderr_path, "wb")
        if self.use_pty:
            self._master, slave = os.openpty()
            os.set_blocking(self._master, False)
            # Raw mode: the terminal driver would otherwise turn each "\n" into "\r\n".
            tty.setraw(slave)
            stdout = slave
        else:
            stdout = open(self._stdout_path, "wb")
        try:
            self.proc = subprocess.Popen(self.command(), cwd=self.workdir, env=self.env(),
                                         stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                         start_new_session=True,
                                         preexec_fn=close_streams if closed or limits else None)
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
        # The reader only waits here; the reading itself is _drain_pty's, under the lock, so
        # that read_output() can take what the program has written up to that moment.
        while True:
            try:
                select.select([self._master], [], [])
            except (OSError, ValueError):  # the master closed by close()
                return
            with self._live_lock:
                if not self._drain_pty():
                    return

    def _drain_pty(self):
        """Move everything the pty holds into _live (lock held); False once the program has
        closed its end."""
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except BlockingIOError:
                return True
            except OSError:  # EIO once the program has closed its end
                return False
            if not chunk:
                return False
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
        """Everything the program wrote to stdout so far (all of it, once it has ended). On a
        pty that is every byte written before this call: what the terminal holds is read here
        and then, not left to the reader thread's next turn."""
        if self.use_pty:
            if self.proc.poll() is not None and self._reader is not None:
                self._reader.join(timeout=EXIT_TIMEOUT)
            with self._live_lock:
                if self._master is not None:
                    self._drain_pty()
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
        return cpu_seconds(self.proc.pid)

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

    def fail_if_ended(self, what):
        """Fail with what the program did if it has ended while waiting for what."""
        if self.proc.poll() is not None:
            raise HarnessError("the program ended while waiting for %s\n%s" %
                               (what, self.describe()))

    def wait_for_window(self, timeout=WINDOW_TIMEOUT):
        """The id of the program's mapped window titled 'gamelib'."""
        what = "its window"

        def found():
            self.fail_if_ended(what)
            windows = self.display.find_windows(pid=self.window_pid())
            return windows[0] if windows else None
        try:
            return wait_for(found, timeout, what)
        except HarnessError as error:
            raise HarnessError("%s\n%s\n%s\n%s" % (error, self.describe(),
                                                  self.display.describe(),
                                                  self.stack_dump())) from None

    def window_pid(self):
        """The process the window belongs to, or None to take any window titled 'gamelib'."""
        return self.proc.pid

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

    def wait_for_frames(self, count, timeout=OUTPUT_TIMEOUT):
        """Wait until at least count more frame numbers than now have been printed (pty only)."""
        if not self.use_pty:
            raise HarnessError("live output needs Program(use_pty=True)")
        start = self.frame_count()
        what = "%d more frames after %d" % (count, start)

        def enough():
            self.fail_if_ended(what)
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
            self.fail_if_ended(what)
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

    @contextlib.contextmanager
    def stopped(self):
        """Hold every thread of the program still (SIGSTOP) for the with block; SIGCONT after."""
        os.kill(self.proc.pid, signal.SIGSTOP)
        try:
            wait_for(lambda: all_threads_stopped(self.proc.pid), STOP_TIMEOUT,
                     "the program to stop")
            yield
        finally:
            os.kill(self.proc.pid, signal.SIGCONT)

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


def hold_until_end(screen, program, key="Escape", pressed=None):
    """Press key on screen (a Display or Compositor), keep it down until program has ended and
    return its exit status. The key is never let go on a timer: a pass that outlasts the hold
    (a loaded machine, the sanitizers) would find the press and the release together and never
    see the key. pressed(), if given, is called once the key is in the program's queue."""
    screen.key_down(key)
    try:
        if pressed is not None:
            pressed()
        return program.wait()
    finally:
        screen.key_up(key)


def all_threads_stopped(pid):
    """True once every thread of the process is in the stopped state (/proc/PID/task)."""
    states = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except FileNotFoundError:  # a thread that has just ended
            continue
    return bool(states) and all(state in ("T", "t") for state in states)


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


# One way a display kind pauses a program's window: pause(program, window) and
# resume(program, window) do it and undo it; shown: the window stays on screen meanwhile.
Pause = collections.namedtuple("Pause", "name pause resume shown")


class WindowTestCase(unittest.TestCase):
    """Gives each test displays and programs that are always cleaned up."""

    program_class = Program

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
        program = self.program_class(display, **options)
        self.addCleanup(program.close)
        return program.start()

    # -- the display kind, as the scenarios shared by every kind (tests/scenarios) use it --

    SCREENS = ("openbox", "no window manager")  # what start_screen can start

    def start_screen(self, kind=SCREENS[0]):
        """A screen for a scenario: an X server of this test's own, managed by openbox or by
        no window manager (then the program takes the focus itself)."""
        return self.start_display(window_manager=(kind == "openbox"))

    def pauses(self, screen):
        """A Pause for each way a window on this screen stands still. Opens the other window
        that takes the focus now, so that a program started later takes the focus from it.
        Activating the window also restores it from the minimised state."""
        other = self.start_other_window(screen)
        return [
            Pause("another window has the focus",
                  lambda program, window: screen.activate(other.window),
                  lambda program, window: screen.activate(window), shown=True),
            Pause("minimised",
                  lambda program, window: screen.minimise(window),
                  lambda program, window: screen.activate(window), shown=False),
        ]

    def restore_focus(self, screen):
        """After a paused window has gone: let the next window get the focus. Under openbox a
        new window always does."""

    def close_window(self, screen, program, window):
        """Close the window as its title bar's close button would: the window manager's close
        request (_NET_CLOSE_WINDOW), which it passes on as WM_DELETE_WINDOW."""
        screen.request_close(window)

    def start_other_window(self, display, x=0, y=0, width=120, height=60):
        """Another client's window at (x, y) of the screen; openbox gives it the focus."""
        other = OtherWindow(display, x, y, width, height)
        self.addCleanup(other.close)
        return other

    def start_frame_loop(self, display, frames=1, **options):
        """A program in its frame loop: window shown, focused, and frames more numbers printed
        once it had the focus. Returns (program, window)."""
        program = self.start_program(display, use_pty=True, **options)
        window = program.wait_for_window()
        display.wait_for_focus(window, program)
        program.wait_for_frames(frames)
        return program, window

    def end_with_escape(self, program, screen=None):
        """Press Escape, keep it down until the run has ended and return the exit status
        (hold_until_end). screen: where the key is pressed, if not the program's display (a
        program on an X server beside a compositor).

        On a live console (use_pty) it presses the key once the window has the focus and then
        checks how many numbers followed the press: the key test comes first in a pass and
        the message pump last, and the press is in the program's queue when key_down
        returns, so at most the one pass whose key test had already run may print."""
        screen = screen or program.display
        if not program.use_pty:
            return hold_until_end(screen, program)
        # Keys reach only the focused window: a press made before the focus came would count
        # the passes until then.
        window = wait_for(lambda: program.fail_if_ended("its window") or
                          screen.find_windows(pid=program.proc.pid), WINDOW_TIMEOUT,
                          "its window")[0]
        screen.wait_for_focus(window, program)
        pressed_at = []
        status = hold_until_end(screen, program, "Escape",
                                lambda: pressed_at.append(program.frame_count()))
        self.assertLessEqual(program.frame_count() - pressed_at[0], PASSES_AFTER_PRESS,
                             "passes ran on after Escape went down\n" + program.describe())
        return status

    def tap_unseen(self, program, key):
        """Press and release a key so that the program finds both in one look at its events,
        which it must then ignore: the program is stopped (SIGSTOP) while the display takes
        both and passes them on, so whichever read of its queue comes next gets the two
        together, however the machine schedules it."""
        with program.stopped():
            program.display.tap_key(key)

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
            trace_line(trace_handle),
        ]
        self.assertEqual(lines, expected, "start-up lines differ\n" + program.describe())

    def assertFrameRun(self, program, number, at_least=1):
        """Everything after the start-up lines is one number per frame, all equal to number."""
        frames = program.frames()
        self.assertRegex(frames, r"\A(?:%s)+\Z" % re.escape(str(number)),
                         "expected a run of %d after the start-up lines\n%s" %
                         (number, program.describe()))
        self.assertGreaterEqual(count_frames(frames), at_least, program.describe())

    def assertLogInOrder(self, program, lines, what=""):
        """Each of lines is in the program's Log.txt, in this order."""
        log = program.read_log() or ""
        prefix = what + ": " if what else ""
        positions = [log.find(line) for line in lines]
        missing = [line for line, at in zip(lines, positions) if at == -1]
        self.assertEqual(missing, [], "%sLog.txt lacks lines:\n%s" % (prefix, log))
        self.assertEqual(positions, sorted(positions),
                         "%sLog.txt has these lines out of order %r:\n%s" % (prefix, lines, log))

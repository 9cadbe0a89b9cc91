# harness/common.py: what the other modules share - the failure every wait raises, waiting on a
# condition under a deadline, starting a helper with its log and stopping a process the
# harness started, the source tree and its sprite sheet, and a process's processor time,
# threads and peak memory.
#
# DEPENDENCIES: Python 3 standard library; Linux's /proc. SPIRAL_SOURCE_DIR names the source tree,
#               SPIRAL_LAUNCHER what the built programs are started through (launcher()).
import os
import shlex
import signal
import subprocess
import time

POLL_INTERVAL = 0.05  # seconds between two looks at a condition
SHEET_RELATIVE_PATH = os.path.join("data", "texture", "bullet2.png")


def launcher():
    """The words the built programs are started through, as a list: SPIRAL_LAUNCHER split as
    a shell would (the emulator of a cross-built program, such as qemu-aarch64-static -L /),
    or none."""
    return shlex.split(os.environ.get("SPIRAL_LAUNCHER", ""))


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


def stop_process(proc, grace=5.0, group=False):
    """End a process this harness started: SIGTERM, then SIGKILL after grace seconds. group:
    signal its whole process group (it was started with start_new_session), children too."""
    if proc is None or proc.poll() is not None:
        return

    def send(number):
        if group:
            os.killpg(proc.pid, number)
        else:
            proc.send_signal(number)
    send(signal.SIGTERM)
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        send(signal.SIGKILL)
        proc.wait(timeout=grace)


def start_logged(args, log_path, env=None):
    """Start a helper process (a server, a window manager) in a session of its own, its stdout
    and stderr going to the file log_path."""
    with open(log_path, "wb") as log:
        return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True)


def fail_if_exited(proc, name, log):
    """Fail with the helper's log (log() gives it) if it has ended while it was started."""
    if proc.poll() is not None:
        raise HarnessError("%s exited with status %d; its log:\n%s" % (name, proc.returncode,
                                                                       log()))


def wait_for_focus_on(screen, window, what, program, timeout, focused=True):
    """Wait until the window of `screen` (an X Display or a sway Compositor) holds the keyboard
    focus, or with focused=False has lost it. With program (a harness.program.Program), fail
    at once if that program ends. `what` names the wait in the failure message."""

    def done():
        if program is not None:
            program.fail_if_ended(what)
        return (screen.focused_window() == window) == focused
    try:
        wait_for(done, timeout, what)
    except HarnessError as error:
        state = screen.describe()
        if program is not None:
            state = program.describe() + "\n" + state
        raise HarnessError("%s (focus is on %r)\n%s" %
                           (error, screen.focused_window(), state)) from None


def read_text(path):
    """The file's text, or a note saying why it cannot be read (for failure messages)."""
    try:
        with open(path, "r", errors="replace") as f:
            return f.read()
    except OSError as error:
        return "(cannot read %s: %s)" % (path, error.strerror)


def source_dir():
    path = os.environ.get("SPIRAL_SOURCE_DIR", "")
    if not path or not os.path.isdir(path):
        raise HarnessError("SPIRAL_SOURCE_DIR must name the source tree (got %r)" % path)
    return path


def sheet_source_path():
    """The sprite sheet the program ships with, in the source tree."""
    return os.path.join(source_dir(), SHEET_RELATIVE_PATH)


def read_sheet():
    """The bytes of the sprite sheet the program ships with."""
    with open(sheet_source_path(), "rb") as f:
        return f.read()


def cpu_seconds(pid):
    """Processor time the process has used so far, user and system (/proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()  # fields from the 3rd on
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_count(pid):
    """How many threads the process has now (/proc/PID/status)."""
    return int(_status_field(pid, "Threads") or 0)


def peak_rss_mib(pid):
    """The process's peak resident memory so far (VmHWM), in MiB; NaN if the kernel names none."""
    value = _status_field(pid, "VmHWM")
    return float("nan") if value is None else value / 1024.0


def _status_field(pid, name):
    """The number of a field of /proc/PID/status (kB for sizes), or None if it has none."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return None

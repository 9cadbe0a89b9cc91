#!/usr/bin/env python3
# wine_figures.py: figures of the Windows build (spiral.exe) under wine, on its own Xvfb with
# openbox, to set beside bench/run.sh's Linux ones. Prints a table; asserts nothing.
#
#   pace         passes a second from the console's numbers over WINDOW seconds (the console is
#                read from its screen buffer by read_console.exe, before and after)
#   CPU          utime + stime (/proc/PID/stat) of the process running spiral.exe, of its
#                wineserver and of the X server, over the same window; and while another
#                window (xmessage) has the focus
#   start-up     from exec until the first number is on the console (polled, so it includes up
#                to one console read, about 60 ms); median of STARTS launches
#   peak memory  VmHWM of the process running spiral.exe
#
# Usage: scripts/build-windows.sh --tests; then, with the environment the window tests get
# (absolute paths: each run starts in a working directory of its own):
#   SPIRAL_WINDOWS_EXE=$PWD/build-windows/spiral/spiral.exe \
#   SPIRAL_WINDOWS_HELPERS=$PWD/build-windows/spiral/tests/windows \
#   SPIRAL_WINE_TEMPLATE=$PWD/build-windows/spiral/tests/windows/wine-template \
#   SPIRAL_SOURCE_DIR=$PWD python3 bench/wine_figures.py
# With --linux it measures the Linux build (SPIRAL_BINARY=$PWD/build/spiral) the same way.
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import common, wine as wine_run  # noqa: E402  (the test package)
from harness.program import Program, count_frames, hold_until_end  # noqa: E402
from harness.xserver import Display, OtherWindow  # noqa: E402

WINDOW = 20.0  # seconds of running measured
PAUSE = 5.0  # seconds another window has the focus
STARTS = 5  # launches for the start-up median


def cpu_seconds(pid):
    """common.cpu_seconds, and 0 for a process that is not there (no wineserver on Linux)."""
    return 0.0 if pid is None else common.cpu_seconds(pid)


def wineserver_pid(prefix):
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % name).endswith(("/wineserver", "/wineserver64")):
                with open("/proc/%s/environ" % name, "rb") as f:
                    if ("WINEPREFIX=%s" % prefix).encode() in f.read().split(b"\0"):
                        return int(name)
        except OSError:
            continue
    return None


def frame_count(program):
    return count_frames(program.frames())


class LinuxProgram(Program):
    """The Linux build the same way, for the figures beside these (--linux): its numbers come
    through a pseudo-terminal."""

    def __init__(self, display):
        super().__init__(display, use_pty=True)

    def start(self):
        self.started = time.monotonic()
        return super().start()

    def activate(self, window):
        self.display.activate(window)


def main():
    linux = "--linux" in sys.argv[1:]
    display = Display(window_manager=True)
    display.start()
    wine = None if linux else wine_run.Wine(display)
    programs = []

    def new_program():
        program = LinuxProgram(display) if linux else wine_run.WineProgram(wine)
        programs.append(program)
        return program.start()

    try:
        # Start-up: exec until the first number shows.
        startups = []
        for _ in range(STARTS):
            program = new_program()
            window = program.wait_for_window()
            program.activate(window)
            program.wait_for_frames(1, timeout=60)
            startups.append(time.monotonic() - program.started)
            hold_until_end(display, program)
        program = new_program()
        window = program.wait_for_window()
        program.activate(window)
        program.wait_for_frames(30)
        server = None if linux else wineserver_pid(wine.prefix)
        xvfb = display._server.pid

        # Running.
        frames0, t0 = frame_count(program), time.monotonic()
        cpu0, wcpu0, xcpu0 = cpu_seconds(program.proc.pid), cpu_seconds(server), cpu_seconds(xvfb)
        time.sleep(WINDOW)
        frames1, t1 = frame_count(program), time.monotonic()
        cpu1, wcpu1, xcpu1 = cpu_seconds(program.proc.pid), cpu_seconds(server), cpu_seconds(xvfb)
        elapsed = t1 - t0

        # Paused.
        other = OtherWindow(display, 1500, 900)
        display.activate(other.window)
        time.sleep(0.5)
        pframes0, pcpu0, pt0 = frame_count(program), cpu_seconds(program.proc.pid), time.monotonic()
        time.sleep(PAUSE)
        pframes1, pcpu1, pt1 = frame_count(program), cpu_seconds(program.proc.pid), time.monotonic()
        other.close()
        peak = common.peak_rss_mib(program.proc.pid)
        program.activate(window)
        hold_until_end(display, program)
        log = program.read_log() or ""
        renderer = [line for line in log.splitlines() if line.startswith("Graphics: renderer")]

        print("| measure | %s |" % ("spiral (Linux)" if linux else "spiral.exe under wine"))
        print("|---|---|")
        print("| passes a second over %.0f s | %.3f |" % (WINDOW, (frames1 - frames0) / elapsed))
        print("| CPU while running, %% of one core | %.2f |" % (100 * (cpu1 - cpu0) / elapsed))
        print("| wineserver's CPU meanwhile, %% of one core | %.2f |" % (100 * (wcpu1 - wcpu0) / elapsed))
        print("| X server's CPU meanwhile, %% of one core | %.2f |" % (100 * (xcpu1 - xcpu0) / elapsed))
        print("| peak RSS (VmHWM), MiB | %.1f |" % peak)
        print("| exec -> first number on the console, ms (median of %d) | %.0f |" %
              (STARTS, 1000 * statistics.median(startups)))
        print("| CPU while paused, %% of one core | %.2f |" % (100 * (pcpu1 - pcpu0) / (pt1 - pt0)))
        print("| passes while paused (%.0f s) | %d |" % (PAUSE, pframes1 - pframes0))
        print("| renderer | %s |" % (renderer[0] if renderer else "?"))
    finally:
        for program in programs:
            program.close()
        if wine is not None:
            wine.close()
        display.close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# bench/wayland_figures.py: the same spiral binary on X11 and on Wayland, side by side in one
# run, measured from outside; prints a Markdown table on stdout, progress on stderr.
#
# It starts an Xvfb with openbox (harness.xserver.Display) and a headless sway
# (harness.sway.Compositor, pixman renderer, a second output to move the focus to), and runs
# spiral alternately on each (X11 Wayland X11 Wayland), each from a directory of its own
# holding the sheet, with its console on a pty (bench/measure.py's launch): CPU from the
# kernel's accounting over a fixed window, the display server's CPU over the same window,
# threads, peak RSS, the pace from the console's numbers; then the CPU while paused (on X11 a
# small window takes the focus, on sway the focus moves to the other output).
#
# Usage: bench/wayland_figures.py BUILD_DIR
# Environment: BENCH_WINDOW (seconds of each measuring window, default 10).
# DEPENDENCIES: the test harness in tests/harness (Xvfb, openbox, xdotool, wmctrl, xmessage,
#               sway, swaymsg); spiral built in BUILD_DIR.
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402
from harness.common import cpu_seconds, peak_rss_mib, stop_process, thread_count  # noqa: E402
from harness.sway import Compositor  # noqa: E402
from harness.xserver import Display  # noqa: E402

RUNS = 2  # runs on each window system, alternating
OTHER_OUTPUT = "HEADLESS-2"  # sway's second output, where the focus goes for the pause
TARGET_CPU_RATIO = 1.5  # Wayland's CPU against X11's, at most
TARGET_RSS_RATIO = 2.0  # Wayland's peak RSS against X11's, at most
PACE_TOLERANCE = 0.3  # passes a second either side of the display's rate


def sway_pid(compositor):
    """sway itself: the child of the unshare the harness starts it through."""
    parent = compositor._proc.pid
    with open("/proc/%d/task/%d/children" % (parent, parent)) as f:
        children = f.read().split()
    return int(children[0]) if children else parent


class WaylandSide:
    def __init__(self, compositor):
        self.compositor = compositor
        self.server_pid = sway_pid(compositor)

    def env(self):
        # measure.launch gives each run a runtime directory of its own: the socket by its path.
        env = self.compositor.env()
        env["WAYLAND_DISPLAY"] = os.path.join(self.compositor.runtime_dir,
                                              self.compositor.socket_name)
        return env

    def pause(self):
        self.compositor.command("focus output " + OTHER_OUTPUT)
        return lambda: self.compositor.command("focus output HEADLESS-1")


class X11Side:
    def __init__(self, display):
        self.display = display
        self.server_pid = display.server_pid

    def env(self):
        return self.display.env()

    def pause(self):
        other = measure.take_focus_elsewhere(self.display)
        return other.close


def run_once(side, scratch, label, spiral, window):
    proc, console, workdir, errors, exec_time = measure.launch(side, scratch, [spiral])
    result = {"label": label, "workdir": workdir}
    try:
        measure.wait_for_passes(label, 1, proc, console, workdir, errors, exec_time)
        time.sleep(measure.SETTLE)
        cpu0, scpu0, wall0 = cpu_seconds(proc.pid), cpu_seconds(side.server_pid), time.monotonic()
        time.sleep(window)
        cpu1, scpu1, wall1 = cpu_seconds(proc.pid), cpu_seconds(side.server_pid), time.monotonic()
        result["cpu"] = (cpu1 - cpu0) / (wall1 - wall0) * 100.0
        result["server_cpu"] = (scpu1 - scpu0) / (wall1 - wall0) * 100.0
        result["frames"] = [t for t in console.frames if wall0 <= t <= wall1]
        result["threads"] = thread_count(proc.pid)
        resume = side.pause()
        try:
            time.sleep(measure.SETTLE)
            passes0, cpu0, wall0 = len(console.frames), cpu_seconds(proc.pid), time.monotonic()
            time.sleep(measure.PAUSED_WINDOW)
            passes1, cpu1, wall1 = len(console.frames), cpu_seconds(proc.pid), time.monotonic()
        finally:
            resume()
        result["paused_cpu"] = (cpu1 - cpu0) / (wall1 - wall0) * 100.0
        result["paused_passes"] = passes1 - passes0
        result["rss_mib"] = peak_rss_mib(proc.pid)
    finally:
        stop_process(proc, grace=10)
        errors.close()
        console.close()
    rate_hz = measure.logged_refresh_hz(workdir)
    result["rate_hz"] = rate_hz
    result["pace"] = measure.pace_of(result["frames"], rate_hz)[0]
    measure.say("%-8s CPU %5.2f %%  server %5.2f %%  %d threads  RSS %5.1f MiB  %.3f/s  "
                "paused %.2f %% (%d passes)" % (label, result["cpu"], result["server_cpu"],
                                                result["threads"], result["rss_mib"],
                                                result["pace"], result["paused_cpu"],
                                                result["paused_passes"]))
    return result


def print_table(runs, window):
    x11, wayland = runs["X11"], runs["Wayland"]
    rate_hz = wayland[0]["rate_hz"]

    def row(name, key, fmt, limit=None):
        a, b = measure.mean([r[key] for r in wayland]), measure.mean([r[key] for r in x11])
        ratio = a / b if b else float("inf")
        target = "≤ %.1f ×" % limit if limit else "—"
        holds = ("yes" if ratio <= limit else "**no**") if limit else "—"
        print("| %s | %s | %s | %.2f | %s | %s |" % (name, fmt % a, fmt % b, ratio, target, holds))

    print("## spiral on Wayland against X11\n")
    print("%s; headless sway (pixman renderer, %d Hz) and Xvfb 1920 x 1080 x 24 with openbox; "
          "%d runs on each, alternating, %.0f s windows; means of the runs.\n"
          % (measure.machine(), rate_hz, RUNS, window))
    print("| measure | Wayland | X11 | Wayland ÷ X11 | target | holds |")
    print("|---|---|---|---|---|---|")
    row("CPU while running, % of one core", "cpu", "%.2f", TARGET_CPU_RATIO)
    row("display server's CPU meanwhile (sway / Xvfb), % of one core", "server_cpu", "%.2f")
    row("threads", "threads", "%.0f")
    row("peak RSS (VmHWM), MiB", "rss_mib", "%.1f", TARGET_RSS_RATIO)
    paces = [r["pace"] for r in wayland]
    print("| passes a second over %.0f s | %.3f | %.3f | — | %d ± %.1f | %s |" % (
        window, measure.mean(paces), measure.mean([r["pace"] for r in x11]), rate_hz,
        PACE_TOLERANCE,
        "yes" if all(abs(p - rate_hz) <= PACE_TOLERANCE for p in paces) else "**no**"))
    row("CPU while paused, % of one core", "paused_cpu", "%.2f")
    print("| passes while paused (%.0f s) | %.0f | %.0f | — | 0 | %s |" % (
        measure.PAUSED_WINDOW, measure.mean([r["paused_passes"] for r in wayland]),
        measure.mean([r["paused_passes"] for r in x11]),
        "yes" if all(r["paused_passes"] == 0 for r in wayland + x11) else "**no**"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench/wayland_figures.py BUILD_DIR")
    spiral = os.path.join(os.path.abspath(sys.argv[1]), "spiral")
    window = float(os.environ.get("BENCH_WINDOW", "10"))
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    scratch = tempfile.mkdtemp(prefix="spiral-bench-wayland-")
    display = Display(window_manager=True)
    compositor = Compositor()
    try:
        display.start()
        compositor.start()
        compositor.command("create_output")
        compositor.command("focus output HEADLESS-1")
        sides = [("X11", X11Side(display)), ("Wayland", WaylandSide(compositor))]
        measure.say("spiral on X11 (%s) and Wayland (%s) alternately, %.0f s windows"
                    % (display.name, compositor.socket_name, window))
        runs = {"X11": [], "Wayland": []}
        for _ in range(RUNS):
            for label, side in sides:
                runs[label].append(run_once(side, scratch, label, spiral, window))
                time.sleep(0.5)
        print_table(runs, window)
    finally:
        compositor.close()
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

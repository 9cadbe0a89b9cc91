#!/usr/bin/env python3
# bench/wayland_figures.py: the same spiral binary on X11 and on Wayland, and the plain-SDL2
# reference on X11, side by side in one run, measured from outside; prints a Markdown table
# on stdout, progress on stderr.
#
# It starts an Xvfb with openbox (harness.xserver.Display) and a headless sway
# (harness.sway.Compositor, pixman renderer, a second output to move the focus to), and runs
# spiral alternately on each, then the reference on Xvfb (X11 Wayland reference, twice), each
# from a directory of its own holding the sheet, with its console on a pty (bench/measure.py's
# launch): CPU from the kernel's accounting while the spiral moves and while it holds
# (measure.measure_phases), the display server's CPU over the same windows, threads, peak RSS,
# the pace from the console's numbers; then, for spiral, the CPU while paused (on X11 a small
# window takes the focus, on sway the focus moves to the other output).
#
# Usage: bench/wayland_figures.py BUILD_DIR
# Environment: BENCH_WINDOW (seconds of each measuring window, default 10).
# DEPENDENCIES: the test harness in tests/harness (Xvfb, openbox, xdotool, wmctrl, xmessage,
#               sway, swaymsg); spiral and bench/reference_sdl2 built in BUILD_DIR.
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402
from harness.common import peak_rss_mib, stop_process, thread_count  # noqa: E402
from harness.sway import Compositor  # noqa: E402
from harness.xserver import Display  # noqa: E402

RUNS = 2  # runs on each window system, alternating
OTHER_OUTPUT = "HEADLESS-2"  # sway's second output, where the focus goes for the pause
TARGET_CPU_RATIO = 1.5  # Wayland's CPU against X11's, at most
TARGET_RSS_RATIO = 2.0  # Wayland's peak RSS against X11's, at most
TARGET_HELD_RATIO = 0.1  # held CPU against the reference's in the same run, at most
TARGET_HELD_POINTS = 0.2  # held CPU above the paused figure, points, at most
# The reference as bench/measure.py runs it, on the Xvfb: SDL's cheapest configuration. On
# sway SDL has no shared-memory window surface: with its defaults the window surface goes
# through OpenGL (llvmpipe here, most of a core), no yardstick for the held frame.
REFERENCE_MODE = "shm"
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


def run_once(side, scratch, label, argv, window, pause=True, env_extra=None):
    proc, console, workdir, errors, exec_time = measure.launch(side, scratch, argv, env_extra)
    result = {"label": label, "workdir": workdir}
    try:
        phases = measure.measure_phases(label, proc, console, workdir, errors, exec_time,
                                        side.server_pid, window)
        result.update(phases, server_cpu=phases["server"])
        result["threads"] = thread_count(proc.pid)
        if pause:
            resume = side.pause()
            try:
                time.sleep(measure.SETTLE)
                passes0, cpu0, wall0 = (len(console.frames), measure.process_cpu_seconds(proc.pid),
                                        time.monotonic())
                time.sleep(measure.PAUSED_WINDOW)
                passes1, cpu1, wall1 = (len(console.frames), measure.process_cpu_seconds(proc.pid),
                                        time.monotonic())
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
    result["pace_moving"] = measure.pace_of(result["frames_moving"], rate_hz)[0]
    paused = ("  paused %.2f %% (%d passes)" % (result["paused_cpu"], result["paused_passes"])
              if pause else "")
    measure.say("%-10s moving: CPU %5.2f %%  server %5.2f %%  %.3f/s;  held: CPU %5.2f %%  "
                "server %5.2f %%  %.3f/s;  %d threads  RSS %5.1f MiB%s"
                % (label, result["cpu_moving"], result["server_moving"], result["pace_moving"],
                   result["cpu"], result["server_cpu"], result["pace"], result["threads"],
                   result["rss_mib"], paused))
    return result


def print_table(runs, window):
    x11, wayland, reference = runs["X11"], runs["Wayland"], runs["reference"]
    rate_hz = wayland[0]["rate_hz"]

    def holds(ok):
        return "yes" if ok else "**no**"

    def row(name, key, fmt, limit=None):
        a, b = measure.mean([r[key] for r in wayland]), measure.mean([r[key] for r in x11])
        ratio = a / b if b else float("inf")
        target = "≤ %.1f ×" % limit if limit else "—"
        print("| %s | %s | %s | %.2f | %s | %s |" % (name, fmt % a, fmt % b, ratio, target,
                                                      holds(ratio <= limit) if limit else "—"))

    print("## spiral on Wayland against X11\n")
    print("%s; headless sway (pixman renderer, %d Hz) and Xvfb 1920 x 1080 x 24 with openbox; "
          "%d runs on each, alternating, %.0f s moving and %.0f s held windows; means of the "
          "runs.\n" % (measure.machine(), rate_hz, RUNS, measure.MOVING_WINDOW, window))
    print("| measure | Wayland | X11 | Wayland ÷ X11 | target | holds |")
    print("|---|---|---|---|---|---|")
    row("CPU while the spiral moves, % of one core", "cpu_moving", "%.2f", TARGET_CPU_RATIO)
    row("display server's CPU meanwhile (sway / Xvfb), % of one core", "server_moving", "%.2f")
    row("CPU while the spiral holds, % of one core", "cpu", "%.2f")
    row("display server's CPU meanwhile (sway / Xvfb), % of one core", "server_cpu", "%.2f")
    row("threads", "threads", "%.0f")
    row("peak RSS (VmHWM), MiB", "rss_mib", "%.1f", TARGET_RSS_RATIO)
    for name, key in (("passes a second while moving", "pace_moving"),
                      ("passes a second while held", "pace")):
        paces = [r[key] for r in wayland]
        print("| %s | %.3f | %.3f | — | %d ± %.1f | %s |" % (
            name, measure.mean(paces), measure.mean([r[key] for r in x11]), rate_hz,
            PACE_TOLERANCE, holds(all(abs(p - rate_hz) <= PACE_TOLERANCE for p in paces))))
    row("CPU while paused, % of one core", "paused_cpu", "%.2f")
    print("| passes while paused (%.0f s) | %.0f | %.0f | — | 0 | %s |" % (
        measure.PAUSED_WINDOW, measure.mean([r["paused_passes"] for r in wayland]),
        measure.mean([r["paused_passes"] for r in x11]),
        holds(all(r["paused_passes"] == 0 for r in wayland + x11))))

    print("\n## The held spiral against the plain-SDL2 reference\n")
    print("The reference on the Xvfb (%s, as bench/measure.py runs it), in turn with the runs "
          "above; CPU in %% of one core.\n" % REFERENCE_MODE)
    print("| measure | spiral on Wayland | spiral on X11 | reference | Wayland ÷ reference | "
          "X11 ÷ reference | target | holds |")
    print("|---|---|---|---|---|---|---|---|")
    for name, key, limit in (("CPU while the spiral moves", "cpu_moving", None),
                             ("CPU while the spiral holds", "cpu", TARGET_HELD_RATIO)):
        a, b = measure.mean([r[key] for r in wayland]), measure.mean([r[key] for r in x11])
        c = measure.mean([r[key] for r in reference])
        print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %s | %s |" % (
            name, a, b, c, a / c, b / c, "≤ %.1f ×" % limit if limit else "—",
            holds(max(a, b) / c <= limit) if limit else "—"))
    points = {name: [r["cpu"] - r["paused_cpu"] for r in runs_of]
              for name, runs_of in (("Wayland", wayland), ("X11", x11))}
    print("| CPU held minus CPU paused, points | %+.2f | %+.2f | — | — | — | ≤ %.1f | %s |" % (
        measure.mean(points["Wayland"]), measure.mean(points["X11"]), TARGET_HELD_POINTS,
        holds(all(p <= TARGET_HELD_POINTS for p in points["Wayland"] + points["X11"]))))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: bench/wayland_figures.py BUILD_DIR")
    build = os.path.abspath(sys.argv[1])
    spiral = os.path.join(build, "spiral")
    reference = [os.path.join(build, "bench", "reference_sdl2"), REFERENCE_MODE]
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
        x11, wayland = X11Side(display), WaylandSide(compositor)
        measure.say("spiral on X11 (%s) and Wayland (%s), and the reference on X11, "
                    "alternately, %.0f s held windows" % (display.name, compositor.socket_name,
                                                          window))
        runs = {"X11": [], "Wayland": [], "reference": []}
        for _ in range(RUNS):
            runs["X11"].append(run_once(x11, scratch, "X11", [spiral], window))
            time.sleep(0.5)
            runs["Wayland"].append(run_once(wayland, scratch, "Wayland", [spiral], window))
            time.sleep(0.5)
            runs["reference"].append(run_once(x11, scratch, "reference", reference, window,
                                              pause=False))
            time.sleep(0.5)
        print_table(runs, window)
    finally:
        compositor.close()
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

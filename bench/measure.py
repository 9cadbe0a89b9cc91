#!/usr/bin/env python3
# bench/measure.py: spiral against the plain-SDL2 reference, measured from outside, and the
# Google Benchmark figures; prints the Markdown tables on stdout, progress on stderr.
# bench/run.sh builds everything and runs this; see there for what is measured and how.
#
# It starts its own Xvfb with openbox through the test harness (harness.xserver.Display) and
# runs spiral and the reference alternately in that one X server (A B A B), each from a
# directory of its own holding the sheet, with its console on a pty: CPU from the kernel's
# accounting (the scheduler's nanoseconds) over fixed windows, the X server's CPU over the same windows, peak RSS, and the
# pace from the console's numbers, while the spiral moves and while it holds; then, for spiral,
# the CPU while another window has the focus.
#
# Usage: bench/measure.py BUILD_DIR [--all | --renderers]
#   --renderers: instead, spiral's two drawing paths against each other (GAMELIB_RENDERER=software
#   and =gpu, alternately in the same X server), with the same method; no Google Benchmark.
# Environment: BENCH_WINDOW (seconds of each measuring window, default 10).
# DEPENDENCIES: the test harness in tests/harness (Xvfb, openbox, xdotool, wmctrl, xmessage);
#               spiral, bench/reference_sdl2 and the bench_* programs built in BUILD_DIR.
import argparse
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
os.environ.setdefault("SPIRAL_SOURCE_DIR", ROOT)
from harness.common import (cpu_seconds, peak_rss_mib, sheet_source_path, stop_process,  # noqa: E402
                            thread_count)
from harness.program import in_lock_namespace  # noqa: E402
from harness.xserver import Display, OtherWindow  # noqa: E402

FIRST_FRAME_TIMEOUT = 20.0  # seconds from exec to the first frame
SETTLE = 1.0  # seconds after the first frame (and after the focus moves) before measuring
PAUSED_WINDOW = 5.0  # seconds of the paused measurement
MOVING_WINDOW = 4.0  # seconds of the moving measurement, from SETTLE after the first frame:
                     # about passes 60 to 300 of the 351 that move the spiral
HELD_FROM = 381  # passes printed before the held measurement starts: 30 into the hold
STARTUP_LAUNCHES = 10  # launches of each program for the start-up time
EDGE_FRAMES = 30  # passes averaged at each end of the window for the drift
DEFAULT_REFRESH_HZ = 60  # what spiral paces at when the display reports no rate
FRAME_TOKEN = re.compile(rb"-1|0")  # each pass prints its sheet draw's result: 0, or -1
# Run inside the private lock places: a line break on the console, then the program itself. The
# line break marks the exec, so the start-up leaves out what making those places costs.
MARK_AND_RUN = 'printf "\\n" && exec "$@"'


def process_cpu_seconds(pid):
    """Processor time the process's live threads have used so far, to the nanosecond: the
    scheduler's own count (/proc/PID/task/*/schedstat). /proc/PID/stat counts in ticks of 10 ms,
    a tenth of a point over a 10 s window, which is as large as the held figures' margins.
    Falls back to that where the kernel keeps no schedstat."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    total += int(f.read().split()[0])
            except FileNotFoundError:
                pass  # the thread ended meanwhile
    except FileNotFoundError:
        return cpu_seconds(pid)
    return total / 1e9 if total else cpu_seconds(pid)


def say(text):
    print("bench/run.sh: " + text, file=sys.stderr, flush=True)


class Console:
    """A run's console: a pty, and a reader that timestamps each pass's number as it arrives."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.frames = []  # monotonic seconds at which each pass's number arrived
        self.marked = None  # monotonic seconds at which MARK_AND_RUN's line break arrived
        self.thread = threading.Thread(target=self._read, daemon=True)

    def start(self):
        os.close(self.slave)
        self.thread.start()

    def _read(self):
        carry = b""
        started = False
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            if self.marked is None:
                self.marked = now
            data = carry + chunk
            carry = b""
            if not started:
                # Start-up lines end in a line break; the passes' numbers never do.
                data = data[data.rfind(b"\n") + 1 :]
            if data.endswith(b"-"):
                data, carry = data[:-1], b"-"
            for _ in FRAME_TOKEN.finditer(data):
                started = True
                self.frames.append(now)

    def close(self):
        os.close(self.master)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def pace_of(frames, rate_hz):
    """Passes a second, p99 interval (ms), refreshes missed, and drift against the display's
    clock (ms)."""
    if len(frames) < 2 * EDGE_FRAMES:
        return float("nan"), float("nan"), 0, float("nan")
    period = 1.0 / rate_hz
    passes_per_s = (len(frames) - 1) / (frames[-1] - frames[0])
    intervals = [b - a for a, b in zip(frames, frames[1:])]
    # Each interval counts as the whole number of refreshes nearest to it, so a pass that
    # missed a refresh (a stalled machine) is counted as missed, not as drift. The drift is how
    # far the passes slid against that count of refreshes from the window's start to its end:
    # a clock of the program's own (whole milliseconds, say) shows here, a missed pass does not.
    refreshes = [max(1, int(round(interval / period))) for interval in intervals]
    missed = sum(r - 1 for r in refreshes)
    phase = [0.0]
    for interval, count in zip(intervals, refreshes):
        phase.append(phase[-1] + interval - count * period)
    drift = sum(phase[-EDGE_FRAMES:]) / EDGE_FRAMES - sum(phase[:EDGE_FRAMES]) / EDGE_FRAMES
    return passes_per_s, percentile([i * 1000.0 for i in intervals], 0.99), missed, drift * 1000.0


def logged_refresh_hz(workdir):
    """The display rate spiral put in its log at start-up."""
    log = os.path.join(workdir, "Log.txt")
    text = open(log, errors="replace").read() if os.path.exists(log) else ""
    match = re.search(r"^Graphics: \d+ x \d+ back buffer.*?, (\d+) Hz", text, re.M)
    return int(match.group(1)) if match else DEFAULT_REFRESH_HZ


def take_focus_elsewhere(display):
    """Open another client's window and give it the focus; returns it (close() ends it)."""
    other = OtherWindow(display, 10, 10)
    try:
        display.activate(other.window)
    except BaseException:
        other.close()
        raise
    return other


def launch(display, scratch, argv, env_extra=None):
    """Start a program the way a user would, from a directory of its own holding the sheet,
    with its console on a pty (and env_extra in its environment). Returns (process, console,
    working directory, errors file, monotonic time just before the start).

    Like the tests' programs (harness.program), it runs in a mount namespace of its own where
    directories of this run stand at the one-copy lock's places, so that spiral's lock meets
    no other copy, not even one the user runs meanwhile; the reference is started the same way.
    The process is the program itself: the namespace's commands exec it."""
    workdir = tempfile.mkdtemp(prefix="run-", dir=scratch)
    os.makedirs(os.path.join(workdir, "data", "texture"))
    shutil.copy(sheet_source_path(), os.path.join(workdir, "data", "texture"))
    runtime_dir = tempfile.mkdtemp(prefix="xdg-", dir=scratch)
    fallback_dir = os.path.join(runtime_dir, "fallback")
    os.mkdir(fallback_dir, 0o700)
    command = in_lock_namespace(["sh", "-c", MARK_AND_RUN, "sh"] + list(argv),
                                [runtime_dir, fallback_dir])
    env = dict(display.env(), XDG_RUNTIME_DIR=runtime_dir)
    env.update(env_extra or {})
    console = Console()
    errors = open(os.path.join(workdir, "stderr.txt"), "w+b")
    start_time = time.monotonic()
    proc = subprocess.Popen(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            stdout=console.slave, stderr=errors, start_new_session=True)
    console.start()
    return proc, console, workdir, errors, start_time


def wait_for_passes(label, count, proc, console, workdir, errors, since):
    while len(console.frames) < count:
        if proc.poll() is not None or time.monotonic() > since + FIRST_FRAME_TIMEOUT:
            errors.seek(0)
            log = os.path.join(workdir, "Log.txt")
            raise RuntimeError("%s showed no frame (exit status %s)\n%s%s" % (
                label, proc.poll(), errors.read().decode(errors="replace"),
                open(log, errors="replace").read() if os.path.exists(log) else ""))
        time.sleep(0.001)


def startup_ms(display, scratch, label, argv, env_extra=None):
    """exec -> first frame shown: until the first pass's flip has returned, which is when the
    second pass's number arrives. (The first pass's own number says less: SDL's batching
    renderer in the reference prints it before it has drawn a single pixel.)"""
    proc, console, workdir, errors, exec_time = launch(display, scratch, argv, env_extra)
    try:
        wait_for_passes(label, 2, proc, console, workdir, errors, exec_time)
        return (console.frames[1] - console.marked) * 1000.0
    finally:
        stop_process(proc, grace=10)
        errors.close()
        console.close()


def measure_window(proc, server_pid, console, seconds):
    """The program's and the display server's CPU (% of one core) over the next `seconds`,
    and the times of the passes' numbers that arrived meanwhile."""
    cpu0, scpu0, wall0 = process_cpu_seconds(proc.pid), process_cpu_seconds(server_pid), time.monotonic()
    time.sleep(seconds)
    cpu1, scpu1, wall1 = process_cpu_seconds(proc.pid), process_cpu_seconds(server_pid), time.monotonic()
    frames = [t for t in console.frames if wall0 <= t <= wall1]
    return ((cpu1 - cpu0) / (wall1 - wall0) * 100.0, (scpu1 - scpu0) / (wall1 - wall0) * 100.0,
            frames)


def measure_phases(label, proc, console, workdir, errors, exec_time, server_pid, window):
    """The moving spiral (MOVING_WINDOW) and the held one (window, from pass HELD_FROM): a
    dict with cpu_moving, server_moving, frames_moving, and cpu, server, frames while held."""
    wait_for_passes(label, 1, proc, console, workdir, errors, exec_time)
    time.sleep(SETTLE)
    result = {}
    result["cpu_moving"], result["server_moving"], result["frames_moving"] = measure_window(
        proc, server_pid, console, MOVING_WINDOW)
    if len(console.frames) >= HELD_FROM:
        raise RuntimeError("%s: the moving window ran into the hold; the machine is too slow" % label)
    wait_for_passes(label, HELD_FROM, proc, console, workdir, errors, time.monotonic())
    result["cpu"], result["server"], result["frames"] = measure_window(proc, server_pid, console,
                                                                       window)
    return result


def measure(display, scratch, label, argv, pause, window, env_extra=None):
    """One run, measured from outside. Returns a dict of figures and the pass times."""
    proc, console, workdir, errors, exec_time = launch(display, scratch, argv, env_extra)
    result = {"label": label, "workdir": workdir}
    try:
        phases = measure_phases(label, proc, console, workdir, errors, exec_time,
                                display.server_pid, window)
        result.update(phases, xcpu=phases["server"], xcpu_moving=phases["server_moving"])

        if pause:
            other = take_focus_elsewhere(display)
            try:
                time.sleep(SETTLE)
                passes0, cpu0, wall0 = len(console.frames), process_cpu_seconds(proc.pid), time.monotonic()
                time.sleep(PAUSED_WINDOW)
                passes1, cpu1, wall1 = len(console.frames), process_cpu_seconds(proc.pid), time.monotonic()
            finally:
                other.close()
            result["paused_cpu"] = (cpu1 - cpu0) / (wall1 - wall0) * 100.0
            result["paused_passes"] = passes1 - passes0
        result["rss_mib"] = peak_rss_mib(proc.pid)
        result["threads"] = thread_count(proc.pid)
    finally:
        stop_process(proc, grace=10)
        errors.close()
        console.close()
    return result


def report_run(result, rate_hz):
    result["pace"], result["p99_ms"], result["missed"], result["drift_ms"] = pace_of(result["frames"], rate_hz)
    result["pace_moving"], result["p99_ms_moving"] = pace_of(result["frames_moving"], rate_hz)[:2]
    paused = ""
    if "paused_cpu" in result:
        paused = "  paused %.2f %% (%d passes)" % (result["paused_cpu"], result["paused_passes"])
    say("%-26s moving: CPU %5.2f %%  X %5.2f %%  %.3f/s;  held: CPU %5.2f %%  X %5.2f %%  %.3f/s  "
        "p99 %.2f ms  missed %d  drift %+.2f ms;  RSS %5.1f MiB%s"
        % (result["label"], result["cpu_moving"], result["xcpu_moving"], result["pace_moving"],
           result["cpu"], result["xcpu"], result["pace"], result["p99_ms"], result["missed"],
           result["drift_ms"], result["rss_mib"], paused))


def benchmark(build, scratch, name, *arguments):
    """Run one Google Benchmark program in a scratch directory (gamelib writes Log.txt in the
    working directory) and return the medians of 5 repetitions by benchmark: the JSON entry,
    with its real time in microseconds as "us"."""
    workdir = tempfile.mkdtemp(prefix="gbench-", dir=scratch)
    out = os.path.join(workdir, "report.json")
    subprocess.run([os.path.join(build, "bench", name), "--benchmark_out=" + out,
                    "--benchmark_out_format=json", "--benchmark_repetitions=5",
                    "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true"] + list(arguments),
                   cwd=workdir, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = {}
    with open(out) as report:
        for entry in json.load(report)["benchmarks"]:
            if entry.get("aggregate_name", "median") == "median":
                scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry["time_unit"]]
                times[entry["run_name"]] = dict(entry, us=entry["real_time"] * scale)
    return times


def mean(values):
    return sum(values) / len(values)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


def machine():
    model = "unknown processor"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    return "%s, %d cores" % (model, os.cpu_count())


def measure_programs(display, scratch, build, window, all_references):
    """spiral and the reference side by side in the same X server (A B A B), then their
    start-up times. Returns (runs, start-up times, the reference's other configurations,
    the display's rate)."""
    spiral = os.path.join(build, "spiral")
    reference = os.path.join(build, "bench", "reference_sdl2")
    say("measuring spiral and the plain-SDL2 reference alternately, %.0f s windows" % window)
    runs = {"spiral": [], "reference": []}
    rate_hz = None
    for label, argv, pause in [("spiral", [spiral], True), ("reference", [reference, "shm"], False)] * 2:
        result = measure(display, scratch, label, argv, pause, window)
        if rate_hz is None:
            rate_hz = logged_refresh_hz(result["workdir"])
        report_run(result, rate_hz)
        runs[label].append(result)
        time.sleep(0.5)  # let the X server forget the last window

    say("launching each %d times, alternating, for the start-up time" % STARTUP_LAUNCHES)
    startups = {"spiral": [], "reference": []}
    for _ in range(STARTUP_LAUNCHES):
        for label, argv in (("spiral", [spiral]), ("reference", [reference, "shm"])):
            startups[label].append(startup_ms(display, scratch, label, argv))
            time.sleep(0.3)
    for label in startups:
        say("%-10s exec -> first frame shown, ms: %s" % (label, " ".join("%.0f" % v for v in sorted(startups[label]))))

    others = []
    if all_references:
        for mode, name in (("surface-gl", "reference, SDL defaults"), ("opengl", "reference, OpenGL renderer")):
            result = measure(display, scratch, name, [reference, mode], False, window)
            report_run(result, rate_hz)
            result["startup_ms"] = median([startup_ms(display, scratch, name, [reference, mode])
                                           for _ in range(3)])
            others.append(result)
            time.sleep(0.5)
    return runs, startups, others, rate_hz


def run_benchmarks(build, scratch):
    say("running the benchmarks (unpaced; the software renderer drawing into memory)")
    draw = benchmark(build, scratch, "bench_draw", "--benchmark_min_time=1")
    pattern = benchmark(build, scratch, "bench_pattern")
    png = benchmark(build, scratch, "bench_png")
    return draw, pattern, png


def print_tables(runs, startups, others, rate_hz, window, draw, pattern, png):
    spiral, reference = runs["spiral"], runs["reference"]
    period_ms = 1000.0 / rate_hz
    rows = []


    def holds(ok):
        return "yes" if ok else "**no**"


    def compared(name, key, fmt, limit=None):
        """A row with spiral's mean, the reference's, their ratio and the ratio's limit."""
        a, b = mean([r[key] for r in spiral]), mean([r[key] for r in reference])
        ratio = a / b
        rows.append("| %s | %s | %s | %.2f | %s | %s |" % (
            name, fmt % a, fmt % b, ratio, "≤ %.2f ×" % limit if limit else "—",
            holds(ratio <= limit) if limit else "—"))


    def absolute(name, key, fmt, target, check, reference_too=True):
        """A row held against a fixed target: it holds only if every run of spiral meets it."""
        a = mean([r[key] for r in spiral])
        b = fmt % mean([r[key] for r in reference]) if reference_too else "—"
        rows.append("| %s | %s | %s | — | %s | %s |" % (
            name, fmt % a, b, target, holds(all(check(r[key]) for r in spiral))))


    compared("CPU while the spiral moves (%.0f s), %% of one core" % MOVING_WINDOW, "cpu_moving",
             "%.2f", 1.0)
    compared("X server's CPU meanwhile, % of one core", "xcpu_moving", "%.2f")
    compared("CPU while the spiral holds (%.0f s from pass %d), %% of one core" % (window, HELD_FROM),
             "cpu", "%.2f", 0.1)
    compared("X server's CPU meanwhile, % of one core", "xcpu", "%.2f")
    points = [r["cpu"] - r["paused_cpu"] for r in spiral]
    rows.append("| CPU held minus CPU paused, points | %+.2f | — | — | ≤ 0.20 | %s |"
                % (mean(points), holds(all(p <= 0.2 for p in points))))
    compared("peak RSS (VmHWM), MiB", "rss_mib", "%.1f", 1.1)
    a, b = median(startups["spiral"]), median(startups["reference"])
    rows.append("| exec → first frame shown, ms (median of %d launches) | %.1f | %.1f | %.2f | ≤ 1.10 × | %s |"
                % (STARTUP_LAUNCHES, a, b, a / b, holds(a / b <= 1.1)))
    absolute("passes a second while moving (%.0f s)" % MOVING_WINDOW, "pace_moving", "%.3f",
             "%d ± 0.3" % rate_hz, lambda v: abs(v - rate_hz) <= 0.3)
    absolute("p99 interval between passes while moving, ms", "p99_ms_moving", "%.2f",
             "%.2f ± 2" % period_ms, lambda v: abs(v - period_ms) <= 2.0)
    absolute("passes a second while held (%.0f s)" % window, "pace", "%.3f", "%d ± 0.3" % rate_hz,
             lambda v: abs(v - rate_hz) <= 0.3)
    absolute("p99 interval between passes while held, ms", "p99_ms", "%.2f",
             "%.2f ± 2" % period_ms, lambda v: abs(v - period_ms) <= 2.0)
    rows.append("| refreshes missed (intervals of 2 periods or more; a stalled machine) | %.1f | %.1f | — | — | — |"
                % (mean([r["missed"] for r in spiral]), mean([r["missed"] for r in reference])))
    absolute("drift against the display's %d Hz clock over %.0f s, ms" % (rate_hz, window), "drift_ms",
             "%+.2f", "± 1", lambda v: abs(v) <= 1.0)
    absolute("CPU while paused, % of one core", "paused_cpu", "%.2f", "< 1", lambda v: v < 1.0, False)
    absolute("passes while paused (%.0f s)" % PAUSED_WINDOW, "paused_passes", "%.0f", "0",
             lambda v: v == 0, False)

    print("## spiral against plain SDL2\n")
    print("%s; Xvfb 1920 x 1080 x 24 with openbox, %d Hz; %d runs of each, alternating, in the same "
          "X server, %.0f s windows; means of the runs.\n" % (machine(), rate_hz, len(spiral), window))
    print("| measure | spiral | reference | spiral ÷ reference | target | holds |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    if others:
        print("\nThe reference in SDL2's other configurations (one run each):\n")
        print("| configuration | CPU moving / held, % of one core | X server's CPU moving / held | peak RSS, MiB | exec → first frame shown, ms (median of 3) | passes a second |")
        print("|---|---|---|---|---|---|")
        for r in others:
            print("| %s | %.2f / %.2f | %.2f / %.2f | %.1f | %.0f | %.3f |" % (
                r["label"], r["cpu_moving"], r["cpu"], r["xcpu_moving"], r["xcpu"], r["rss_mib"],
                r["startup_ms"], r["pace"]))

    print("\n## Draw throughput, unpaced: whole frames into a 1280 x 960 surface in memory\n")
    print("A frame: the clear, N blended 32 x 32 bullets at random places, the flip. gamelib's software "
          "path, raw pixman (one OVER a sprite) and SDL's blitter (SDL_BlitSurface) draw the same "
          "frames, interleaved in blocks of 100 sprites; medians of 5.\n")
    print("| sprites a frame | gamelib, µs a frame | raw pixman, µs a frame | SDL blitter, µs a frame "
          "| speed-up (SDL ÷ gamelib) | gamelib ÷ raw pixman | gamelib, µs a sprite | target | holds |")
    print("|---|---|---|---|---|---|---|---|---|")
    for count in (100, 1000, 10000, 100000):
        entry = draw["BM_DrawSideBySide/%d" % count]
        target = "≥ 2.5" if count == 10000 else "—"
        held = holds(entry["speedup"] >= 2.5) if count == 10000 else "—"
        print("| %d | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f | %s | %s |" % (
            count, entry["gamelib_us"], entry["pixman_us"], entry["sdl_us"], entry["speedup"],
            entry["over_pixman"], entry["gamelib_us"] / count, target, held))
    low, high = draw["BM_DrawSideBySide/100"], draw["BM_DrawSideBySide/100000"]
    print("\nFrom 100 to 100 000 sprites a frame grows %.0f × for gamelib, %.0f × for raw pixman and "
          "%.0f × for SDL's blitter." % (high["gamelib_us"] / low["gamelib_us"],
                                         high["pixman_us"] / low["pixman_us"], high["sdl_us"] / low["sdl_us"]))
    square = draw["BM_DrawSideBySideSpiralSquare/10000"]
    print("Within the spiral's 288 x 288 square, 10 000 sprites: gamelib %.0f µs, raw pixman %.0f µs, "
          "SDL %.0f µs a frame (speed-up %.2f)." % (square["gamelib_us"], square["pixman_us"],
                                                     square["sdl_us"], square["speedup"]))
    mirrored = draw["BM_MirroredDraw/10000"]
    print("A mirrored draw costs %.2f × a plain one (10 000 of each a frame: %.0f against %.0f µs)."
          % (mirrored["ratio"], mirrored["mirrored_us"], mirrored["plain_us"]))

    print("\n## Hot paths (Google Benchmark, medians of 5)\n")
    print("| what | µs |")
    print("|---|---|")
    print("| one moving pass (memory backend): clear, whole sheet, spiral step with 100 bullets, flip | %.1f |"
          % draw["BM_FramePass"]["us"])
    print("| the same without the sheet draw (the one draw that stays the same while the spiral moves) | %.1f |"
          % draw["BM_FramePassWithoutSheet"]["us"])
    print("| one held pass: the same calls, the frame on screen again | %.2f |"
          % draw["BM_FramePassHeld"]["us"])
    print("| spiral step alone, drawing stubbed: moving / held | %.2f / %.2f |"
          % (pattern["BM_PatternStepMoving"]["us"], pattern["BM_PatternStepHeld"]["us"]))
    print("| decode the 256 x 128 sheet: from memory / from the file | %.0f / %.0f |"
          % (png["BM_DecodePngMemory"]["us"], png["BM_DecodePngFile"]["us"]))
    print("| LoadImageFile of the sheet (decode, conversion to the drawing forms) | %.0f |" % png["BM_LoadImageFile"]["us"])


RENDERERS = ("software", "gpu")  # GAMELIB_RENDERER's values, measured side by side


def measure_renderers(display, scratch, build, window):
    """spiral on each drawing path, alternately in the same X server (A B A B), then their
    start-up times; prints the table."""
    spiral = os.path.join(build, "spiral")
    say("measuring spiral's software and GPU paths alternately, %.0f s windows" % window)
    runs = {renderer: [] for renderer in RENDERERS}
    rate_hz = None
    logs = {}
    for renderer in RENDERERS * 2:
        env = {"GAMELIB_RENDERER": renderer}
        result = measure(display, scratch, "spiral, " + renderer, [spiral], True, window, env)
        if rate_hz is None:
            rate_hz = logged_refresh_hz(result["workdir"])
        log = os.path.join(result["workdir"], "Log.txt")
        logs[renderer] = [line for line in open(log, errors="replace").read().splitlines()
                          if line.startswith("Graphics: ")]
        report_run(result, rate_hz)
        runs[renderer].append(result)
        time.sleep(0.5)
    say("launching each %d times, alternating, for the start-up time" % STARTUP_LAUNCHES)
    startups = {renderer: [] for renderer in RENDERERS}
    for _ in range(STARTUP_LAUNCHES):
        for renderer in RENDERERS:
            startups[renderer].append(startup_ms(display, scratch, renderer, [spiral],
                                                 {"GAMELIB_RENDERER": renderer}))
            time.sleep(0.3)

    def row(name, key, fmt):
        return "| %s | %s |" % (name, " | ".join(fmt % mean([r[key] for r in runs[renderer]])
                                                 for renderer in RENDERERS))

    print("## spiral's two drawing paths\n")
    print("%s; Xvfb 1920 x 1080 x 24 with openbox, %d Hz; %d runs of each, alternating, in the "
          "same X server, %.0f s windows; means of the runs.\n" % (machine(), rate_hz,
                                                                   len(runs["gpu"]), window))
    print("| measure | GAMELIB_RENDERER=software | GAMELIB_RENDERER=gpu |")
    print("|---|---|---|")
    print(row("CPU while the spiral moves (%.0f s), %% of one core" % MOVING_WINDOW, "cpu_moving",
              "%.2f"))
    print(row("X server's CPU meanwhile, % of one core", "xcpu_moving", "%.2f"))
    print(row("CPU while the spiral holds (%.0f s), %% of one core" % window, "cpu", "%.2f"))
    print(row("X server's CPU meanwhile, % of one core", "xcpu", "%.2f"))
    print(row("threads", "threads", "%.0f"))
    print(row("peak RSS (VmHWM), MiB", "rss_mib", "%.1f"))
    print("| exec → first frame shown, ms (median of %d launches) | %s |" % (
        STARTUP_LAUNCHES, " | ".join("%.1f" % median(startups[renderer])
                                     for renderer in RENDERERS)))
    print(row("passes a second while moving (%.0f s)" % MOVING_WINDOW, "pace_moving", "%.3f"))
    print(row("passes a second while held (%.0f s)" % window, "pace", "%.3f"))
    print(row("p99 interval between passes while held, ms", "p99_ms", "%.2f"))
    print(row("refreshes missed (intervals of 2 periods or more)", "missed", "%.1f"))
    print(row("drift against the display's %d Hz clock over %.0f s, ms" % (rate_hz, window),
              "drift_ms", "%+.2f"))
    print(row("CPU while paused, % of one core", "paused_cpu", "%.2f"))
    print(row("passes while paused (%.0f s)" % PAUSED_WINDOW, "paused_passes", "%.0f"))
    for renderer in RENDERERS:
        print("\n%s's log:\n\n```\n%s\n```" % (renderer, "\n".join(logs[renderer])))


def main():
    parser = argparse.ArgumentParser(description="Measure spiral against the plain-SDL2 reference.")
    parser.add_argument("build", help="the build directory holding spiral and bench/")
    parser.add_argument("--all", action="store_true",
                        help="also run the reference in SDL's two dearer configurations")
    parser.add_argument("--renderers", action="store_true",
                        help="instead, spiral's software and GPU paths against each other")
    arguments = parser.parse_args()
    window = float(os.environ.get("BENCH_WINDOW", "10"))  # seconds of each measuring window

    # A SIGTERM ends the run through the cleanups below, as Ctrl-C does.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    scratch = tempfile.mkdtemp(prefix="spiral-bench-")
    display = Display(window_manager=True)
    try:
        display.start()
        say("X server %s (Xvfb pid %d) with openbox" % (display.name, display.server_pid))
        if arguments.renderers:
            measure_renderers(display, scratch, arguments.build, window)
            return
        runs, startups, others, rate_hz = measure_programs(display, scratch, arguments.build,
                                                           window, arguments.all)
        draw, pattern, png = run_benchmarks(arguments.build, scratch)
        print_tables(runs, startups, others, rate_hz, window, draw, pattern, png)
    finally:
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

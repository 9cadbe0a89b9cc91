#!/usr/bin/env bash
# bench/run.sh: build the benchmarks and print spiral's performance table.
#
# What it does, in order:
#   1. installs the Debian packages it needs when they are missing (as root, or through sudo);
#   2. configures and builds build-bench/ (RelWithDebInfo, tests off): spiral, the plain-SDL2
#      reference (bench/reference_sdl2.cpp) and the Google Benchmark programs;
#   3. starts its own Xvfb (1920 x 1080 x 24, on a display number the server picks itself) with
#      openbox, and stops both on exit;
#   4. runs spiral and the reference alternately in that one X server (A B A B) and measures
#      each run from outside: CPU from the kernel's accounting (/proc/PID/stat utime + stime)
#      over a fixed window, the X server's CPU over the same window, peak RSS (VmHWM), and the
#      pace from the console's numbers - one number is printed per pass, and through a pty the
#      console is unbuffered, so each arrives as it is written; then, for spiral, the CPU while
#      paused (a small xmessage window takes the focus);
#   5. launches each program 10 more times, alternating, for the time from exec to the first
#      frame shown (the first pass's flip done, which the second pass's number marks);
#   6. runs the unpaced draw, frame-pass, pattern-step and PNG-decode benchmarks;
#   7. prints the table (Markdown) on stdout; progress goes to stderr.
#
# Usage: bench/run.sh [--all]   --all also runs the reference in SDL's default software
#                               configuration and with its OpenGL renderer (once each)
# Environment: BENCH_WINDOW (seconds of each measuring window, default 10).
#
# LIMITATIONS: X11 only (Xvfb); no retrace exists there, so "one pass per retrace" cannot be
#              shown by this script. The figures are one run's, on a machine that may be busy:
#              CPU shares move by a few tenths of a per cent, and a loaded machine delays the
#              pty's delivery of the numbers by up to a few milliseconds, which widens the p99
#              interval of both programs alike.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-bench"
PACKAGES=(cmake ninja-build pkg-config g++ libsdl2-dev libpng-dev libpixman-1-dev libbenchmark-dev
          xvfb openbox xdotool x11-utils python3)
ALL_REFERENCES=0

say() { printf 'bench/run.sh: %s\n' "$*" >&2; }

for argument in "$@"; do
    case "$argument" in
    --all) ALL_REFERENCES=1 ;;
    *) say "usage: bench/run.sh [--all]"; exit 2 ;;
    esac
done

#------------------------------------------------------------------------------------
# Packages and build
#------------------------------------------------------------------------------------

source "$ROOT/scripts/packages.sh"

install_missing_packages "${PACKAGES[@]}"
say "building in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=ON >&2
cmake --build "$BUILD_DIR" --target spiral reference_sdl2 bench_draw bench_pattern bench_png >&2

#------------------------------------------------------------------------------------
# X server
#------------------------------------------------------------------------------------

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/spiral-bench.XXXXXX")"
XVFB_PID=""
OPENBOX_PID=""
cleanup() {
    if [[ -n "$OPENBOX_PID" ]]; then kill "$OPENBOX_PID" 2>/dev/null || true; fi
    if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd: the server takes the first free display number and writes it once it accepts
# clients, so two runs (or a developer's own Xvfb) never collide.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$SCRATCH/display" 2>"$SCRATCH/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
    [[ -s "$SCRATCH/display" ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { say "Xvfb did not start:"; cat "$SCRATCH/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=":$(tr -d '[:space:]' <"$SCRATCH/display")"
[[ "$DISPLAY" != ":" ]] || { say "Xvfb named no display"; exit 1; }
openbox --sm-disable >"$SCRATCH/openbox.log" 2>&1 &
OPENBOX_PID=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
say "X server $DISPLAY (Xvfb pid $XVFB_PID) with openbox"

#------------------------------------------------------------------------------------
# Measurements and table
#------------------------------------------------------------------------------------

export BENCH_ROOT="$ROOT" BENCH_BUILD="$BUILD_DIR" BENCH_SCRATCH="$SCRATCH" BENCH_XVFB_PID="$XVFB_PID"
export BENCH_ALL_REFERENCES="$ALL_REFERENCES" BENCH_WINDOW="${BENCH_WINDOW:-10}"
python3 - <<'PYTHON'
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.environ["BENCH_ROOT"]
BUILD = os.environ["BENCH_BUILD"]
SCRATCH = os.environ["BENCH_SCRATCH"]
XVFB_PID = int(os.environ["BENCH_XVFB_PID"])
WINDOW = float(os.environ["BENCH_WINDOW"])  # seconds of each measuring window
ALL_REFERENCES = os.environ["BENCH_ALL_REFERENCES"] == "1"

SPIRAL = os.path.join(BUILD, "spiral")
REFERENCE = os.path.join(BUILD, "bench", "reference_sdl2")
SHEET = os.path.join(ROOT, "data", "texture", "bullet2.png")
CLK_TCK = os.sysconf("SC_CLK_TCK")

FIRST_FRAME_TIMEOUT = 20.0  # seconds from exec to the first frame
SETTLE = 1.0  # seconds after the first frame (and after the focus moves) before measuring
PAUSED_WINDOW = 5.0  # seconds of the paused measurement
STARTUP_LAUNCHES = 10  # launches of each program for the start-up time
EDGE_FRAMES = 30  # passes averaged at each end of the window for the drift
DEFAULT_REFRESH_HZ = 60  # what spiral paces at when the display reports no rate
FRAME_TOKEN = re.compile(rb"-1|0")  # each pass prints its sheet draw's result: 0, or -1


def say(text):
    print("bench/run.sh: " + text, file=sys.stderr, flush=True)


def cpu_seconds(pid):
    """utime + stime of the whole process (fields 14 and 15 of /proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()  # fields from the 3rd on
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def vm_hwm_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


class Console:
    """A run's console: a pty, and a reader that timestamps each pass's number as it arrives."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.frames = []  # monotonic seconds at which each pass's number arrived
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


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def take_focus_elsewhere():
    """Open a small xmessage window and give it the focus; returns its process."""
    other = subprocess.Popen(["xmessage", "-title", "spiral-bench-focus", "-geometry", "+10+10",
                              "another window has the focus"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = subprocess.run(["xdotool", "search", "--sync", "--name", "^spiral-bench-focus$"],
                           capture_output=True, text=True, timeout=15)
    window = found.stdout.split()[0] if found.stdout.split() else None
    if window is None:
        stop(other)
        raise RuntimeError("the xmessage window did not appear")
    subprocess.run(["xdotool", "windowactivate", "--sync", window], timeout=15,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return other


def launch(argv):
    """Start a program the way a user would, from a directory of its own holding the sheet,
    with its console on a pty. Returns (process, console, working directory, errors file,
    monotonic time just before the exec)."""
    workdir = tempfile.mkdtemp(prefix="run-", dir=SCRATCH)
    os.makedirs(os.path.join(workdir, "data", "texture"))
    shutil.copy(SHEET, os.path.join(workdir, "data", "texture"))
    # A private runtime directory of its own, so spiral's one-copy lock meets no other copy.
    env = dict(os.environ, XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="xdg-", dir=SCRATCH))
    console = Console()
    errors = open(os.path.join(workdir, "stderr.txt"), "w+b")
    exec_time = time.monotonic()
    proc = subprocess.Popen(argv, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            stdout=console.slave, stderr=errors, start_new_session=True)
    console.start()
    return proc, console, workdir, errors, exec_time


def wait_for_passes(label, count, proc, console, workdir, errors, since):
    while len(console.frames) < count:
        if proc.poll() is not None or time.monotonic() > since + FIRST_FRAME_TIMEOUT:
            errors.seek(0)
            log = os.path.join(workdir, "Log.txt")
            raise RuntimeError("%s showed no frame (exit status %s)\n%s%s" % (
                label, proc.poll(), errors.read().decode(errors="replace"),
                open(log, errors="replace").read() if os.path.exists(log) else ""))
        time.sleep(0.001)


def startup_ms(label, argv):
    """exec -> first frame shown: until the first pass's flip has returned, which is when the
    second pass's number arrives. (The first pass's own number says less: SDL's batching
    renderer in the reference prints it before it has drawn a single pixel.)"""
    proc, console, workdir, errors, exec_time = launch(argv)
    try:
        wait_for_passes(label, 2, proc, console, workdir, errors, exec_time)
        return (console.frames[1] - exec_time) * 1000.0
    finally:
        stop(proc)
        errors.close()
        console.close()


def measure(label, argv, pause):
    """One run, measured from outside. Returns a dict of figures and the pass times."""
    proc, console, workdir, errors, exec_time = launch(argv)
    result = {"label": label, "workdir": workdir}
    try:
        wait_for_passes(label, 1, proc, console, workdir, errors, exec_time)
        time.sleep(SETTLE)

        cpu0, xcpu0, wall0 = cpu_seconds(proc.pid), cpu_seconds(XVFB_PID), time.monotonic()
        time.sleep(WINDOW)
        cpu1, xcpu1, wall1 = cpu_seconds(proc.pid), cpu_seconds(XVFB_PID), time.monotonic()
        result["cpu"] = (cpu1 - cpu0) / (wall1 - wall0) * 100.0
        result["xcpu"] = (xcpu1 - xcpu0) / (wall1 - wall0) * 100.0
        result["frames"] = [t for t in console.frames if wall0 <= t <= wall1]

        if pause:
            other = take_focus_elsewhere()
            try:
                time.sleep(SETTLE)
                passes0, cpu0, wall0 = len(console.frames), cpu_seconds(proc.pid), time.monotonic()
                time.sleep(PAUSED_WINDOW)
                passes1, cpu1, wall1 = len(console.frames), cpu_seconds(proc.pid), time.monotonic()
            finally:
                stop(other)
            result["paused_cpu"] = (cpu1 - cpu0) / (wall1 - wall0) * 100.0
            result["paused_passes"] = passes1 - passes0
        result["rss_mib"] = vm_hwm_mib(proc.pid)
    finally:
        stop(proc)
        errors.close()
        console.close()
    return result


def report_run(result, rate_hz):
    result["pace"], result["p99_ms"], result["missed"], result["drift_ms"] = pace_of(result["frames"], rate_hz)
    paused = ""
    if "paused_cpu" in result:
        paused = "  paused %.2f %% (%d passes)" % (result["paused_cpu"], result["paused_passes"])
    say("%-26s CPU %5.2f %%  X %5.2f %%  RSS %5.1f MiB  %.3f/s  p99 %.2f ms  missed %d  drift %+.2f ms%s"
        % (result["label"], result["cpu"], result["xcpu"], result["rss_mib"], result["pace"],
           result["p99_ms"], result["missed"], result["drift_ms"], paused))


def benchmark(name, *arguments):
    """Run one Google Benchmark program in a scratch directory (gamelib writes Log.txt in the
    working directory) and return the medians of 5 repetitions by benchmark: the JSON entry,
    with its real time in microseconds as "us"."""
    workdir = tempfile.mkdtemp(prefix="gbench-", dir=SCRATCH)
    out = os.path.join(workdir, "report.json")
    subprocess.run([os.path.join(BUILD, "bench", name), "--benchmark_out=" + out,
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


#------------------------------------------------------------------------------------
# Side by side in the same X server: A B A B
#------------------------------------------------------------------------------------

say("measuring spiral and the plain-SDL2 reference alternately, %.0f s windows" % WINDOW)
runs = {"spiral": [], "reference": []}
rate_hz = None
for label, argv, pause in [("spiral", [SPIRAL], True), ("reference", [REFERENCE, "shm"], False)] * 2:
    result = measure(label, argv, pause)
    if rate_hz is None:
        rate_hz = logged_refresh_hz(result["workdir"])
    report_run(result, rate_hz)
    runs[label].append(result)
    time.sleep(0.5)  # let the X server forget the last window

say("launching each %d times, alternating, for the start-up time" % STARTUP_LAUNCHES)
startups = {"spiral": [], "reference": []}
for _ in range(STARTUP_LAUNCHES):
    for label, argv in (("spiral", [SPIRAL]), ("reference", [REFERENCE, "shm"])):
        startups[label].append(startup_ms(label, argv))
        time.sleep(0.3)
for label in startups:
    say("%-10s exec -> first frame shown, ms: %s" % (label, " ".join("%.0f" % v for v in sorted(startups[label]))))

others = []
if ALL_REFERENCES:
    for mode, name in (("surface-gl", "reference, SDL defaults"), ("opengl", "reference, OpenGL renderer")):
        result = measure(name, [REFERENCE, mode], False)
        report_run(result, rate_hz)
        result["startup_ms"] = median([startup_ms(name, [REFERENCE, mode]) for _ in range(3)])
        others.append(result)
        time.sleep(0.5)

say("running the benchmarks (unpaced; the software renderer drawing into memory)")
draw = benchmark("bench_draw", "--benchmark_min_time=1")
pattern = benchmark("bench_pattern")
png = benchmark("bench_png")

#------------------------------------------------------------------------------------
# Table
#------------------------------------------------------------------------------------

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


compared("CPU while running, % of one core", "cpu", "%.2f", 1.0)
compared("X server's CPU meanwhile, % of one core", "xcpu", "%.2f")
compared("peak RSS (VmHWM), MiB", "rss_mib", "%.1f", 1.1)
a, b = median(startups["spiral"]), median(startups["reference"])
rows.append("| exec → first frame shown, ms (median of %d launches) | %.1f | %.1f | %.2f | ≤ 1.10 × | %s |"
            % (STARTUP_LAUNCHES, a, b, a / b, holds(a / b <= 1.1)))
absolute("passes a second over %.0f s" % WINDOW, "pace", "%.3f", "%d ± 0.3" % rate_hz,
         lambda v: abs(v - rate_hz) <= 0.3)
absolute("p99 interval between passes, ms", "p99_ms", "%.2f", "%.2f ± 2" % period_ms,
         lambda v: abs(v - period_ms) <= 2.0)
rows.append("| refreshes missed (intervals of 2 periods or more; a stalled machine) | %.1f | %.1f | — | — | — |"
            % (mean([r["missed"] for r in spiral]), mean([r["missed"] for r in reference])))
absolute("drift against the display's %d Hz clock over %.0f s, ms" % (rate_hz, WINDOW), "drift_ms",
         "%+.2f", "± 1", lambda v: abs(v) <= 1.0)
absolute("CPU while paused, % of one core", "paused_cpu", "%.2f", "< 1", lambda v: v < 1.0, False)
absolute("passes while paused (%.0f s)" % PAUSED_WINDOW, "paused_passes", "%.0f", "0",
         lambda v: v == 0, False)

print("## spiral against plain SDL2\n")
print("%s; Xvfb 1920 x 1080 x 24 with openbox, %d Hz; %d runs of each, alternating, in the same "
      "X server, %.0f s windows; means of the runs.\n" % (machine(), rate_hz, len(spiral), WINDOW))
print("| measure | spiral | reference | spiral ÷ reference | target | holds |")
print("|---|---|---|---|---|---|")
print("\n".join(rows))
if others:
    print("\nThe reference in SDL2's other configurations (one run each):\n")
    print("| configuration | CPU, % of one core | X server's CPU | peak RSS, MiB | exec → first frame shown, ms (median of 3) | passes a second |")
    print("|---|---|---|---|---|---|")
    for r in others:
        print("| %s | %.2f | %.2f | %.1f | %.0f | %.3f |" % (
            r["label"], r["cpu"], r["xcpu"], r["rss_mib"], r["startup_ms"], r["pace"]))

print("\n## Draw throughput, unpaced: software renderer into a 1280 x 960 surface in memory\n")
print("Both sides draw the same frames, interleaved in blocks of 100 sprites; medians of 5.\n")
print("| sprites a frame | gamelib DrawImageRect, µs a frame | raw SDL_RenderCopy, µs a frame | gamelib ÷ raw | gamelib, µs a sprite | target | holds |")
print("|---|---|---|---|---|---|---|")
for count in (100, 1000, 10000, 100000):
    entry = draw["BM_DrawSideBySide/%d" % count]
    print("| %d | %.0f | %.0f | %.3f | %.2f | ≤ 1.05 | %s |" % (
        count, entry["gamelib_us"], entry["raw_us"], entry["ratio"], entry["gamelib_us"] / count,
        holds(entry["ratio"] <= 1.05)))

print("\n## Hot paths (Google Benchmark, medians of 5)\n")
print("| what | µs |")
print("|---|---|")
print("| one pass without the flip (memory backend): clear, whole sheet, spiral step with 100 bullets | %.1f |"
      % draw["BM_FramePass"]["us"])
print("| spiral step alone, drawing stubbed: moving / held | %.2f / %.2f |"
      % (pattern["BM_PatternStepMoving"]["us"], pattern["BM_PatternStepHeld"]["us"]))
print("| decode the 256 x 128 sheet: from memory / from the file | %.0f / %.0f |"
      % (png["BM_DecodePngMemory"]["us"], png["BM_DecodePngFile"]["us"]))
print("| LoadImageFile of the sheet (decode, ARGB conversion, texture) | %.0f |" % png["BM_LoadImageFile"]["us"])
PYTHON

#!/usr/bin/env bash
# bench/run.sh: build the benchmarks and print spiral's performance table.
#
# What it does, in order:
#   1. installs the Debian packages it needs when they are missing (as root, or through sudo);
#   2. configures and builds build-bench/ (RelWithDebInfo, tests off): spiral, the plain-SDL2
#      reference (bench/reference_sdl2.cpp) and the Google Benchmark programs;
#   3. runs bench/measure.py, which starts its own Xvfb (1920 x 1080 x 24, on a free display)
#      with openbox through the test harness, and stops both on exit;
#   4. there, runs spiral and the reference alternately in that one X server (A B A B), each
#      in one-copy lock places of its own as the tests' programs are (so a copy of spiral the
#      user runs meanwhile neither stops a run nor is stopped by one), and
#      measures each run from outside: CPU from the kernel's accounting (the scheduler's
#      nanoseconds, /proc/PID/task/*/schedstat) while the spiral moves (4 s from pass 60) and
#      while it holds (a fixed window from pass 381), the X server's CPU over the same windows,
#      peak RSS (VmHWM), and the pace from the console's numbers - one number is printed per
#      pass, and through a pty the console is unbuffered, so each arrives as it is written;
#      then, for spiral, the CPU while paused (a small xmessage window takes the focus);
#   5. launches each program 10 more times, alternating, for the time from exec to the first
#      frame shown (the first pass's flip done, which the second pass's number marks);
#   6. runs the unpaced draw, frame-pass, pattern-step and PNG-decode benchmarks;
#   7. prints the table (Markdown) on stdout; progress goes to stderr.
#
# Usage: bench/run.sh [--all] [--wayland]
#   --all      also runs the reference in SDL's default software configuration and with its
#              OpenGL renderer (once each)
#   --wayland  instead of all the above, spiral on a headless sway against the same spiral on
#              Xvfb and the reference on sway, alternately (bench/wayland_figures.py): CPU
#              moving and held, the display server's CPU, threads, peak RSS, passes a second,
#              paused CPU
# Environment: BENCH_WINDOW (seconds of each measuring window, default 10).
#
# LIMITATIONS: measure.py is X11 only (Xvfb); no retrace exists there, so "one pass per retrace" cannot be
#              shown by this script. The figures are one run's, on a machine that may be busy:
#              CPU shares move by a few tenths of a per cent, and a loaded machine delays the
#              pty's delivery of the numbers by up to a few milliseconds, which widens the p99
#              interval of both programs alike.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-bench"
PACKAGES=(cmake ninja-build pkg-config g++ libsdl2-dev libpng-dev libpixman-1-dev libbenchmark-dev
          xvfb openbox xdotool wmctrl x11-utils python3 sway xkb-data)
MEASURE_ARGUMENTS=()
WAYLAND=0

say() { printf 'bench/run.sh: %s\n' "$*" >&2; }

for argument in "$@"; do
    case "$argument" in
    --all) MEASURE_ARGUMENTS+=(--all) ;;
    --wayland) WAYLAND=1 ;;
    *) say "usage: bench/run.sh [--all] [--wayland]"; exit 2 ;;
    esac
done

source "$ROOT/scripts/packages.sh"

install_missing_packages "${PACKAGES[@]}"
say "building in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=ON >&2
cmake --build "$BUILD_DIR" --target spiral reference_sdl2 bench_draw bench_pattern bench_png >&2

if [[ $WAYLAND == 1 ]]; then
    exec python3 "$ROOT/bench/wayland_figures.py" "$BUILD_DIR"
fi
exec python3 "$ROOT/bench/measure.py" "$BUILD_DIR" "${MEASURE_ARGUMENTS[@]}"

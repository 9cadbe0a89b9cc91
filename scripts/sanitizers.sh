#!/usr/bin/env bash
# sanitizers.sh: the whole test suite and a full run of the program under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer.
#
# 1. Configures and builds build-asan/ from the "asan" preset of CMakePresets.json
#    (-DSPIRAL_SANITIZE=ON: -fsanitize=address,undefined, undefined behaviour fatal).
# 2. Runs every CTest test there, the real-window tests included: they start the sanitized
#    program on their own X servers.
# 3. Runs build-asan/spiral on an Xvfb of its own (with openbox when it is installed) from a
#    scratch directory holding the sprite sheet: start-up, RUN_FRAMES frames or more, Escape,
#    shutdown. It must exit with 0, print a draw result of 0 for every frame and log its shutdown.
#
# Every sanitizer report, from any process of either step, is written to a file of its own and
# fails the run, even from a process whose exit status nobody checks. scripts/lsan.supp lists
# the few leaks inside system libraries that are not ours to fix. Exits non-zero on any failed
# test, any report or a program run that does not end as described.
#
# DEPENDENCIES: what scripts/test.sh installs: cmake, ninja-build, g++ (with libasan and
#               libubsan), libsdl2-dev, libpng-dev, libpixman-1-dev, googletest, and for the window parts xvfb,
#               openbox, xdotool, x11-utils and python3; util-linux's script (a terminal for
#               the program's console output), which Debian always has.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-asan"
JOBS="$(nproc)"
RUN_FRAMES=300       # frames the program must show before Escape
START_TIMEOUT=60     # seconds for the X server, the window and the frames to appear
EXIT_TIMEOUT=60      # seconds for the program to end after Escape
KEY_HOLD=0.2         # seconds Escape is held down

say() { printf 'sanitizers.sh: %s\n' "$*"; }

SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/spiral-sanitizers.XXXXXX")"
REPORTS="$SCRATCH/reports"
mkdir -p "$REPORTS"
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

# Each process writes its reports to REPORTS/<kind>.<pid>, and only when it has something to report.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$REPORTS/asan"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$REPORTS/ubsan"

status=0

# Print every report so far and forget them; false if there was one.
reports_clean() {
    local report found=0
    for report in "$REPORTS"/*; do
        [[ -e "$report" ]] || continue
        found=1
        say "sanitizer report $(basename "$report"):" >&2
        cat "$report" >&2
        rm -f "$report"
    done
    ((found == 0))
}

#------------------------------------------------------------------------------------
# Build and test suite
#------------------------------------------------------------------------------------

say "configuring and building $BUILD_DIR"
# Building runs each test binary to list its tests, so reports can start here already.
(cd "$ROOT" && cmake --preset asan >/dev/null)
cmake --build "$BUILD_DIR" --parallel "$JOBS"
if ! reports_clean; then
    say "the build's test discovery produced sanitizer reports" >&2
    status=1
fi

say "running the test suite"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 600 || status=$?
if ! reports_clean; then
    say "the test suite produced sanitizer reports" >&2
    status=1
fi

#------------------------------------------------------------------------------------
# A full run of the program
#------------------------------------------------------------------------------------

# Wait until "$@" succeeds, for at most $1 seconds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        if ((SECONDS >= deadline)); then
            return 1
        fi
        sleep 0.1
    done
}

CONSOLE="$SCRATCH/console.txt"
RUN_DIR="$SCRATCH/run"

# The console as far as it has come: path lines, the trace line "<file>[<line>]:<handle>", then
# one draw result per frame with nothing between them, then script's closing note.
frame_output() {
    sed -n '/\.cpp\[[0-9]*\]:/,$p' "$CONSOLE" 2>/dev/null | sed '1d; /^Script done/d' | tr -d '\r\n'
}
enough_frames() { (($(frame_output | wc -c) >= RUN_FRAMES)); }
display_ready() { [[ -s "$SCRATCH/display" ]]; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
program_ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }

run_program() {
    mkdir -p "$RUN_DIR/data/texture" "$SCRATCH/xdg"
    chmod 700 "$SCRATCH/xdg"
    cp "$ROOT/data/texture/bullet2.png" "$RUN_DIR/data/texture/"

    # -displayfd: the server picks a free display and says which
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$SCRATCH/display" \
        >"$SCRATCH/xvfb.log" 2>&1 &
    PIDS+=($!)
    if ! wait_until "$START_TIMEOUT" display_ready; then
        say "Xvfb did not start:" >&2
        cat "$SCRATCH/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$SCRATCH/display")"
    # The program's one-copy-per-user lock lives here, away from any copy the user runs
    export XDG_RUNTIME_DIR="$SCRATCH/xdg"

    local focus=windowfocus
    if command -v openbox >/dev/null 2>&1; then
        openbox --sm-disable >"$SCRATCH/openbox.log" 2>&1 &
        PIDS+=($!)
        if command -v xprop >/dev/null 2>&1 && wait_until 15 wm_ready; then
            focus=windowactivate
        fi
    fi

    say "running build-asan/spiral on $DISPLAY for $RUN_FRAMES frames"
    # On a terminal the program's output arrives as it is printed, so the frames can be counted.
    (cd "$RUN_DIR" && exec script -qfec "exec '$BUILD_DIR/spiral'" "$CONSOLE" </dev/null >/dev/null 2>&1) &
    PROGRAM_PID=$!
    PIDS+=($PROGRAM_PID)

    local window
    if ! window="$(timeout "$START_TIMEOUT" xdotool search --sync --onlyvisible --name '^gamelib$' | head -n 1)" ||
        [[ -z "$window" ]]; then
        say "the program's window did not appear" >&2
        return 1
    fi
    # The frame loop only runs while the window has the focus.
    timeout 10 xdotool "$focus" --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window"
    if ! wait_until "$START_TIMEOUT" enough_frames; then
        say "only $(frame_output | wc -c) of $RUN_FRAMES frames after $START_TIMEOUT s" >&2
        return 1
    fi

    xdotool keydown Escape
    sleep "$KEY_HOLD"
    xdotool keyup Escape
    if ! wait_until "$EXIT_TIMEOUT" program_ended; then
        say "the program did not end after Escape" >&2
        return 1
    fi
    local exit_status=0
    wait "$PROGRAM_PID" || exit_status=$?

    local frames
    frames="$(frame_output)"
    say "program ended with status $exit_status after ${#frames} frames"
    local ok=0
    if ((exit_status != 0)); then
        say "exit status $exit_status, want 0" >&2
        ok=1
    fi
    if [[ -n "${frames//0/}" ]]; then
        say "a draw result other than 0 among the frames: ${frames//0/}" >&2
        ok=1
    fi
    if ! grep -q 'gamelib: shut down' "$RUN_DIR/Log.txt" 2>/dev/null; then
        say "Log.txt does not record the shutdown" >&2
        ok=1
    fi
    if ((ok != 0)); then
        say "console:" >&2
        cat "$CONSOLE" >&2 || true
        say "Log.txt:" >&2
        cat "$RUN_DIR/Log.txt" >&2 || true
    fi
    return "$ok"
}

if ! run_program; then
    status=1
fi
if ! reports_clean; then
    say "the program run produced sanitizer reports" >&2
    status=1
fi

say "finished with status $status"
exit "$status"

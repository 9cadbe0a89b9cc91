#!/usr/bin/env bash
# sanitizers.sh: the whole test suite under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer.
#
# Configures and builds build-asan/ from the "asan" preset of CMakePresets.json
# (-DSPIRAL_SANITIZE=ON: -fsanitize=address,undefined, undefined behaviour fatal) and runs every
# CTest test there. The real-window tests among them start the sanitized program on their own X
# servers and run it through start-up, hundreds of frames, pauses, Escape, closing the window
# and shutdown.
#
# Every sanitizer report, from any process, is written to a file of its own and fails the run,
# even from a process whose exit status nobody checks. scripts/lsan.supp lists the few leaks
# inside system libraries that are not ours to fix. Exits non-zero on any failed test or any
# report.
#
# DEPENDENCIES: what scripts/test.sh installs: cmake, ninja-build, g++ (with libasan and
#               libubsan), libsdl2-dev, libpng-dev, libpixman-1-dev,
#               googletest, and for the window tests
#               xvfb, openbox, xdotool, wmctrl, x11-utils, imagemagick and python3.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-asan"
JOBS="$(nproc)"

say() { printf 'sanitizers.sh: %s\n' "$*"; }

REPORTS="$(mktemp -d "${TMPDIR:-/tmp}/spiral-sanitizers.XXXXXX")"
trap 'rm -rf "$REPORTS"' EXIT

# Each process writes its reports to REPORTS/<kind>.<pid>, and only when it has something to report.
# verify_asan_link_order=0: a test that preloads a library of its own into the program (the
# lost back buffer's failing memfd_create) puts that library before the ASan runtime, which
# ASan otherwise refuses to start with.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$REPORTS/asan"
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

say "configuring and building $BUILD_DIR"
# Building runs each test binary to list its tests, so reports can start here already.
(cd "$ROOT" && cmake --preset asan >/dev/null)
cmake --build "$BUILD_DIR" --parallel "$JOBS"
if ! reports_clean; then
    say "the build's test discovery produced sanitizer reports" >&2
    status=1
fi

say "running the test suite"
# The desktops' tests (label desktop) run in the plain build only: their library code is the
# window tests' too, and their window managers are dear on two cores.
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 600 -LE '^desktop$' || status=$?
if ! reports_clean; then
    say "the test suite produced sanitizer reports" >&2
    status=1
fi

say "finished with status $status"
exit "$status"

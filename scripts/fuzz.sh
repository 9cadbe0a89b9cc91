#!/usr/bin/env bash
# fuzz.sh [seconds]: build the image loader's fuzz target and run it for a bounded time.
#
# Configures build-fuzz/ from the "fuzz" preset of CMakePresets.json (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer: -DSPIRAL_FUZZ=ON), builds fuzz/png_fuzz.cpp and runs
# it for the given number of seconds (default 60) in FUZZ_JOBS worker processes (default: one per
# CPU, at most 4). The seeds are
# fuzz/corpus/ and the program's own sheet; inputs that reach new code collect in
# build-fuzz/corpus/ and seed the next run. Any finding - a crash, a sanitizer report, a leak,
# one input running over 10 s or taking over 2048 MB - stops the run and makes the exit status
# non-zero; the input is left in build-fuzz/findings/, to be replayed with
#     build-fuzz/fuzz/png_fuzz build-fuzz/findings/<file>
#
# DEPENDENCIES: cmake, ninja-build, clang (clang-14 on Debian 12), libclang-rt-14-dev (libFuzzer
#               and clang's sanitizer runtimes), llvm-14 (llvm-symbolizer, for readable stacks),
#               libsdl2-dev, libpng-dev, libpixman-1-dev. It installs nothing itself.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-fuzz"
RUN_SECONDS="${1:-60}"
MAX_JOBS=4 # workers by default; each may take up to the memory limit below
RSS_LIMIT_MB=2048
INPUT_TIMEOUT=10 # seconds for one input

say() { printf 'fuzz.sh: %s\n' "$*"; }

if ! [[ "$RUN_SECONDS" =~ ^[1-9][0-9]*$ ]]; then
    say "usage: scripts/fuzz.sh [seconds]   (a whole number of seconds, default 60)" >&2
    exit 2
fi
JOBS="${FUZZ_JOBS:-$(nproc)}"
if [[ -z "${FUZZ_JOBS:-}" ]] && ((JOBS > MAX_JOBS)); then
    JOBS=$MAX_JOBS
fi

# clang's runtimes print raw addresses unless they find a symbolizer
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]] && ! command -v llvm-symbolizer >/dev/null 2>&1 &&
    command -v llvm-symbolizer-14 >/dev/null 2>&1; then
    export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi

say "configuring and building $BUILD_DIR"
(cd "$ROOT" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz)

# Findings of an earlier run were reported then; this run's verdict is its own. The workers'
# scratch files go to build-fuzz/tmp, where whatever a killed run left behind is swept away.
rm -rf "$BUILD_DIR/findings" "$BUILD_DIR/tmp"
mkdir -p "$BUILD_DIR/corpus" "$BUILD_DIR/findings" "$BUILD_DIR/tmp"
export TMPDIR="$BUILD_DIR/tmp"

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

say "fuzzing for $RUN_SECONDS s with $JOBS worker(s)"
status=0
# Fork mode would skip over timeouts and memory-limit hits and go on; -ignore_*=0 makes
# them end the run like a crash does.
"$BUILD_DIR/fuzz/png_fuzz" -fork="$JOBS" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$RUN_SECONDS" -timeout="$INPUT_TIMEOUT" -rss_limit_mb="$RSS_LIMIT_MB" \
    -dict="$ROOT/fuzz/png.dict" -artifact_prefix="$BUILD_DIR/findings/" \
    "$BUILD_DIR/corpus" "$ROOT/fuzz/corpus" "$ROOT/data/texture" 2>&1 |
    tee "$BUILD_DIR/fuzz.log" || status=$?

findings=("$BUILD_DIR"/findings/*)
if [[ -e "${findings[0]}" ]]; then
    say "findings (replay with $BUILD_DIR/fuzz/png_fuzz <file>):" >&2
    printf '    %s\n' "${findings[@]}" >&2
    ((status != 0)) || status=1
fi
executions="$(grep -oE '^#[0-9]+' "$BUILD_DIR/fuzz.log" | tail -n 1 | tr -d '#' || true)"
say "${executions:-0} executions, corpus $(find "$BUILD_DIR/corpus" -type f | wc -l) inputs, status $status"
exit "$status"

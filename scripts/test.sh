#!/usr/bin/env bash
# test.sh: install what the tests need, build everything and run every test.
#
# Installs the Debian packages for the build, the unit tests, the benchmarks and the
# real-window tests (as root, or through sudo), configures build/ with the tests and benchmarks
# on, builds all targets and runs CTest in parallel. Exits non-zero if anything fails.
#
# The real-window tests start their own Xvfb and window manager, so no display is needed.
# build/ is shared with scripts/run.sh: build/spiral is the program either way.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build"
JOBS="$(nproc)"
PACKAGES=(
    # build
    cmake ninja-build pkg-config g++ libsdl2-dev libpng-dev
    # unit tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # real-window tests: X server, window manager, X client tools, screenshots, the harness
    xvfb xauth xfonts-base openbox xdotool wmctrl x11-utils imagemagick python3
    # the sanitizer build and the fuzzer: clang, its sanitizer and libFuzzer runtimes, the symbolizer
    clang libclang-rt-14-dev llvm-14
)
START_SECONDS=$SECONDS

say() { printf 'test.sh: %s\n' "$*"; }

SUDO=()
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null 2>&1; then
        say "not root and no sudo: run this as root to install ${PACKAGES[*]}" >&2
        exit 1
    fi
    SUDO=(sudo)
fi

# A fresh machine may still be running its own package jobs: wait for the dpkg lock.
apt_get() {
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=300 "$@"
}

say "installing packages"
updated=0
for attempt in 1 2 3; do
    if apt_get update; then
        updated=1
        break
    fi
    say "apt-get update failed (attempt $attempt of 3)"
    sleep 5
done
if ((updated == 0)); then
    say "apt-get update kept failing" >&2
    exit 1
fi
apt_get install -y --no-install-recommends "${PACKAGES[@]}"

say "configuring $BUILD_DIR"
if [[ -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    # Keep the generator and build type build/ already has.
    cmake -S "$ROOT" -B "$BUILD_DIR" -DSPIRAL_BUILD_TESTS=ON -DSPIRAL_BUILD_BENCH=ON
else
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSPIRAL_BUILD_TESTS=ON -DSPIRAL_BUILD_BENCH=ON
fi

say "building"
cmake --build "$BUILD_DIR" --parallel "$JOBS"

say "running the tests"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 300 || status=$?

say "running the tests and the program under the sanitizers"
"$ROOT/scripts/sanitizers.sh" || status=1
say "fuzzing the image loader for 60 s"
"$ROOT/scripts/fuzz.sh" 60 || status=1

# ---- Windows: cross-built with MinGW-w64, its unit and window tests run under wine ----------
# scripts/test-windows.sh installs its own packages (the cross compiler, wine).
say "building for Windows and running its tests under wine"
"$ROOT/scripts/test-windows.sh" || status=1
# ---- end of the Windows stage ----------------------------------------------------------------

say "finished in $((SECONDS - START_SECONDS)) s with status $status"
exit "$status"

#!/usr/bin/env bash
# build-arm64.sh: cross-build spiral for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 on a 64-bit
# system such as Raspberry Pi OS, or any other arm64 machine) on Debian, and run its tests here
# under qemu-user.
#
# 1. Adds the arm64 architecture to dpkg (multiarch) and installs what is missing: the cross
#    compiler, qemu-user-static, and Debian's own arm64 packages of SDL2, libpng, pixman,
#    libwayland-client and GoogleTest beside the machine's (scripts/packages.sh). apt-get's
#    simulation runs first: an install that would remove an installed package is refused.
# 2. Builds build-arm64/ with cmake/aarch64-linux-gnu.cmake: build-arm64/spiral, the program
#    to copy to the Pi with data/texture/bullet2.png (docs/arm64.md), and the tests.
# 3. With --tests, runs them under qemu-aarch64-static (called by name: the kernel need not know
#    arm64 binaries): the unit tests of arithmetic and decoding; the frame capture tool's tests
#    and its positions, state and frames against the build machine's own spiral-capture (built
#    in build/ when that is configured, else in build-arm64/host/); and the X11 window tests of
#    the behaviours the program shows a user - start-up, the centred frame, the console and a
#    second copy, the pause and the resume, Escape, closing, the held spiral, the held frame
#    against the tool's - and Escape on Wayland (a headless sway). Pace and the GPU path are
#    left out: under emulation they measure the emulator.
#
# Options: --tests builds and runs the tests; --bench also builds the benchmarks (their figures
#          under qemu say nothing about a real ARM processor: docs/arm64.md); --deps-only
#          stops after step 1 (scripts/package.sh's arm64 package builds in a tree of its own).
# Environment: JOBS (default: nproc) for the build and the tests.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build-arm64"
HOST_BUILD="$OUT/host"
TOOLCHAIN="$ROOT/cmake/aarch64-linux-gnu.cmake"
JOBS="${JOBS:-$(nproc)}"
PACKAGES=(
    cmake ninja-build pkg-config
    # the cross compiler and the emulator that runs what it builds
    g++-aarch64-linux-gnu qemu-user-static
)
TEST_PACKAGES=(
    # the reference spiral-capture, built for this machine
    g++ libsdl2-dev libpng-dev libpixman-1-dev libwayland-dev
    # the window tests: X server, window manager, X client tools, screenshots, the harness
    xvfb xauth xfonts-base openbox xdotool wmctrl x11-utils imagemagick python3 util-linux mount
    # and the Wayland test: a headless sway and the key map's parts
    sway xkb-data
)
ARM64_PACKAGES=(libsdl2-dev:arm64 libpng-dev:arm64 libpixman-1-dev:arm64 libwayland-dev:arm64)
ARM64_TEST_PACKAGES=(libgtest-dev:arm64 libgmock-dev:arm64)
# The unit tests worth running emulated: those of arithmetic and decoding, where another
# processor, compiler or C library could give other results (the PNG decoder, rectangles and
# blending, the spiral and its drawing, the program's frames), by their GoogleTest suites; and
# the capture tool's.
UNIT_TESTS='PngDecode|Rect|Blend|DrawOrder|Pattern|HeldPosition|Spiral|ProgramTest|^capture\.'
# The window tests run emulated: those of the behaviours a user sees, not of pace or the GPU;
# and Escape as a native Wayland client under sway, a wlroots compositor like a Pi's labwc.
WINDOW_TESTS=(
    window.test_startup window.test_window window.test_console window.test_focus
    window.test_escape window.test_close window.test_held_spiral capture.test_capture_window
    wayland.test_escape
)

say() { printf 'build-arm64.sh: %s\n' "$*" >&2; }

run_tests=0
build_tests=OFF
build_bench=OFF
deps_only=0
source "$ROOT/scripts/options.sh"
option() {
    case "$1" in
    --tests)
        run_tests=1
        build_tests=ON
        ;;
    --bench) build_bench=ON ;;
    --deps-only) deps_only=1 ;;
    *) return 1 ;;
    esac
}
parse_options option "$@"
if ((run_tests)); then
    PACKAGES+=("${TEST_PACKAGES[@]}")
    ARM64_PACKAGES+=("${ARM64_TEST_PACKAGES[@]}")
fi
if [[ "$build_bench" == ON ]]; then
    ARM64_PACKAGES+=(libbenchmark-dev:arm64)
fi

source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"
if command -v dpkg >/dev/null 2>&1 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    say "adding the arm64 architecture to dpkg"
    if ((EUID == 0)); then
        dpkg --add-architecture arm64
    else
        sudo dpkg --add-architecture arm64
    fi
fi
install_missing_packages --keep-installed "${ARM64_PACKAGES[@]}"
if ((deps_only)); then
    exit 0
fi

say "building $OUT"
started=$SECONDS
# A configured build keeps its tests and benchmarks once an option has turned them on.
if [[ ! -f "$OUT/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSPIRAL_BUILD_TESTS="$build_tests" \
        -DSPIRAL_BUILD_BENCH="$build_bench" >&2
else
    options=()
    [[ "$build_tests" == ON ]] && options+=(-DSPIRAL_BUILD_TESTS=ON)
    [[ "$build_bench" == ON ]] && options+=(-DSPIRAL_BUILD_BENCH=ON)
    if ((${#options[@]})); then
        cmake "$OUT" "${options[@]}" >&2
    fi
fi
nice cmake --build "$OUT" --parallel "$JOBS" >&2
say "built $OUT/spiral in $((SECONDS - started)) s"

if ((!run_tests)); then
    exit 0
fi

# The reference spiral-capture: build/'s when scripts/run.sh or test.sh configured it (in CI
# it is built already), else one of its own.
if [[ -f "$ROOT/build/CMakeCache.txt" ]]; then
    reference_build="$ROOT/build"
else
    reference_build="$HOST_BUILD"
    if [[ ! -f "$HOST_BUILD/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$HOST_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=OFF >&2
    fi
fi
nice cmake --build "$reference_build" --parallel "$JOBS" --target spiral-capture >&2
cmake "$OUT" -DSPIRAL_REFERENCE_CAPTURE="$reference_build/spiral-capture" >&2

status=0
started=$SECONDS
say "running the arithmetic and decoding unit tests and the capture tool's tests under qemu"
ctest --test-dir "$OUT" --output-on-failure --no-tests=error --parallel "$JOBS" --timeout 300 \
    -LE '^(window|wayland|web|gpu)$' -R "$UNIT_TESTS" || status=1
window_regex="^($(IFS='|' && echo "${WINDOW_TESTS[*]//./\\.}"))\$"
say "running the window tests under qemu on X11"
ctest --test-dir "$OUT" --output-on-failure --no-tests=error --parallel "$JOBS" --timeout 300 \
    -R "$window_regex" || status=1
say "tests finished in $((SECONDS - started)) s with status $status"
exit "$status"

#!/usr/bin/env bash
# test.sh: install what the tests need, build everything and run every test.
#
# Installs the missing Debian packages for the build, the unit tests, the benchmarks, the
# real-window tests, the sanitizer build and the fuzzer (scripts/packages.sh: as root, or
# through sudo), checks every tracked C++ file against .clang-format, configures build/ with
# the tests and benchmarks on, builds all targets and runs CTest in parallel, then
# scripts/sanitizers.sh, a minute of scripts/fuzz.sh, scripts/build-arm64.sh --tests (the arm64
# cross-build and its tests under qemu-user), scripts/test-windows.sh (the Windows
# cross-build and its tests under wine) and scripts/test-web.sh (the web page and its tests in
# headless Chromium, CTest's web label, which the first CTest run leaves out), then
# scripts/test-release.sh (the release files, installed and run). Exits non-zero if anything
# fails.
#
# The real-window tests start their own Xvfb and window manager, so no display is needed.
# build/ is shared with scripts/run.sh: build/spiral is the program either way.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build"
JOBS="$(nproc)"
PACKAGES=(
    # build
    cmake ninja-build pkg-config g++ libsdl2-dev libpng-dev libpixman-1-dev
    # unit tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # real-window tests: X server, window manager, X client tools, screenshots, the harness
    # (which starts each program in a mount namespace of its own: unshare, mount)
    xvfb xauth xfonts-base openbox xdotool wmctrl x11-utils imagemagick python3 util-linux mount
    # Wayland tests: headless compositors (sway, and weston, which draws no title bars), screenshots,
    # the key map's parts, the title bar a window draws itself where the compositor draws none
    sway weston grim xkb-data libdecor-0-plugin-1-cairo
    # the desktops users run (tests/desktops): GNOME's, KDE's (with the Breeze frame, and on
    # Wayland with its fake-input protocol for keys) and Xfce's window managers, their session
    # bus, gdbus and python3-dbus to reach them (mutter's keys through its remote-desktop
    # session), and two monitors on Xorg's dummy driver set up with xrandr
    mutter kwin-x11 kwin-style-breeze kwin-wayland plasma-wayland-protocols xfwm4 dbus-daemon
    libglib2.0-bin python3-dbus xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    # the GPU path's tests: Mesa's OpenGL (llvmpipe) for GLX and EGL, Xlib for reading a window
    libgl1 libgl1-mesa-dri libglx-mesa0 libegl1 libegl-mesa0 libx11-dev
    # the sanitizer build and the fuzzer: clang, its sanitizer and libFuzzer runtimes, the symbolizer
    clang libclang-rt-14-dev llvm-14
    # the layout check
    clang-format git
)
START_SECONDS=$SECONDS

say() { printf 'test.sh: %s\n' "$*"; }

source "$ROOT/scripts/packages.sh"

# The package names above are Debian 12's (llvm-14, libclang-rt-14-dev; sway, wine): said here
# where they may not be found, before the install fails on one of them.
release="$(. /etc/os-release 2>/dev/null && echo "${ID:-} ${VERSION_ID:-} ${PRETTY_NAME:-unknown}")" || true
if [[ "$release" != "debian 12 "* ]]; then
    say "written for Debian 12 (bookworm), whose package names it installs; this is ${release#* * }"
fi

say "checking packages"
install_missing_packages "${PACKAGES[@]}"

say "checking the C++ layout against .clang-format"
status=0
(cd "$ROOT" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror) ||
    status=1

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
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 300 -LE '^web$' || status=$?

say "running the tests under the sanitizers"
"$ROOT/scripts/sanitizers.sh" || status=1
say "fuzzing the image loader for 60 s"
"$ROOT/scripts/fuzz.sh" 60 || status=1

# Cross-built for arm64 (a Raspberry Pi on a 64-bit system), its arithmetic, decoding and window
# tests run under qemu-user; build-arm64.sh installs its own packages (the cross compiler, qemu,
# Debian's arm64 libraries beside the machine's own).
say "building for arm64 and running its tests under qemu"
"$ROOT/scripts/build-arm64.sh" --tests || status=1

# Cross-built with MinGW-w64, its unit and window tests run under wine; test-windows.sh
# installs its own packages (the cross compiler, wine) through scripts/packages.sh too.
say "building for Windows and running its tests under wine"
"$ROOT/scripts/test-windows.sh" || status=1

# Built with Emscripten, its tests run in headless Chromium; test-web.sh installs its own
# packages (Emscripten, chromium, npm) and puppeteer-core.
say "building the web page and running its tests in the browser"
"$ROOT/scripts/test-web.sh" || status=1

# The release files (scripts/package.sh, reusing the Windows and web builds above), each tried as
# a user would: the package installed, started from its menu entry and purged, the zips run.
say "making the release files and trying them"
"$ROOT/scripts/test-release.sh" || status=1

say "finished in $((SECONDS - START_SECONDS)) s with status $status"
exit "$status"

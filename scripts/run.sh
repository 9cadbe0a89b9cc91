#!/usr/bin/env bash
# run.sh: build spiral and start it from the repository root.
#
# On Debian or Ubuntu it first installs whatever build and run packages are missing (with sudo
# when not root). It configures build/ once, with the tests and benchmarks off for speed, and
# afterwards keeps whatever build/ was configured with (scripts/test.sh turns them on there);
# it always builds just the program, build/spiral. The program reads data/texture/bullet2.png
# relative to its working directory, so it runs from the repository root; its exit status
# becomes this script's.
#
# LIMITATIONS: needs a display (X11, or Wayland through SDL). Without DISPLAY or WAYLAND_DISPLAY
#              it says so before building; when the program cannot open its window or another
#              copy runs (exit status 255), it tells the reason from Log.txt in plain words.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build"
# libgl1 and Mesa's drivers: the OpenGL SDL's GPU renderer loads (GAMELIB_RENDERER=gpu, or a GPU);
# libdecor's plugin draws the window's title bar on Wayland compositors that draw none.
PACKAGES=(cmake ninja-build pkg-config g++ libsdl2-dev libpng-dev libpixman-1-dev
          libgl1 libgl1-mesa-dri libglx-mesa0 libdecor-0-plugin-1-cairo)

say() { printf 'run.sh: %s\n' "$*" >&2; }

# Without a display SDL cannot open the window and the program would only exit with 255.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    say "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so spiral has nowhere"
    say "to open its window. Run it inside a desktop session, or with a virtual X server:"
    say "    xvfb-run -a -s '-screen 0 1920x1080x24' scripts/run.sh"
    say "(xvfb-run comes with Debian's xvfb package: apt-get install xvfb)"
    exit 2
fi

source "$ROOT/scripts/packages.sh"

install_missing_packages "${PACKAGES[@]}"

# A configured build/ regenerates itself when a CMakeLists.txt changes.
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=OFF >&2
fi
# Build messages go to stderr: stdout is the program's own, for whoever redirects it.
cmake --build "$BUILD_DIR" --target spiral >&2

cd "$ROOT"
status=0
"$BUILD_DIR/spiral" || status=$?
if ((status == 255)); then
    # The program prints nothing when it cannot start; its log's last line says why.
    reason=""
    if [[ -f "$ROOT/Log.txt" ]]; then
        reason="$(tail -n 1 "$ROOT/Log.txt")"
    fi
    case "$reason" in
    "Window: "*)
        say "spiral could not open its window: ${reason#Window: }."
        say "It needs a display: an X server that DISPLAY names (or a Wayland one that"
        say "WAYLAND_DISPLAY names) and that lets it in. Run it inside a desktop session, or"
        say "with a virtual X server:"
        say "    xvfb-run -a -s '-screen 0 1920x1080x24' scripts/run.sh"
        say "(xvfb-run comes with Debian's xvfb package: apt-get install xvfb)"
        ;;
    "gamelib: started twice"*)
        say "spiral is already running for this user, and only one copy runs at a time."
        say "End that copy (hold Escape in its window, or close the window) and start it again."
        ;;
    *)
        say "spiral could not start (status 255). The reason is in $ROOT/Log.txt."
        ;;
    esac
fi
exit "$status"

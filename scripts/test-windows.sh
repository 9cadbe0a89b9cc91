#!/usr/bin/env bash
# test-windows.sh: cross-build spiral for Windows with its tests and run them under wine.
#
# Installs what is missing (the MinGW-w64 cross compiler, wine, the X tools the window tests
# use), runs scripts/build-windows.sh --tests (the static SDL2, libpng and pixman are built
# once and kept in build-windows/), then CTest in build-windows/spiral/: the unit tests under
# wine, and the window tests (spiral.exe under wine on Xvfb with openbox). The unit tests run on
# an Xvfb of their own, so the one that needs a window can make one. Exits non-zero if
# anything fails; prints how long each stage took.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build-windows/spiral"
JOBS="${JOBS:-$(nproc)}"
PACKAGES=(
    # running the Windows programs
    wine wine64
    # GoogleTest's sources, built for Windows with the unit tests
    googletest
    # the window tests (as for the Linux ones)
    xvfb xauth xfonts-base openbox xdotool wmctrl x11-utils imagemagick python3
    # wine's OpenGL for the GPU path's window tests: the machine's Mesa (llvmpipe)
    libgl1 libgl1-mesa-dri libglx-mesa0
)

say() { printf 'test-windows.sh: %s\n' "$*"; }

source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"

started=$SECONDS
"$ROOT/scripts/build-windows.sh" --tests
say "build: $((SECONDS - started)) s"

status=0
started=$SECONDS
xvfb-run -a -s '-screen 0 1280x1024x24' \
    ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 300 -L '^windows-unit$' || status=1
say "unit tests under wine: $((SECONDS - started)) s"

started=$SECONDS
# The window tests run once: a test that fails fails the stage, as everywhere else.
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 300 -L '^windows-window$' || status=1
say "window tests under wine: $((SECONDS - started)) s"

exit "$status"

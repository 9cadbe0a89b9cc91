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
# The window tests run once. A test that fails is run once more, and only after the stage has
# said which test it is and the line its failure ended with, so that a test wine trips over on
# a busy machine is seen and not hidden. A test that fails twice fails the stage.
WINDOW_LOG="$BUILD_DIR/window-tests.log"
ctest_window() {
    ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
        --timeout 300 -L '^windows-window$' "$@"
}
if ! ctest_window 2>&1 | tee "$WINDOW_LOG"; then
    failed="$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
    while IFS=: read -r _ name; do
        # The test's own output follows its status line, up to the next test's.
        reason="$(awk -v name="$name" '
            $0 ~ /Test +#[0-9]+: / { mine = index($0, " " name " ") > 0; next }
            mine && /^[A-Za-z_.]*(Error|Exception): / { print; exit }' "$WINDOW_LOG")" || true
        say "rerunning $name, which failed: ${reason:-see its output above}"
    done < "$failed"
    ctest_window --rerun-failed || status=1
fi
say "window tests under wine: $((SECONDS - started)) s"

exit "$status"

#!/usr/bin/env bash
# test-web.sh: build the web page and run its tests in three browser engines: chromium and
# Firefox ESR headless, WebKitGTK through its WebDriver server under Xvfb.
#
# Installs what is missing (Debian's chromium, firefox-esr, webkit2gtk-driver, xvfb, node and
# npm), runs scripts/build-web.sh (the libraries are built once and kept in build-web/),
# installs puppeteer-core into build/web-node/ with `npm ci` from tests/web/package.json and its
# lock file (once; again when either changes), and runs CTest's web label in build/, which
# scripts/test.sh has built (the tests compare the page's held frame with
# build/spiral-capture's). Exits non-zero if anything fails; prints how long each stage took.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$ROOT/build"
NODE_DIR="$BUILD_DIR/web-node"
JOBS="${JOBS:-$(nproc)}"
PACKAGES=(chromium firefox-esr webkit2gtk-driver xvfb)
# Debian's node and npm, unless the machine has a node of its own (whose package may carry npm
# and conflict with Debian's).
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

say() { printf 'test-web.sh: %s\n' "$*"; }

source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"

if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    say "$BUILD_DIR is not configured: run scripts/test.sh (or configure it with the tests on)"
    exit 1
fi

started=$SECONDS
"$ROOT/scripts/build-web.sh"
say "build: $((SECONDS - started)) s"

started=$SECONDS
mkdir -p "$NODE_DIR"
if ! cmp -s "$ROOT/tests/web/package-lock.json" "$NODE_DIR/package-lock.json" ||
    [[ ! -d "$NODE_DIR/node_modules/puppeteer-core" ]]; then
    cp "$ROOT/tests/web/package.json" "$ROOT/tests/web/package-lock.json" "$NODE_DIR/"
    # The browser is Debian's: puppeteer-core downloads none.
    (cd "$NODE_DIR" && npm ci --no-audit --no-fund --ignore-scripts >&2)
fi
say "puppeteer-core: $((SECONDS - started)) s"

status=0
started=$SECONDS
cmake --build "$BUILD_DIR" --target spiral-capture >&2
# Here a missing page fails a test instead of skipping it (tests/web/run_test.js).
SPIRAL_WEB_REQUIRED=1 ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" \
    --timeout 300 -L '^web$' || status=1
say "tests in the browser: $((SECONDS - started)) s"

exit "$status"

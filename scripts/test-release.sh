#!/usr/bin/env bash
# test-release.sh: make the release files and try each as a user would.
#
# Runs scripts/package.sh (which reuses build-windows/ and build-web/ as scripts/test-windows.sh
# and scripts/test-web.sh left them), then: lintian on the package (no error; the warnings
# left are named in docs/release.md), desktop-file-validate on its desktop entry, apt-get
# install ./dist/spiral_<version>_amd64.deb, the program started through the entry's Exec line
# on an Xvfb with a fresh home (tests/release/test_installed.py), apt-get purge and a check
# that none of the files it installed is left; lintian on the arm64 package, whose files must be
# the amd64 one's with a program for aarch64; the Windows zip unpacked and its spiral.exe run
# under wine once (tests/release/test_windows_zip.py, with scripts/test-windows.sh's helpers);
# the web zip unpacked and its page loaded once in headless Chromium (tests/web/page.test.js
# on the unpacked folder). Exits non-zero if anything fails; prints how long each step took.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
PACKAGES=(lintian desktop-file-utils unzip
    xvfb xauth xfonts-base openbox xdotool wmctrl x11-utils python3 util-linux mount wine wine64)

say() { printf 'test-release.sh: %s\n' "$*"; }

source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"
as_root=()
((EUID == 0)) || as_root=(sudo)

# The wine helpers and the browser's driver that the two stages before left.
for needed in "$ROOT/build-windows/spiral/tests/windows/find_window.exe" \
    "$ROOT/build/web-node/node_modules/puppeteer-core" "$ROOT/build/spiral-capture"; do
    if [[ ! -e "$needed" ]]; then
        say "missing $needed: run scripts/test-windows.sh and scripts/test-web.sh first"
        exit 1
    fi
done

VERSION="$(sed -n 's/^project(spiral VERSION \([0-9][0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
DEB="$ROOT/dist/spiral_${VERSION}_amd64.deb"
ARM64_DEB="$ROOT/dist/spiral_${VERSION}_arm64.deb"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export PYTHONPATH="$ROOT/tests:$ROOT/tests/release" PYTHONDONTWRITEBYTECODE=1
export SPIRAL_NAME_LINE="spiral $VERSION" SPIRAL_SOURCE_DIR="$ROOT"

status=0
step() { # step NAME COMMAND...: run one step, say its time, remember a failure
    local name="$1" started=$SECONDS
    shift
    if "$@"; then
        say "$name: passed in $((SECONDS - started)) s"
    else
        say "$name: FAILED after $((SECONDS - started)) s"
        status=1
    fi
}

started=$SECONDS
JOBS="$JOBS" "$ROOT/scripts/package.sh"
say "package.sh: $((SECONDS - started)) s"

check_lintian() {
    lintian --no-tag-display-limit "$DEB" | tee "$WORK/lintian.txt"
    ! grep -q '^E:' "$WORK/lintian.txt"
}
step lintian check_lintian

# The arm64 package cannot be installed here; its program's behaviour is the arm64 stage's
# (scripts/build-arm64.sh --tests, under qemu). Checked: lintian, the amd64 package's files
# with the same modes, and a program for aarch64.
check_arm64_package() {
    lintian --no-tag-display-limit "$ARM64_DEB" | tee "$WORK/lintian-arm64.txt"
    ! grep -q '^E:' "$WORK/lintian-arm64.txt" || return 1
    diff <(dpkg-deb -c "$DEB" | awk '{ print $1, $6 }') \
        <(dpkg-deb -c "$ARM64_DEB" | awk '{ print $1, $6 }') || return 1
    dpkg-deb -x "$ARM64_DEB" "$WORK/arm64"
    readelf -h "$WORK/arm64/usr/libexec/spiral/spiral" | grep -q 'Machine: *AArch64'
}
step "the arm64 package" check_arm64_package

check_desktop_entry() {
    dpkg-deb -x "$DEB" "$WORK/unpacked"
    desktop-file-validate "$WORK/unpacked/usr/share/applications/spiral.desktop"
}
step desktop-file-validate check_desktop_entry

install_and_run() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
        install -y --no-install-recommends "$DEB" >&2 || return 1
    dpkg-query -L spiral >"$WORK/installed.txt"
    python3 -m unittest -v test_installed
}
step "install and run from the menu entry" install_and_run

purge_leaves_nothing() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
        purge -y spiral >&2 || return 1
    local left=0 path
    while IFS= read -r path; do
        # The directories the package shares with others (/usr, /usr/share/icons/...) stay.
        if [[ -e "$path" && ! -d "$path" ]] || [[ -d "$path" && "$path" == */spiral ]]; then
            say "left after purge: $path"
            left=1
        fi
    done <"$WORK/installed.txt"
    ((left == 0))
}
step "purge" purge_leaves_nothing

windows_zip_runs() {
    unzip -q "$ROOT/dist/spiral-$VERSION-windows-x86_64.zip" -d "$WORK/windows"
    local helpers="$ROOT/build-windows/spiral/tests/windows"
    SPIRAL_WINDOWS_EXE="$WORK/windows/spiral-$VERSION-windows-x86_64/spiral.exe" \
        SPIRAL_WINDOWS_HELPERS="$helpers" SPIRAL_WINE_TEMPLATE="$helpers/wine-template" \
        SPIRAL_TRACE_SOURCE=Source.cpp python3 -m unittest -v test_windows_zip
}
step "the Windows zip under wine" windows_zip_runs

web_zip_loads() {
    unzip -q "$ROOT/dist/spiral-$VERSION-web.zip" -d "$WORK/web"
    SPIRAL_WEB_DIST="$WORK/web/spiral-$VERSION-web" \
        SPIRAL_WEB_NODE_MODULES="$ROOT/build/web-node/node_modules" \
        SPIRAL_CAPTURE="$ROOT/build/spiral-capture" \
        SPIRAL_SHEET_LOAD_LINE="$(grep -n 'SheetLoad();' "$ROOT/Source.cpp" | cut -d: -f1)" \
        node --test "$ROOT/tests/web/page.test.js"
}
step "the web zip in the browser" web_zip_loads

say "finished in $((SECONDS - started)) s with status $status"
exit "$status"

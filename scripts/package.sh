#!/usr/bin/env bash
# package.sh: make the release files in dist/, the same bytes from any checkout.
#
#   spiral_<version>_amd64.deb              the Debian package (docs/release.md: what it holds)
#   spiral_<version>_arm64.deb              the same for 64-bit ARM (a Raspberry Pi), cross-built
#   spiral-<version>-windows-x86_64.zip     scripts/build-windows.sh's folder
#   spiral-<version>-web.zip                the page's folder from scripts/build-web.sh
#   SHA256SUMS                              the four files' SHA-256 sums
#
# <version> is the one in the top CMakeLists.txt's project(); packaging/changelog's first entry
# must carry it too. Installs what is missing (scripts/packages.sh). The Linux program is built
# as a release build (SPIRAL_RELEASE: no path of this machine in any file) in build-release/;
# the arm64 one in build-release-arm64/ (scripts/build-arm64.sh installs what it needs); the
# Windows and web builds reuse build-windows/ and build-web/ where they are already built.
# Every archive's entries have a fixed order, times (SOURCE_DATE_EPOCH: the last commit's time
# unless the environment sets it) and owners.
#
# make_deb ARCH BUILD_DIR (a function, for other architectures' builds): the package of the
# program built in BUILD_DIR for the Debian architecture ARCH, as dist/spiral_<version>_ARCH.deb.
#
# Options: --deb-only makes only the amd64 package (and no SHA256SUMS).
# Environment: JOBS (default: nproc) for the parallel builds; SOURCE_DATE_EPOCH.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIST="$ROOT/dist"
RELEASE_BUILD="$ROOT/build-release"
ARM64_RELEASE_BUILD="$ROOT/build-release-arm64"
JOBS="${JOBS:-$(nproc)}"
export JOBS
PACKAGES=(
    cmake ninja-build pkg-config g++ libsdl2-dev libpng-dev libpixman-1-dev libwayland-dev
    # the package and the zips
    dpkg-dev binutils zip
)

say() { printf 'package.sh: %s\n' "$*" >&2; }

deb_only=0
source "$ROOT/scripts/options.sh"
option() {
    case "$1" in
    --deb-only) deb_only=1 ;;
    *) return 1 ;;
    esac
}
parse_options option "$@"

source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/release_files.sh"
install_missing_packages "${PACKAGES[@]}"
set_source_date_epoch
# Files made here are the user's to read, whatever this shell's umask.
umask 022

VERSION="$(sed -n 's/^project(spiral VERSION \([0-9][0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
if [[ -z "$VERSION" ]]; then
    say "found no project(spiral VERSION ...) in CMakeLists.txt"
    exit 1
fi
changelog_version="$(sed -n '1s/^spiral (\([^)]*\)).*/\1/p' "$ROOT/packaging/changelog")"
if [[ "$changelog_version" != "$VERSION" ]]; then
    say "packaging/changelog's first entry is $changelog_version, CMakeLists.txt says $VERSION:"
    say "add an entry for $VERSION"
    exit 1
fi

#------------------------------------------------------------------------------------
# The Debian package
#------------------------------------------------------------------------------------

# Debian's hardening flags; the prefix map comes with SPIRAL_RELEASE.
HARDENING_CFLAGS="-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
HARDENING_LDFLAGS="-Wl,-z,relro -Wl,-z,now"

# build_release BUILD_DIR [CMAKE_ARGUMENT...]: the program alone, as a release build.
build_release() {
    local build="$1"
    shift
    cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPIRAL_RELEASE=ON \
        -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="$HARDENING_CFLAGS" -DCMAKE_CXX_FLAGS="$HARDENING_CFLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$HARDENING_LDFLAGS" "$@" >&2
    nice cmake --build "$build" --parallel "$JOBS" --target spiral >&2
}

# The strip of the binutils for a Debian architecture.
strip_tool() {
    case "$1" in
    amd64) echo strip ;;
    arm64) echo aarch64-linux-gnu-strip ;;
    *) echo "$(dpkg-architecture -a "$1" -q DEB_HOST_GNU_TYPE 2>/dev/null)-strip" ;;
    esac
}

# The Depends line for the program: dpkg-shlibdeps, run against a minimal source package. It
# needs the ARCH packages of the libraries the program links installed (their symbols files).
program_depends() {
    local arch="$1" program="$2" work output
    work="$(mktemp -d)"
    mkdir -p "$work/debian"
    printf 'Source: spiral\n\nPackage: spiral\nArchitecture: any\n' >"$work/debian/control"
    if ! output="$(cd "$work" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O "$program")"; then
        rm -rf "$work"
        say "dpkg-shlibdeps could not name the libraries $program needs for $arch"
        exit 1
    fi
    rm -rf "$work"
    sed -n 's/^shlibs:Depends=//p' <<<"$output"
}

make_deb() {
    local arch="$1" build="$2"
    local program="$build/spiral"
    if [[ ! -x "$program" ]]; then
        say "no program in $build"
        exit 1
    fi
    local package="spiral_${VERSION}_$arch"
    local root="$build/deb/$package"
    say "packaging $package.deb from $build"
    rm -rf "$build/deb"
    mkdir -p "$root/DEBIAN" "$root/usr/libexec/spiral" "$root/usr/games" \
        "$root/usr/share/spiral/data/texture" "$root/usr/share/applications" \
        "$root/usr/share/man/man6" "$root/usr/share/doc/spiral"

    "$(strip_tool "$arch")" --remove-section=.comment --remove-section=.note -o \
        "$root/usr/libexec/spiral/spiral" "$program"
    install -m 0755 "$ROOT/packaging/spiral.sh" "$root/usr/games/spiral"
    install -m 0644 "$ROOT/data/texture/bullet2.png" "$root/usr/share/spiral/data/texture/"
    install -m 0644 "$ROOT/packaging/spiral.desktop" "$root/usr/share/applications/"
    local size
    for size in 16 24 32 48 64 128 256; do
        install -D -m 0644 "$ROOT/packaging/icons/spiral-$size.png" \
            "$root/usr/share/icons/hicolor/${size}x$size/apps/spiral.png"
    done
    install -D -m 0644 "$ROOT/packaging/icons/spiral.svg" \
        "$root/usr/share/icons/hicolor/scalable/apps/spiral.svg"
    local date
    date="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)"
    sed "s/@DATE@/$date/; s/@VERSION@/$VERSION/" "$ROOT/packaging/spiral.6" |
        gzip -9n >"$root/usr/share/man/man6/spiral.6.gz"
    gzip -9n <"$ROOT/packaging/changelog" >"$root/usr/share/doc/spiral/changelog.Debian.gz"
    install -m 0644 "$ROOT/packaging/copyright" "$root/usr/share/doc/spiral/copyright"

    local depends
    depends="$(program_depends "$arch" "$root/usr/libexec/spiral/spiral")" || exit 1
    cat >"$root/DEBIAN/control" <<CONTROL
Package: spiral
Version: $VERSION
Architecture: $arch
Maintainer: The spiral developers <spiral-developers@example.org>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: games
Priority: optional
Description: animated spiral of 100 bullet sprites
 A small desktop program that animates 100 bullet sprites on a spiral, the kind
 of pattern a shoot-'em-up fires, in a 1280 x 960 window at one step per display
 refresh, on X11 or Wayland. Escape ends it.
CONTROL
    (cd "$root" && find usr -type f -print | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
    chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
    find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    mkdir -p "$DIST"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$DIST/$package.deb" >&2
}

rm -rf "$DIST"
mkdir -p "$DIST"
say "building the program in $RELEASE_BUILD"
build_release "$RELEASE_BUILD"
make_deb amd64 "$RELEASE_BUILD"
if ((deb_only)); then
    say "made $DIST/spiral_${VERSION}_amd64.deb"
    exit 0
fi

say "building the program for arm64 in $ARM64_RELEASE_BUILD"
"$ROOT/scripts/build-arm64.sh" --deps-only
build_release "$ARM64_RELEASE_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake"
make_deb arm64 "$ARM64_RELEASE_BUILD"

#------------------------------------------------------------------------------------
# The Windows zip and the web zip
#------------------------------------------------------------------------------------

STAGE="$ROOT/build-release/zips"
rm -rf "$STAGE"
mkdir -p "$STAGE"

say "building for Windows"
"$ROOT/scripts/build-windows.sh"
WINDOWS_NAME="spiral-$VERSION-windows-x86_64"
cp -a "$ROOT/build-windows/dist/spiral-windows-x86_64" "$STAGE/$WINDOWS_NAME"
reproducible_zip "$STAGE" "$WINDOWS_NAME" "$DIST/$WINDOWS_NAME.zip"

say "building the web page"
"$ROOT/scripts/build-web.sh"
WEB_NAME="spiral-$VERSION-web"
mkdir -p "$STAGE/$WEB_NAME"
# The page and its sheet (not the benchmarks' reference page), and the licences of what the
# WebAssembly holds.
cp -a "$ROOT/build-web/dist/spiral.html" "$ROOT/build-web/dist/spiral.js" \
    "$ROOT/build-web/dist/spiral.wasm" "$ROOT/build-web/dist/data" "$STAGE/$WEB_NAME/"
cp "$ROOT/build-web/dist/COPYING.txt" "$STAGE/$WEB_NAME/"
reproducible_zip "$STAGE" "$WEB_NAME" "$DIST/$WEB_NAME.zip"

(cd "$DIST" && sha256sum "spiral_${VERSION}_amd64.deb" "spiral_${VERSION}_arm64.deb" \
    "$WINDOWS_NAME.zip" "$WEB_NAME.zip" >SHA256SUMS)
say "made $DIST:"
sed 's/^/  /' "$DIST/SHA256SUMS" >&2

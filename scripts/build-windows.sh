#!/usr/bin/env bash
# build-windows.sh: cross-build spiral for 64-bit Windows on Debian and pack it for users.
#
# 1. Installs the MinGW-w64 cross compiler and the other build packages that are missing.
# 2. Fetches the Debian source packages of SDL2, libpng and pixman with apt's own client, which
#    checks every file against the archive's signed index, using a private sources list for
#    the same archive and suite as this machine's own Debian entry (read here, at run time), so
#    the machine's apt configuration is left alone. The source files are kept in
#    build-windows/sources/.
# 3. Builds each of them once, as static libraries, into build-windows/sysroot/ (zlib comes
#    from Debian's MinGW package). A stamp file per library records the build (its source
#    tree and its flags, so new flags build it again); delete build-windows/stamps/ (or all of
#    build-windows/) to build them again.
# 4. Builds spiral.exe in build-windows/spiral/ with cmake/mingw-w64-x86_64.cmake as a release
#    build (SPIRAL_RELEASE: no path of this machine in it; icon and version information), and
#    leaves build-windows/dist/spiral-windows-x86_64/ (spiral.exe, data/texture/bullet2.png,
#    COPYING.txt) and build-windows/dist/spiral-windows-x86_64.zip, whose entries have fixed
#    order, times (SOURCE_DATE_EPOCH, scripts/release_files.sh) and modes.
#
# Options: --tests also builds the Windows tests and their helpers (scripts/test-windows.sh runs
#          them under wine); --deps-only stops after step 3.
# Environment: JOBS (default: nproc) for the parallel builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build-windows"
SOURCES="$OUT/sources"
APT_DIR="$OUT/apt"
DEPS_BUILD="$OUT/deps"
SYSROOT="$OUT/sysroot"
STAMPS="$OUT/stamps"
APP_BUILD="$OUT/spiral"
DIST="$OUT/dist"
PACKAGE_NAME="spiral-windows-x86_64"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS="${JOBS:-$(nproc)}"
SOURCE_PACKAGES=(libsdl2 libpng1.6 pixman)
PACKAGES=(
    cmake ninja-build pkg-config
    # the cross compiler (the posix thread model variant has std::thread), zlib, its tools
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools libz-mingw-w64-dev
    # unpacking the source packages; pixman's configure script; the zip
    dpkg-dev make zip
)

say() { printf 'build-windows.sh: %s\n' "$*" >&2; }

build_tests=OFF
deps_only=0
source "$ROOT/scripts/options.sh"
option() {
    case "$1" in
    --tests) build_tests=ON ;;
    --deps-only) deps_only=1 ;;
    *) return 1 ;;
    esac
}
parse_options option "$@"

source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/debian_sources.sh"
source "$ROOT/scripts/release_files.sh"
install_missing_packages "${PACKAGES[@]}"
set_source_date_epoch

mkdir -p "$SOURCES" "$DEPS_BUILD" "$SYSROOT" "$STAMPS" "$DIST"

fetch_sources
SDL2_SOURCE="$(source_tree libsdl2)"
PNG_SOURCE="$(source_tree libpng1.6)"
PIXMAN_SOURCE="$(source_tree pixman)"

#------------------------------------------------------------------------------------
# Static libraries in the sysroot, each built once
#------------------------------------------------------------------------------------

# The libraries' own paths, within build-windows/, in place of this machine's: SDL's and
# pixman's assertion texts name their source files (-ffile-prefix-map includes
# -fmacro-prefix-map). Part of each stamp, so that other flags build the libraries again.
LIB_CFLAGS="-ffile-prefix-map=$OUT/="

cmake_library() {
    local name="$1" tree="$2"
    shift 2
    if is_built "$name" "$tree $LIB_CFLAGS"; then
        return 0
    fi
    say "building $name from $(basename "$tree")"
    local started=$SECONDS
    rm -rf "$DEPS_BUILD/$name"
    nice cmake -S "$tree" -B "$DEPS_BUILD/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSPIRAL_WINDOWS_SYSROOT="$SYSROOT" \
        -DCMAKE_INSTALL_PREFIX="$SYSROOT" -DCMAKE_C_FLAGS="$LIB_CFLAGS" "$@" >&2
    nice cmake --build "$DEPS_BUILD/$name" --parallel "$JOBS" >&2
    cmake --install "$DEPS_BUILD/$name" >&2
    built "$name" "$tree $LIB_CFLAGS" "$started"
}

# SDL2: the static library only; no SDL2main (the program has its own WinMain), no tests.
cmake_library sdl2 "$SDL2_SOURCE" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON

# libpng on the toolchain's static zlib; no shared library, test programs or tools.
cmake_library libpng "$PNG_SOURCE" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF

# pixman through its own configure script, out of its source tree.
if ! is_built pixman "$PIXMAN_SOURCE $LIB_CFLAGS"; then
    say "building pixman from $(basename "$PIXMAN_SOURCE")"
    started=$SECONDS
    rm -rf "$DEPS_BUILD/pixman"
    mkdir -p "$DEPS_BUILD/pixman"
    (
        cd "$DEPS_BUILD/pixman"
        nice "$PIXMAN_SOURCE/configure" --host=x86_64-w64-mingw32 --prefix="$SYSROOT" \
            --enable-static --disable-shared --disable-gtk --disable-libpng --disable-openmp \
            CFLAGS="-O2 $LIB_CFLAGS" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-gcc-ar-posix \
            RANLIB=x86_64-w64-mingw32-gcc-ranlib-posix PKG_CONFIG_LIBDIR="$SYSROOT/lib/pkgconfig" >&2
        # Only the library: pixman's own tests and demos are not needed here.
        nice make -C pixman -j"$JOBS" >&2
        make -C pixman install >&2
        make install-pkgconfigDATA >&2
    )
    built pixman "$PIXMAN_SOURCE $LIB_CFLAGS" "$started"
fi

if ((deps_only)); then
    say "the libraries are in $SYSROOT"
    exit 0
fi

#------------------------------------------------------------------------------------
# spiral.exe and the folder a user unpacks
#------------------------------------------------------------------------------------

say "building spiral.exe"
started=$SECONDS
# A configured build keeps its tests once --tests has turned them on.
if [[ ! -f "$APP_BUILD/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$APP_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSPIRAL_WINDOWS_SYSROOT="$SYSROOT" \
        -DSPIRAL_BUILD_BENCH=OFF -DSPIRAL_BUILD_TESTS="$build_tests" -DSPIRAL_RELEASE=ON >&2
elif [[ "$build_tests" == ON ]]; then
    cmake "$APP_BUILD" -DSPIRAL_BUILD_TESTS=ON -DSPIRAL_RELEASE=ON >&2
else
    cmake "$APP_BUILD" -DSPIRAL_RELEASE=ON >&2
fi
nice cmake --build "$APP_BUILD" --parallel "$JOBS" >&2
say "built spiral.exe in $((SECONDS - started)) s"

FOLDER="$DIST/$PACKAGE_NAME"
rm -rf "$FOLDER" "$DIST/$PACKAGE_NAME.zip"
mkdir -p "$FOLDER/data/texture"
x86_64-w64-mingw32-strip -o "$FOLDER/spiral.exe" "$APP_BUILD/spiral.exe"
cp "$ROOT/data/texture/bullet2.png" "$FOLDER/data/texture/bullet2.png"
# The licences of what spiral.exe holds: ours, and those of the libraries linked into it.
{
    licence_text "spiral" "$ROOT/LICENSE"
    licence_text "SDL2 $(basename "$SDL2_SOURCE")" "$SDL2_SOURCE/LICENSE.txt"
    licence_text "libpng $(basename "$PNG_SOURCE")" "$PNG_SOURCE/LICENSE"
    licence_text "pixman $(basename "$PIXMAN_SOURCE")" "$PIXMAN_SOURCE/COPYING"
    licence_text "zlib (Debian's libz-mingw-w64-dev)" /usr/share/doc/libz-mingw-w64-dev/copyright
} | sed 's/$/\r/' >"$FOLDER/COPYING.txt"
reproducible_zip "$DIST" "$PACKAGE_NAME" "$DIST/$PACKAGE_NAME.zip"
say "made $FOLDER and $DIST/$PACKAGE_NAME.zip"

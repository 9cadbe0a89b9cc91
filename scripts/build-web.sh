#!/usr/bin/env bash
# build-web.sh: build spiral for the web browser with Emscripten and leave a folder for any
# static web server.
#
# 1. Installs Debian's Emscripten and the other build packages that are missing.
# 2. Fetches the Debian source packages of SDL2, zlib, libpng and pixman with apt's own client
#    (scripts/debian_sources.sh: a private sources list for this machine's own Debian archive,
#    read at run time; every file checked against the signed index and again against the
#    .dsc). They are kept in build-web/sources/.
# 3. Builds each of them once, as static WebAssembly libraries, into build-web/sysroot/: SDL2
#    straight from its sources with its own SDL_config_emscripten.h, zlib with its configure
#    script, libpng with emcmake, pixman with a meson cross file. A stamp file per library
#    records the build (its source tree and its flags, so new flags build it again); delete
#    build-web/stamps/ (or all of build-web/) to build them again.
#    (Debian's Emscripten has a frozen cache and cannot build its own ports.)
# 4. Builds spiral (a release build, SPIRAL_RELEASE: no path of this machine in it) and the
#    plain SDL2 reference page (bench/reference_sdl2.cpp) in build-web/spiral/, and leaves build-web/dist/ with spiral.html, spiral.js, spiral.wasm,
#    data/texture/bullet2.png (the sprite sheet, which the page fetches), COPYING.txt (the
#    licences of what spiral.wasm holds) and reference_sdl2.*.
#
# Serve build-web/dist/ from 127.0.0.1 and open spiral.html, e.g.
#   python3 -m http.server --bind 127.0.0.1 --directory build-web/dist 8000
#
# Options: --deps-only stops after step 3.
# Environment: JOBS (default: nproc) for the parallel builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build-web"
SOURCES="$OUT/sources"
APT_DIR="$OUT/apt"
DEPS_BUILD="$OUT/deps"
SYSROOT="$OUT/sysroot"
STAMPS="$OUT/stamps"
APP_BUILD="$OUT/spiral"
DIST="$OUT/dist"
JOBS="${JOBS:-$(nproc)}"
SOURCE_PACKAGES=(libsdl2 zlib libpng1.6 pixman)
PACKAGES=(
    emscripten cmake ninja-build pkg-config meson
    # unpacking the source packages; zlib's configure script
    dpkg-dev make
)

say() { printf 'build-web.sh: %s\n' "$*" >&2; }

deps_only=0
source "$ROOT/scripts/options.sh"
option() {
    case "$1" in
    --deps-only) deps_only=1 ;;
    *) return 1 ;;
    esac
}
parse_options option "$@"

source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/debian_sources.sh"
source "$ROOT/scripts/release_files.sh"
install_missing_packages "${PACKAGES[@]}"

# Emscripten's JavaScript optimiser needs Debian's node modules (acorn) where the node on the
# path is not Debian's own.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
mkdir -p "$SOURCES" "$DEPS_BUILD" "$SYSROOT" "$STAMPS" "$DIST"

fetch_sources
SDL2_SOURCE="$(source_tree libsdl2)"
ZLIB_SOURCE="$(source_tree zlib)"
PNG_SOURCE="$(source_tree libpng1.6)"
PIXMAN_SOURCE="$(source_tree pixman)"

#------------------------------------------------------------------------------------
# Static libraries in the sysroot, each built once
#------------------------------------------------------------------------------------

# The libraries' own paths, within build-web/, in place of this machine's (-ffile-prefix-map
# includes -fmacro-prefix-map: SDL's assertion texts name their files). Part of each stamp, so
# that other flags build the libraries again.
LIB_CFLAGS=(-O2 "-ffile-prefix-map=$OUT/=")
LIB_KEY="${LIB_CFLAGS[*]}"

# SDL2 from its own sources, configured by its SDL_config_emscripten.h (no threads, no
# hidapi, no haptic), with the drivers that header names: SDL's CMake would run each of its
# feature checks through emcc, which takes minutes; compiling the sources takes seconds.
build_sdl2() {
    local tree="$SDL2_SOURCE" started=$SECONDS
    is_built sdl2 "$tree $LIB_KEY" && return 0
    say "building SDL2 from $(basename "$tree")"
    local objects="$DEPS_BUILD/sdl2"
    rm -rf "$objects"
    mkdir -p "$objects" "$SYSROOT/lib/pkgconfig" "$SYSROOT/include/SDL2"
    local folders=(
        . atomic audio audio/disk audio/dummy audio/emscripten cpuinfo dynapi events file
        filesystem/emscripten haptic haptic/dummy hidapi joystick joystick/emscripten libm
        loadso/dlopen locale locale/emscripten misc misc/emscripten power power/emscripten
        render render/software render/opengles2 sensor sensor/dummy stdlib thread
        thread/generic timer timer/unix video video/emscripten video/yuv2rgb
    )
    local folder
    for folder in "${folders[@]}"; do
        ls "$tree/src/$folder"/*.c
    done | nice xargs -P "$JOBS" -I{} sh -c '
        source=$1 objects=$2 tree=$3
        shift 3
        relative="${source#"$tree/src/"}"
        object="$objects/$(echo "${relative#./}" | tr / _).o"
        exec emcc -c "$source" -o "$object" -I"$tree/include" "$@"
    ' sh {} "$objects" "$tree" "${LIB_CFLAGS[@]}" >&2
    rm -f "$SYSROOT/lib/libSDL2.a"
    emar rcs "$SYSROOT/lib/libSDL2.a" "$objects"/*.o
    cp "$tree"/include/*.h "$SYSROOT/include/SDL2/"
    cp "$tree/include/SDL_config_emscripten.h" "$SYSROOT/include/SDL2/SDL_config.h"
    cat >"$SYSROOT/lib/pkgconfig/sdl2.pc" <<PC
prefix=$SYSROOT
Name: sdl2
Description: SDL2 for Emscripten, built by build-web.sh
Version: $(basename "$tree" | sed 's/^libsdl2-//; s/+.*//')
Libs: -L\${prefix}/lib -lSDL2
Cflags: -I\${prefix}/include/SDL2 -D_REENTRANT
PC
    built sdl2 "$tree $LIB_KEY" "$started"
}

# zlib through its own configure script (its CMake build wants a file Debian's tarball leaves
# out).
build_zlib() {
    local tree="$ZLIB_SOURCE" started=$SECONDS
    is_built zlib "$tree $LIB_KEY" && return 0
    say "building zlib from $(basename "$tree")"
    rm -rf "$DEPS_BUILD/zlib"
    cp -a "$tree" "$DEPS_BUILD/zlib"
    (
        cd "$DEPS_BUILD/zlib"
        CFLAGS="${LIB_CFLAGS[*]}" nice emconfigure ./configure --static --prefix="$SYSROOT" >&2
        nice emmake make -j"$JOBS" libz.a >&2
        emmake make install-libs install-headers >&2 2>/dev/null ||
            { cp libz.a "$SYSROOT/lib/" && cp zlib.h zconf.h "$SYSROOT/include/"; }
    )
    built zlib "$tree $LIB_KEY" "$started"
}

# libpng on that zlib: the static library only.
build_libpng() {
    local tree="$PNG_SOURCE" started=$SECONDS
    is_built libpng "$tree $LIB_KEY" && return 0
    say "building libpng from $(basename "$tree")"
    rm -rf "$DEPS_BUILD/libpng"
    nice emcmake cmake -S "$tree" -B "$DEPS_BUILD/libpng" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="${LIB_CFLAGS[*]}" -DCMAKE_INSTALL_PREFIX="$SYSROOT" \
        -DZLIB_INCLUDE_DIR="$SYSROOT/include" -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF -DM_LIBRARY= >&2
    nice cmake --build "$DEPS_BUILD/libpng" --parallel "$JOBS" >&2
    cmake --install "$DEPS_BUILD/libpng" >&2
    built libpng "$tree $LIB_KEY" "$started"
}

# pixman with meson and a cross file for emcc. WebAssembly has none of the SIMD paths pixman
# knows (MMX, SSE2, NEON, ...): its generic C code and its own fast paths for common
# operations remain.
build_pixman() {
    local tree="$PIXMAN_SOURCE" started=$SECONDS
    is_built pixman "$tree $LIB_KEY" && return 0
    say "building pixman from $(basename "$tree")"
    rm -rf "$DEPS_BUILD/pixman"
    mkdir -p "$DEPS_BUILD"
    # Meson gives its threads dependency -pthread on Emscripten, and pixman asks for it (for a
    # fallback it does not use where the compiler has thread-local storage, as emcc has): the
    # library would then need shared memory, which a page only gets cross-origin isolated. A
    # one-threaded program needs none of it, so the compiler is called without those flags.
    local compiler="$DEPS_BUILD/emcc-one-thread"
    cat >"$compiler" <<'SH'
#!/bin/sh
for argument; do
    shift
    case "$argument" in -pthread | -sPTHREAD_POOL_SIZE=*) ;; *) set -- "$@" "$argument" ;; esac
done
exec emcc "$@"
SH
    chmod +x "$compiler"
    local cross="$DEPS_BUILD/pixman-cross.ini"
    cat >"$cross" <<INI
[binaries]
c = '$compiler'
cpp = 'em++'
ar = 'emar'
ranlib = 'emranlib'
strip = 'emstrip'
pkgconfig = 'false'

[built-in options]
c_args = [$(printf "'%s', " "${LIB_CFLAGS[@]}")]
default_library = 'static'

[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
INI
    local off=(loongson-mmi mmx sse2 ssse3 vmx arm-simd neon a64-neon iwmmxt mips-dspr2
        gnu-inline-asm openmp gtk libpng tests)
    local options=() option
    for option in "${off[@]}"; do
        options+=("-D$option=disabled")
    done
    nice meson setup "$DEPS_BUILD/pixman" "$tree" --cross-file "$cross" --prefix="$SYSROOT" \
        --libdir=lib --buildtype=release "${options[@]}" >&2
    nice ninja -C "$DEPS_BUILD/pixman" -j "$JOBS" >&2
    meson install -C "$DEPS_BUILD/pixman" >&2
    sed -i 's/ -pthread//g; s/ -sPTHREAD_POOL_SIZE=[0-9]*//g' "$SYSROOT/lib/pkgconfig/pixman-1.pc"
    built pixman "$tree $LIB_KEY" "$started"
}

build_sdl2
build_zlib
build_libpng
build_pixman

if ((deps_only)); then
    say "the libraries are in $SYSROOT"
    exit 0
fi

#------------------------------------------------------------------------------------
# The program, the reference page, and the folder for a web server
#------------------------------------------------------------------------------------

say "building spiral.html"
started=$SECONDS
if [[ ! -f "$APP_BUILD/CMakeCache.txt" ]]; then
    PKG_CONFIG_LIBDIR="$SYSROOT/lib/pkgconfig" emcmake cmake -S "$ROOT" -B "$APP_BUILD" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$SYSROOT" \
        -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=OFF -DSPIRAL_RELEASE=ON >&2
else
    cmake "$APP_BUILD" -DSPIRAL_RELEASE=ON >&2
fi
PKG_CONFIG_LIBDIR="$SYSROOT/lib/pkgconfig" nice cmake --build "$APP_BUILD" --parallel "$JOBS" >&2
say "built spiral.html in $((SECONDS - started)) s"

rm -rf "$DIST"
mkdir -p "$DIST/data/texture"
for page in spiral reference_sdl2; do
    cp "$APP_BUILD/$page.html" "$APP_BUILD/$page.js" "$APP_BUILD/$page.wasm" "$DIST/"
done
cp "$ROOT/data/texture/bullet2.png" "$DIST/data/texture/bullet2.png"
# The licences of what the WebAssembly holds: ours, and those of the libraries linked into it.
{
    licence_text "spiral" "$ROOT/LICENSE"
    licence_text "SDL2 $(basename "$SDL2_SOURCE")" "$SDL2_SOURCE/LICENSE.txt"
    licence_text "zlib $(basename "$ZLIB_SOURCE")" "$ZLIB_SOURCE/LICENSE"
    licence_text "libpng $(basename "$PNG_SOURCE")" "$PNG_SOURCE/LICENSE"
    licence_text "pixman $(basename "$PIXMAN_SOURCE")" "$PIXMAN_SOURCE/COPYING"
} >"$DIST/COPYING.txt"
say "made $DIST: serve it, e.g. python3 -m http.server --bind 127.0.0.1 --directory $DIST 8000,"
say "and open http://127.0.0.1:8000/spiral.html"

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
#    from Debian's MinGW package). A stamp file per library records the build; delete
#    build-windows/stamps/ (or all of build-windows/) to build them again.
# 4. Builds spiral.exe in build-windows/spiral/ with cmake/mingw-w64-x86_64.cmake, and leaves
#    build-windows/dist/spiral-windows-x86_64/ (spiral.exe, data/texture/bullet2.png) and
#    build-windows/dist/spiral-windows-x86_64.zip.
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
for argument in "$@"; do
    case "$argument" in
    --tests) build_tests=ON ;;
    --deps-only) deps_only=1 ;;
    -h | --help)
        sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'
        exit 0
        ;;
    *)
        say "unknown option $argument (try --help)"
        exit 2
        ;;
    esac
done

source "$ROOT/scripts/packages.sh"
install_missing_packages "${PACKAGES[@]}"

mkdir -p "$SOURCES" "$DEPS_BUILD" "$SYSROOT" "$STAMPS" "$DIST"

#------------------------------------------------------------------------------------
# The archive: this machine's own Debian entry
#------------------------------------------------------------------------------------

# Prints "URI SUITE KEYRING" for the first Debian entry of the machine's apt sources that
# carries the main component and is neither a security nor an updates suite. The deb822 form
# (sources.list.d/*.sources) is read first, then the one-line form (sources.list, *.list).
debian_archive() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$file" ]] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && components ~ /(^| )main( |$)/ && uri != "" && suite != "" && !done) {
                    print uri, suite, (keyring == "" ? "-" : keyring); done = 1
                }
                types = ""; uri = ""; suite = ""; components = ""; keyring = ""
            }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /-(security|updates|backports)$/) { suite = $i; break } }
            /^Components:/ { sub(/^Components:[ \t]*/, ""); components = $0 }
            /^Signed-By:/ { keyring = $2 }
            END { flush() }
        ' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$file" ]] || continue
        awk '
            $1 != "deb" { next }
            {
                keyring = "-"; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                uri = $i; suite = $(i + 1); main = 0
                for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
                if (main && suite !~ /-(security|updates|backports)$/) { print uri, suite, keyring; exit }
            }
        ' "$file"
    done
}

#------------------------------------------------------------------------------------
# Source packages, fetched once
#------------------------------------------------------------------------------------

# apt-get with a private sources list, package lists and cache under build-windows/apt/.
private_apt() {
    apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d" \
        -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
        -o APT::Sandbox::User="$(id -un)" "$@"
}

# The unpacked source tree of a source package ($SOURCES/NAME-UPSTREAM_VERSION), or nothing
# while its .dsc has not been fetched.
source_tree() {
    local dsc version
    dsc="$(ls "$SOURCES"/"$1"_*.dsc 2>/dev/null | head -n 1)" || true
    [[ -n "$dsc" ]] || return 0
    version="$(basename "$dsc" .dsc)"
    version="${version#"$1"_}"
    version="${version#*:}"
    version="${version%-*}"
    echo "$SOURCES/$1-$version"
}

# Unpacks a fetched source package. apt has checked every file it fetched against the signed
# index; the files are checked once more against the .dsc's SHA-256 list before anything is
# unpacked. When the archive could not deliver Debian's own changes (the .diff or .debian
# file), the upstream tarball, verified the same way, is unpacked alone.
unpack_source() {
    local package="$1" dsc tree
    dsc="$(ls "$SOURCES"/"$package"_*.dsc | head -n 1)"
    tree="$(source_tree "$package")"
    local files=() name
    mapfile -t files < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $3 }' "$dsc")
    local present=() absent=()
    for name in "${files[@]}"; do
        if [[ -f "$SOURCES/$name" ]]; then present+=("$name"); else absent+=("$name"); fi
    done
    (
        cd "$SOURCES"
        awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1 "  " $3 }' "$dsc" |
            grep -F -f <(printf '  %s\n' "${present[@]}") | sha256sum --quiet -c -
    ) || {
        say "the files of $package do not match its .dsc; delete $SOURCES and run again"
        exit 1
    }
    if ((${#absent[@]} == 0)); then
        (cd "$SOURCES" && dpkg-source --no-check -x "$(basename "$dsc")" "$tree" >&2)
        return 0
    fi
    local orig
    orig="$(printf '%s\n' "${present[@]}" | grep -E '\.orig\.tar\.' | head -n 1)" || true
    if [[ -z "$orig" ]]; then
        say "the archive has no upstream tarball of $package"
        exit 1
    fi
    say "the archive could not deliver ${absent[*]}: unpacking $orig without Debian's changes"
    mkdir -p "$tree.partial"
    tar -xf "$SOURCES/$orig" -C "$tree.partial" --strip-components=1
    mv "$tree.partial" "$tree"
}

fetch_sources() {
    local missing=() package tree
    for package in "${SOURCE_PACKAGES[@]}"; do
        tree="$(source_tree "$package")"
        if [[ -z "$tree" || ! -d "$tree" ]]; then
            missing+=("$package")
        fi
    done
    ((${#missing[@]} > 0)) || return 0

    local need_download=()
    for package in "${missing[@]}"; do
        [[ -n "$(source_tree "$package")" ]] || need_download+=("$package")
    done
    if ((${#need_download[@]} > 0)); then
        local entry uri suite keyring
        entry="$(debian_archive | head -n 1)"
        if [[ -z "$entry" ]]; then
            say "found no Debian entry with the main component in /etc/apt/sources.list{,.d}; cannot fetch ${need_download[*]}"
            exit 1
        fi
        read -r uri suite keyring <<<"$entry"
        say "fetching the source packages ${need_download[*]} ($suite main)"
        mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
        {
            echo "Types: deb-src"
            echo "URIs: $uri"
            echo "Suites: $suite"
            echo "Components: main"
            if [[ "$keyring" != "-" ]]; then
                echo "Signed-By: $keyring"
            fi
        } >"$APT_DIR/sources.list.d/debian-src.sources"
        private_apt update >&2
        # apt-get checks each file's hashes against the signed Sources index. A file the
        # archive cannot deliver fails the command; unpack_source decides what can be used.
        (cd "$SOURCES" && private_apt source --download-only "${need_download[@]}" >&2) ||
            say "apt-get source did not fetch everything; going on with what it fetched"
    fi
    for package in "${missing[@]}"; do
        if [[ -z "$(source_tree "$package")" ]]; then
            say "could not fetch the source package $package"
            exit 1
        fi
        unpack_source "$package"
    done
}

fetch_sources
SDL2_SOURCE="$(source_tree libsdl2)"
PNG_SOURCE="$(source_tree libpng1.6)"
PIXMAN_SOURCE="$(source_tree pixman)"
for tree in "$SDL2_SOURCE" "$PNG_SOURCE" "$PIXMAN_SOURCE"; do
    if [[ ! -d "$tree" ]]; then
        say "missing the unpacked sources $tree"
        exit 1
    fi
done

#------------------------------------------------------------------------------------
# Static libraries in the sysroot, each built once
#------------------------------------------------------------------------------------

# Each stamp names the source tree it was built from, so a new upstream version builds again.
is_built() {
    [[ -f "$STAMPS/$1" && "$(cat "$STAMPS/$1")" == "$2" ]]
}

cmake_library() {
    local name="$1" tree="$2"
    shift 2
    if is_built "$name" "$tree"; then
        return 0
    fi
    say "building $name from $(basename "$tree")"
    local started=$SECONDS
    rm -rf "$DEPS_BUILD/$name"
    nice cmake -S "$tree" -B "$DEPS_BUILD/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSPIRAL_WINDOWS_SYSROOT="$SYSROOT" \
        -DCMAKE_INSTALL_PREFIX="$SYSROOT" "$@" >&2
    nice cmake --build "$DEPS_BUILD/$name" --parallel "$JOBS" >&2
    cmake --install "$DEPS_BUILD/$name" >&2
    echo "$tree" >"$STAMPS/$name"
    say "built $name in $((SECONDS - started)) s"
}

# SDL2: the static library only; no SDL2main (the program has its own WinMain), no tests.
cmake_library sdl2 "$SDL2_SOURCE" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON

# libpng on the toolchain's static zlib; no shared library, test programs or tools.
cmake_library libpng "$PNG_SOURCE" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF

# pixman through its own configure script, out of its source tree.
if ! is_built pixman "$PIXMAN_SOURCE"; then
    say "building pixman from $(basename "$PIXMAN_SOURCE")"
    started=$SECONDS
    rm -rf "$DEPS_BUILD/pixman"
    mkdir -p "$DEPS_BUILD/pixman"
    (
        cd "$DEPS_BUILD/pixman"
        nice "$PIXMAN_SOURCE/configure" --host=x86_64-w64-mingw32 --prefix="$SYSROOT" \
            --enable-static --disable-shared --disable-gtk --disable-libpng --disable-openmp \
            CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-gcc-ar-posix \
            RANLIB=x86_64-w64-mingw32-gcc-ranlib-posix PKG_CONFIG_LIBDIR="$SYSROOT/lib/pkgconfig" >&2
        # Only the library: pixman's own tests and demos are not needed here.
        nice make -C pixman -j"$JOBS" >&2
        make -C pixman install >&2
        make install-pkgconfigDATA >&2
    )
    echo "$PIXMAN_SOURCE" >"$STAMPS/pixman"
    say "built pixman in $((SECONDS - started)) s"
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
        -DSPIRAL_BUILD_BENCH=OFF -DSPIRAL_BUILD_TESTS="$build_tests" >&2
elif [[ "$build_tests" == ON ]]; then
    cmake "$APP_BUILD" -DSPIRAL_BUILD_TESTS=ON >&2
fi
nice cmake --build "$APP_BUILD" --parallel "$JOBS" >&2
say "built spiral.exe in $((SECONDS - started)) s"

FOLDER="$DIST/$PACKAGE_NAME"
rm -rf "$FOLDER" "$DIST/$PACKAGE_NAME.zip"
mkdir -p "$FOLDER/data/texture"
x86_64-w64-mingw32-strip -o "$FOLDER/spiral.exe" "$APP_BUILD/spiral.exe"
cp "$ROOT/data/texture/bullet2.png" "$FOLDER/data/texture/bullet2.png"
(cd "$DIST" && zip -q -r -X "$PACKAGE_NAME.zip" "$PACKAGE_NAME")
say "made $FOLDER and $DIST/$PACKAGE_NAME.zip"

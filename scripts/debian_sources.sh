# shellcheck shell=bash
# debian_sources.sh: sourced by scripts/build-windows.sh and scripts/build-web.sh, which fetch
# and unpack Debian source packages the same way, and build each library from them once.
#
# fetch_sources: for each name in SOURCE_PACKAGES whose unpacked tree is not in $SOURCES yet,
# fetch the source package with apt's own client through a private sources list under $APT_DIR
# (the same archive and suite as this machine's own Debian entry, read at run time, so the
# machine's apt configuration is left alone), check its files against the .dsc and unpack it;
# it stops the script when a tree is still missing afterwards. source_tree NAME prints where the
# unpacked tree of NAME is. is_built NAME TREE is true when the stamp $STAMPS/NAME records a
# build of NAME from TREE; built NAME TREE STARTED writes that stamp and says how long the build
# took since SECONDS was STARTED. Needs the caller's say().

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

# apt-get with a private sources list, package lists and cache under $APT_DIR.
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

fetch_missing_sources() {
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

# Fetches what is missing and stops unless every tree of SOURCE_PACKAGES is unpacked.
fetch_sources() {
    fetch_missing_sources
    local package tree
    for package in "${SOURCE_PACKAGES[@]}"; do
        tree="$(source_tree "$package")"
        if [[ ! -d "$tree" ]]; then
            say "missing the unpacked sources $tree"
            exit 1
        fi
    done
}

#------------------------------------------------------------------------------------
# Libraries built once from the trees
#------------------------------------------------------------------------------------

# Each stamp names the source tree it was built from, so a new upstream version builds again.
is_built() {
    [[ -f "$STAMPS/$1" && "$(cat "$STAMPS/$1")" == "$2" ]]
}

built() {
    echo "$2" >"$STAMPS/$1"
    say "built $1 in $((SECONDS - $3)) s"
}

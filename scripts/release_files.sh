# shellcheck shell=bash
# release_files.sh: sourced by scripts/build-windows.sh, scripts/build-web.sh and
# scripts/package.sh, which make files for users that must be the same bytes from any checkout.
#
# set_source_date_epoch: exports SOURCE_DATE_EPOCH, the time every file in an archive carries:
# as the caller's environment sets it, else the time of the checkout's last commit. Needs ROOT
# and the caller's say().
# reproducible_zip FROM ENTRY OUT: zips FROM/ENTRY (a file or a folder and all in it) into OUT,
# named ENTRY/... inside, in a fixed (byte-wise sorted) order, with SOURCE_DATE_EPOCH as every
# entry's time, no owners and no directory entries, and modes u=rwX,go=rX.
# licence_text WHAT FILE: prints FILE under a heading naming WHAT (a licences file's part).

set_source_date_epoch() {
    if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
        SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)" || true
        if [[ -z "$SOURCE_DATE_EPOCH" ]]; then
            say "set SOURCE_DATE_EPOCH: $ROOT is not a git checkout, so it has no last commit's time"
            exit 1
        fi
    fi
    export SOURCE_DATE_EPOCH
}

reproducible_zip() {
    local from="$1" entry="$2" out="$3"
    chmod -R u=rwX,go=rX "$from/$entry"
    find "$from/$entry" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$out"
    # zip stores local times: in UTC they are the same on every machine.
    (cd "$from" && find "$entry" \( -type f -o -type l \) -print | LC_ALL=C sort |
        TZ=UTC zip -q -X -D -@ "$out")
}

# licence_text WHAT FILE: FILE's text under a heading naming WHAT, for a licences file.
licence_text() {
    printf '%s\n%s\n\n' "$1" "$(printf '%s' "$1" | tr -c '\n' '=')"
    cat "$2"
    printf '\n\n'
}

#!/usr/bin/env bash
# check-reproducible.sh: the release files are the same bytes from any checkout.
#
# Clones this checkout's HEAD twice, at two different paths under one temporary directory
# (TMPDIR), runs scripts/package.sh in each from scratch (the Windows and web libraries
# included; the fetched Debian sources are copied in where this checkout has them, so
# nothing is downloaded twice) and compares the two SHA256SUMS. Exits non-zero when they
# differ, after naming the files that do. Prints how long it took.
# Environment: JOBS (default: nproc) for the builds; SOURCE_DATE_EPOCH (default: HEAD's time).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS

say() { printf 'check-reproducible.sh: %s\n' "$*"; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
for clone in first "second/deeper"; do
    git clone -q --no-hardlinks "$ROOT" "$WORK/$clone"
    for build in build-windows build-web; do
        for kept in apt sources; do
            if [[ -d "$ROOT/$build/$kept" ]]; then
                mkdir -p "$WORK/$clone/$build"
                cp -a "$ROOT/$build/$kept" "$WORK/$clone/$build/"
            fi
        done
    done
    say "packaging in $WORK/$clone"
    "$WORK/$clone/scripts/package.sh" >"$WORK/$(basename "$clone").log" 2>&1 || {
        tail -n 30 "$WORK/$(basename "$clone").log"
        say "package.sh failed in $WORK/$clone"
        exit 1
    }
done
if cmp -s "$WORK/first/dist/SHA256SUMS" "$WORK/second/deeper/dist/SHA256SUMS"; then
    cat "$WORK/first/dist/SHA256SUMS"
    say "the same SHA256SUMS from two clones, in $((SECONDS - started)) s"
else
    diff "$WORK/first/dist/SHA256SUMS" "$WORK/second/deeper/dist/SHA256SUMS" || true
    say "the clones' release files differ ($((SECONDS - started)) s)"
    exit 1
fi

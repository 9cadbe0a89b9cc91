#!/usr/bin/env bash
# make_pictures.sh: regenerate the README's pictures under docs/ with build/spiral-capture.
#
#   docs/held.png            frame 400, the held spiral, exactly as the window shows it
#   docs/contact_sheet.png   every 25th frame from 1 to 400 (1, 26, ..., 301, ..., 376)
#   docs/spread_rotation.png Spread and Rotation after each of the first 400 steps (gnuplot)
#
# Configures build/ (or $SPIRAL_BUILD_DIR) the way scripts/run.sh does if it is not configured
# yet, builds only the capture tool, and runs it from the repository root so that it uses the
# program's own data/texture/bullet2.png. The same build makes the same bytes on every run.
#
# DEPENDENCIES: cmake, ninja and the build packages of scripts/run.sh; gnuplot
#               (Debian: apt-get install gnuplot-nox).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SPIRAL_BUILD_DIR:-$ROOT/build}" # another build directory may be named here
DOCS="$ROOT/docs"
HELD_FRAME=400   # any frame from 351 on shows the held spiral
LAST_FRAME=400   # the plot and the contact sheet cover frames 1..LAST_FRAME
EVERY=25         # frames between two contact sheet tiles

say() { printf 'make_pictures.sh: %s\n' "$*" >&2; }

if ! command -v gnuplot >/dev/null 2>&1; then
    say "gnuplot is missing; on Debian or Ubuntu: apt-get install gnuplot-nox"
    exit 1
fi

if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSPIRAL_BUILD_TESTS=OFF -DSPIRAL_BUILD_BENCH=OFF >&2
fi
cmake --build "$BUILD_DIR" --target spiral-capture >&2

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

cd "$ROOT"
"$BUILD_DIR/spiral-capture" --frames "$HELD_FRAME" --out "$WORK" \
    --contact-sheet "$DOCS/contact_sheet.png" --every "$EVERY" --contact-range "1-$LAST_FRAME" \
    --state "1-$LAST_FRAME" --force > "$WORK/state.csv"
mv "$WORK/$(printf 'frame_%04d.png' "$HELD_FRAME")" "$DOCS/held.png"
tail -n +2 "$WORK/state.csv" > "$WORK/state.dat" # gnuplot wants the numbers alone

gnuplot <<EOF
set terminal pngcairo size 900,500 font "sans,11"
set output "$DOCS/spread_rotation.png"
set datafile separator ","
set key top left
set grid
set title "Spiral state after each step"
set xlabel "frame"
set xrange [1:$LAST_FRAME]
set ylabel "Spread (px)"
set y2label "Rotation (rad)"
set yrange [0:180]
set y2range [0:18]
set ytics nomirror
set y2tics
set arrow from 301, graph 0 to 301, graph 1 nohead dashtype 2 linecolor "gray40"
set arrow from 351, graph 0 to 351, graph 1 nohead dashtype 2 linecolor "gray40"
set label "301: widest" at 301, graph 0.06 right offset -0.5, 0
set label "351: held" at 351, graph 0.06 left offset 0.5, 0
plot "$WORK/state.dat" using 1:3 with lines linewidth 2 title "Spread", \
     "$WORK/state.dat" using 1:4 axes x1y2 with lines linewidth 2 title "Rotation"
EOF

say "wrote docs/held.png, docs/contact_sheet.png and docs/spread_rotation.png"

#!/usr/bin/env bash
# make_pictures.sh: regenerate the README's pictures under docs/ with build/spiral-capture.
#
#   docs/held.png            frame 400, the held spiral, exactly as the window shows it
#   docs/contact_sheet.png   every 25th frame from 1 to 400 (1, 26, ..., 301, ..., 376)
#   docs/spread_rotation.png Spread and Rotation after each of the first 400 steps (gnuplot)
#   docs/spiral.webp         frames 1 to 400 as an animation at 60 frames a second, looping:
#                            the window's top-left 608 x 480 (the sheet and the whole spiral),
#                            shrunk to half (each pixel the mean of a 2 x 2 block), lossy WebP
#                            (about 0.65 MB; lossless, or the whole window, would be several)
#
# Configures build/ (or $SPIRAL_BUILD_DIR) the way scripts/run.sh does if it is not configured
# yet, builds only the capture tool, and runs it from the repository root so that it uses the
# program's own data/texture/bullet2.png. The same build makes the same bytes on every run.
#
# DEPENDENCIES: cmake, ninja and the build packages of scripts/run.sh; gnuplot, img2webp and
#               ImageMagick's mogrify (Debian: apt-get install gnuplot-nox webp imagemagick).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SPIRAL_BUILD_DIR:-$ROOT/build}" # another build directory may be named here
DOCS="$ROOT/docs"
HELD_FRAME=400   # any frame from 351 on shows the held spiral
LAST_FRAME=400   # the plot and the contact sheet cover frames 1..LAST_FRAME
EVERY=25         # frames between two contact sheet tiles
ANIMATION_AREA=608x480+0+0 # pixels of the window the animation shows: the sheet and the spiral
ANIMATION_QUALITY=60       # img2webp's lossy quality, 0-100

say() { printf 'make_pictures.sh: %s\n' "$*" >&2; }

missing=()
command -v gnuplot >/dev/null 2>&1 || missing+=(gnuplot-nox)
command -v img2webp >/dev/null 2>&1 || missing+=(webp)
command -v mogrify >/dev/null 2>&1 || missing+=(imagemagick)
if ((${#missing[@]} > 0)); then
    say "missing tools; on Debian or Ubuntu: apt-get install ${missing[*]}"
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

# The animation: every frame cut to the area and halved, then shown for 17, 17 and 16 ms in
# turn (img2webp counts whole milliseconds), which is 60 frames a second exactly.
mkdir "$WORK/frames"
"$BUILD_DIR/spiral-capture" --frames "1-$LAST_FRAME" --out "$WORK/frames" >&2
mogrify -crop "$ANIMATION_AREA" +repage -scale 50% "$WORK"/frames/frame_*.png
durations=()
for ((frame = 1; frame <= LAST_FRAME; frame++)); do
    duration=17
    if ((frame % 3 == 0)); then
        duration=16
    fi
    durations+=(-d "$duration" "$WORK/frames/$(printf 'frame_%04d.png' "$frame")")
done
img2webp -loop 0 -lossy -q "$ANIMATION_QUALITY" -m 4 "${durations[@]}" -o "$DOCS/spiral.webp" >&2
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

say "wrote docs/held.png, docs/contact_sheet.png, docs/spread_rotation.png and docs/spiral.webp"

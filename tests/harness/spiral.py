# harness/spiral.py: the spiral as the window must show it, worked out here on its own from
# the layout (spiral_positions), and the marker sheet that makes each bullet leave one white
# dot at its drawn position, so a screenshot tells which pattern step is on screen (marker_dots,
# marker_differences). With the shipped sheet, white_blocks finds the bullets' white-hot cores.
#
# DEPENDENCIES: Python 3 standard library; harness.images for the marker sheet's PNG.
import math
import struct

from harness.images import png_bytes

CELL_SIZE = 32  # pixels, the bullet cell
CELL_TOP = 32  # pixels, the bullet cell's top row in the sheet
WHITE = b"\xff\xff\xff"
BLACK = b"\x00\x00\x00"

# The spiral's layout, for the harness's own reckoning of where each bullet is drawn
BULLET_COUNT = 100
INITIAL_SPREAD = 20.0  # pixels, after the pattern reset
SPREAD_STEP = 0.5  # pixels per step, widening and then narrowing
ROTATION_STEP = 0.05  # radians per step, clockwise while widening
LAST_WIDENING_STEP = 300  # steps already taken when the last widening step starts
HELD_STEPS = 351  # steps after which the spiral holds still
RADIUS_DIVISOR = 100.0  # bullet k lies k / 100 spreads from the centre
BULLET_ANGLE_STEP = math.pi / 18  # radians between neighbouring bullets
CENTRE = (400.0, 300.0)  # back-buffer pixels


def marker_sheet():
    """32 x 64, clear black everywhere but an opaque white top-left pixel of the bullet cell,
    so that every bullet leaves one white dot exactly at its drawn position."""
    rgba = bytearray(CELL_SIZE * 2 * CELL_SIZE * 4)
    rgba[CELL_TOP * CELL_SIZE * 4:CELL_TOP * CELL_SIZE * 4 + 4] = b"\xff\xff\xff\xff"
    return png_bytes(CELL_SIZE, 2 * CELL_SIZE, bytes(rgba))


def _single(value):
    """value rounded to single precision, as a float variable stores it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def spiral_positions(steps):
    """The 100 drawn top-left corners (back-buffer pixels) after this many pattern steps,
    worked out here on their own: spread and rotation rounded to single precision after each
    step, angles and the sums with the centre in double, truncation to pixels."""
    spread, rotation = _single(INITIAL_SPREAD), 0.0
    for step in range(min(steps, HELD_STEPS)):
        sign = 1.0 if step <= LAST_WIDENING_STEP else -1.0
        spread = _single(spread + sign * SPREAD_STEP)
        rotation = _single(rotation + sign * _single(ROTATION_STEP))
    positions = []
    for k in range(BULLET_COUNT):
        angle = k * BULLET_ANGLE_STEP + rotation
        radius = _single(_single(k / RADIUS_DIVISOR) * spread)
        positions.append((int(_single(math.cos(angle) * radius + CENTRE[0])),
                          int(_single(math.sin(angle) * radius + CENTRE[1]))))
    return tuple(positions)


def marker_dots(picture):
    """(the white dots outside the sheet's own place at the origin, the first few pixels that
    are neither black nor white) of a client area drawn with the marker sheet."""
    dots, strays = set(), []
    for y in range(picture.height):
        row = picture.pixels[y * picture.width * 3:(y + 1) * picture.width * 3]
        if row.count(0) == len(row):
            continue
        for x in range(picture.width):
            value = row[x * 3:x * 3 + 3]
            if value == BLACK or (x < CELL_SIZE and y < 2 * CELL_SIZE):
                continue
            if value == WHITE:
                dots.add((x, y))
            elif len(strays) < 5:
                strays.append((x, y, value.hex()))
    return dots, strays


def marker_differences(picture, steps):
    """What a client area drawn with the marker sheet shows that the spiral after this many
    steps does not; '' when it shows exactly that spiral."""
    dots, strays = marker_dots(picture)
    expected = set(spiral_positions(steps))
    problems = []
    if strays:
        problems.append("pixels neither black nor white (x, y, colour): %r" % strays)
    if dots - expected:
        problems.append("dots where no bullet is after %d steps: %r" %
                        (steps, sorted(dots - expected)[:10]))
    if expected - dots:
        problems.append("bullet positions after %d steps with no dot: %r" %
                        (steps, sorted(expected - dots)[:10]))
    return "; ".join(problems)


def white_blocks(picture, left, top, right, bottom):
    """Top-left corners of the 2 x 2 pure-white blocks in [left, right) x [top, bottom) that
    have no white pixel just left of or above them: the cores of the shipped sheet's bullets."""
    def white(x, y):
        return picture.pixel(x, y) == WHITE
    return [(x, y)
            for y in range(max(top, 1), min(bottom, picture.height - 1))
            for x in range(max(left, 1), min(right, picture.width - 1))
            if white(x, y) and white(x + 1, y) and white(x, y + 1) and white(x + 1, y + 1)
            and not white(x - 1, y) and not white(x, y - 1)]

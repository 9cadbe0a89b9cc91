# scenarios/held_spiral.py: the held spiral as the window shows it - every bullet where it
# must be once the spiral has stopped turning (from frame 351 on), and the picture standing
# still from then on.
#
# Two runs. One puts a marker sheet in place of the shipped one: its bullet cell is clear but
# for a white top-left pixel, so every bullet leaves one dot exactly at its drawn position and
# the dots can be compared with the held positions as a set. The other keeps the shipped sheet
# and finds the bullets by the white-hot core of the cell: every core seen must sit at the
# cell's core offset from a held position, and every bullet that no later bullet can cover
# must show its core there. A third holds the spiral while the window is disturbed in each way
# the display kind has (covered and uncovered, minimised and restored, full screen and back):
# the window shows the held frame again, to the pixel, though held passes present nothing.
#
# DEPENDENCIES: the harness package (screenshots; the marker sheet); the test case's display
#               kind (see scenarios/__init__.py).
import math

from harness.spiral import CELL_SIZE, CELL_TOP, WHITE, marker_dots, marker_sheet, white_blocks

HELD_FRAME = 351  # the last frame that moves the spiral; every later one repeats it
FRAMES_TO_WAIT = HELD_FRAME + 10  # frames printed before the screenshot: well into the hold
FRAMES_TIMEOUT = 90.0  # seconds for those frames, at the display's refresh or slower
HOLD_CHECK_FRAMES = 30  # frames between the two screenshots that must be equal
SHEET_AREA = (256, 128)  # pixels, the shipped sheet's size: the window's top-left shows it
GLOW_REACH = 16.0  # pixels from a cell's centre within which its pixels may cover another's
FRAMES_AFTER_DISTURBANCE = 20  # frames run after a disturbance is undone, before the screenshot
HOLDING_LINE = "passes that draw it again are neither drawn nor presented"  # the log's, once

# The 100 drawn top-left corners (back-buffer pixels) of the held spiral, bullets 0 to 99, from
# a separate reference implementation of the layout. It agrees with the hand-worked positions of
# bullets 0, 1, 2, 50 and 99, the x of bullet 35 and the y of bullet 98.
HELD_POSITIONS = (
    (400, 300), (401, 300), (402, 300), (403, 302), (404, 303), (404, 305), (404, 307), (403, 309),
    (402, 311), (400, 313), (397, 314), (394, 315), (391, 315), (388, 314), (384, 313), (381, 311),
    (378, 308), (375, 304), (373, 300), (372, 295), (372, 290), (373, 285), (375, 279), (378, 274),
    (382, 270), (387, 266), (392, 262), (399, 260), (406, 259), (413, 260), (421, 261), (428, 264),
    (435, 269), (441, 275), (446, 282), (450, 290), (452, 299), (453, 308), (452, 318), (449, 327),
    (445, 336), (439, 345), (431, 352), (422, 358), (412, 362), (401, 365), (389, 366), (377, 364),
    (366, 361), (355, 355), (345, 347), (336, 338), (329, 327), (324, 314), (321, 301), (320, 287),
    (322, 273), (327, 259), (334, 246), (343, 235), (355, 225), (368, 217), (382, 211), (398, 208),
    (414, 208), (430, 210), (446, 216), (461, 224), (474, 235), (486, 248), (495, 263), (501, 280),
    (504, 298), (504, 316), (501, 335), (495, 353), (485, 369), (473, 384), (458, 397), (441, 407),
    (422, 414), (401, 417), (381, 417), (360, 414), (340, 406), (322, 396), (305, 381), (291, 365),
    (280, 345), (272, 324), (269, 302), (269, 279), (273, 256), (281, 234), (293, 213), (309, 195),
    (328, 180), (349, 168), (372, 159), (397, 155),
)


class HeldSpiralScenarios:

    def run_to_hold(self, sheet=None):
        """Start the program (with these sheet bytes, if given), wait until the spiral holds
        and return (screen, program, window, client area picture)."""
        screen = self.start_screen()
        program, window = self.start_frame_loop(screen, sheet=sheet)
        program.wait_for_frames(FRAMES_TO_WAIT, timeout=FRAMES_TIMEOUT)
        return screen, program, window, screen.client_area(window)

    def assertHolds(self, screen, program, window, picture):
        """The picture stands still for HOLD_CHECK_FRAMES more frames; Escape ends the run."""
        program.wait_for_frames(HOLD_CHECK_FRAMES)
        self.assertEqual(screen.client_area(window).pixels, picture.pixels,
                         "the held spiral moved")
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_held_frame_is_shown_again_after_each_disturbance(self):
        """held_disturbances(screen, program, window): (name, disturb, undo) for each way the
        display kind takes what the window shows away and gives it back; a test case without
        it (the desktops' own, whose window managers the window tests already cover) skips."""
        if not hasattr(self, "held_disturbances"):
            self.skipTest("no disturbances for this display kind")
        screen, program, window, picture = self.run_to_hold()
        self.assertIn(HOLDING_LINE, program.read_log(), "the held passes were drawn")
        for name, disturb, undo in self.held_disturbances(screen, program, window):
            with self.subTest(name):
                disturb()
                undo()
                program.wait_for_frames(FRAMES_AFTER_DISTURBANCE)
                shown = screen.client_area(window).pixels
                self.assertTrue(shown == picture.pixels,
                                "%s: the window does not show the held frame" % name)
        self.assertEqual(self.end_with_escape(program), 0, program.describe())

    def test_every_bullet_dot_is_at_its_held_position(self):
        screen, program, window, picture = self.run_to_hold(sheet=marker_sheet())

        # The whole-sheet draw shows the marker at its place in the sheet, (0, 32)
        self.assertEqual(picture.pixel(0, CELL_TOP), WHITE, "the sheet at the window's origin")
        dots, strays = marker_dots(picture)
        self.assertEqual(strays, [], "pixels neither black nor white (x, y, colour)")
        expected = set(HELD_POSITIONS)
        self.assertEqual(sorted(dots - expected), [], "dots where no bullet is held")
        self.assertEqual(sorted(expected - dots), [], "held positions with no dot")
        self.assertHolds(screen, program, window, picture)

    def test_shipped_sheet_cores_sit_on_held_positions(self):
        screen, program, window, picture = self.run_to_hold()

        # Where the core lies in the cell, read from the whole sheet drawn opaque at the origin
        cores_in_sheet = white_blocks(picture, 0, CELL_TOP, CELL_SIZE, CELL_TOP + CELL_SIZE)
        self.assertEqual(len(cores_in_sheet), 1, "the bullet cell's core: %r" % cores_in_sheet)
        core_x, core_y = cores_in_sheet[0][0], cores_in_sheet[0][1] - CELL_TOP

        # Below and right of the sheet everything white is a bullet's core
        cores = {(x, y) for (x, y) in white_blocks(picture, 0, 0, picture.width, picture.height)
                 if x >= SHEET_AREA[0] or y >= SHEET_AREA[1]}
        expected_all = {(x + core_x, y + core_y) for (x, y) in HELD_POSITIONS}
        self.assertEqual(sorted(cores - expected_all), [], "cores where no bullet is held")

        # A later bullet drawn over a core dims it; where none comes near, the core must show
        uncovered = [(k, (x + core_x, y + core_y)) for k, (x, y) in enumerate(HELD_POSITIONS)
                     if all(math.hypot(lx - x, ly - y) >= GLOW_REACH
                            for (lx, ly) in HELD_POSITIONS[k + 1:])]
        self.assertIn(99, [k for k, _ in uncovered])
        missing = [(k, core) for k, core in uncovered if core not in cores]
        self.assertEqual(missing, [], "bullets whose core is not where it is held")
        self.assertHolds(screen, program, window, picture)

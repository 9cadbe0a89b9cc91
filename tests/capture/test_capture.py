# test_capture.py: spiral-capture against what the program does - the bullets' drawn positions
# and the spiral state at the worked frames, frames drawn from a sheet made here, the held
# frames, the contact sheet against the frames it shrinks, the progress bar, and the refusal of
# bad command lines and unusable files.
#
# DEPENDENCIES: the harness package (the tool, the source tree's sprite sheet, ImageMagick's
#               convert to read the PNGs).
import os
import pty
import shutil
import struct
import unittest

from harness.capture import CaptureTestCase, csv_rows
from harness.common import SHEET_RELATIVE_PATH, sheet_source_path
from harness.images import Image, png_bytes, read_png

FRAME_WIDTH = 1280  # pixels
FRAME_HEIGHT = 960  # pixels
CELL = 32  # pixels, the bullet cell's width and height
POSITIONS_HEADER = "frame,bullet,x,y"
STATE_HEADER = "frame,PhaseFrame,Spread,Rotation"

# (frame, bullet) -> drawn (x, y), from the pattern's worked examples.
WORKED_POSITIONS = {
    (1, 0): (400, 300), (1, 1): (400, 300), (1, 50): (391, 306), (1, 99): (401, 279),
    (301, 0): (400, 300), (301, 1): (398, 300), (301, 50): (418, 216), (301, 99): (503, 433),
    (351, 0): (400, 300), (351, 1): (401, 300), (351, 50): (345, 347), (351, 99): (397, 155),
}
# Over the whole run every drawn position lies in these bounds (pixels, inclusive).
DRAWN_X_RANGE = (268, 560)
DRAWN_Y_RANGE = (154, 433)
FIRST_HELD_FRAME = 351

# frame, PhaseFrame, Spread, Rotation: the state after the frame's step, exact float values.
STATE_CASES = [
    (1, 1, 20.5, 0.0500000007450580596923828125),
    (2, 2, 21.0, 0.100000001490116119384765625),
    (300, 300, 170.0, 15.00003910064697265625),
    (301, 301, 170.5, 15.0500392913818359375),
    (302, 302, 170.0, 15.00003910064697265625),
    (350, 350, 146.0, 12.60002994537353515625),
    (351, 351, 145.5, 12.550029754638671875),
    (352, 351, 145.5, 12.550029754638671875),
    (1000, 351, 145.5, 12.550029754638671875),
]

# Contact sheet layout as --help describes it.
TILE_SCALE = 4  # frame pixels per tile pixel, each axis
TILE_WIDTH = FRAME_WIDTH // TILE_SCALE  # pixels
TILE_HEIGHT = FRAME_HEIGHT // TILE_SCALE  # pixels
TILE_GAP = 4  # pixels between tiles and around them
CAPTION_HEIGHT = 20  # pixels under each tile


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def significant_digits(text):
    digits = text.lstrip("-").split("e")[0].replace(".", "").strip("0")
    return len(digits)


def shortest_digits(value):
    """The fewest significant decimal digits that read back as this float32 value."""
    for precision in range(1, 10):
        if float32(float("%.*g" % (precision, value))) == value:
            return precision
    raise AssertionError("%r is not a float32 value" % value)


def box_shrink(picture, scale):
    """The picture shrunk by scale, each pixel the rounded mean of a scale x scale block."""
    width, height = picture.width // scale, picture.height // scale
    block = scale * scale
    stride = picture.width * 3
    data = picture.pixels
    out = bytearray(width * height * 3)
    for ty in range(height):
        sums = [0] * (width * 3)
        for dy in range(scale):
            start = (ty * scale + dy) * stride
            row = data[start:start + stride]
            for tx in range(width):
                base = tx * scale * 3
                for c in range(3):
                    sums[tx * 3 + c] += sum(row[base + c:base + scale * 3:3])
        for i, total in enumerate(sums):
            out[ty * width * 3 + i] = (total + block // 2) // block
    return Image(width, height, out)


def solid_rgba(width, height, rgba):
    return bytes(rgba) * (width * height)


class PositionsTest(CaptureTestCase):

    def positions(self, frames, args=()):
        text = self.run_ok(["--positions", frames] + list(args) + self.program_sheet_args())
        rows = csv_rows(text, POSITIONS_HEADER)
        by_frame = {}
        for frame, bullet, x, y in rows:
            by_frame.setdefault(int(frame), []).append((int(bullet), int(x), int(y)))
        return by_frame

    def test_worked_frames_and_bounds_over_the_first_400_frames(self):
        by_frame = self.positions("1-400")
        self.assertEqual(sorted(by_frame), list(range(1, 401)))
        for frame, draws in by_frame.items():
            self.assertEqual([b for b, _, _ in draws], list(range(100)),
                             "frame %d: one row per bullet, in index order" % frame)
            for bullet, x, y in draws:
                self.assertTrue(DRAWN_X_RANGE[0] <= x <= DRAWN_X_RANGE[1] and
                                DRAWN_Y_RANGE[0] <= y <= DRAWN_Y_RANGE[1],
                                "frame %d bullet %d drawn at (%d, %d)" % (frame, bullet, x, y))
        for (frame, bullet), expected in WORKED_POSITIONS.items():
            _, x, y = by_frame[frame][bullet]
            self.assertEqual((x, y), expected, "frame %d, bullet %d" % (frame, bullet))
        for frame in range(FIRST_HELD_FRAME + 1, 401):
            self.assertEqual(by_frame[frame], by_frame[FIRST_HELD_FRAME],
                             "frame %d should hold frame %d's positions" % (frame, FIRST_HELD_FRAME))
        self.assertNotEqual(by_frame[FIRST_HELD_FRAME - 1], by_frame[FIRST_HELD_FRAME])

    def test_only_listed_frames_are_reported(self):
        by_frame = self.positions("351,1,301,5-6,6")
        self.assertEqual(sorted(by_frame), [1, 5, 6, 301, 351])

    def test_default_sheet_is_read_from_the_working_directory(self):
        sheet = self.path(SHEET_RELATIVE_PATH)
        os.makedirs(os.path.dirname(sheet))
        shutil.copy(sheet_source_path(), sheet)
        text = self.run_ok(["--positions", "301"])
        rows = csv_rows(text, POSITIONS_HEADER)
        self.assertEqual(len(rows), 100)
        self.assertEqual(rows[99], ["301", "99", "503", "433"])
        # The program's console lines and the library's log stay out of the caller's way.
        self.assertNotIn("FullPath", text)
        self.assertEqual(sorted(os.listdir(self.workdir)), ["data"])


class StateTest(CaptureTestCase):

    def test_state_after_each_step_is_exact_and_shortest(self):
        frames = ",".join(str(case[0]) for case in STATE_CASES)
        rows = csv_rows(self.run_ok(["--state", frames] + self.program_sheet_args()),
                                STATE_HEADER)
        self.assertEqual([int(row[0]) for row in rows], [case[0] for case in STATE_CASES])
        for row, (frame, phase_frame, spread, rotation) in zip(rows, STATE_CASES):
            with self.subTest(frame=frame):
                self.assertEqual(int(row[1]), phase_frame)
                for name, text, exact in (("Spread", row[2], spread), ("Rotation", row[3], rotation)):
                    self.assertEqual(float32(float(text)), exact,
                                     "%s %s does not read back as %r" % (name, text, exact))
                    self.assertEqual(significant_digits(text), shortest_digits(exact),
                                     "%s %s is not the shortest form of %r" % (name, text, exact))


class PictureTest(CaptureTestCase):

    def test_frame_is_the_sheet_under_bullet_cells_at_the_drawn_positions(self):
        # A sheet made here, every pixel opaque and of a known colour: the whole-sheet draw
        # copies it to the top-left corner and each bullet draw copies its lower cell.
        sheet_colour = (200, 100, 50, 255)
        cell_colour = (10, 220, 130, 255)
        os.mkdir(self.path("sheets"))
        with open(self.path("sheets", "test.png"), "wb") as f:
            f.write(png_bytes(CELL, 2 * CELL, solid_rgba(CELL, CELL, sheet_colour) +
                              solid_rgba(CELL, CELL, cell_colour)))
        # Relative paths are taken from where the tool is started.
        text = self.run_ok(["--frames", "1", "--out", "frames", "--positions", "1",
                            "--sheet", os.path.join("sheets", "test.png")])
        self.assertEqual(sorted(os.listdir(self.workdir)), ["frames", "sheets"])
        self.assertEqual(os.listdir(self.path("frames")), ["frame_0001.png"])

        expected = bytearray(FRAME_WIDTH * FRAME_HEIGHT * 3)

        def fill(left, top, colour):
            for y in range(top, top + CELL):
                start = (y * FRAME_WIDTH + left) * 3
                expected[start:start + CELL * 3] = bytes(colour[:3]) * CELL
        fill(0, 0, sheet_colour)
        fill(0, CELL, cell_colour)
        rows = csv_rows(text, POSITIONS_HEADER)
        self.assertEqual(len(rows), 100)
        for _, _, x, y in rows:
            fill(int(x), int(y), cell_colour)

        frame = read_png(self.path("frames", "frame_0001.png"))
        self.assertEqual((frame.width, frame.height, frame.channels), (FRAME_WIDTH, FRAME_HEIGHT, 3))
        wanted = Image(FRAME_WIDTH, FRAME_HEIGHT, expected)
        self.assertEqual(frame.differing_pixels(wanted), 0,
                         "frame 1 is not the sheet with bullet cells at the drawn positions")

    def test_held_frames_are_identical(self):
        self.run_ok(["--frames", "350-351,400", "--out", "frames"] + self.program_sheet_args())
        self.assertEqual(sorted(os.listdir(self.path("frames"))),
                         ["frame_0350.png", "frame_0351.png", "frame_0400.png"])
        frames = {n: read_png(self.path("frames", "frame_%04d.png" % n))
                  for n in (350, 351, 400)}
        self.assertEqual(frames[351].pixels, frames[400].pixels, "the held spiral moved")
        self.assertNotEqual(frames[350].pixels, frames[351].pixels,
                            "frame 351 is the last narrowing step and must differ from 350")

    def test_undecodable_sheet_runs_on_like_the_program_and_warns(self):
        with open(self.path("broken.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot really")
        result = self.run_tool(["--frames", "2", "--out", "frames", "--positions", "2",
                                "--sheet", "broken.png"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"warning", result.stderr)
        self.assertIn(b"broken.png", result.stderr)
        # The program still makes its 100 bullet draws; they fail, and nothing shows.
        self.assertEqual(len(csv_rows(result.stdout.decode(), POSITIONS_HEADER)), 100)
        frame = read_png(self.path("frames", "frame_0002.png"))
        self.assertEqual(frame.pixels.count(0), len(frame.pixels), "frame 2 should be all black")

    def test_contact_sheet_tiles_are_the_shrunk_frames_with_their_numbers(self):
        tiles = [1, 176, 351]  # --every 175 over 1-351: a 2 x 2 grid, the last cell empty
        self.run_ok(["--frames", ",".join(map(str, tiles)), "--out", "frames",
                     "--contact-sheet", "contact.png", "--every", "175",
                     "--contact-range", "1-351"] + self.program_sheet_args())
        sheet = read_png(self.path("contact.png"))
        columns = rows = 2
        self.assertEqual((sheet.width, sheet.height),
                         (TILE_GAP + columns * (TILE_WIDTH + TILE_GAP),
                          TILE_GAP + rows * (TILE_HEIGHT + CAPTION_HEIGHT + TILE_GAP)))
        background = sheet.pixel(0, 0)

        def cell_origin(index):
            return (TILE_GAP + (index % columns) * (TILE_WIDTH + TILE_GAP),
                    TILE_GAP + (index // columns) * (TILE_HEIGHT + CAPTION_HEIGHT + TILE_GAP))

        captions = []
        for index, number in enumerate(tiles):
            x, y = cell_origin(index)
            frame = read_png(self.path("frames", "frame_%04d.png" % number))
            tile = sheet.crop(x, y, TILE_WIDTH, TILE_HEIGHT)
            self.assertEqual(tile.differing_pixels(box_shrink(frame, TILE_SCALE)), 0,
                             "tile %d is not frame %d shrunk by a 4 x 4 box filter" % (index, number))
            caption = sheet.crop(x, y + TILE_HEIGHT, TILE_WIDTH, CAPTION_HEIGHT)
            self.assertNotEqual(caption.pixels, bytes(background) * (TILE_WIDTH * CAPTION_HEIGHT),
                                "frame %d has no label" % number)
            captions.append(caption.pixels)
        self.assertEqual(len(set(captions)), len(captions), "the labels should differ")
        x, y = cell_origin(3)
        empty = sheet.crop(x, y, TILE_WIDTH, TILE_HEIGHT + CAPTION_HEIGHT)
        self.assertEqual(empty.pixels, bytes(background) * (TILE_WIDTH * (TILE_HEIGHT + CAPTION_HEIGHT)),
                         "the grid's fourth cell should be empty")

    def test_force_replaces_existing_files(self):
        os.mkdir(self.path("frames"))
        with open(self.path("frames", "frame_0001.png"), "wb") as f:
            f.write(b"old")
        self.run_ok(["--frames", "1", "--out", "frames", "--force"] + self.program_sheet_args())
        self.assertEqual(read_png(self.path("frames", "frame_0001.png")).width, FRAME_WIDTH)


class SuccessLineTest(CaptureTestCase):

    def test_the_line_counts_what_was_written(self):
        sheet = self.program_sheet_args()
        # name, arguments, what the line says after "wrote " ({dir}: where the run started)
        cases = [
            ("frames listed twice count once", ["--frames", "1,1-2", "--out", "f"],
             "2 frames to {dir}/f"),
            ("one frame and state rows", ["--frames", "3", "--out", "f", "--state", "1-3"],
             "1 frame to {dir}/f and 3 rows of state to standard output"),
            ("everything at once",
             ["--positions", "2", "--frames", "5", "--out", "f", "--contact-sheet", "c.png",
              "--every", "100", "--contact-range", "1-201"],
             "1 frame to {dir}/f, 100 rows of positions to standard output and a contact "
             "sheet of 3 tiles to {dir}/c.png"),
        ]
        for name, args, said in cases:
            with self.subTest(name):
                start = self.path(name.replace(" ", "_"))
                os.mkdir(start)
                result = self.run_tool(args + sheet, cwd=start)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode(), "spiral-capture: wrote %s\n" %
                                 said.format(dir=os.path.realpath(start)))


class ProgressTest(CaptureTestCase):

    def run_with_terminal_stderr(self, frames):
        master, slave = pty.openpty()
        try:
            result = self.run_tool(["--state", frames] + self.program_sheet_args(), stderr=slave)
        finally:
            os.close(slave)
        chunks = []
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        os.close(master)
        self.assertEqual(result.returncode, 0)
        return b"".join(chunks)

    def test_bar_only_on_a_terminal_and_for_many_frames(self):
        shown = self.run_with_terminal_stderr("1-200")
        self.assertIn(b"frame 200 of 200", shown)
        # The bar is erased before the line saying what was written.
        self.assertTrue(shown.endswith(
            b"\r\x1b[Kspiral-capture: wrote 200 rows of state to standard output\r\n"), shown[-120:])
        self.assertEqual(self.run_with_terminal_stderr("1-20"),
                         b"spiral-capture: wrote 20 rows of state to standard output\r\n")
        # Not a terminal: no bar, however many frames; run_ok allows only the closing line.
        self.run_ok(["--state", "1-200"] + self.program_sheet_args())


class RefusalTest(CaptureTestCase):
    """Bad command lines exit 2, unusable files exit 1; each says why on stderr, writes
    nothing on stdout and leaves no output behind."""

    def test_refusals(self):
        is_root = os.geteuid() == 0
        os.mkdir(self.path("existing"))
        with open(self.path("existing", "frame_0001.png"), "wb") as f:
            f.write(b"keep me")
        with open(self.path("existing", "frame_0002.png"), "wb") as f:
            f.write(b"keep me")
        with open(self.path("a_file"), "wb") as f:
            f.write(b"not a directory")
        os.mkdir(self.path("read_only"), 0o555)
        sheet = self.program_sheet_args()

        # name, arguments, exit status, text the message must contain
        cases = [
            ("no arguments", [], 2, "nothing to do"),
            ("unknown option", ["--fames", "1"] + sheet, 2, "unknown option '--fames'"),
            ("stray argument", ["frames"] + sheet, 2, "unexpected argument 'frames'"),
            ("option without its value", ["--positions"] + sheet, 2, "--positions needs a value"),
            ("option last without its value", sheet + ["--state"], 2, "--state needs a value"),
            ("option twice", ["--state", "1", "--state", "2"] + sheet, 2, "more than once"),
            ("flag with a value", ["--force=yes", "--state", "1"] + sheet, 2, "takes no value"),
            ("range backwards", ["--frames", "5-3", "--out", "f"] + sheet, 2, "5-3 ends before it starts"),
            ("frame 0", ["--positions", "0"] + sheet, 2, "no frame 0"),
            ("negative frame", ["--positions", "-5"] + sheet, 2, "frame number is missing"),
            ("open range", ["--state", "1-"] + sheet, 2, "frame number is missing"),
            ("empty item", ["--positions", "1,,3"] + sheet, 2, "empty item"),
            ("not a number", ["--state", "1,x"] + sheet, 2, "'x' is not a frame number"),
            ("spaces", ["--state", "1, 2"] + sheet, 2, "' 2' is not a frame number"),
            ("beyond the last frame", ["--state", "1-2000000"] + sheet, 2, "beyond the last frame"),
            ("every 0", ["--contact-sheet", "c.png", "--every", "0"] + sheet, 2, "--every"),
            ("contact range not a range", ["--contact-sheet", "c.png", "--contact-range", "7"] + sheet,
             2, "not a range"),
            ("contact sheet too large",
             ["--contact-sheet", "c.png", "--every", "1", "--contact-range", "1-401"] + sheet, 2,
             "401 tiles; at most 400"),
            ("every without a contact sheet", ["--every", "5", "--state", "1"] + sheet, 2,
             "only used with --contact-sheet"),
            ("frames without a directory", ["--frames", "1"] + sheet, 2, "--frames needs --out"),
            ("out without frames", ["--out", "f", "--state", "1"] + sheet, 2, "--out is only used"),
            ("two CSVs at once", ["--positions", "1", "--state", "1"] + sheet, 2, "give one per run"),
            ("directory through a file", ["--frames", "1", "--out", "a_file/frames"] + sheet, 1,
             "cannot make directory"),
            ("existing frames", ["--frames", "1-3", "--out", "existing"] + sheet, 1,
             "frame_0001.png exists; give --force"),
            ("existing contact sheet", ["--contact-sheet", "existing/frame_0001.png"] + sheet, 1,
             "exists; give --force"),
            ("contact sheet in a missing directory", ["--contact-sheet", "nowhere/c.png"] + sheet, 1,
             "nowhere/c.png: No such file or directory"),
            ("contact sheet of a run that fails later",
             ["--contact-sheet", "c.png", "--state", "1", "--sheet", "missing.png"], 1, "cannot read"),
            ("missing sheet", ["--state", "1", "--sheet", "missing.png"], 1, "cannot read"),
            ("default sheet missing", ["--state", "1"], 1, "give --sheet PATH"),
        ]
        if not is_root:
            cases.append(("read-only directory", ["--frames", "1", "--out", "read_only"] + sheet, 1,
                          "read_only/frame_0001.png: Permission denied"))

        before = sorted(os.listdir(self.workdir))
        for name, args, status, message in cases:
            with self.subTest(name):
                result = self.run_tool(args)
                stderr = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, status, "%s: %s" % (name, stderr))
                self.assertTrue(stderr.startswith("spiral-capture: "), stderr)
                self.assertIn(message, stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(sorted(os.listdir(self.workdir)), before,
                                 "%s: the refused run left files behind" % name)
        for name in ("frame_0001.png", "frame_0002.png"):
            with open(self.path("existing", name), "rb") as f:
                self.assertEqual(f.read(), b"keep me")
        # The run stopped at the first existing frame: frame 3 was never written.
        self.assertEqual(sorted(os.listdir(self.path("existing"))),
                         ["frame_0001.png", "frame_0002.png"])
        self.assertEqual(os.listdir(self.path("read_only")), [])

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_write_errors_fail_the_run_and_spare_what_is_not_a_plain_file(self):
        # A link to /dev/full stands for a full disk; --force lets the tool write through it.
        os.mkdir(self.path("frames"))
        os.symlink("/dev/full", self.path("frames", "frame_0002.png"))
        os.symlink("/dev/full", self.path("full.png"))
        # name, arguments, the link written through
        cases = [
            ("frame", ["--frames", "1-3", "--out", "frames"], self.path("frames", "frame_0002.png")),
            ("contact sheet", ["--contact-sheet", "full.png", "--state", "1-2"], self.path("full.png")),
        ]
        for name, args, link in cases:
            with self.subTest(name):
                result = self.run_tool(args + ["--force"] + self.program_sheet_args())
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("%s: No space left on device" % os.path.basename(link),
                              result.stderr.decode())
                self.assertTrue(os.path.islink(link), "the link should stay")

    def test_help(self):
        result = self.run_tool(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"Usage: spiral-capture"))
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()

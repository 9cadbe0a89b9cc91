# capture_support.py: what the spiral-capture tests share - running the tool in a scratch
# directory, and reading and writing the small PNGs the tests look at or feed it.
#
# DEPENDENCIES: Python 3 standard library. SPIRAL_CAPTURE names the built tool and
#               SPIRAL_SOURCE_DIR the source tree (for data/texture/bullet2.png).
# LIMITATIONS:  the PNG reader takes 8-bit RGB and RGBA without interlacing, which is all the
#               tool writes; the writer makes 8-bit RGBA only.
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

TOOL_TIMEOUT = 120  # seconds for one run of the tool
SHEET_RELATIVE_PATH = os.path.join("data", "texture", "bullet2.png")


def tool_path():
    path = os.environ.get("SPIRAL_CAPTURE", "")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("SPIRAL_CAPTURE must name the built spiral-capture (got %r)" % path)
    return path


def source_dir():
    path = os.environ.get("SPIRAL_SOURCE_DIR", "")
    if not path or not os.path.isdir(path):
        raise AssertionError("SPIRAL_SOURCE_DIR must name the source tree (got %r)" % path)
    return path


# ------------------------------------------------------------------------------------
# PNG
# ------------------------------------------------------------------------------------


class Picture:
    """Pixels as bytes, `channels` a pixel (3: RGB, 4: RGBA), rows top to bottom."""

    def __init__(self, width, height, channels, pixels):
        self.width = width
        self.height = height
        self.channels = channels
        self.pixels = bytes(pixels)

    def pixel(self, x, y):
        start = (y * self.width + x) * self.channels
        return tuple(self.pixels[start:start + self.channels])

    def rgb(self):
        """The same picture with 3 channels (alpha dropped)."""
        if self.channels == 3:
            return self
        out = bytearray()
        for i in range(0, len(self.pixels), 4):
            out += self.pixels[i:i + 3]
        return Picture(self.width, self.height, 3, out)

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * self.channels
            rows.append(self.pixels[start:start + width * self.channels])
        return Picture(width, height, self.channels, b"".join(rows))

    def differing_pixels(self, other):
        """How many pixels differ; a size mismatch counts as all of them."""
        if (self.width, self.height, self.channels) != (other.width, other.height, other.channels):
            return self.width * self.height
        if self.pixels == other.pixels:
            return 0
        c = self.channels
        return sum(1 for i in range(0, len(self.pixels), c)
                   if self.pixels[i:i + c] != other.pixels[i:i + c])


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG" % path)
    pos = 8
    idat = b""
    header = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise AssertionError("%s: only 8-bit RGB or RGBA without interlacing is read" % path)
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride if kind != 0 else 0):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                row[i] = (row[i] + _paeth(left, up, corner)) & 0xFF
        out[y * stride:(y + 1) * stride] = row
        previous = row
    return Picture(width, height, channels, out)


def png_bytes(width, height, rgba_rows):
    """An 8-bit RGBA PNG; rgba_rows is a list of `height` byte strings of width * 4 bytes."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# ------------------------------------------------------------------------------------
# Running the tool
# ------------------------------------------------------------------------------------


class CaptureTestCase(unittest.TestCase):
    """Each test gets a scratch directory to start the tool in and its own TMPDIR, which the
    tool must leave empty."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="spiral-capture-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.tmpdir = os.path.join(self.scratch, "tmp")
        os.mkdir(self.tmpdir)
        self.workdir = os.path.join(self.scratch, "work")
        os.mkdir(self.workdir)

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)

    def run_tool(self, args, cwd=None, stderr=subprocess.PIPE):
        """Run spiral-capture with args from cwd (default: the scratch working directory)."""
        env = dict(os.environ)
        env["TMPDIR"] = self.tmpdir
        result = subprocess.run([tool_path()] + list(args), cwd=cwd or self.workdir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr,
                                timeout=TOOL_TIMEOUT)
        self.assertEqual(os.listdir(self.tmpdir), [],
                         "the tool left its private directory behind")
        return result

    def run_ok(self, args, cwd=None):
        """Run the tool, expecting success with nothing on stderr but the line saying what was
        written; its stdout as text."""
        result = self.run_tool(args, cwd=cwd)
        self.assertEqual(result.returncode, 0, "spiral-capture %s failed: %s" %
                         (" ".join(args), result.stderr.decode(errors="replace")))
        self.assertRegex(result.stderr.decode(), r"\Aspiral-capture: wrote [^\n]+\n\Z",
                         "spiral-capture %s: stderr is not the one line" % " ".join(args))
        return result.stdout.decode()

    def program_sheet_args(self):
        return ["--sheet", os.path.join(source_dir(), SHEET_RELATIVE_PATH)]


def csv_rows(text, header):
    """The rows of a CSV with the given header line, each a list of fields."""
    lines = text.split("\n")
    if lines[0] != header:
        raise AssertionError("expected the header %r, got %r" % (header, lines[0]))
    if lines[-1] != "":
        raise AssertionError("the CSV does not end with a line break")
    return [line.split(",") for line in lines[1:-1]]

# harness/images.py: pictures as the tests compare them - RGB or RGBA bytes, rows top to bottom.
# PNG files are read through ImageMagick's convert; screenshots come from its import (see
# xserver.Display.screenshot) as netpbm data, which Image.from_netpbm reads. png_bytes writes the
# small 8-bit RGBA PNGs the tests feed the program and the tool.
#
# DEPENDENCIES: Python 3 standard library; ImageMagick's convert on PATH for read_png.
import re
import struct
import subprocess
import zlib

from harness.common import HarnessError

CONVERT_TIMEOUT = 60  # seconds for convert to read one PNG

# netpbm tuple types (PAM) and their channels a pixel; P6 (PPM) is always RGB
_TUPLE_CHANNELS = {b"GRAYSCALE": 1, b"GRAYSCALE_ALPHA": 2, b"RGB": 3, b"RGB_ALPHA": 4}


class Image:
    """width x height pixels of `channels` bytes each (3: RGB, 4: RGBA), rows top to bottom."""

    def __init__(self, width, height, pixels, channels=3):
        self.width = width
        self.height = height
        self.pixels = bytes(pixels)
        self.channels = channels

    @classmethod
    def from_netpbm(cls, data):
        """An 8-bit binary PPM (P6) or PAM (P7) as ImageMagick writes them."""
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if match is not None:
            width, height, maxval = (int(match.group(i)) for i in (1, 2, 3))
            channels = 3
        else:
            match = re.match(rb"P7\n((?:[A-Z_]+ [^\n]*\n)*)ENDHDR\n", data)
            if match is None:
                raise HarnessError("not a binary PPM or PAM: %r" % data[:20])
            fields = dict(line.split(b" ", 1) for line in match.group(1).splitlines())
            width, height, maxval = (int(fields[key]) for key in (b"WIDTH", b"HEIGHT", b"MAXVAL"))
            channels = _TUPLE_CHANNELS.get(fields.get(b"TUPLTYPE"), int(fields[b"DEPTH"]))
        if maxval != 255:
            raise HarnessError("not an 8-bit picture (maximum value %d)" % maxval)
        size = width * height * channels
        pixels = data[match.end():match.end() + size]
        if len(pixels) != size:
            raise HarnessError("the picture's pixels are cut short")
        return cls(width, height, pixels, channels)

    def pixel(self, x, y):
        """The bytes of one pixel."""
        start = (y * self.width + x) * self.channels
        return self.pixels[start:start + self.channels]

    def crop(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            start = (row * self.width + x) * self.channels
            rows.append(self.pixels[start:start + width * self.channels])
        return Image(width, height, b"".join(rows), self.channels)

    def is_black(self):
        return self.pixels.count(0) == len(self.pixels)

    def differing_pixels(self, other):
        """How many pixels differ; a different size or pixel layout counts as all of them."""
        if (self.width, self.height, self.channels) != (other.width, other.height, other.channels):
            return self.width * self.height
        if self.pixels == other.pixels:
            return 0
        c = self.channels
        return sum(1 for i in range(0, len(self.pixels), c)
                   if self.pixels[i:i + c] != other.pixels[i:i + c])

    def ppm_bytes(self):
        """The picture as a binary PPM (RGB only), for a developer to look at."""
        if self.channels != 3:
            raise HarnessError("only an RGB picture makes a PPM")
        return b"P6 %d %d 255\n" % (self.width, self.height) + self.pixels


def read_png(path):
    """The PNG file's pixels with the channels the file has (RGB stays RGB, RGBA stays RGBA)."""
    result = subprocess.run(["convert", path, "-depth", "8", "pam:-"], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=CONVERT_TIMEOUT)
    if result.returncode != 0:
        raise HarnessError("convert cannot read %s: %s" %
                           (path, result.stderr.decode(errors="replace").strip()))
    return Image.from_netpbm(result.stdout)


def png_bytes(width, height, rgba):
    """An 8-bit RGBA PNG of width x height pixels, rgba's rows top to bottom, each unfiltered."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    stride = width * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))

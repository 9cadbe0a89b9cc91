#!/usr/bin/env python3
# make_corpus.py [directory]: write the fuzzer's seed PNGs (default: fuzz/corpus next to this file).
#
# One small image per colour type and bit depth, transparency by tRNS in each form, Adam7
# interlacing, image data split over many IDAT chunks, every row filter, and the ancillary chunks
# the decoder skips or reads. The encoder is written out here rather than taken from libpng, so
# the seeds do not share the decoder's idea of what a PNG is; together they stay a few KB.
#
# DEPENDS ON:   Python 3 standard library (zlib, struct).
# LEAVES OUT:   broken files: the fuzzer makes those from these.
import os
import struct
import sys
import zlib

WIDTH = 7   # pixels; odd, so sub-byte rows end mid-byte and every Adam7 pass has pixels
HEIGHT = 5  # pixels

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # samples per pixel by PNG colour type

# (x start, y start, x step, y step) of the seven Adam7 passes
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample(x, y, channel, depth, colour_type):
    """A stored sample that varies in x, y and channel; alpha steps through 0, full and between."""
    top = (1 << depth) - 1
    if colour_type in (4, 6) and channel == CHANNELS[colour_type] - 1:
        return (0, top, top // 3)[(x + y) % 3]
    if colour_type == 3:
        return (x * 3 + y * 5) % (1 << depth)
    return ((x * 37 + y * 91 + channel * 53) * 257 + x * y) % (top + 1)


def pack_row(samples, depth):
    """Pack one row of samples (already interleaved) into bytes, big-endian, padded to a byte."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, bits, used = bytearray(), 0, 0
    for s in samples:
        bits = (bits << depth) | s
        used += depth
        if used == 8:
            out.append(bits)
            bits, used = 0, 0
    if used:
        out.append(bits << (8 - used))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bytes_per_pixel, first_filter):
    """Filter each row with the next of the five filter types, so the decoder meets all of them."""
    out, previous = bytearray(), bytes(len(rows[0])) if rows else b""
    for index, row in enumerate(rows):
        kind = (first_filter + index) % 5
        filtered = bytearray()
        for i, value in enumerate(row):
            a = row[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            b = previous[i]
            c = previous[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            filtered.append((value - predictor) & 0xFF)
        out.append(kind)
        out += filtered
        previous = row
    return bytes(out)


def image_data(colour_type, depth, interlaced):
    channels = CHANNELS[colour_type]
    bytes_per_pixel = max(1, channels * depth // 8)
    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    data = b""
    for number, (x0, y0, dx, dy) in enumerate(passes):
        xs, ys = range(x0, WIDTH, dx), range(y0, HEIGHT, dy)
        if not xs or not ys:
            continue
        rows = [pack_row([sample(x, y, ch, depth, colour_type) for x in xs for ch in range(channels)], depth)
                for y in ys]
        data += filter_rows(rows, bytes_per_pixel, number)
    return data


def png(colour_type, depth, interlaced=False, before_idat=(), after_idat=(), idat_bytes=0, palette_trns=False):
    ihdr = struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour_type, 0, 0, 1 if interlaced else 0)
    chunks = [chunk(b"IHDR", ihdr)]
    if colour_type == 3:
        entries = 1 << depth
        chunks.append(chunk(b"PLTE", bytes((i * 71 + 13) & 0xFF for i in range(entries * 3))))
        if palette_trns:
            chunks.append(chunk(b"tRNS", bytes((i * 97) & 0xFF for i in range(max(1, entries // 2)))))
    chunks += [chunk(kind, data) for kind, data in before_idat]
    compressed = zlib.compress(image_data(colour_type, depth, interlaced), 9)
    step = idat_bytes or len(compressed)
    chunks += [chunk(b"IDAT", compressed[i:i + step]) for i in range(0, len(compressed), step)]
    chunks += [chunk(kind, data) for kind, data in after_idat]
    chunks.append(chunk(b"IEND", b""))
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)


def grey_key(depth):
    return (b"tRNS", struct.pack(">H", sample(2, 1, 0, depth, 0)))


def rgb_key(depth):
    return (b"tRNS", struct.pack(">HHH", *(sample(2, 1, ch, depth, 2) for ch in range(3))))


ANCILLARY = (
    (b"gAMA", struct.pack(">I", 45455)),
    (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
    (b"sBIT", b"\x05\x06\x05"),
    (b"bKGD", struct.pack(">HHH", 10, 20, 30)),
    (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
    (b"iCCP", b"profile\x00\x00" + zlib.compress(b"not really a profile")),
    (b"tEXt", b"Title\x00bullets"),
    (b"zTXt", b"Comment\x00\x00" + zlib.compress(b"compressed words " * 4)),
    (b"iTXt", b"Author\x00\x00\x00en\x00\x00spiral"),
    (b"tIME", struct.pack(">HBBBBB", 2024, 5, 17, 12, 30, 0)),
)

SEEDS = {
    "grey1.png": lambda: png(0, 1),
    "grey2.png": lambda: png(0, 2),
    "grey4.png": lambda: png(0, 4),
    "grey8.png": lambda: png(0, 8),
    "grey16.png": lambda: png(0, 16),
    "grey4_key.png": lambda: png(0, 4, before_idat=[grey_key(4)]),
    "grey16_key_adam7.png": lambda: png(0, 16, interlaced=True, before_idat=[grey_key(16)]),
    "grey_alpha8.png": lambda: png(4, 8),
    "grey_alpha16.png": lambda: png(4, 16),
    "rgb8.png": lambda: png(2, 8),
    "rgb16.png": lambda: png(2, 16),
    "rgb8_key.png": lambda: png(2, 8, before_idat=[rgb_key(8)]),
    "rgb8_ancillary.png": lambda: png(2, 8, before_idat=ANCILLARY[:6], after_idat=ANCILLARY[6:]),
    "rgba8.png": lambda: png(6, 8),
    "rgba16.png": lambda: png(6, 16),
    "rgba8_adam7.png": lambda: png(6, 8, interlaced=True),
    "rgba8_many_idat.png": lambda: png(6, 8, idat_bytes=12),
    "palette1.png": lambda: png(3, 1),
    "palette2_trns.png": lambda: png(3, 2, palette_trns=True),
    "palette4_adam7.png": lambda: png(3, 4, interlaced=True),
    "palette8_trns.png": lambda: png(3, 8, palette_trns=True),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    os.makedirs(directory, exist_ok=True)
    for name, make in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(make())


if __name__ == "__main__":
    main()

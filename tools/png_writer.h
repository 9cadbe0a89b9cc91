// png_writer: the one PNG writer of the tools - make_bullet_sheet's sprite sheet, and
// spiral-capture's frames and contact sheet.
//
// It writes 8-bit pixels, no interlacing, one fixed filter for every row and no ancillary
// chunks, so the same pixels and settings give the same bytes on every run.
//
// DEPENDENCIES: libpng (and zlib through it).
// LEAVES OUT:   opening the file (the callers differ on replacing one that exists), other
//               bit depths, palettes, grey, and any colour space or text chunk.
#ifndef TOOLS_PNG_WRITER_H
#define TOOLS_PNG_WRITER_H

#include <cstddef>
#include <cstdio>
#include <string>

// How the pixels lie in memory.
enum class PngLayout {
    Rgba, // 4 bytes a pixel: R, G, B, A; written as RGBA
    Xrgb, // one 32-bit word a pixel, 0x00RRGGBB in the machine's byte order; written as RGB
};

// The row filter, the same for every row.
enum class PngFilter {
    None,
    Paeth,
};

struct PngImage {
    const void *pixels = nullptr; // the top row first
    PngLayout layout = PngLayout::Rgba;
    int width = 0;          // px
    int height = 0;         // px
    std::size_t stride = 0; // bytes from the start of one row to the next
};

struct PngEncoding {
    int compression_level = 6; // zlib level, 0 (none) to 9 (smallest)
    PngFilter filter = PngFilter::None;
};

// Write `image` to `file` as a PNG and close `file`, whatever happens. Returns "" on success,
// else why not: libpng's reason (a libpng warning counts as a failure too) or the stream's
// error, as the caller's message tail.
std::string write_png(std::FILE *file, const PngImage &image, const PngEncoding &encoding);

#endif // TOOLS_PNG_WRITER_H

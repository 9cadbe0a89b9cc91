// PNG decoding for gamelib's image table: a file or a memory block in, 8-bit RGBA out.
//
// DEPENDS ON:   libpng (full read API, errors through setjmp/longjmp), files read whole through platform.h.
// LEAVES OUT:   gamma and colour management (pixels are returned exactly as stored), text and
//               other metadata, partial or progressive results, animated PNG.
#ifndef GAMELIB_PNG_DECODE_H
#define GAMELIB_PNG_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gamelib::detail {

enum class PngStatus {
    Ok,           // `out` holds the whole image
    CannotOpen,   // the path names nothing readable as a regular file
    NotDecodable, // the bytes are not a complete, valid PNG (or exceed a limit below)
};

struct DecodedImage {
    int width = 0, height = 0; // pixels
    bool has_alpha = false;    // the file carries alpha: an alpha channel or a tRNS chunk
    std::vector<std::uint8_t>
        rgba; // width*height*4 bytes, R,G,B,A, rows top to bottom; A=255 when !has_alpha
};

// Limits that keep a hostile or broken file from taking the process's memory
constexpr int PNG_MAX_DIMENSION = 16384;                           // pixels, each side
constexpr std::uint64_t PNG_MAX_FILE_BYTES = 256ull * 1024 * 1024; // bytes, whole file
constexpr std::size_t PNG_MAX_CHUNK_BYTES = 8u * 1024 * 1024;      // bytes, one chunk's data
constexpr int PNG_MAX_CACHED_CHUNKS = 128; // ancillary chunks kept by libpng

// Open `path` (relative paths resolve against the working directory) and decode it completely.
// CannotOpen: missing, no permission, symlink loop, or not a regular file (directories, FIFOs,
// devices and sockets are refused without blocking), or a read error.
// NotDecodable: empty, not a PNG by content, truncated anywhere (IEND included), bad CRC in a
// critical chunk, bad chunk length, a side over PNG_MAX_DIMENSION, a chunk over PNG_MAX_CHUNK_BYTES,
// too little image data, a file over PNG_MAX_FILE_BYTES, or out of memory.
// On failure `out` is unchanged and `detail` (if non-null) gets a short reason for the log, e.g.
// "truncated" or "image too large: 100000 x 1". On Ok `detail` gets the last libpng warning, or "".
PngStatus decode_png_file(const char *path, DecodedImage &out, std::string *detail);

// Same as decode_png_file() for bytes already in memory; never returns CannotOpen.
PngStatus decode_png_memory(const std::uint8_t *data, std::size_t size, DecodedImage &out,
                            std::string *detail);

} // namespace gamelib::detail

#endif // GAMELIB_PNG_DECODE_H

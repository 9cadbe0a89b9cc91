// PNG decoding: every colour type and bit depth, interlaced or not, to 8-bit RGBA.
//
// The file variant reads the whole file into memory (bounded by PNG_MAX_FILE_BYTES) and hands it to
// the memory variant, which drives libpng's full read API. libpng reports errors by longjmp, so each
// libpng call sits in one of two small setjmp frames whose locals are plain values; everything that
// owns memory lives in the callers, which no longjmp ever crosses.
//
// DEPENDS ON:   libpng 1.6; files are read through platform.h.
// LEAVES OUT:   gamma, colour profiles, text chunks (skipped unread), progressive reading.
#include "decode/png_decode.h"
#include "log/failure.h"
#include "platform/platform.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace gamelib::detail {

namespace {

constexpr std::size_t MESSAGE_CHARS = 160; // bytes, longest reason kept from libpng
constexpr int PNG_SIGNATURE_BYTES = 8;     // the bytes every PNG file starts with
constexpr std::uint64_t DEFLATE_MAX_RATIO =
    1032; // bytes out per byte in, at most (258-byte matches at 2 bits)

// Ancillary chunks the decoder has no use for. Several of them are zlib-compressed, so skipping
// them unread also keeps a small chunk from inflating into a large allocation.
constexpr png_byte SKIPPED_CHUNKS[] = {
    'i', 'C', 'C', 'P', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
    't', 'E', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0',
};
constexpr int SKIPPED_CHUNK_COUNT = static_cast<int>(sizeof(SKIPPED_CHUNKS) / 5);

// What the libpng callbacks and the setjmp frames share. Trivially destructible on purpose.
struct Reader {
    const std::uint8_t *data;    // the whole file
    std::size_t size;            // bytes
    std::size_t pos;             // bytes consumed by libpng
    char error[MESSAGE_CHARS];   // why libpng gave up
    char warning[MESSAGE_CHARS]; // the last thing libpng complained about and survived
};

// Geometry and format read from IHDR.
struct Header {
    png_uint_32 width;
    png_uint_32 height;
    bool has_alpha;
    png_byte file_pixel_bits; // bits per pixel as stored in the file
};

enum class HeaderResult { Ok, LibpngError, TooLarge };

void copy_message(char (&to)[MESSAGE_CHARS], const char *message) {
    std::snprintf(to, MESSAGE_CHARS, "%s", message != nullptr ? message : "unknown error");
}

// May throw std::bad_alloc, which the entry points turn into "out of memory".
void set_detail(std::string *detail, const char *text) {
    if (detail != nullptr) {
        detail->assign(text);
    }
}

//------------------------------------------------------------------------------------
// libpng callbacks
//------------------------------------------------------------------------------------

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    Reader *reader = static_cast<Reader *>(png_get_error_ptr(png));
    // The read callback has already named the problem ("truncated"); libpng's wording adds nothing.
    if (reader->error[0] == '\0') {
        copy_message(reader->error, message);
    }
    png_longjmp(png, 1);
}

// Silent: the library's log, not stderr, is where problems with a file are reported.
void on_png_warning(png_structp png, png_const_charp message) {
    Reader *reader = static_cast<Reader *>(png_get_error_ptr(png));
    copy_message(reader->warning, message);
}

void on_png_read(png_structp png, png_bytep to, png_size_t length) {
    Reader *reader = static_cast<Reader *>(png_get_io_ptr(png));
    if (length > reader->size - reader->pos) {
        copy_message(reader->error, "truncated");
        png_error(png, "truncated");
    }
    std::memcpy(to, reader->data + reader->pos, length);
    reader->pos += length;
}

//------------------------------------------------------------------------------------
// setjmp frames: plain locals only, nothing here owns memory
//------------------------------------------------------------------------------------

// Read the chunks before the image data, refuse oversized images and set up the transforms to
// 8-bit RGBA, four bytes a pixel whatever the file stores.
HeaderResult read_header(png_structp png, png_infop info, Header *header) {
    if (setjmp(png_jmpbuf(png))) {
        return HeaderResult::LibpngError;
    }
    png_read_info(png, info);

    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    // Before png_read_update_info(), which sizes libpng's row buffers from the width
    if (header->width > static_cast<png_uint_32>(PNG_MAX_DIMENSION) ||
        header->height > static_cast<png_uint_32>(PNG_MAX_DIMENSION)) {
        return HeaderResult::TooLarge;
    }

    const png_byte color_type = png_get_color_type(png, info);
    const png_byte bit_depth = png_get_bit_depth(png, info);
    header->file_pixel_bits = static_cast<png_byte>(bit_depth * png_get_channels(png, info));
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header->has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns;

    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (has_trns) {
        png_set_tRNS_to_alpha(png);
    }
    // Rounded, not truncated: 0x12FF becomes 0x13, the nearest 8-bit value
    if (bit_depth == 16) {
        png_set_scale_16(png);
    }
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    if (!header->has_alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // No png_set_gamma()/png_set_alpha_mode(): colours stay as stored, transparent ones included
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return HeaderResult::Ok;
}

// Decode every row (all seven passes when interlaced) and read on to IEND, so a file cut short
// anywhere after the image data fails as well.
bool read_pixels(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

//------------------------------------------------------------------------------------
// Decoding
//------------------------------------------------------------------------------------

// Owns libpng's structures so every return path releases them.
struct PngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStruct() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

std::uint32_t be32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// What the chunk walk below finds besides an oversized chunk.
struct ChunkTotals {
    std::uint64_t image_data_bytes = 0; // IDAT data present in the file, a cut-off chunk's included
    bool cut_short = false;             // the file ends before a whole IEND chunk
};

// libpng only warns about an ancillary chunk over the chunk limit and skips it, which would let a file
// of mostly junk load. Walk the chunk headers first and refuse such a file outright; IDAT is exempt,
// since a large image legitimately has large image data. Anything malformed is left for libpng.
bool find_oversized_chunk(const std::uint8_t *data, std::size_t size, char (&reason)[MESSAGE_CHARS],
                          ChunkTotals *totals) {
    std::size_t pos = 8;
    while (size - pos >= 8) {
        const std::uint32_t length = be32(data + pos);
        const std::uint8_t *type = data + pos + 4;
        if (length > PNG_UINT_31_MAX) {
            return false;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            totals->image_data_bytes += std::min(static_cast<std::size_t>(length), size - pos - 8);
        } else if (length > PNG_MAX_CHUNK_BYTES) {
            char name[5] = {};
            for (int i = 0; i < 4; ++i) {
                const bool letter =
                    (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
                name[i] = letter ? static_cast<char>(type[i]) : '?';
            }
            std::snprintf(reason, MESSAGE_CHARS, "chunk too large: %s, %lu bytes", name,
                          (unsigned long)length);
            return true;
        }
        if (size - pos - 8 < static_cast<std::size_t>(length) + 4) {
            totals->cut_short = true;
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            return false;
        }
        pos += 12 + static_cast<std::size_t>(length);
    }
    totals->cut_short = true;
    return false;
}

// Why `data` is no PNG at all (empty, too short for the signature, another signature), or
// null when it starts as one.
const char *not_a_png(const std::uint8_t *data, std::size_t size) {
    static const std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static_assert(sizeof SIGNATURE == PNG_SIGNATURE_BYTES);
    if (size == 0) {
        return "empty file";
    }
    if (size < sizeof SIGNATURE) {
        return std::memcmp(data, SIGNATURE, size) == 0 ? "truncated" : "not a PNG file";
    }
    return png_sig_cmp(data, 0, sizeof SIGNATURE) != 0 ? "not a PNG file" : nullptr;
}

// Make libpng's structures read from `reader`, past the signature, with the limits above.
// Null once made, or why they cannot be.
const char *start_libpng(PngReadStruct &read, Reader &reader) {
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_png_error, on_png_warning);
    if (read.png == nullptr) {
        return "cannot start libpng";
    }
    read.info = png_create_info_struct(read.png);
    if (read.info == nullptr) {
        return "out of memory";
    }
    png_set_read_fn(read.png, &reader, on_png_read);
    png_set_sig_bytes(read.png, PNG_SIGNATURE_BYTES);
    // Bounds what libpng allocates for any one chunk, inflated metadata included
    png_set_chunk_malloc_max(read.png, PNG_MAX_CHUNK_BYTES);
    png_set_chunk_cache_max(read.png, PNG_MAX_CACHED_CHUNKS);
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, SKIPPED_CHUNKS,
                                SKIPPED_CHUNK_COUNT);
    return nullptr;
}

// Image data that even deflate's best ratio cannot inflate to the stored pixels means failure at
// the end of the data anyway; refuse before the image's memory is taken, or a file of a few dozen
// bytes claiming 16384 x 16384 would cost a gigabyte. Both sides are at most PNG_MAX_DIMENSION,
// so none of this can overflow in 64 bits. Null when there can be enough.
const char *too_little_image_data(const Header &header, const ChunkTotals &chunks) {
    const std::uint64_t stored_bytes =
        static_cast<std::uint64_t>(header.width) * header.height * header.file_pixel_bits / 8;
    if (chunks.image_data_bytes * DEFLATE_MAX_RATIO < stored_bytes) {
        return chunks.cut_short ? "truncated" : "too little image data";
    }
    return nullptr;
}

// Decode the rows into `image`, sized from the header; false when libpng failed.
bool read_image(PngReadStruct &read, const Header &header, DecodedImage &image) {
    // At most PNG_MAX_DIMENSION squared times 4: 1 GiB, within any size_t.
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * 4;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.has_alpha = header.has_alpha;
    image.rgba.resize(row_bytes * header.height);
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) {
        rows[y] = image.rgba.data() + static_cast<std::size_t>(y) * row_bytes;
    }
    return read_pixels(read.png, read.info, rows.data());
}

PngStatus refuse(std::string *detail, const char *why) {
    set_detail(detail, why);
    return PngStatus::NotDecodable;
}

PngStatus decode(const std::uint8_t *data, std::size_t size, DecodedImage &out,
                 std::string *detail) {
    if (const char *why = not_a_png(data, size)) {
        return refuse(detail, why);
    }
    char oversized[MESSAGE_CHARS] = {};
    ChunkTotals chunks;
    if (find_oversized_chunk(data, size, oversized, &chunks)) {
        return refuse(detail, oversized);
    }

    Reader reader{};
    reader.data = data;
    reader.size = size;
    reader.pos = PNG_SIGNATURE_BYTES;
    PngReadStruct read;
    if (const char *why = start_libpng(read, reader)) {
        return refuse(detail, why);
    }

    Header header{};
    switch (read_header(read.png, read.info, &header)) {
    case HeaderResult::Ok:
        break;
    case HeaderResult::LibpngError:
        return refuse(detail, reader.error);
    case HeaderResult::TooLarge: {
        char text[MESSAGE_CHARS];
        std::snprintf(text, sizeof text, "image too large: %lu x %lu", (unsigned long)header.width,
                      (unsigned long)header.height);
        return refuse(detail, text);
    }
    }
    if (const char *why = too_little_image_data(header, chunks)) {
        return refuse(detail, why);
    }

    DecodedImage image;
    if (!read_image(read, header, image)) {
        return refuse(detail, reader.error);
    }
    set_detail(detail, reader.warning);
    out = std::move(image);
    return PngStatus::Ok;
}

// "out of memory" fits in any std::string's own small buffer, so assigning it takes no memory.
PngStatus out_of_memory(std::string *detail) {
    set_detail(detail, "out of memory");
    return PngStatus::NotDecodable;
}

} // namespace

//------------------------------------------------------------------------------------
// Public entry points: running out of memory anywhere below them ends here
//------------------------------------------------------------------------------------

PngStatus decode_png_memory(const std::uint8_t *data, std::size_t size, DecodedImage &out,
                            std::string *detail) {
    try {
        if (data == nullptr && size != 0) {
            set_detail(detail, "no data");
            return PngStatus::NotDecodable;
        }
        return decode(data, size, out, detail);
    } catch (...) {
        return out_of_memory(detail);
    }
}

PngStatus decode_png_file(const char *path, DecodedImage &out, std::string *detail) {
    try {
        if (path == nullptr || path[0] == '\0') {
            set_detail(detail, "no path given");
            return PngStatus::CannotOpen;
        }
        // The whole file, read through the platform's calls (a FIFO refused without blocking,
        // the size limit enforced on what is actually read), closed before it is decoded.
        std::vector<std::uint8_t> bytes;
        switch (read_regular_file(path, PNG_MAX_FILE_BYTES, bytes)) {
        case FileRead::Ok:
            break;
        case FileRead::CannotOpen:
            set_detail(detail, failure_reason());
            return PngStatus::CannotOpen;
        case FileRead::TooLarge:
            set_detail(detail, "file too large");
            return PngStatus::NotDecodable;
        }
        return decode(bytes.data(), bytes.size(), out, detail);
    } catch (...) {
        return out_of_memory(detail);
    }
}

} // namespace gamelib::detail

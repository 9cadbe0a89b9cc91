// Test fixtures: PNG encoding through libpng's write API, chunk surgery, files, scratch directories.
//
// libpng reports write errors by longjmp, so the encoder's libpng calls sit in one small setjmp frame
// with plain locals; the error text is turned into an exception only after that frame has returned.
//
// DEPENDS ON:   libpng, zlib (crc32), std::filesystem.
// LEAVES OUT:   decoding.
#include "support/png_fixture.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fixture {

namespace {

// Longer messages are cut by snprintf() to 199 characters and the terminating zero; the text lands
// in a fixed array so that recording an error allocates nothing.
constexpr std::size_t MESSAGE_CHARS = 200; // bytes, longest libpng message kept

// What the libpng callbacks share with make_png(). Trivially destructible on purpose.
struct Writer {
    // Not owned: it points at the local vector of make_png(), which outlives every libpng call.
    std::vector<std::uint8_t> *out;
    char error[MESSAGE_CHARS];
};

// Must not return, since libpng counts on its error handler to leave. The message is copied first
// because the jump abandons the libpng frames it may live in; control then comes back at the
// setjmp() in write_frame().
[[noreturn]] void on_write_error(png_structp png, png_const_charp message) {
    Writer *writer = static_cast<Writer *>(png_get_error_ptr(png));
    std::snprintf(writer->error, MESSAGE_CHARS, "%s", message);
    png_longjmp(png, 1);
}

// Tests build odd files on purpose; libpng's remarks about them would only clutter the output.
void on_write_warning(png_structp, png_const_charp) {
}

// libpng hands over the file in pieces of any size, in file order, so appending each one builds
// the complete image.
void on_write(png_structp png, png_bytep data, png_size_t length) {
    Writer *writer = static_cast<Writer *>(png_get_io_ptr(png));
    // An exception must not unwind through libpng's C frames
    try {
        writer->out->insert(writer->out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

// There is nothing to flush in a vector, but the callback has to exist: given a null one, libpng
// falls back to fflush() on the io pointer, which here is a Writer and not a FILE.
void on_flush(png_structp) {
}

// Takes pointers only, so no object with a destructor lives in the frame that longjmp() returns
// to. Keep it that way: a local vector or string created after the setjmp() would be skipped by
// the jump. False means that the reason is in Writer::error.
bool write_frame(png_structp png, png_infop info, const PngSpec *spec, png_bytepp rows) {
    // The first pass gives 0 and goes on; an error in any libpng call below arrives here a second
    // time with 1.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, (png_uint_32)spec->width, (png_uint_32)spec->height, spec->bit_depth,
                 spec->color_type, spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PLTE and tRNS have to be set before png_write_info(), which writes the chunks that stand
    // ahead of the image data.
    if (!spec->palette.empty()) {
        png_set_PLTE(png, info, spec->palette.data(), (int)spec->palette.size());
    }
    if (!spec->trns_palette.empty()) {
        png_set_tRNS(png, info, spec->trns_palette.data(), (int)spec->trns_palette.size(), nullptr);
    }
    if (spec->has_trns_color) {
        png_set_tRNS(png, info, nullptr, 0, &spec->trns_color);
    }
    // libpng emits an IDAT chunk whenever its compression buffer is full, so this size is the cap
    // on each chunk's data. It has to be set before the image is written.
    if (spec->idat_bytes > 0) {
        png_set_compression_buffer_size(png, spec->idat_bytes);
    }
    png_write_info(png, info);
    // png_write_image() runs the Adam7 passes itself for an interlaced image
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// NO_CHUNK is tested by itself because adding 12 to it wraps round to 11, which would pass the
// size comparison. Only the 12 bytes of framing are checked here, not that the data the length
// field claims is there.
void check_chunk(const std::vector<std::uint8_t> &png, std::size_t offset) {
    if (offset == NO_CHUNK || offset + CHUNK_OVERHEAD > png.size()) {
        throw std::runtime_error("fixture: no chunk at that offset");
    }
}

// The bytes are widened before the shift: as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit. There is no bounds check, so callers make sure that four bytes follow
// the offset.
std::uint32_t get_be32(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    return (std::uint32_t)bytes[offset] << 24 | (std::uint32_t)bytes[offset + 1] << 16 |
           (std::uint32_t)bytes[offset + 2] << 8 | (std::uint32_t)bytes[offset + 3];
}

} // namespace

//------------------------------------------------------------------------------------
// Making PNGs
//------------------------------------------------------------------------------------

int channels_of(int color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        throw std::runtime_error("fixture: unknown PNG colour type");
    }
}

std::size_t row_bytes(int width, int color_type, int bit_depth) {
    const std::size_t bits =
        (std::size_t)width * (std::size_t)channels_of(color_type) * (std::size_t)bit_depth;
    // Nine grey pixels of 1 bit are 9 bits: (9 + 7) / 8 = 2 bytes, the last 7 bits being padding.
    return (bits + 7) / 8;
}

std::vector<std::uint8_t> pack_samples(int width, int height, int color_type, int bit_depth,
                                       const std::vector<std::uint16_t> &values) {
    const std::size_t per_row = (std::size_t)width * (std::size_t)channels_of(color_type);
    if (values.size() != per_row * (std::size_t)height) {
        throw std::runtime_error("fixture: pack_samples got the wrong number of values");
    }
    const std::size_t stride = row_bytes(width, color_type, bit_depth);
    // The zero fill matters below 8 bits, where samples are OR-ed into place; it also leaves the
    // padding bits at the end of a row zero.
    std::vector<std::uint8_t> rows(stride * (std::size_t)height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = rows.data() + (std::size_t)y * stride;
        for (std::size_t i = 0; i < per_row; ++i) {
            const unsigned value = values[(std::size_t)y * per_row + i];
            if (bit_depth == 16) {
                row[2 * i] = (std::uint8_t)(value >> 8);
                row[2 * i + 1] = (std::uint8_t)(value & 0xFF);
            } else if (bit_depth == 8) {
                row[i] = (std::uint8_t)value;
            } else {
                // With 2-bit samples, sample 5 starts at bit 10, which is byte 1, bit 2 from the
                // left. The shift is 8 - 2 - 2 = 4, so a value of 3 becomes 0x30. The mask drops
                // excess high bits, which would otherwise spill into the neighbouring sample.
                const std::size_t bit = i * (std::size_t)bit_depth;
                const unsigned shift = 8u - (unsigned)bit_depth - (unsigned)(bit % 8);
                row[bit / 8] |= (std::uint8_t)((value & ((1u << bit_depth) - 1u)) << shift);
            }
        }
    }
    return rows;
}

std::vector<std::uint8_t> make_png(const PngSpec &spec) {
    const std::size_t stride = row_bytes(spec.width, spec.color_type, spec.bit_depth);
    // write_frame() passes bare row pointers to libpng, which reads a full stride from each, so
    // the sample count must match exactly. A zero or negative size is refused here before it is
    // used to size the row table.
    if (spec.width <= 0 || spec.height <= 0 ||
        spec.samples.size() != stride * (std::size_t)spec.height) {
        throw std::runtime_error(
            "fixture: make_png needs width, height and row_bytes() * height samples");
    }
    std::vector<std::uint8_t> out;
    // png_write_image() takes non-const rows, but only reads them
    std::vector<std::uint8_t> samples = spec.samples;
    std::vector<png_bytep> rows((std::size_t)spec.height);
    for (int y = 0; y < spec.height; ++y) {
        rows[(std::size_t)y] = samples.data() + (std::size_t)y * stride;
    }

    // One Writer serves as both the error pointer and the io pointer, so on_write_error() and
    // on_write() find the same object. The braces zero the message, leaving it a valid empty
    // string until an error fills it.
    Writer writer{};
    writer.out = &out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_write_error, on_write_warning);
    if (png == nullptr) {
        throw std::runtime_error("fixture: png_create_write_struct failed");
    }
    png_infop info = png_create_info_struct(png);
    bool written = false;
    if (info != nullptr) {
        png_set_write_fn(png, &writer, on_write, on_flush);
        written = write_frame(png, info, &spec, rows.data());
    } else {
        std::snprintf(writer.error, MESSAGE_CHARS, "png_create_info_struct failed");
    }
    // Both outcomes pass through here before anything is thrown, so the libpng structures are
    // released on failure too. The info pointer is passed only if it was created.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!written) {
        throw std::runtime_error(std::string("fixture: make_png: ") + writer.error);
    }
    return out;
}

std::vector<std::uint8_t> make_rgba_png(int w, int h, const std::vector<std::uint8_t> &rgba) {
    PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    spec.bit_depth = 8;
    spec.samples = rgba;
    return make_png(spec);
}

std::vector<std::uint8_t> make_rgb_png(int w, int h, const std::vector<std::uint8_t> &rgb) {
    PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.color_type = PNG_COLOR_TYPE_RGB;
    spec.bit_depth = 8;
    spec.samples = rgb;
    return make_png(spec);
}

//------------------------------------------------------------------------------------
// Chunk surgery
//------------------------------------------------------------------------------------

std::size_t find_chunk(const std::vector<std::uint8_t> &png, const char *type, int nth) {
    std::size_t offset = PNG_SIGNATURE_BYTES;
    // The walk follows the length fields and checks no CRC. A length that points past the end
    // stops it with NO_CHUNK, so chunks behind a corrupted length can no longer be found: patch
    // the later ones first.
    while (offset + CHUNK_OVERHEAD <= png.size()) {
        const std::uint32_t length = get_be32(png, offset);
        // The type sits 4 bytes after the length. The counter goes down only on a match, because
        // && skips it otherwise; nth = 1 therefore passes over the first match and returns the
        // second.
        if (std::memcmp(png.data() + offset + 4, type, 4) == 0 && nth-- == 0) {
            return offset;
        }
        offset += CHUNK_OVERHEAD + (std::size_t)length;
    }
    return NO_CHUNK;
}

std::uint32_t chunk_length(const std::vector<std::uint8_t> &png, std::size_t offset) {
    check_chunk(png, offset);
    return get_be32(png, offset);
}

std::vector<std::uint8_t> make_chunk(const char *type, const std::vector<std::uint8_t> &data) {
    std::vector<std::uint8_t> chunk(CHUNK_OVERHEAD + data.size(), 0);
    // The length has to be in place before fix_crc(), which reads it back to learn how many bytes
    // to cover and where the CRC goes.
    put_be32(chunk, 0, (std::uint32_t)data.size());
    std::memcpy(chunk.data() + 4, type, 4);
    // A chunk may be empty, as IEND is; data() of an empty vector may be null, which memcpy() must
    // not be given even for zero bytes.
    if (!data.empty()) {
        std::memcpy(chunk.data() + 8, data.data(), data.size());
    }
    fix_crc(chunk, 0);
    return chunk;
}

void insert_chunk_after(std::vector<std::uint8_t> &png, std::size_t offset,
                        const std::vector<std::uint8_t> &chunk) {
    // The end is the offset plus 12 bytes of framing plus the data. For IHDR at offset 8 with 13
    // bytes of data that is 33, where the next chunk starts. The new chunk is spliced in as it is,
    // with whatever CRC it carries.
    const std::size_t end = offset + CHUNK_OVERHEAD + chunk_length(png, offset);
    png.insert(png.begin() + (std::ptrdiff_t)end, chunk.begin(), chunk.end());
}

void remove_chunks(std::vector<std::uint8_t> &png, const char *type) {
    // Erasing shifts the rest of the file down, so the search starts again from the signature
    // instead of going on from an old offset. The length fields must be intact, as they decide how
    // much is erased.
    for (std::size_t offset = find_chunk(png, type); offset != NO_CHUNK;
         offset = find_chunk(png, type)) {
        const std::size_t end = offset + CHUNK_OVERHEAD + chunk_length(png, offset);
        png.erase(png.begin() + (std::ptrdiff_t)offset, png.begin() + (std::ptrdiff_t)end);
    }
}

void put_be32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value) {
    // at() makes an offset beyond the end throw std::out_of_range instead of writing outside the
    // vector.
    bytes.at(offset) = (std::uint8_t)(value >> 24);
    bytes.at(offset + 1) = (std::uint8_t)(value >> 16);
    bytes.at(offset + 2) = (std::uint8_t)(value >> 8);
    bytes.at(offset + 3) = (std::uint8_t)value;
}

void fix_crc(std::vector<std::uint8_t> &png, std::size_t offset) {
    const std::uint32_t length = chunk_length(png, offset);
    // The length field is believed as it stands, so after with_chunk_length() a false length is
    // either refused here or moves the CRC to the wrong place.
    if (offset + CHUNK_OVERHEAD + length > png.size()) {
        throw std::runtime_error("fixture: chunk runs past the end of the file");
    }
    // The CRC covers the type and the data, not the length
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + offset + 4, (uInt)(4 + length));
    // For IHDR at offset 8 with length 13, the CRC covers the 17 bytes from 12 to 28 and is stored
    // at 29.
    put_be32(png, offset + 8 + length, (std::uint32_t)crc);
}

//------------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------------

std::size_t require_chunk(const std::vector<std::uint8_t> &png, const char *type) {
    const std::size_t offset = find_chunk(png, type);
    if (offset == NO_CHUNK) {
        throw std::runtime_error(std::string("test image has no ") + type);
    }
    return offset;
}

std::vector<std::uint8_t> with_chunk_length(std::vector<std::uint8_t> png, const char *type,
                                            std::uint32_t length) {
    // The vector was taken by value, so the caller's image stays whole and one good PNG can feed
    // many cases.
    put_be32(png, require_chunk(png, type), length);
    return png;
}

std::vector<std::uint8_t> with_claimed_size(std::vector<std::uint8_t> png, std::uint32_t width,
                                            std::uint32_t height) {
    const std::size_t ihdr = require_chunk(png, "IHDR");
    // The chunk's data begins 8 bytes in, after length and type; IHDR opens with the width, and
    // the height follows 4 bytes later.
    put_be32(png, ihdr + 8, width);
    put_be32(png, ihdr + 12, height);
    fix_crc(png, ihdr);
    return png;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    // Closing before the test flushes the buffer, so a write that fails only then, on a full disk
    // for example, is still noticed. The destructor would swallow it.
    file.close();
    if (!file) {
        throw std::runtime_error("fixture: cannot write " + path);
    }
}

std::vector<std::uint8_t> noise_png() {
    PngSpec spec;
    spec.width = 9;
    spec.height = 7;
    // A fixed seed gives the same pixels on every run, so offsets and failure reasons stay
    // reproducible.
    std::uint32_t noise = 12345;
    for (int i = 0; i < spec.width * spec.height * 4; ++i) {
        noise = noise * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods, which deflate could exploit. The image has 9 * 7 * 4 = 252 sample bytes, 259
        // with a filter byte per row, so 64 bytes per chunk need several chunks.
        spec.samples.push_back((std::uint8_t)(noise >> 24));
    }
    spec.idat_bytes = 64;
    return make_png(spec);
}

ScratchDir::ScratchDir() {
    // A new directory of a random name, only the owner's (as mkdtemp makes it): creating it
    // fails rather than reuses a name that exists.
    const char *base = std::getenv("TMPDIR");
    const std::filesystem::path parent = base != nullptr && base[0] != '\0'
                                             ? std::filesystem::path(base)
                                             : std::filesystem::temp_directory_path();
    std::random_device seed;
    // Two draws fill the 64-bit seed; the name uses 48 bits of each result, printed as 12 hex
    // digits.
    std::mt19937_64 random(((std::uint64_t)seed() << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "spiral-test-%012llx",
                      (unsigned long long)(random() & 0xffffffffffffULL));
        const std::filesystem::path candidate = parent / name;
        std::error_code error;
        // False without an error means that the directory exists already, and the loop tries
        // another name. A real error, such as a missing parent, would recur with every name, so it
        // ends the search at once.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            // Forward slashes on every system, so that path() + "/" + name stays one style.
            path_ = candidate.generic_string();
            return;
        }
        if (error) {
            throw std::runtime_error("fixture: cannot make a directory in " + parent.string() +
                                     ": " + error.message());
        }
    }
    throw std::runtime_error("fixture: no free scratch directory name in " + parent.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string &name) const {
    return path_ + "/" + name;
}

WorkingDirectory::WorkingDirectory(const std::string &path)
    : previous_(std::filesystem::current_path().string()) {
    std::error_code error;
    // The old directory is already saved by the initialiser. If this throws, the destructor does
    // not run, and nothing needs undoing because the directory did not change. The setting belongs
    // to the whole process, so nested objects must end in reverse order.
    std::filesystem::current_path(path, error);
    if (error) {
        throw std::runtime_error("fixture: cannot change into " + path + ": " + error.message());
    }
}

WorkingDirectory::~WorkingDirectory() {
    // Nothing useful can be done in a destructor if this fails; the next test would notice.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

} // namespace fixture

// Test fixtures: tiny PNGs made in memory with libpng's write API, byte surgery on PNG chunks
// for corrupt-file cases, files and a scratch directory to put them in.
//
// DEPENDS ON:   libpng (write API), zlib (chunk CRCs), POSIX mkdtemp/chdir.
// LEAVES OUT:   decoding (that is the code under test), ancillary chunks other than tRNS.
// Misuse (wrong sample count, libpng refusing the spec, an unwritable path) throws
// std::runtime_error, which GoogleTest reports as a failure of the calling test.
#ifndef TESTS_SUPPORT_PNG_FIXTURE_H
#define TESTS_SUPPORT_PNG_FIXTURE_H

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

//------------------------------------------------------------------------------------
// Making PNGs
//------------------------------------------------------------------------------------

struct PngSpec {
    int width = 0, height = 0; // pixels
    int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    int bit_depth = 8;                 // bits per sample
    bool interlaced = false;           // Adam7
    std::vector<std::uint8_t> samples; // rows as libpng takes them: row_bytes() each, top to bottom
    std::vector<png_color> palette;    // PLTE entries, palette images only
    std::vector<std::uint8_t>
        trns_palette;            // tRNS alpha per palette entry (may be shorter than palette)
    bool has_trns_color = false; // write a tRNS colour key (grey or RGB images)
    png_color_16 trns_color{};   // the key, in sample units: .gray or .red/.green/.blue
    std::size_t idat_bytes = 0;  // bytes of data per IDAT chunk at most; 0 = libpng's default
};

// Samples per pixel for a PNG colour type (palette: 1).
int channels_of(int color_type);

// Bytes per packed row: width * channels * bit_depth bits, rounded up to whole bytes.
std::size_t row_bytes(int width, int color_type, int bit_depth);

// Pack one value per sample (row-major, channels interleaved) into rows: sub-byte depths
// left-most pixel in the high bits, 16-bit samples big-endian, each row padded to a byte.
std::vector<std::uint8_t> pack_samples(int width, int height, int color_type, int bit_depth,
                                       const std::vector<std::uint16_t> &values);

// Encode `spec` as a complete PNG file image.
std::vector<std::uint8_t> make_png(const PngSpec &spec);

// Convenience: an 8-bit RGBA image from a width*height*4 RGBA vector.
std::vector<std::uint8_t> make_rgba_png(int w, int h, const std::vector<std::uint8_t> &rgba);

// An 8-bit RGB image (no alpha) from width*height*3 RGB bytes.
std::vector<std::uint8_t> make_rgb_png(int w, int h, const std::vector<std::uint8_t> &rgb);

//------------------------------------------------------------------------------------
// Chunk surgery, for corrupt-file cases
//------------------------------------------------------------------------------------

constexpr std::size_t NO_CHUNK = (std::size_t)-1;
constexpr std::size_t PNG_SIGNATURE_BYTES = 8; // bytes before the first chunk
constexpr std::size_t CHUNK_OVERHEAD = 12;     // bytes: length, type and CRC around the data

// Offset of the length field of the `nth` chunk of `type` (e.g. "IDAT"), or NO_CHUNK.
std::size_t find_chunk(const std::vector<std::uint8_t> &png, const char *type, int nth = 0);

// Offset of the first chunk of `type`; throws when there is none.
std::size_t require_chunk(const std::vector<std::uint8_t> &png, const char *type);

// `png` with the length field of its first `type` chunk set to `length` (the CRC untouched).
std::vector<std::uint8_t> with_chunk_length(std::vector<std::uint8_t> png, const char *type,
                                            std::uint32_t length);

// `png` whose IHDR claims width x height, under a correct CRC: only the size is wrong.
std::vector<std::uint8_t> with_claimed_size(std::vector<std::uint8_t> png, std::uint32_t width,
                                            std::uint32_t height);

// The length field of the chunk at `offset`.
std::uint32_t chunk_length(const std::vector<std::uint8_t> &png, std::size_t offset);

// A complete chunk (length, type, data, CRC) ready to splice in.
std::vector<std::uint8_t> make_chunk(const char *type, const std::vector<std::uint8_t> &data);

// Insert `chunk` right after the chunk that starts at `offset`.
void insert_chunk_after(std::vector<std::uint8_t> &png, std::size_t offset,
                        const std::vector<std::uint8_t> &chunk);

// Remove every chunk of `type`.
void remove_chunks(std::vector<std::uint8_t> &png, const char *type);

// Write a big-endian 32-bit value at `offset`.
void put_be32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value);

// Recompute the CRC of the chunk at `offset` after its data was patched.
void fix_crc(std::vector<std::uint8_t> &png, std::size_t offset);

//------------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------------

// Create or replace `path` with exactly `bytes`.
void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes);

// A 9x7 RGBA PNG of noise, which deflate cannot shrink much, so the image data fills several
// IDAT chunks (64 bytes each). It decodes and loads; the bad-file cases are cut from it.
std::vector<std::uint8_t> noise_png();

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::string &path);

// A fresh directory of a random name, only the owner's, under $TMPDIR (or the system's temporary
// directory), removed with its contents on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const;

private:
    std::string path_;
};

// Changes the working directory for its lifetime and changes it back afterwards.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    std::string previous_;
};

} // namespace fixture

#endif // TESTS_SUPPORT_PNG_FIXTURE_H

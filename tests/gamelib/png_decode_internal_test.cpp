// The PNG decoder behind LoadImageFile(), tested from inside the library: every colour type and bit
// depth against a reference conversion written here, transparency and rounding rules with values
// worked out by hand, and every cut point of a file. Bad files at a path and the paths that reach a
// good file are in png_decode_file_internal_test.cpp (POSIX only).
//
// DEPENDS ON:   gamelib/src/decode/png_decode.h, tests/support/png_fixture.h (PNGs made by libpng's
//               encoder), GoogleTest.
// LEAVES OUT:   the image table, textures and the log (image and hostile-file tests), decode
//               speed (benchmarks).
#include "decode/png_decode.h"
#include "png_decode_checks.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using gamelib::detail::decode_png_memory;
using gamelib::detail::DecodedImage;
using gamelib::detail::PNG_MAX_CHUNK_BYTES;
using gamelib::detail::PNG_MAX_DIMENSION;
using gamelib::detail::PngStatus;
using png_checks::decode;
using png_checks::expect_sentinel;
using png_checks::sentinel_image;
using png_checks::status_name;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel_at(const DecodedImage &image, int x, int y) {
    const std::size_t at = ((std::size_t)y * (std::size_t)image.width + (std::size_t)x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

std::string to_string(const Rgba &p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
           "," + std::to_string(p[3]) + ")";
}

//====================================================================================
// Every colour type and bit depth, against a reference conversion
//====================================================================================

// Odd sizes so every Adam7 pass has pixels and sub-byte rows end in the middle of a byte
constexpr int MATRIX_WIDTH = 13;    // pixels
constexpr int MATRIX_HEIGHT = 10;   // pixels
constexpr int KEY_X = 2, KEY_Y = 1; // the pixel whose value becomes the tRNS colour key

enum class Trns { None, ColourKey, PaletteAlpha };

struct FormatCase {
    const char *name;
    int color_type;
    int bit_depth;
    Trns trns;
    bool has_alpha; // expected
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.name;
}

const FormatCase FORMAT_CASES[] = {
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1, Trns::None, false},
    {"Grey2", PNG_COLOR_TYPE_GRAY, 2, Trns::None, false},
    {"Grey4", PNG_COLOR_TYPE_GRAY, 4, Trns::None, false},
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8, Trns::None, false},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16, Trns::None, false},
    {"Grey1Key", PNG_COLOR_TYPE_GRAY, 1, Trns::ColourKey, true},
    {"Grey2Key", PNG_COLOR_TYPE_GRAY, 2, Trns::ColourKey, true},
    {"Grey4Key", PNG_COLOR_TYPE_GRAY, 4, Trns::ColourKey, true},
    {"Grey8Key", PNG_COLOR_TYPE_GRAY, 8, Trns::ColourKey, true},
    {"Grey16Key", PNG_COLOR_TYPE_GRAY, 16, Trns::ColourKey, true},
    {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, Trns::None, true},
    {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, Trns::None, true},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, Trns::None, false},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, Trns::None, false},
    {"Rgb8Key", PNG_COLOR_TYPE_RGB, 8, Trns::ColourKey, true},
    {"Rgb16Key", PNG_COLOR_TYPE_RGB, 16, Trns::ColourKey, true},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, Trns::None, true},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, Trns::None, true},
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, Trns::None, false},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, Trns::None, false},
    {"Palette4", PNG_COLOR_TYPE_PALETTE, 4, Trns::None, false},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, Trns::None, false},
    {"Palette1Trns", PNG_COLOR_TYPE_PALETTE, 1, Trns::PaletteAlpha, true},
    {"Palette2Trns", PNG_COLOR_TYPE_PALETTE, 2, Trns::PaletteAlpha, true},
    {"Palette4Trns", PNG_COLOR_TYPE_PALETTE, 4, Trns::PaletteAlpha, true},
    {"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, Trns::PaletteAlpha, true},
};

const FormatCase &format_case(const std::string &name) {
    for (const FormatCase &c : FORMAT_CASES) {
        if (name == c.name) {
            return c;
        }
    }
    throw std::runtime_error("no format case " + name);
}

bool has_alpha_channel(int color_type) {
    return (color_type & PNG_COLOR_MASK_ALPHA) != 0;
}

unsigned max_sample(int bit_depth) {
    return (1u << bit_depth) - 1u;
}

// The stored value of channel `c` at (x, y). Alpha cycles through 0, full and an in-between value so
// fully transparent pixels with varied colours occur in every image; 16-bit values step the low
// byte by 3 so rounding to 8 bits is exercised.
std::uint16_t stored_sample(const FormatCase &c, int x, int y, int channel) {
    const int channels = fixture::channels_of(c.color_type);
    if (has_alpha_channel(c.color_type) && channel == channels - 1) {
        switch ((x + y) % 3) {
        case 0:
            return 0;
        case 1:
            return (std::uint16_t)max_sample(c.bit_depth);
        default:
            return (std::uint16_t)(c.bit_depth == 16 ? 0x8A3F : 0x71);
        }
    }
    const unsigned n = (unsigned)(x * 7 + y * 11 + channel * 5);
    if (c.bit_depth == 16) {
        return (std::uint16_t)((n * 4099u + 0x12FFu) & 0xFFFFu);
    }
    return (std::uint16_t)(n % (max_sample(c.bit_depth) + 1u));
}

std::size_t palette_size(const FormatCase &c) {
    return (std::size_t)1 << c.bit_depth;
}

png_color palette_entry(std::size_t i) {
    return {(png_byte)((i * 37 + 11) & 0xFF), (png_byte)((i * 59 + 3) & 0xFF),
            (png_byte)((255 - i * 13) & 0xFF)};
}

// Half the palette has tRNS entries, so indices past the end of tRNS (opaque) occur too
std::size_t palette_trns_size(const FormatCase &c) {
    return palette_size(c) / 2;
}

std::uint8_t palette_alpha(std::size_t i) {
    return (std::uint8_t)((i * 97) & 0xFF);
}

fixture::PngSpec format_spec(const FormatCase &c, bool interlaced) {
    fixture::PngSpec spec;
    spec.width = MATRIX_WIDTH;
    spec.height = MATRIX_HEIGHT;
    spec.color_type = c.color_type;
    spec.bit_depth = c.bit_depth;
    spec.interlaced = interlaced;
    const int channels = fixture::channels_of(c.color_type);
    std::vector<std::uint16_t> values;
    for (int y = 0; y < MATRIX_HEIGHT; ++y) {
        for (int x = 0; x < MATRIX_WIDTH; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                values.push_back(stored_sample(c, x, y, ch));
            }
        }
    }
    spec.samples =
        fixture::pack_samples(MATRIX_WIDTH, MATRIX_HEIGHT, c.color_type, c.bit_depth, values);
    if (c.color_type == PNG_COLOR_TYPE_PALETTE) {
        for (std::size_t i = 0; i < palette_size(c); ++i) {
            spec.palette.push_back(palette_entry(i));
        }
        if (c.trns == Trns::PaletteAlpha) {
            for (std::size_t i = 0; i < palette_trns_size(c); ++i) {
                spec.trns_palette.push_back(palette_alpha(i));
            }
        }
    }
    if (c.trns == Trns::ColourKey) {
        spec.has_trns_color = true;
        if ((c.color_type & PNG_COLOR_MASK_COLOR) != 0) {
            spec.trns_color.red = stored_sample(c, KEY_X, KEY_Y, 0);
            spec.trns_color.green = stored_sample(c, KEY_X, KEY_Y, 1);
            spec.trns_color.blue = stored_sample(c, KEY_X, KEY_Y, 2);
        } else {
            spec.trns_color.gray = stored_sample(c, KEY_X, KEY_Y, 0);
        }
    }
    return spec;
}

// A stored sample at 8 bits: low depths spread over 0..255, 16 bits rounded to the nearest value.
std::uint8_t reference_to_8(unsigned value, int bit_depth) {
    if (bit_depth == 16) {
        return (std::uint8_t)((value + 128u) / 257u);
    }
    return (std::uint8_t)(value * 255u / max_sample(bit_depth));
}

Rgba reference_pixel(const FormatCase &c, int x, int y) {
    if (c.color_type == PNG_COLOR_TYPE_PALETTE) {
        const std::size_t index = stored_sample(c, x, y, 0);
        const png_color colour = palette_entry(index);
        const bool listed = c.trns == Trns::PaletteAlpha && index < palette_trns_size(c);
        return {colour.red, colour.green, colour.blue,
                listed ? palette_alpha(index) : (std::uint8_t)255};
    }
    const bool colour = (c.color_type & PNG_COLOR_MASK_COLOR) != 0;
    const int colour_channels = colour ? 3 : 1;
    bool matches_key = c.trns == Trns::ColourKey;
    Rgba out{};
    for (int ch = 0; ch < 3; ++ch) {
        const int source = colour ? ch : 0;
        const unsigned stored = stored_sample(c, x, y, source);
        out[(std::size_t)ch] = reference_to_8(stored, c.bit_depth);
        if (ch < colour_channels && stored != stored_sample(c, KEY_X, KEY_Y, source)) {
            matches_key = false;
        }
    }
    if (has_alpha_channel(c.color_type)) {
        out[3] = reference_to_8(stored_sample(c, x, y, colour_channels), c.bit_depth);
    } else {
        out[3] = matches_key ? 0 : 255;
    }
    return out;
}

class PngDecodeFormat : public testing::TestWithParam<FormatCase> {
protected:
    // Decode the case's image and compare every pixel with the reference.
    void check(bool interlaced, DecodedImage &image) {
        const FormatCase &c = GetParam();
        const Bytes png = fixture::make_png(format_spec(c, interlaced));
        // IHDR byte 12 is the interlace method: make sure the fixture wrote what was asked for
        ASSERT_EQ(png[fixture::PNG_SIGNATURE_BYTES + 8 + 12], interlaced ? 1 : 0);

        std::string detail = "stale";
        ASSERT_EQ(decode(png, image, &detail), PngStatus::Ok) << detail;
        EXPECT_EQ(detail, "");
        EXPECT_EQ(image.width, MATRIX_WIDTH);
        EXPECT_EQ(image.height, MATRIX_HEIGHT);
        EXPECT_EQ(image.has_alpha, c.has_alpha);
        ASSERT_EQ(image.rgba.size(), (std::size_t)MATRIX_WIDTH * MATRIX_HEIGHT * 4);

        int wrong = 0;
        for (int y = 0; y < MATRIX_HEIGHT; ++y) {
            for (int x = 0; x < MATRIX_WIDTH; ++x) {
                const Rgba want = reference_pixel(c, x, y);
                const Rgba got = pixel_at(image, x, y);
                if (got != want && ++wrong <= 3) {
                    ADD_FAILURE() << c.name << (interlaced ? " Adam7" : "") << " pixel (" << x
                                  << "," << y << "): got " << to_string(got) << ", want "
                                  << to_string(want);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differing from the reference";
    }
};

TEST_P(PngDecodeFormat, MatchesReference) {
    DecodedImage image;
    check(false, image);
}

TEST_P(PngDecodeFormat, Adam7MatchesReferenceAndPlainFile) {
    DecodedImage adam7;
    check(true, adam7);
    DecodedImage plain;
    ASSERT_EQ(decode(fixture::make_png(format_spec(GetParam(), false)), plain), PngStatus::Ok);
    EXPECT_EQ(adam7.rgba, plain.rgba);
}

INSTANTIATE_TEST_SUITE_P(AllColourTypes, PngDecodeFormat, testing::ValuesIn(FORMAT_CASES),
                         [](const testing::TestParamInfo<FormatCase> &info) {
                             return std::string(info.param.name);
                         });

// The key at (KEY_X, KEY_Y) only means something if the images actually contain both keyed and
// unkeyed pixels, and alpha images both transparent and opaque ones.
TEST(PngDecodeFormatTable, ImagesHoldTransparentAndOpaquePixels) {
    for (const FormatCase &c : FORMAT_CASES) {
        if (!c.has_alpha) {
            continue;
        }
        int transparent = 0, opaque = 0;
        for (int y = 0; y < MATRIX_HEIGHT; ++y) {
            for (int x = 0; x < MATRIX_WIDTH; ++x) {
                const Rgba p = reference_pixel(c, x, y);
                transparent += p[3] == 0 && (p[0] | p[1] | p[2]) != 0;
                opaque += p[3] == 255;
            }
        }
        EXPECT_GT(transparent, 0) << c.name << ": no transparent pixel with a non-black colour";
        EXPECT_GT(opaque, 0) << c.name << ": no opaque pixel";
    }
}

//====================================================================================
// Rules worked out by hand: transparency, rounding, metadata, size limits
//====================================================================================

struct Probe {
    int x, y;
    Rgba rgba;
};

struct RuleCase {
    const char *name;
    Bytes (*make)();
    int width, height; // expected, pixels
    bool has_alpha;    // expected
    std::vector<Probe> probes;
};

void PrintTo(const RuleCase &c, std::ostream *os) {
    *os << c.name;
}

Bytes one_row(int color_type, int bit_depth, const std::vector<std::uint16_t> &values,
              fixture::PngSpec spec = {}) {
    const int width = (int)values.size() / fixture::channels_of(color_type);
    spec.width = width;
    spec.height = 1;
    spec.color_type = color_type;
    spec.bit_depth = bit_depth;
    spec.samples = fixture::pack_samples(width, 1, color_type, bit_depth, values);
    return fixture::make_png(spec);
}

// 2x2: red, green / blue, white - rows must come out top to bottom
const Bytes FOUR_COLOURS_RGB = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

Bytes four_colours() {
    return fixture::make_rgb_png(2, 2, FOUR_COLOURS_RGB);
}

const std::vector<Probe> FOUR_COLOURS_PROBES = {{0, 0, {255, 0, 0, 255}},
                                                {1, 0, {0, 255, 0, 255}},
                                                {0, 1, {0, 0, 255, 255}},
                                                {1, 1, {255, 255, 255, 255}}};

Bytes with_chunk_after_ihdr(Bytes png, const char *type, const Bytes &data) {
    fixture::insert_chunk_after(png, fixture::find_chunk(png, "IHDR"),
                                fixture::make_chunk(type, data));
    return png;
}

Bytes wide_row(int width, int height) {
    Bytes rgb((std::size_t)width * (std::size_t)height * 3, 0);
    // Mark the last pixel so an off-by-one at the size limit shows
    rgb[rgb.size() - 3] = 9;
    rgb[rgb.size() - 2] = 8;
    rgb[rgb.size() - 1] = 7;
    return fixture::make_rgb_png(width, height, rgb);
}

const RuleCase RULE_CASES[] = {
    {"TransparentRgbaKeepsItsColour",
     [] {
         return fixture::make_rgba_png(3, 1, {10, 20, 30, 0, 200, 150, 100, 255, 1, 2, 3, 128});
     },
     3,
     1,
     true,
     {{0, 0, {10, 20, 30, 0}}, {1, 0, {200, 150, 100, 255}}, {2, 0, {1, 2, 3, 128}}}},
    {"TransparentGreyAlphaKeepsItsGrey",
     [] {
         return one_row(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 0, 200, 255});
     },
     2,
     1,
     true,
     {{0, 0, {77, 77, 77, 0}}, {1, 0, {200, 200, 200, 255}}}},
    // 0x12FF / 257 = 18.92: rounding gives 19 where dropping the low byte would give 18
    {"Grey16RoundsToNearest",
     [] {
         return one_row(PNG_COLOR_TYPE_GRAY, 16, {0x12FF, 0x0080, 0x0081, 0xFFFF});
     },
     4,
     1,
     false,
     {{0, 0, {19, 19, 19, 255}},
      {1, 0, {0, 0, 0, 255}},
      {2, 0, {1, 1, 1, 255}},
      {3, 0, {255, 255, 255, 255}}}},
    {"Grey2SpreadsOverFullRange",
     [] {
         return one_row(PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3});
     },
     4,
     1,
     false,
     {{0, 0, {0, 0, 0, 255}},
      {1, 0, {85, 85, 85, 255}},
      {2, 0, {170, 170, 170, 255}},
      {3, 0, {255, 255, 255, 255}}}},
    // The key is compared at the file's depth: 5 and 6 are different greys even though both expand
    {"Grey4KeyComparedAtFileDepth",
     [] {
         fixture::PngSpec spec;
         spec.has_trns_color = true;
         spec.trns_color.gray = 5;
         return one_row(PNG_COLOR_TYPE_GRAY, 4, {5, 6, 15}, spec);
     },
     3,
     1,
     true,
     {{0, 0, {85, 85, 85, 0}}, {1, 0, {102, 102, 102, 255}}, {2, 0, {255, 255, 255, 255}}}},
    // Blue 0x9ABC and 0x9ABD both become 154, but only the exact 16-bit key is transparent
    {"Rgb16KeyComparedBeforeScaling",
     [] {
         fixture::PngSpec spec;
         spec.has_trns_color = true;
         spec.trns_color.red = 0x1234;
         spec.trns_color.green = 0x5678;
         spec.trns_color.blue = 0x9ABC;
         return one_row(PNG_COLOR_TYPE_RGB, 16,
                        {0x1234, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABD, 0x12FF, 0x0080, 0xFFFF},
                        spec);
     },
     3,
     1,
     true,
     {{0, 0, {18, 86, 154, 0}}, {1, 0, {18, 86, 154, 255}}, {2, 0, {19, 0, 255, 255}}}},
    // A black key, the usual "transparent colour" of sprite sheets
    {"Rgb8BlackKey",
     [] {
         fixture::PngSpec spec;
         spec.has_trns_color = true;
         return one_row(PNG_COLOR_TYPE_RGB, 8, {0, 0, 0, 0, 0, 1, 255, 255, 255}, spec);
     },
     3,
     1,
     true,
     {{0, 0, {0, 0, 0, 0}}, {1, 0, {0, 0, 1, 255}}, {2, 0, {255, 255, 255, 255}}}},
    {"PaletteTrnsShorterThanPalette",
     [] {
         fixture::PngSpec spec;
         spec.palette = {{200, 100, 50}, {1, 2, 3}, {9, 8, 7}};
         spec.trns_palette = {0};
         return one_row(PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, spec);
     },
     3,
     1,
     true,
     {{0, 0, {200, 100, 50, 0}}, {1, 0, {1, 2, 3, 255}}, {2, 0, {9, 8, 7, 255}}}},
    {"RgbRowsTopToBottomWithOpaqueFiller", four_colours, 2, 2, false, FOUR_COLOURS_PROBES},
    // gAMA 0.2 would brighten every mid-tone if gamma were applied
    {"GammaChunkLeavesColoursAlone",
     [] {
         return with_chunk_after_ihdr(fixture::make_rgb_png(2, 1, {100, 50, 25, 128, 128, 128}),
                                      "gAMA", {0x00, 0x00, 0x4E, 0x20});
     },
     2,
     1,
     false,
     {{0, 0, {100, 50, 25, 255}}, {1, 0, {128, 128, 128, 255}}}},
    // Metadata is skipped: a broken profile or a damaged text chunk costs nothing
    {"BrokenColourProfileIgnored",
     [] {
         return with_chunk_after_ihdr(four_colours(), "iCCP", {'x', 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
     },
     2, 2, false, FOUR_COLOURS_PROBES},
    {"TextChunkWithBadCrcIgnored",
     [] {
         Bytes png = with_chunk_after_ihdr(four_colours(), "tEXt", {'k', 0, 'v'});
         png[fixture::find_chunk(png, "tEXt") + 8 + 3] ^= 0x01;
         return png;
     },
     2, 2, false, FOUR_COLOURS_PROBES},
    {"ImageDataSplitOverManyIdatChunks",
     [] {
         fixture::PngSpec spec;
         spec.idat_bytes = 8;
         spec.interlaced = true;
         return one_row(PNG_COLOR_TYPE_RGB_ALPHA, 8,
                        {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                        spec);
     },
     8,
     1,
     true,
     {{0, 0, {1, 2, 3, 4}}, {3, 0, {13, 14, 15, 16}}, {7, 0, {29, 30, 31, 32}}}},
    // Nothing is read past IEND
    {"BytesAfterIendIgnored",
     [] {
         Bytes png = four_colours();
         png.insert(png.end(), {'j', 'u', 'n', 'k'});
         return png;
     },
     2, 2, false, FOUR_COLOURS_PROBES},
    // Metadata up to the chunk limit is skipped, not refused
    {"TextChunkAtSizeLimit",
     [] { return with_chunk_after_ihdr(four_colours(), "tEXt", Bytes(PNG_MAX_CHUNK_BYTES, 'a')); },
     2, 2, false, FOUR_COLOURS_PROBES},
    {"WidestAllowedImage",
     [] { return wide_row(PNG_MAX_DIMENSION, 1); },
     PNG_MAX_DIMENSION,
     1,
     false,
     {{0, 0, {0, 0, 0, 255}}, {PNG_MAX_DIMENSION - 1, 0, {9, 8, 7, 255}}}},
    {"TallestAllowedImage",
     [] { return wide_row(1, PNG_MAX_DIMENSION); },
     1,
     PNG_MAX_DIMENSION,
     false,
     {{0, 0, {0, 0, 0, 255}}, {0, PNG_MAX_DIMENSION - 1, {9, 8, 7, 255}}}},
};

class PngDecodeRule : public testing::TestWithParam<RuleCase> {};

TEST_P(PngDecodeRule, GivesHandWorkedPixels) {
    const RuleCase &c = GetParam();
    DecodedImage image;
    std::string detail;
    ASSERT_EQ(decode(c.make(), image, &detail), PngStatus::Ok) << detail;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.has_alpha, c.has_alpha);
    ASSERT_EQ(image.rgba.size(), (std::size_t)c.width * (std::size_t)c.height * 4);
    for (const Probe &probe : c.probes) {
        EXPECT_EQ(to_string(pixel_at(image, probe.x, probe.y)), to_string(probe.rgba))
            << "pixel (" << probe.x << "," << probe.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, PngDecodeRule, testing::ValuesIn(RULE_CASES),
                         [](const testing::TestParamInfo<RuleCase> &info) {
                             return std::string(info.param.name);
                         });

// The named cut points above read well in a failure; this sweep makes sure no other one slips by,
// including the boundaries between IDAT chunks and inside the interlaced passes.
TEST(PngDecodeTruncation, EveryPrefixIsRefused) {
    fixture::PngSpec spec = format_spec(format_case("Rgba8"), true);
    spec.idat_bytes = 64;
    const Bytes png = fixture::make_png(spec);
    ASSERT_NE(fixture::find_chunk(png, "IDAT", 2), fixture::NO_CHUNK)
        << "wanted several IDAT chunks";
    DecodedImage whole;
    ASSERT_EQ(decode(png, whole), PngStatus::Ok);

    for (std::size_t size = 0; size < png.size(); ++size) {
        // A copy of exactly `size` bytes, so a read past the end is a read past an allocation
        const Bytes prefix(png.begin(), png.begin() + (std::ptrdiff_t)size);
        DecodedImage image = sentinel_image();
        std::string detail;
        ASSERT_EQ(status_name(decode(prefix, image, &detail)), std::string("NotDecodable"))
            << "cut to " << size << " of " << png.size() << " bytes";
        EXPECT_EQ(detail, size == 0 ? "empty file" : "truncated") << "cut to " << size << " bytes";
        expect_sentinel(image);
    }
}

TEST(PngDecodeDetail, NullDetailIsAllowed) {
    const Bytes png = fixture::noise_png();
    DecodedImage image = sentinel_image();
    EXPECT_EQ(decode(Bytes(png.begin(), png.begin() + 20), image, nullptr),
              PngStatus::NotDecodable);
    expect_sentinel(image);
    EXPECT_EQ(decode(png, image, nullptr), PngStatus::Ok);
    EXPECT_EQ(image.width, 9);
}

TEST(PngDecodeDetail, ReusedOutputIsReplacedWhole) {
    DecodedImage image;
    ASSERT_EQ(decode(fixture::noise_png(), image), PngStatus::Ok);
    ASSERT_EQ(decode(four_colours(), image), PngStatus::Ok);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_FALSE(image.has_alpha);
    EXPECT_EQ(image.rgba.size(), 2u * 2u * 4u);
}

} // namespace

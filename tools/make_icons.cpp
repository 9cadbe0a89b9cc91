// make_icons: draws the program's icons from the spiral's bullet, the red orb of the sprite
// sheet (bullet_art.h), at the sizes a desktop and Windows ask for.
//
// Usage: make_icons OUT_DIR
//
// Writes into OUT_DIR (which must exist):
//   spiral-<N>.png  for N = 16, 24, 32, 48, 64, 128, 256: the orb's 32 x 32 cell drawn at N x N,
//                   RGBA, the same light as the sheet's cell at every size
//   spiral.svg      the orb's outline, its glow's disc, filled with a radial gradient of the
//                   same light, for the hicolor theme's scalable folder
//   spiral.ico      every PNG above in one Windows icon file (PNG entries)
//
// The output is the same bytes on every run (png_writer.h; fixed number formats). Prints
// nothing on success; on failure says why on stderr and exits non-zero.
//
// DEPENDS:      bullet_art.h, png_writer (libpng).
// LEAVES OUT:   BMP entries in the icon file (every Windows from Vista on reads PNG entries).
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bullet_art.h"
#include "output_argument.h"
#include "png_writer.h"

constexpr std::array<int, 7> ICON_SIZES = {16, 24, 32, 48, 64, 128, 256}; // px
constexpr float CELL_SIZE = 32.0f;         // px, the orb's cell in the sprite sheet
constexpr float CELL_CENTRE = 16.0f;       // px from the cell's top-left, both axes
constexpr int SUPERSAMPLES = 4;            // samples per icon pixel along each axis
constexpr int PNG_COMPRESSION_LEVEL = 9;   // zlib level, fixed: same bytes every run
constexpr int SVG_STOPS = 28;              // gradient stops from the centre to the glow's rim
constexpr int ICO_HEADER_BYTES = 6;        // reserved, type, count
constexpr int ICO_ENTRY_BYTES = 16;        // one directory entry
constexpr std::uint16_t ICO_TYPE_ICON = 1; // the file holds icons (2 would be cursors)
constexpr std::uint16_t ICO_BITS = 32;     // bits per pixel of every entry

//------------------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------------------

// The orb's cell drawn at size x size: each icon pixel averages the light over its area of the
// cell, as the sheet's pixels do over theirs.
static std::vector<std::uint8_t> DrawIcon(int size) {
    std::vector<std::uint8_t> pixels((std::size_t)size * size * CHANNELS, 0);
    const float scale = CELL_SIZE / (float)size; // cell px per icon px
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgb sum = {0.0f, 0.0f, 0.0f};
            for (int sy = 0; sy < SUPERSAMPLES; ++sy) {
                for (int sx = 0; sx < SUPERSAMPLES; ++sx) {
                    float px = ((float)x + ((float)sx + 0.5f) / (float)SUPERSAMPLES) * scale;
                    float py = ((float)y + ((float)sy + 0.5f) / (float)SUPERSAMPLES) * scale;
                    Rgb light = GlowOrb(px - CELL_CENTRE, py - CELL_CENTRE, BULLET_RED);
                    sum.r += std::fmin(light.r, 1.0f);
                    sum.g += std::fmin(light.g, 1.0f);
                    sum.b += std::fmin(light.b, 1.0f);
                }
            }
            constexpr float WEIGHT = 1.0f / (float)(SUPERSAMPLES * SUPERSAMPLES);
            StorePixel({sum.r * WEIGHT, sum.g * WEIGHT, sum.b * WEIGHT},
                       &pixels[((std::size_t)y * size + x) * CHANNELS]);
        }
    }
    return pixels;
}

// The glow's disc with one gradient stop every half pixel of radius, each the light at that
// distance from the centre stored as the sheet stores it (colour and opacity).
static std::string DrawSvg() {
    std::string svg;
    char text[256];
    std::snprintf(text, sizeof text,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
                  "viewBox=\"0 0 32 32\">\n<defs>\n<radialGradient id=\"orb\" cx=\"16\" "
                  "cy=\"16\" r=\"%.1f\" gradientUnits=\"userSpaceOnUse\">\n",
                  ORB_GLOW_RADIUS);
    svg += text;
    for (int i = 0; i < SVG_STOPS; ++i) {
        float offset = (float)i / (float)(SVG_STOPS - 1);
        std::uint8_t rgba[CHANNELS];
        StorePixel(GlowOrb(offset * ORB_GLOW_RADIUS, 0.0f, BULLET_RED), rgba);
        std::snprintf(text, sizeof text,
                      "<stop offset=\"%.4f\" stop-color=\"#%02x%02x%02x\" "
                      "stop-opacity=\"%.4f\"/>\n",
                      offset, rgba[0], rgba[1], rgba[2], rgba[3] / 255.0);
        svg += text;
    }
    std::snprintf(text, sizeof text,
                  "</radialGradient>\n</defs>\n<circle cx=\"16\" cy=\"16\" r=\"%.1f\" "
                  "fill=\"url(#orb)\"/>\n</svg>\n",
                  ORB_GLOW_RADIUS);
    svg += text;
    return svg;
}

//------------------------------------------------------------------------------------
// Files
//------------------------------------------------------------------------------------

static bool Fail(const std::string &path, const char *what, const std::string &why) {
    std::fprintf(stderr, "make_icons: cannot %s %s: %s\n", what, path.c_str(), why.c_str());
    return false;
}

static bool WritePng(const std::string &path, int size) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return Fail(path, "open", std::strerror(errno));
    }
    const std::vector<std::uint8_t> pixels = DrawIcon(size);
    const PngImage image = {pixels.data(), PngLayout::Rgba, size, size,
                            (std::size_t)size * CHANNELS};
    const std::string error = write_png(file, image, {PNG_COMPRESSION_LEVEL, PngFilter::Paeth});
    return error.empty() || Fail(path, "write", error);
}

static bool WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    out.close();
    return out.good() || Fail(path, "write", std::strerror(errno));
}

static void PutLittleEndian(std::string &out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += (char)((value >> (8 * i)) & 0xff);
    }
}

// The icon file: a header, one directory entry per size, then the PNG files as they are.
static bool WriteIco(const std::string &dir) {
    std::vector<std::string> images;
    for (int size : ICON_SIZES) {
        const std::string path = dir + "/spiral-" + std::to_string(size) + ".png";
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return Fail(path, "read", std::strerror(errno));
        }
        images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string ico;
    PutLittleEndian(ico, 0, 2);
    PutLittleEndian(ico, ICO_TYPE_ICON, 2);
    PutLittleEndian(ico, (std::uint32_t)ICON_SIZES.size(), 2);
    std::uint32_t offset = ICO_HEADER_BYTES + ICO_ENTRY_BYTES * (std::uint32_t)ICON_SIZES.size();
    for (std::size_t i = 0; i < ICON_SIZES.size(); ++i) {
        const std::uint32_t side = ICON_SIZES[i] >= 256 ? 0 : (std::uint32_t)ICON_SIZES[i];
        PutLittleEndian(ico, side, 1); // width, 0 meaning 256
        PutLittleEndian(ico, side, 1); // height
        PutLittleEndian(ico, 0, 1);    // no palette
        PutLittleEndian(ico, 0, 1);    // reserved
        PutLittleEndian(ico, 1, 2);    // colour planes
        PutLittleEndian(ico, ICO_BITS, 2);
        PutLittleEndian(ico, (std::uint32_t)images[i].size(), 4);
        PutLittleEndian(ico, offset, 4);
        offset += (std::uint32_t)images[i].size();
    }
    for (const std::string &image : images) {
        ico += image;
    }
    return WriteBytes(dir + "/spiral.ico", ico);
}

//------------------------------------------------------------------------------------
// Entry point
//------------------------------------------------------------------------------------

static void PrintUsage(std::FILE *stream) {
    std::fprintf(stream, "usage: make_icons OUT_DIR\n"
                         "Writes spiral-<N>.png (N = 16 to 256), spiral.svg and spiral.ico,"
                         " the program's icons, into OUT_DIR.\n");
}

int main(int argc, char **argv) {
    int status = 0;
    const char *out_dir = OutputArgument(argc, argv, PrintUsage, &status);
    if (out_dir == nullptr) {
        return status;
    }
    const std::string dir = out_dir;
    for (int size : ICON_SIZES) {
        if (!WritePng(dir + "/spiral-" + std::to_string(size) + ".png", size)) {
            return EXIT_WRITE_FAILED;
        }
    }
    if (!WriteBytes(dir + "/spiral.svg", DrawSvg()) || !WriteIco(dir)) {
        return EXIT_WRITE_FAILED;
    }
    return 0;
}

// make_bullet_sheet: draws the bullet sprite sheet, data/texture/bullet2.png.
//
// Usage: make_bullet_sheet OUT.png
//
// The sheet is 256 x 128 RGBA: 8 columns x 4 rows of 32 x 32 cells, one colour per column.
//   row 0  small round bullets
//   row 1  medium glowing orbs; column 0 (the red one, at pixel (0, 32)) is the bullet the
//          spiral draws, so it gets the most care: white-hot core, saturated body, soft glow
//   row 2  rings
//   row 3  elongated shots, pointing up and down
//
// Each shape is a function of the offset from the cell centre that returns the light it shows
// when alpha-blended over black. The program also copies the whole sheet opaque (alpha ignored)
// onto black, so that light is split between colour and alpha: with m the brightest channel,
// A = m^0.4 and RGB = light / A. Blended over black that gives RGB * A = light; copied opaque
// it gives the same hue at brightness m^0.6, a somewhat wider glow that still fades to black
// rather than showing coloured squares. Every shape falls to zero light, and so to (0, 0, 0, 0), at
// least 2 px inside its cell edge. Edges are anti-aliased by 4 x 4 supersampling on top of
// smooth falloffs.
//
// The output is the same bytes on every run (png_writer.h). Prints nothing on success; on
// failure says why on stderr and exits non-zero.
//
// DEPENDS:      png_writer (libpng).
// LEAVES OUT:   reading or checking an existing sheet; any colour space chunks (the pixels are
//               meant to be copied as they are).
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bullet_art.h"
#include "output_argument.h"
#include "png_writer.h"

//------------------------------------------------------------------------------------
// Sheet layout
//------------------------------------------------------------------------------------

constexpr int CELL_SIZE = 32;                          // px, width and height of one sprite cell
constexpr int SHEET_COLUMNS = 8;                       // cells across: one per palette colour
constexpr int SHEET_ROWS = 4;                          // cells down: one per shape
constexpr int SHEET_WIDTH = CELL_SIZE * SHEET_COLUMNS; // px
constexpr int SHEET_HEIGHT = CELL_SIZE * SHEET_ROWS;   // px
constexpr float CELL_CENTRE = 16.0f;                   // px from the cell's top-left, both axes
constexpr int SUPERSAMPLES = 4;                        // samples per pixel along each axis
constexpr int PNG_COMPRESSION_LEVEL = 9;               // zlib level, fixed: same bytes every run

//------------------------------------------------------------------------------------
// Colours
//------------------------------------------------------------------------------------

// One saturated colour per column. Each keeps a little of the other channels so the
// white-hot cores blend into it without a hue jump.
constexpr std::array<Rgb, SHEET_COLUMNS> PALETTE = {{
    BULLET_RED,            // red
    {1.00f, 0.50f, 0.08f}, // orange
    {1.00f, 0.90f, 0.15f}, // yellow
    {0.25f, 1.00f, 0.20f}, // green
    {0.15f, 0.90f, 1.00f}, // cyan
    {0.20f, 0.35f, 1.00f}, // blue
    {0.65f, 0.25f, 1.00f}, // violet
    {1.00f, 0.25f, 0.75f}, // pink
}};

//------------------------------------------------------------------------------------
// Shape parameters (px, measured from the cell centre)
//------------------------------------------------------------------------------------

// Row 0: small round bullet
constexpr float SMALL_CORE_INNER = 0.5f;  // px, core fully white inside this radius
constexpr float SMALL_CORE_OUTER = 2.5f;  // px, core gone at this radius
constexpr float SMALL_BODY_INNER = 3.5f;  // px, body fully coloured inside this radius
constexpr float SMALL_BODY_OUTER = 5.0f;  // px, body edge
constexpr float SMALL_GLOW_RADIUS = 8.5f; // px, glow reaches zero here
constexpr float SMALL_GLOW_PEAK = 0.80f;  // light at the centre of the glow term

// Row 2: ring; distances here are from the ring's centre line
constexpr float RING_RADIUS = 9.0f;     // px, radius of the ring's centre line
constexpr float RING_CORE_HALF = 0.4f;  // px, half-width of the fully white line
constexpr float RING_CORE_FADE = 1.4f;  // px, half-width where the white has gone
constexpr float RING_BODY_HALF = 1.2f;  // px, half-width of the fully coloured band
constexpr float RING_BODY_FADE = 2.8f;  // px, half-width of the band's edge
constexpr float RING_GLOW_HALF = 4.5f;  // px, glow reaches zero this far from the line
constexpr float RING_GLOW_PEAK = 0.70f; // light

// Row 3: elongated shot, a capsule around a vertical segment through the centre
constexpr float SHOT_HALF_LENGTH = 6.0f; // px, half-length of the segment
constexpr float SHOT_CORE_INNER = 0.6f;  // px from the segment
constexpr float SHOT_CORE_OUTER = 2.2f;  // px
constexpr float SHOT_BODY_INNER = 2.0f;  // px
constexpr float SHOT_BODY_OUTER = 4.0f;  // px
constexpr float SHOT_GLOW_RADIUS = 7.5f; // px, so the shot spans 2 * (6 + 7.5) = 27 px tall
constexpr float SHOT_GLOW_PEAK = 0.70f;  // light

//------------------------------------------------------------------------------------
// Shapes
//------------------------------------------------------------------------------------

static Rgb SmallBullet(float dx, float dy, Rgb colour) {
    float d = std::sqrt(dx * dx + dy * dy);
    return HotLight(colour, Falloff(d, SMALL_BODY_INNER, SMALL_BODY_OUTER),
                    Glow(d, SMALL_GLOW_RADIUS, SMALL_GLOW_PEAK),
                    Falloff(d, SMALL_CORE_INNER, SMALL_CORE_OUTER));
}

static Rgb Ring(float dx, float dy, Rgb colour) {
    float d = std::fabs(std::sqrt(dx * dx + dy * dy) - RING_RADIUS);
    return HotLight(colour, Falloff(d, RING_BODY_HALF, RING_BODY_FADE),
                    Glow(d, RING_GLOW_HALF, RING_GLOW_PEAK),
                    Falloff(d, RING_CORE_HALF, RING_CORE_FADE));
}

static Rgb LongShot(float dx, float dy, Rgb colour) {
    float along = std::fmax(std::fabs(dy) - SHOT_HALF_LENGTH, 0.0f);
    float d = std::sqrt(dx * dx + along * along);
    return HotLight(colour, Falloff(d, SHOT_BODY_INNER, SHOT_BODY_OUTER),
                    Glow(d, SHOT_GLOW_RADIUS, SHOT_GLOW_PEAK),
                    Falloff(d, SHOT_CORE_INNER, SHOT_CORE_OUTER));
}

using ShapeFunction = Rgb (*)(float dx, float dy, Rgb colour);

// One shape per sheet row, top to bottom.
constexpr std::array<ShapeFunction, SHEET_ROWS> ROW_SHAPES = {SmallBullet, GlowOrb, Ring, LongShot};

//------------------------------------------------------------------------------------
// Rasterising
//------------------------------------------------------------------------------------

// Average light over the pixel whose top-left corner is (x, y) in cell coordinates.
static Rgb SamplePixel(ShapeFunction shape, Rgb colour, int x, int y) {
    Rgb sum = {0.0f, 0.0f, 0.0f};
    for (int sy = 0; sy < SUPERSAMPLES; ++sy) {
        for (int sx = 0; sx < SUPERSAMPLES; ++sx) {
            float px = (float)x + ((float)sx + 0.5f) / (float)SUPERSAMPLES;
            float py = (float)y + ((float)sy + 0.5f) / (float)SUPERSAMPLES;
            Rgb light = shape(px - CELL_CENTRE, py - CELL_CENTRE, colour);
            // Clip per sample so an over-bright core cannot bleed into its neighbours' average.
            sum.r += std::fmin(light.r, 1.0f);
            sum.g += std::fmin(light.g, 1.0f);
            sum.b += std::fmin(light.b, 1.0f);
        }
    }
    constexpr float SAMPLE_WEIGHT = 1.0f / (float)(SUPERSAMPLES * SUPERSAMPLES);
    return {sum.r * SAMPLE_WEIGHT, sum.g * SAMPLE_WEIGHT, sum.b * SAMPLE_WEIGHT};
}

static void DrawCell(std::vector<std::uint8_t> &sheet, int column, int row) {
    ShapeFunction shape = ROW_SHAPES[row];
    Rgb colour = PALETTE[column];
    for (int y = 0; y < CELL_SIZE; ++y) {
        for (int x = 0; x < CELL_SIZE; ++x) {
            int sheet_x = column * CELL_SIZE + x;
            int sheet_y = row * CELL_SIZE + y;
            std::size_t offset = ((std::size_t)sheet_y * SHEET_WIDTH + sheet_x) * CHANNELS;
            StorePixel(SamplePixel(shape, colour, x, y), &sheet[offset]);
        }
    }
}

static std::vector<std::uint8_t> DrawSheet() {
    std::vector<std::uint8_t> sheet((std::size_t)SHEET_WIDTH * SHEET_HEIGHT * CHANNELS, 0);
    for (int row = 0; row < SHEET_ROWS; ++row) {
        for (int column = 0; column < SHEET_COLUMNS; ++column) {
            DrawCell(sheet, column, row);
        }
    }
    return sheet;
}

//------------------------------------------------------------------------------------
// PNG output
//------------------------------------------------------------------------------------

// The highest zlib level and a fixed filter rather than libpng's per-row choice: one less
// thing that could change the bytes between libpng versions.
static bool WriteSheet(const char *path, const std::vector<std::uint8_t> &sheet) {
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_bullet_sheet: cannot open %s for writing: %s\n", path,
                     std::strerror(errno));
        return false;
    }
    const PngImage image = {sheet.data(), PngLayout::Rgba, SHEET_WIDTH, SHEET_HEIGHT,
                            (std::size_t)SHEET_WIDTH * CHANNELS};
    const std::string error = write_png(file, image, {PNG_COMPRESSION_LEVEL, PngFilter::Paeth});
    if (!error.empty()) {
        std::fprintf(stderr, "make_bullet_sheet: cannot write %s: %s\n", path, error.c_str());
        return false;
    }
    return true;
}

//------------------------------------------------------------------------------------
// Entry point
//------------------------------------------------------------------------------------

static void PrintUsage(std::FILE *stream) {
    std::fprintf(stream,
                 "usage: make_bullet_sheet OUT.png\n"
                 "Writes the %d x %d RGBA bullet sprite sheet (%d x %d cells of %d px)"
                 " to OUT.png.\n",
                 SHEET_WIDTH, SHEET_HEIGHT, SHEET_COLUMNS, SHEET_ROWS, CELL_SIZE);
}

int main(int argc, char **argv) {
    int status = 0;
    const char *out_path = OutputArgument(argc, argv, PrintUsage, &status);
    if (out_path == nullptr) {
        return status;
    }
    std::vector<std::uint8_t> sheet = DrawSheet();
    return WriteSheet(out_path, sheet) ? 0 : EXIT_WRITE_FAILED;
}

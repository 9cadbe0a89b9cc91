// contact_sheet: see contact_sheet.h.
#include "contact_sheet.h"

#include <cstddef>
#include <string>

namespace {

constexpr int CONTACT_SCALE = 4;                       // frame pixels per tile pixel, each axis
constexpr int CONTACT_GAP = 4;                         // px between tiles and around the sheet
constexpr int CAPTION_HEIGHT = 20;                     // px under each tile for its frame number
constexpr std::uint32_t CONTACT_BACKGROUND = 0x303030; // 0xRRGGBB, so black frame edges show
constexpr std::uint32_t CAPTION_INK = 0xFFFFFF;        // 0xRRGGBB

// A 5 x 7 bitmap font for the digits, drawn at CAPTION_FONT_SCALE: one row per byte, the
// leftmost pixel in bit 4.
constexpr int GLYPH_WIDTH = 5;        // font pixels
constexpr int GLYPH_HEIGHT = 7;       // font pixels
constexpr int GLYPH_SPACING = 1;      // font pixels between two digits
constexpr int CAPTION_FONT_SCALE = 2; // px per font pixel
constexpr unsigned char DIGIT_GLYPHS[10][GLYPH_HEIGHT] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
};

} // namespace

void ContactSheet::plan(int first_frame, int last_frame, int frames_between) {
    first = first_frame;
    every = frames_between;
    count = contact_tile_count(first_frame, last_frame, frames_between);
}

int ContactSheet::tile_index(int frame) const {
    const int offset = frame - first;
    return offset >= 0 && offset % every == 0 && offset / every < count ? offset / every : -1;
}

void ContactSheet::lay_out(int frame_width, int frame_height) {
    columns = 1;
    while (columns * columns < count) {
        ++columns;
    }
    const int rows = (count + columns - 1) / columns;
    tile_width = frame_width / CONTACT_SCALE;
    tile_height = frame_height / CONTACT_SCALE;
    width = CONTACT_GAP + columns * (tile_width + CONTACT_GAP);
    height = CONTACT_GAP + rows * (tile_height + CAPTION_HEIGHT + CONTACT_GAP);
    pixels.assign(static_cast<std::size_t>(width) * height, CONTACT_BACKGROUND);
}

void ContactSheet::add_tile(int index, const std::uint32_t *frame, int frame_width) {
    const int left = CONTACT_GAP + (index % columns) * (tile_width + CONTACT_GAP);
    const int top = CONTACT_GAP + (index / columns) * (tile_height + CAPTION_HEIGHT + CONTACT_GAP);

    // Box filter: each tile pixel is the rounded mean of its block, channel by channel.
    constexpr int BLOCK = CONTACT_SCALE * CONTACT_SCALE;
    for (int ty = 0; ty < tile_height; ++ty) {
        for (int tx = 0; tx < tile_width; ++tx) {
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            for (int dy = 0; dy < CONTACT_SCALE; ++dy) {
                const std::uint32_t *row =
                    frame + static_cast<std::size_t>(ty * CONTACT_SCALE + dy) * frame_width +
                    tx * CONTACT_SCALE;
                for (int dx = 0; dx < CONTACT_SCALE; ++dx) {
                    r += (row[dx] >> 16) & 0xFF;
                    g += (row[dx] >> 8) & 0xFF;
                    b += row[dx] & 0xFF;
                }
            }
            r = (r + BLOCK / 2) / BLOCK;
            g = (g + BLOCK / 2) / BLOCK;
            b = (b + BLOCK / 2) / BLOCK;
            pixels[static_cast<std::size_t>(top + ty) * width + left + tx] =
                (r << 16) | (g << 8) | b;
        }
    }

    // The frame number, centred in the strip under the tile.
    const std::string digits = std::to_string(first + index * every);
    const int advance = (GLYPH_WIDTH + GLYPH_SPACING) * CAPTION_FONT_SCALE;
    const int text_width =
        static_cast<int>(digits.size()) * advance - GLYPH_SPACING * CAPTION_FONT_SCALE;
    int x = left + (tile_width - text_width) / 2;
    const int y = top + tile_height + (CAPTION_HEIGHT - GLYPH_HEIGHT * CAPTION_FONT_SCALE) / 2;
    for (char c : digits) {
        const unsigned char *glyph = DIGIT_GLYPHS[c - '0'];
        for (int gy = 0; gy < GLYPH_HEIGHT * CAPTION_FONT_SCALE; ++gy) {
            for (int gx = 0; gx < GLYPH_WIDTH * CAPTION_FONT_SCALE; ++gx) {
                const int bit = GLYPH_WIDTH - 1 - gx / CAPTION_FONT_SCALE;
                if ((glyph[gy / CAPTION_FONT_SCALE] >> bit) & 1) {
                    pixels[static_cast<std::size_t>(y + gy) * width + x + gx] = CAPTION_INK;
                }
            }
        }
        x += advance;
    }
}

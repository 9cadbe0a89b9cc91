// contact_sheet: spiral-capture's grid of shrunk frames, each with its frame number under it.
//
// Each frame is shrunk by CONTACT_SCALE in both directions (every pixel the mean of a
// CONTACT_SCALE x CONTACT_SCALE block); the tiles go in rows of ceil(sqrt(count)), with a gap
// around every tile and a caption strip under each.
//
// DEPENDENCIES: none beyond the standard library; the caller writes the pixels out.
#ifndef TOOLS_CONTACT_SHEET_H
#define TOOLS_CONTACT_SHEET_H

#include <cstdint>
#include <vector>

constexpr int MAX_CONTACT_TILES = 400; // tiles; 400 make a 6.5k x 5.3k pixel sheet

// Tiles for frames first, first + every, ... up to last.
constexpr int contact_tile_count(int first, int last, int every) {
    return (last - first) / every + 1;
}

struct ContactSheet {
    int first = 0;                     // frame of the first tile
    int every = 1;                     // frames between two tiles
    int count = 0;                     // tiles
    int columns = 0;                   // tiles per row
    int tile_width = 0;                // px
    int tile_height = 0;               // px, without the caption
    int width = 0;                     // px, whole sheet
    int height = 0;                    // px
    std::vector<std::uint32_t> pixels; // width x height, 0x00RRGGBB; empty until lay_out

    // The tiles; nothing is drawn yet.
    void plan(int first_frame, int last_frame, int frames_between);

    // The frame after which no tile is left to draw.
    int last_frame() const { return first + (count - 1) * every; }

    // The tile that shows `frame`, or -1.
    int tile_index(int frame) const;

    // Size the sheet for frames of this size and fill it with the background.
    void lay_out(int frame_width, int frame_height);

    // Shrink `frame` (frame_width pixels a row, 0x00RRGGBB) into tile `index` and caption it.
    void add_tile(int index, const std::uint32_t *frame, int frame_width);
};

#endif // TOOLS_CONTACT_SHEET_H

// The spiral's frames with the shipped sheet, against a reference composited here: every pixel
// of frames 1 to 400 as the program presents them, next to the same frame built by exactly
// rounded source-over, one layer at a time, from the sheet's own RGBA pixels.
//
// The reference knows nothing of how the library stores or blends: it decodes the sheet with
// libpng, copies the whole sheet opaque at the origin, and lays each bullet the program asks
// for (the rect-draw observer says where) over what lies beneath with
// new = (colour * alpha + old * (255 - alpha)) / 255 rounded to the nearest level.
//
// The library keeps the sheet premultiplied in 8 bits and rounds twice a layer: the
// premultiplied colour (at load) and the background's share (in the blend). So a bullet's first
// layer over black is exact, and each further layer may add a level, until the opaque-enough
// layers above wash it out again: at most (layers - 1) levels, and never more than 3 over these
// frames (3 under as few as 4 bullets, in 70 of the 400 frames, up to frame 344). That 3 is the
// price of 8-bit premultiplied pixels, not of a rounding here: in frame 83, pixel (402, 359) lies
// on black under four layers whose green and alpha are (4, 54), (14, 126), (3, 43), (3, 43):
//   reference: 216/255 = 0.85 -> 1; (1764 + 1 * 129)/255 = 7.42 -> 7; (129 + 7 * 212)/255 = 6.33
//              -> 6; (129 + 6 * 212)/255 = 5.49 -> 5;
//   library:   premultiplied 1, 7 (6.92), 1 (0.506), 1; then 1; 7 + 1 (0.506) = 8;
//              1 + 7 (8 * 212/255 = 6.65) = 8; 1 + 7 = 8: three levels over.
// The faint layers' premultiplied 0.506 must be stored as 0 or 1. Storing 0 would bring this
// pixel within a level, but the load cannot know what will lie beneath: premultiplying rounded
// down lands up to 5 levels off over these frames, rounded up 14, to the nearest 3. A blend
// dividing by 256 is already off on single layers over black, which must be exact here.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamelib.h"
#include "gamelib_memory.h"
#include "pattern/pattern.h"
#include "sprite_sheet/sprite_sheet.h"
#include "support/png_fixture.h"

extern float Rotation;

namespace {

constexpr int SCREEN_WIDTH = 1280; // px, the program's back buffer
constexpr int SCREEN_HEIGHT = 960; // px
constexpr int LAST_FRAME = 400;    // well into the held spiral (from 351 on)
constexpr int MOST_LEVELS = 3;     // per channel, against the reference, however many layers

// The most a channel may differ from the reference under `layers` bullets: the sheet's opaque
// copy and the black around it are exact, and so is one layer over black.
int AllowedLevels(int layers) {
    return std::min(std::max(layers - 1, 0), MOST_LEVELS);
}

struct Sheet {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // R,G,B,A bytes, rows top to bottom
};

Sheet DecodeSheet(const std::string &path) {
    Sheet sheet;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return sheet;
    }
    image.format = PNG_FORMAT_RGBA;
    sheet.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, sheet.rgba.data(), 0, nullptr) == 0) {
        sheet.rgba.clear();
        return sheet;
    }
    sheet.width = static_cast<int>(image.width);
    sheet.height = static_cast<int>(image.height);
    return sheet;
}

// One frame as the reference builds it: R,G,B per pixel, and how many bullets cover each
// pixel with some alpha.
struct Reference {
    std::vector<std::array<int, 3>> colour;
    std::vector<int> layers;

    void Start(const Sheet &sheet) {
        colour.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, {0, 0, 0});
        layers.assign(colour.size(), 0);
        for (int y = 0; y < std::min(sheet.height, SCREEN_HEIGHT); ++y) {
            for (int x = 0; x < std::min(sheet.width, SCREEN_WIDTH); ++x) {
                const std::uint8_t *p = &sheet.rgba[(static_cast<size_t>(y) * sheet.width + x) * 4];
                colour[static_cast<size_t>(y) * SCREEN_WIDTH + x] = {p[0], p[1], p[2]};
            }
        }
    }

    void Blend(const Sheet &sheet, const gamelib::memory::RectDraw &draw) {
        for (int row = 0; row < draw.height; ++row) {
            for (int column = 0; column < draw.width; ++column) {
                const int x = draw.x + column, y = draw.y + row;
                const int u = draw.src_x + column, v = draw.src_y + row;
                if (x < 0 || y < 0 || x >= SCREEN_WIDTH || y >= SCREEN_HEIGHT || u < 0 || v < 0 ||
                    u >= sheet.width || v >= sheet.height) {
                    continue;
                }
                const std::uint8_t *p = &sheet.rgba[(static_cast<size_t>(v) * sheet.width + u) * 4];
                const int a = p[3];
                if (a == 0) {
                    continue;
                }
                const size_t at = static_cast<size_t>(y) * SCREEN_WIDTH + x;
                for (int c = 0; c < 3; ++c) {
                    colour[at][c] = (p[c] * a + colour[at][c] * (255 - a) + 127) / 255;
                }
                ++layers[at];
            }
        }
    }
};

struct Worst {
    int levels = 0; // largest difference of a channel
    int frame = 0, x = 0, y = 0, layers = 0;
};

class FrameBlend : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch_.file("data/texture"));
        const std::string shipped = std::string(SPIRAL_SOURCE_DIR) + "/" + SHEET_PATH;
        sheet_ = DecodeSheet(shipped);
        ASSERT_FALSE(sheet_.rgba.empty()) << "cannot decode " << shipped;
        std::filesystem::copy_file(shipped, scratch_.file(SHEET_PATH));
        gamelib::memory::reset();
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, 60), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
        SheetLoad();
        ASSERT_GE(SheetHandle, 0);
    }

    void TearDown() override {
        SheetRelease();
        (void)ShutdownLibrary();
        gamelib::memory::reset();
    }

    Sheet sheet_;
    fixture::ScratchDir scratch_;
    fixture::WorkingDirectory cwd_{scratch_.path()};
};

TEST_F(FrameBlend, EveryLayerAfterTheFirstAddsAtMostALevelUpToThree) {
    Reference reference;
    bool only_bullet_draws = true;
    gamelib::memory::set_rect_draw_observer([&](const gamelib::memory::RectDraw &draw) {
        only_bullet_draws = only_bullet_draws && draw.transparent == 1 && draw.mirror_x == 0 &&
                            draw.mirror_y == 0 && draw.handle == SheetHandle;
        reference.Blend(sheet_, draw);
    });
    Rotation = 0.0f;
    PatternReset();
    Worst worst;
    int over_limit = 0;
    int frames_over_two = 0; // frames with a pixel more than 2 levels off
    int fewest_layers_over_two = BULLET_COUNT + 1;
    for (int frame = 1; frame <= LAST_FRAME; ++frame) {
        reference.Start(sheet_);
        (void)ClearScreen();
        ASSERT_EQ(SheetDraw(), 0);
        PatternStep();
        ASSERT_EQ(FlipScreen(), 0);
        const std::uint32_t *shown = gamelib::memory::presented_frame();
        bool over_two = false;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const size_t at = static_cast<size_t>(y) * SCREEN_WIDTH + x;
                int off = 0;
                for (int c = 0; c < 3; ++c) {
                    const int got = static_cast<int>((shown[at] >> (16 - 8 * c)) & 0xFF);
                    off = std::max(off, std::abs(got - reference.colour[at][c]));
                }
                const int layers = reference.layers[at];
                if (off > worst.levels) {
                    worst = {off, frame, x, y, layers};
                }
                if (off > 2) {
                    over_two = true;
                    fewest_layers_over_two = std::min(fewest_layers_over_two, layers);
                }
                if (off > AllowedLevels(layers) && over_limit++ < 5) {
                    ADD_FAILURE() << "frame " << frame << ", pixel (" << x << ", " << y
                                  << ") under " << layers << " bullets is " << std::hex
                                  << (shown[at] & 0xFFFFFF) << std::dec << ", " << off
                                  << " levels from the reference (at most " << AllowedLevels(layers)
                                  << " allowed)";
                }
            }
        }
        frames_over_two += over_two ? 1 : 0;
    }
    EXPECT_TRUE(only_bullet_draws)
        << "the reference lays only blended, unmirrored cells of the sheet";
    EXPECT_EQ(over_limit, 0);
    std::printf("largest difference from rounded source-over over frames 1-%d: %d levels (first at "
                "frame %d, (%d, %d), under %d bullets); more than 2 levels in %d frames, under as "
                "few as %d bullets\n",
                LAST_FRAME, worst.levels, worst.frame, worst.x, worst.y, worst.layers,
                frames_over_two, frames_over_two > 0 ? fewest_layers_over_two : 0);
    RecordProperty("largest_difference_levels", worst.levels);
}

} // namespace

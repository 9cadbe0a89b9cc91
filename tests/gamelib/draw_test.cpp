// Drawing into the memory back buffer, read back pixel by pixel: the image-rectangle draw's
// placement, clipping and mirroring, and how each kind of pixel combines with what lies under it.
#include "library_fixture.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int IMAGE_SIZE = 4; // the test image is IMAGE_SIZE x IMAGE_SIZE, every pixel distinct

std::uint32_t image_colour(int column, int row) {
    return static_cast<std::uint32_t>((20 + column * 50) << 16 | (20 + row * 50) << 8 | 0xC8);
}

std::vector<std::uint8_t> distinct_image() {
    std::vector<std::uint8_t> rgba;
    for (int row = 0; row < IMAGE_SIZE; ++row) {
        for (int column = 0; column < IMAGE_SIZE; ++column) {
            std::uint32_t colour = image_colour(column, row);
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(colour >> 16),
                                     static_cast<std::uint8_t>(colour >> 8),
                                     static_cast<std::uint8_t>(colour), 255});
        }
    }
    return fixture::make_rgba_png(IMAGE_SIZE, IMAGE_SIZE, rgba);
}

struct RectCase {
    const char *name;
    int x, y, src_x, src_y, width, height;
    int mirror_x, mirror_y;
    int result = 0;     // what the draw returns
    bool whole = false; // DrawImage(x, y) instead: src 0, 0 and the image's size
};

// Written straight from the rule, pixel by pixel: destination column X of the rectangle shows
// image column src_x + (X - x), or src_x + (x + width - 1 - X) when mirrored; pixels whose
// source lies outside the image, and everything outside the rectangle, stay black. In 64 bits,
// so that the extreme rows mean what they say.
std::uint32_t expected_pixel(const RectCase &c, int X, int Y) {
    const long long x = c.x, y = c.y, width = c.width, height = c.height;
    if (c.result != 0 || X < x || X >= x + width || Y < y || Y >= y + height) {
        return 0;
    }
    long long u = c.mirror_x != 0 ? c.src_x + (x + width - 1 - X) : c.src_x + (X - x);
    long long v = c.mirror_y != 0 ? c.src_y + (y + height - 1 - Y) : c.src_y + (Y - y);
    if (u < 0 || v < 0 || u >= IMAGE_SIZE || v >= IMAGE_SIZE) {
        return 0;
    }
    return image_colour(u, v);
}

class RectDrawTest : public LibraryTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(RectDrawTest, DrawsExactlyTheRuleAndNothingElse) {
    const RectCase &c = GetParam();
    int handle = load("image.png", distinct_image());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ClearScreen(), 0);
    EXPECT_EQ(c.whole ? DrawImage(c.x, c.y, handle, 1)
                      : DrawImageRect(c.x, c.y, c.src_x, c.src_y, c.width, c.height, handle, 1,
                                      c.mirror_x, c.mirror_y),
              c.result);
    int wrong = 0;
    for (int Y = 0; Y < HEIGHT; ++Y) {
        for (int X = 0; X < WIDTH; ++X) {
            std::uint32_t want = expected_pixel(c, X, Y);
            std::uint32_t got = pixel(X, Y);
            if (got != want && wrong++ < 5) {
                ADD_FAILURE() << c.name << ": pixel (" << X << ", " << Y << ") is " << std::hex
                              << got << ", want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << c.name;
}

const RectCase RECT_CASES[] = {
    {"whole_image", 5, 6, 0, 0, 4, 4, 0, 0},
    {"inner_part", 5, 6, 1, 1, 2, 2, 0, 0},
    {"one_pixel", 0, 0, 3, 3, 1, 1, 0, 0},
    {"clipped_left", -2, 3, 0, 0, 4, 4, 0, 0},
    {"clipped_top", 3, -3, 0, 0, 4, 4, 0, 0},
    {"clipped_right", WIDTH - 1, 3, 0, 0, 4, 4, 0, 0},
    {"clipped_bottom", 3, HEIGHT - 2, 0, 0, 4, 4, 0, 0},
    {"source_past_image_edge", 5, 6, 2, 2, 4, 4, 0, 0},
    {"source_before_image_edge", 5, 6, -1, -2, 4, 4, 0, 0},
    {"source_wholly_outside", 5, 6, 10, 0, 4, 4, 0, 0},
    {"wholly_off_target", WIDTH + 3, 1, 0, 0, 4, 4, 0, 0},
    {"mirror_x", 5, 6, 0, 0, 4, 4, 1, 0},
    {"mirror_y", 5, 6, 0, 0, 4, 4, 0, 1},
    {"mirror_both", 5, 6, 0, 0, 4, 4, 1, 1},
    {"mirror_x_part", 5, 6, 1, 0, 2, 3, 1, 0},
    {"mirror_x_source_past_edge", 5, 6, 2, 0, 4, 4, 1, 0},
    {"mirror_x_clipped_left", -1, 6, 0, 0, 4, 4, 1, 0},
    {"mirror_y_clipped_bottom", 5, HEIGHT - 3, 0, 0, 4, 4, 0, 1},
    // Extreme values: whatever the sums, nothing outside the rule is drawn, and nothing
    // overflows (the sanitizer build fails on a signed overflow).
    {"x_at_int_max", INT_MAX, 0, 0, 0, 4, 4, 0, 0},
    {"y_at_int_max", 0, INT_MAX, 0, 0, 4, 4, 0, 0},
    {"at_int_min", INT_MIN, INT_MIN, 0, 0, 4, 4, 0, 0},
    {"size_int_max", 0, 0, 0, 0, INT_MAX, INT_MAX, 0, 0},
    {"size_int_max_from_int_min", INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX, 0, 0},
    {"size_int_max_mirrored", 0, 0, 0, 0, INT_MAX, INT_MAX, 1, 1},
    {"size_int_max_mirrored_ending_on_target", 4 - INT_MAX, 4 - INT_MAX, 0, 0, INT_MAX, INT_MAX, 1,
     1},
    {"source_at_int_max", -2, 0, INT_MAX, INT_MAX, 4, 4, 0, 0},
    {"source_at_int_min", 2, 2, INT_MIN, INT_MIN, 4, 4, 0, 0},
    {"source_at_int_min_size_int_max", 0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0},
    {"source_at_int_max_mirrored", 0, 0, INT_MAX, INT_MAX, 4, 4, 1, 1},
    {"width_int_min", 1, 1, 0, 0, INT_MIN, 4, 0, 0, -1},
    {"height_int_min", 1, 1, 0, 0, 4, INT_MIN, 0, 0, -1},
    {"width_zero", 1, 1, 0, 0, 0, 4, 0, 0, -1},
    {"height_negative", 1, 1, 0, 0, 4, -1, 0, 0, -1},
    {"whole_image_at_int_max", INT_MAX, INT_MAX, 0, 0, IMAGE_SIZE, IMAGE_SIZE, 0, 0, 0, true},
    {"whole_image_at_int_min", INT_MIN, INT_MIN, 0, 0, IMAGE_SIZE, IMAGE_SIZE, 0, 0, 0, true},
    {"whole_image_just_inside_the_left", -(IMAGE_SIZE - 1), 0, 0, 0, IMAGE_SIZE, IMAGE_SIZE, 0, 0,
     0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RectDrawTest, ::testing::ValuesIn(RECT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LibraryTest, WholeImageDrawIsCutAtTheTargetEdgesAndStillSucceeds) {
    int handle = load("image.png", distinct_image());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ClearScreen(), 0);
    EXPECT_EQ(DrawImage(-1, -2, handle, 0), 0);
    EXPECT_EQ(pixel(0, 0), image_colour(1, 2));
    EXPECT_EQ(pixel(2, 1), image_colour(3, 3));
    EXPECT_EQ(pixel(3, 1), 0u);
    EXPECT_EQ(DrawImage(WIDTH - 1, HEIGHT - 1, handle, 0), 0);
    EXPECT_EQ(pixel(WIDTH - 1, HEIGHT - 1), image_colour(0, 0));
    EXPECT_EQ(DrawImage(-100, -100, handle, 0), 0);
}

TEST_F(LibraryTest, LaterDrawLiesOnTop) {
    int handle = load("image.png", distinct_image());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImageRect(10, 10, 0, 0, 2, 2, handle, 1, 0, 0), 0);
    ASSERT_EQ(DrawImageRect(11, 11, 3, 3, 1, 1, handle, 1, 0, 0), 0);
    EXPECT_EQ(pixel(10, 10), image_colour(0, 0));
    EXPECT_EQ(pixel(11, 11), image_colour(3, 3));
}

TEST_F(LibraryTest, ClearFillsWithBlackAndARegionOnlyItsPart) {
    std::vector<std::uint8_t> white(static_cast<size_t>(WIDTH) * HEIGHT * 4, 255);
    int handle = load("white.png", fixture::make_rgba_png(WIDTH, HEIGHT, white));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImage(0, 0, handle, 0), 0);
    EXPECT_EQ(ClearScreen(2, 3, 5, 7), 0);
    EXPECT_EQ(pixel(2, 3), 0u);
    EXPECT_EQ(pixel(4, 6), 0u);
    EXPECT_EQ(pixel(5, 6), 0xFFFFFFu);
    EXPECT_EQ(pixel(4, 7), 0xFFFFFFu);
    // A negative left or top counts as no region: everything is cleared.
    EXPECT_EQ(ClearScreen(-1, 3, 5, 7), 0);
    EXPECT_EQ(pixel(WIDTH - 1, HEIGHT - 1), 0u);
}

//------------------------------------------------------------------------------------
// How a pixel combines with the back buffer
//------------------------------------------------------------------------------------

constexpr std::uint32_t BACKGROUND = 0x0000FF; // blue, drawn opaque under every case

struct BlendCase {
    const char *name;
    bool file_has_alpha;     // RGBA file, or RGB without alpha
    std::uint8_t r, g, b, a; // the one pixel of the image (a unused without alpha)
    int transparent;         // flag passed to the draw
    std::uint32_t want;      // 0xRRGGBB on screen, exactly
};

const BlendCase BLEND_CASES[] = {
    {"alpha_opaque_blended", true, 255, 0, 0, 255, 1, 0xFF0000},
    {"alpha_zero_blended_leaves_background", true, 0, 255, 0, 0, 1, BACKGROUND},
    {"alpha_zero_opaque_shows_stored_colour", true, 0, 255, 0, 0, 0, 0x00FF00},
    {"alpha_zero_opaque_shows_stored_black", true, 0, 0, 0, 0, 0, 0x000000},
    // 255 * 128 / 255 and 255 * 127 / 255: no rounding either way
    {"alpha_half_blends", true, 255, 0, 0, 128, 1, 0x80007F},
    {"alpha_half_opaque_ignores_alpha", true, 255, 0, 0, 128, 0, 0xFF0000},
    {"alpha_one_opaque_keeps_the_whole_colour", true, 3, 129, 254, 1, 0, 0x0381FE},
    // The colour key is for images without alpha only: here black is a colour like any other.
    {"alpha_opaque_black_blended_is_drawn", true, 0, 0, 0, 255, 1, 0x000000},
    {"no_alpha_black_is_transparent", false, 0, 0, 0, 0, 1, BACKGROUND},
    {"no_alpha_black_opaque_stays_black", false, 0, 0, 0, 0, 0, 0x000000},
    {"no_alpha_near_black_is_drawn", false, 1, 0, 0, 0, 1, 0x010000},
    {"no_alpha_colour_replaces", false, 10, 20, 30, 0, 1, 0x0A141E},
    {"no_alpha_colour_opaque_replaces", false, 0, 0, 1, 0, 0, 0x000001},
};

class BlendTest : public LibraryTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, CombinesAsTheFlagAndTheFileSay) {
    const BlendCase &c = GetParam();
    int background = load("bg.png", fixture::make_rgb_png(1, 1, {0, 0, 255}));
    int image = c.file_has_alpha
                    ? load("px.png", fixture::make_rgba_png(1, 1, {c.r, c.g, c.b, c.a}))
                    : load("px.png", fixture::make_rgb_png(1, 1, {c.r, c.g, c.b}));
    ASSERT_GE(background, 0);
    ASSERT_GE(image, 0);
    ASSERT_EQ(DrawImage(3, 4, background, 0), 0);
    ASSERT_EQ(DrawImage(3, 4, image, c.transparent), 0);
    EXPECT_EQ(pixel(3, 4), c.want)
        << c.name << std::hex << ": got " << pixel(3, 4) << ", want " << c.want;
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendTest, ::testing::ValuesIn(BLEND_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Source-over of one channel, exactly rounded: (c * a + d * (255 - a)) / 255 to the nearest
// integer (255 is odd, so there is never a tie).
int source_over(int c, int a, int d) {
    return (c * a + d * (255 - a) + 127) / 255;
}

// Every pixel of the back buffer gets its own colour and alpha, 1200 combinations, over six
// grey backgrounds: each blended channel lies within one level of exactly rounded source-over
// (the rounding of the premultiplied colour and of the background's share, half a level each).
// A blend that divides by 256 instead of 255 lands up to three levels off here.
TEST_F(LibraryTest, BlendLiesWithinOneLevelOfRoundedSourceOver) {
    auto colour_of = [](int i) {
        int c = (i * 37 + 11) % 256;
        return std::array<int, 4>{c, 255 - c, (c * 7) % 256, i % 256};
    };
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        for (int channel : colour_of(i)) {
            rgba.push_back(static_cast<std::uint8_t>(channel));
        }
    }
    int image = load("sweep.png", fixture::make_rgba_png(WIDTH, HEIGHT, rgba));
    ASSERT_GE(image, 0);
    for (int grey : {0, 1, 100, 128, 254, 255}) {
        SCOPED_TRACE(::testing::Message() << "background " << grey);
        std::vector<std::uint8_t> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3,
                                      static_cast<std::uint8_t>(grey));
        int background = load("grey.png", fixture::make_rgb_png(WIDTH, HEIGHT, rgb));
        ASSERT_GE(background, 0);
        ASSERT_EQ(DrawImage(0, 0, background, 0), 0);
        ASSERT_EQ(DrawImage(0, 0, image, 1), 0);
        int worst = 0;
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            const std::array<int, 4> c = colour_of(i);
            std::uint32_t got = pixel(i % WIDTH, i / WIDTH);
            for (int channel = 0; channel < 3; ++channel) {
                int got_channel = static_cast<int>((got >> (16 - 8 * channel)) & 0xFF);
                int off = std::abs(got_channel - source_over(c[channel], c[3], grey));
                if (off > 1 && worst <= 1) {
                    ADD_FAILURE() << "pixel " << i << " channel " << channel << ": colour "
                                  << c[channel] << ", alpha " << c[3] << " gives " << got_channel
                                  << ", want " << source_over(c[channel], c[3], grey);
                }
                worst = std::max(worst, off);
            }
        }
        EXPECT_LE(worst, 1);
        ASSERT_EQ(ReleaseImage(background, 0), 0);
    }
}

//------------------------------------------------------------------------------------
// Presentation
//------------------------------------------------------------------------------------

TEST_F(LibraryTest, BackBufferShowsOnlyAfterTheFlip) {
    int handle = load("px.png", fixture::make_rgb_png(1, 1, {255, 255, 255}));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImage(0, 0, handle, 0), 0);
    EXPECT_EQ(gamelib::memory::presented_pixel(0, 0), 0u);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(gamelib::memory::presented_pixel(0, 0), 0xFFFFFFu);
}

// A draw is finished with before its image goes: released, or freed at shutdown.
TEST_F(LibraryTest, DrawOutlivesTheReleaseOfItsImage) {
    int handle = load("image.png", distinct_image());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImageRect(5, 6, 0, 0, 4, 4, handle, 1, 1, 0), 0);
    ASSERT_EQ(ReleaseImage(handle, 0), 0);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(gamelib::memory::presented_pixel(5, 6), image_colour(3, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(8, 9), image_colour(0, 3));
    int kept = load("image.png", distinct_image());
    ASSERT_GE(kept, 0);
    ASSERT_EQ(DrawImage(0, 0, kept, 1), 0);
    ASSERT_EQ(ShutdownLibrary(), 0);
}

TEST_F(LibraryTest, FrontTargetShowsEachDrawAtOnce) {
    int handle = load("px.png", fixture::make_rgb_png(1, 1, {255, 255, 255}));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(SetDrawTarget(DRAW_TARGET_FRONT), 0);
    ASSERT_EQ(DrawImage(2, 2, handle, 0), 0);
    EXPECT_EQ(gamelib::memory::presented_pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(SetDrawTarget(12345), -1);
}

} // namespace

//------------------------------------------------------------------------------------
// The changed area: clears and presents cover only what the frames touched
//------------------------------------------------------------------------------------

namespace {

// Every presented pixel equals the back buffer's.
int presented_differences() {
    int differences = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            differences += gamelib::memory::presented_pixel(x, y) != pixel(x, y) ? 1 : 0;
        }
    }
    return differences;
}

TEST_F(LibraryTest, FramesThatMoveLeaveNothingBehindOnScreen) {
    int handle = load("image.png", distinct_image());
    ASSERT_GE(handle, 0);
    // A sprite that jumps about, then leaves the target, then comes back.
    const int places[][2] = {{0, 0}, {30, 20}, {5, 25}, {-10, -10}, {100, 100}, {36, 26}, {12, 3}};
    for (const auto &place : places) {
        SCOPED_TRACE(::testing::Message() << "sprite at " << place[0] << ", " << place[1]);
        ASSERT_EQ(ClearScreen(), 0);
        ASSERT_EQ(DrawImageRect(place[0], place[1], 0, 0, 4, 4, handle, 1, 0, 0), 0);
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(presented_differences(), 0);
    }
    // After a whole clear the back buffer is black everywhere, not only where the box was.
    ASSERT_EQ(ClearScreen(), 0);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            ASSERT_EQ(pixel(x, y), 0u) << x << ", " << y;
        }
    }
}

TEST_F(LibraryTest, RegionClearAndFrontDrawsShowWhatTheBufferHolds) {
    std::vector<std::uint8_t> white(static_cast<size_t>(WIDTH) * HEIGHT * 4, 255);
    int handle = load("white.png", fixture::make_rgba_png(WIDTH, HEIGHT, white));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImage(0, 0, handle, 0), 0);
    ASSERT_EQ(FlipScreen(), 0);
    ASSERT_EQ(ClearScreen(3, 3, 9, 9), 0);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(presented_differences(), 0);
    ASSERT_EQ(SetDrawTarget(DRAW_TARGET_FRONT), 0);
    ASSERT_EQ(ClearScreen(), 0);
    EXPECT_EQ(presented_differences(), 0);
    ASSERT_EQ(DrawImageRect(7, 7, 0, 0, 2, 2, handle, 0, 0, 0), 0);
    EXPECT_EQ(presented_differences(), 0);
}

// A frame of many draws comes out the same to the bit whether the library composites it in
// one go (the back buffer is composited when the frame is presented, band of rows by band of
// rows) or a draw at a time (a read of the buffer finishes every draw before it). The buffer
// is wide enough to be cut into several bands, the sprites overlap across their edges,
// mirrored, blended and opaque, with region clears among them, and there are more of them
// than the library holds back at once.
TEST_F(LibraryTest, ManyDrawsInOneGoEqualTheSameDrawsOneAtATime) {
    constexpr int WIDE = 2048, TALL = 90, SPRITE = 24, DRAWS = 9000;
    ASSERT_EQ(ShutdownLibrary(), 0);
    ASSERT_EQ(SetScreenMode(WIDE, TALL, 32, 60), 0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    std::vector<std::uint8_t> rgba;
    for (int row = 0; row < SPRITE; ++row) {
        for (int column = 0; column < SPRITE; ++column) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(column * 10),
                                     static_cast<std::uint8_t>(row * 10),
                                     static_cast<std::uint8_t>(200 - column * 3),
                                     static_cast<std::uint8_t>((column * 37 + row * 11) % 256)});
        }
    }
    int handle = load("sprite.png", fixture::make_rgba_png(SPRITE, SPRITE, rgba));
    ASSERT_GE(handle, 0);
    auto draw_frame = [&](bool one_at_a_time) {
        std::uint32_t seed = 7;
        auto next = [&seed](int below) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
        };
        ASSERT_EQ(ClearScreen(), 0);
        for (int i = 0; i < DRAWS; ++i) {
            if (i % 997 == 0) {
                const int left = next(WIDE), top = next(TALL);
                ASSERT_EQ(ClearScreen(left, top, left + 1 + next(300), top + 1 + next(TALL)), 0);
            }
            const int x = next(WIDE + SPRITE) - SPRITE, y = next(TALL + SPRITE) - SPRITE;
            const int src = next(4), size = SPRITE - src - next(4);
            ASSERT_EQ(DrawImageRect(x, y, src, src, size, size, handle, i % 5 != 0 ? 1 : 0, next(2),
                                    next(2)),
                      0);
            if (one_at_a_time) {
                (void)pixel(0, 0);
            }
        }
        ASSERT_EQ(FlipScreen(), 0);
    };
    draw_frame(false);
    const std::uint32_t *shown = gamelib::memory::presented_frame();
    const std::vector<std::uint32_t> in_one_go(shown, shown + static_cast<size_t>(WIDE) * TALL);
    draw_frame(true);
    int wrong = 0;
    for (size_t at = 0; at < in_one_go.size(); ++at) {
        if ((shown[at] & 0xFFFFFF) != (in_one_go[at] & 0xFFFFFF) && wrong++ < 5) {
            ADD_FAILURE() << "pixel (" << at % WIDE << ", " << at / WIDE << ") is " << std::hex
                          << (in_one_go[at] & 0xFFFFFF) << " in one go, " << (shown[at] & 0xFFFFFF)
                          << " a draw at a time";
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

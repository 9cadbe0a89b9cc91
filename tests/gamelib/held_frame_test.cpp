// A pass that draws again the frame on screen is neither drawn nor presented; any pass that
// differs by one call is drawn and presented whole, as it would be had nothing been held; what
// the window lost is shown again; and the log says when holding starts and ends.
#include "library_fixture.h"

#include <functional>
#include <vector>

namespace {

using gamelib::memory::Event;

constexpr int SPRITE = 4; // the sprite is SPRITE x SPRITE

// Every pixel its own colour, and alpha that varies, so that a change of source rectangle,
// mirroring or transparency shows.
std::vector<std::uint8_t> sprite_png(int shade) {
    std::vector<std::uint8_t> rgba;
    for (int row = 0; row < SPRITE; ++row) {
        for (int column = 0; column < SPRITE; ++column) {
            rgba.insert(rgba.end(),
                        {static_cast<std::uint8_t>(20 + column * 60),
                         static_cast<std::uint8_t>(30 + row * 50), static_cast<std::uint8_t>(shade),
                         static_cast<std::uint8_t>(column == 1 ? 128 : 255)});
        }
    }
    return fixture::make_rgba_png(SPRITE, SPRITE, rgba);
}

std::vector<std::uint8_t> backdrop_png() {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 16 * 12; ++i) {
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(i), 90, static_cast<std::uint8_t>(200 - i)});
    }
    return fixture::make_rgb_png(16, 12, rgb);
}

struct Images {
    int backdrop = -1;
    int sprite = -1;
};

// The held pass: a whole clear, a backdrop and two sprite draws (one mirrored), and calls
// that fail (and are no part of the frame), each returning what it returns without holding.
void pass_a(const Images &images) {
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(DrawImage(2, 1, images.backdrop, 0), 0);
    EXPECT_EQ(DrawImageRect(10, 5, 0, 0, SPRITE, SPRITE, images.sprite, 1, 0, 0), 0);
    EXPECT_EQ(DrawImageRect(20, 12, 1, 0, 3, 3, images.sprite, 1, 1, 0), 0);
    EXPECT_EQ(DrawImageRect(20, 12, 0, 0, 0, 3, images.sprite, 1, 0, 0), -1);
    EXPECT_EQ(DrawImage(0, 0, images.sprite + 1, 0), -1);
}

class HeldFrameTest;

struct DifferenceCase {
    const char *name;
    std::function<void(HeldFrameTest &, Images &)> between; // after the held pass, before B
    std::function<void(const Images &)> pass_b;
};

class HeldFrameTest : public LibraryTest {
public:
    int load_png(const std::string &name, const std::vector<std::uint8_t> &png) {
        return load(name, png);
    }

protected:
    Images load_images() {
        Images images;
        images.backdrop = load("backdrop.png", backdrop_png());
        images.sprite = load("sprite.png", sprite_png(10));
        EXPECT_GE(images.backdrop, 0);
        EXPECT_GE(images.sprite, 0);
        return images;
    }

    // A fresh start of the library, with its images loaded again.
    Images restart() {
        EXPECT_EQ(ShutdownLibrary(), 0);
        gamelib::memory::reset();
        EXPECT_EQ(InitLibrary(), 0);
        EXPECT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
        return load_images();
    }

    static std::vector<std::uint32_t> presented() {
        std::vector<std::uint32_t> frame;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                frame.push_back(gamelib::memory::presented_pixel(x, y));
            }
        }
        return frame;
    }

    // What the window shows after A and then B, with nothing held: the window asks for its
    // content again in between, which is drawn and presented whatever it is.
    std::vector<std::uint32_t> frame_without_holding(const DifferenceCase &c) {
        Images images = restart();
        pass_a(images);
        EXPECT_EQ(FlipScreen(), 0);
        gamelib::memory::post(Event::Repaint);
        EXPECT_EQ(PumpMessages(), 0);
        c.between(*this, images);
        c.pass_b(images);
        EXPECT_EQ(FlipScreen(), 0);
        return presented();
    }
};

std::vector<DifferenceCase> difference_cases() {
    auto sprite_draws = [](const Images &images, int x, int src_x, int width, int transparent,
                           int mirror_y) {
        EXPECT_EQ(ClearScreen(), 0);
        EXPECT_EQ(DrawImage(2, 1, images.backdrop, 0), 0);
        EXPECT_EQ(DrawImageRect(10, 5, src_x, 0, SPRITE, SPRITE, images.sprite, transparent, 0, 0),
                  0);
        EXPECT_EQ(DrawImageRect(x, 12, 1, 0, width, 3, images.sprite, 1, 1, mirror_y), 0);
    };
    auto nothing = [](HeldFrameTest &, Images &) {};
    return {
        {"position", nothing, [=](const Images &i) { sprite_draws(i, 21, 0, 3, 1, 0); }},
        {"source_rectangle", nothing, [=](const Images &i) { sprite_draws(i, 20, 1, 3, 1, 0); }},
        {"transparency_flag", nothing, [=](const Images &i) { sprite_draws(i, 20, 0, 3, 0, 0); }},
        {"mirror_flag", nothing, [=](const Images &i) { sprite_draws(i, 20, 0, 3, 1, 1); }},
        {"drawn_area", nothing, [=](const Images &i) { sprite_draws(i, 20, 0, 2, 1, 0); }},
        {"region_clear_added", nothing,
         [](const Images &i) {
             EXPECT_EQ(ClearScreen(), 0);
             EXPECT_EQ(DrawImage(2, 1, i.backdrop, 0), 0);
             EXPECT_EQ(ClearScreen(0, 0, 12, 8), 0);
             EXPECT_EQ(DrawImageRect(10, 5, 0, 0, SPRITE, SPRITE, i.sprite, 1, 0, 0), 0);
             EXPECT_EQ(DrawImageRect(20, 12, 1, 0, 3, 3, i.sprite, 1, 1, 0), 0);
         }},
        {"draw_added", nothing,
         [](const Images &i) {
             pass_a(i);
             EXPECT_EQ(DrawImage(30, 20, i.sprite, 1), 0);
         }},
        {"last_draw_left_out", nothing,
         [](const Images &i) {
             EXPECT_EQ(ClearScreen(), 0);
             EXPECT_EQ(DrawImage(2, 1, i.backdrop, 0), 0);
             EXPECT_EQ(DrawImageRect(10, 5, 0, 0, SPRITE, SPRITE, i.sprite, 1, 0, 0), 0);
         }},
        {"first_draw_left_out", nothing,
         [](const Images &i) {
             EXPECT_EQ(ClearScreen(), 0);
             EXPECT_EQ(DrawImageRect(10, 5, 0, 0, SPRITE, SPRITE, i.sprite, 1, 0, 0), 0);
             EXPECT_EQ(DrawImageRect(20, 12, 1, 0, 3, 3, i.sprite, 1, 1, 0), 0);
         }},
        // The new image may take over the old one's memory: its draws are the same steps.
        {"image_released_another_loaded",
         [](HeldFrameTest &test, Images &i) {
             ASSERT_EQ(ReleaseImage(i.sprite, 0), 0);
             i.sprite = test.load_png("other.png", sprite_png(250));
             ASSERT_GE(i.sprite, 0);
         },
         pass_a},
    };
}

TEST_F(HeldFrameTest, EveryOneCallDifferenceIsDrawnAndPresentedAsWithoutHolding) {
    for (const DifferenceCase &c : difference_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> expected = frame_without_holding(c);

        Images images = restart();
        pass_a(images);
        ASSERT_EQ(FlipScreen(), 0);
        const std::vector<std::uint32_t> frame_a = presented();
        int presents = gamelib::memory::present_count();
        pass_a(images);
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(gamelib::memory::present_count(), presents) << "the same pass was presented";
        EXPECT_EQ(presented(), frame_a);

        c.between(*this, images);
        c.pass_b(images);
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_GT(gamelib::memory::present_count(), presents) << "the differing pass was held";
        EXPECT_EQ(presented(), expected);
        EXPECT_NE(presented(), frame_a);
    }
}

TEST_F(HeldFrameTest, WhatTheWindowLostIsShownAgainAndTheNextPassDrawn) {
    Images images = load_images();
    pass_a(images);
    ASSERT_EQ(FlipScreen(), 0);
    const std::vector<std::uint32_t> frame_a = presented();
    pass_a(images);
    ASSERT_EQ(FlipScreen(), 0);
    int presents = gamelib::memory::present_count();

    // Between passes, as the window is uncovered: the window's content is gone.
    gamelib::memory::post(Event::Repaint);
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(presented(), frame_a);
    presents = gamelib::memory::present_count();
    pass_a(images);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(gamelib::memory::present_count(), presents + 1) << "the pass after it was held";
    EXPECT_EQ(presented(), frame_a);

    // In the middle of a pass, with steps held back: the frame on screen, then the pass whole.
    pass_a(images);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(DrawImage(2, 1, images.backdrop, 0), 0);
    gamelib::memory::post(Event::Repaint);
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(DrawImageRect(10, 5, 0, 0, SPRITE, SPRITE, images.sprite, 1, 0, 0), 0);
    EXPECT_EQ(DrawImageRect(20, 12, 1, 0, 3, 3, images.sprite, 1, 1, 0), 0);
    presents = gamelib::memory::present_count();
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(gamelib::memory::present_count(), presents + 1);
    EXPECT_EQ(presented(), frame_a);
}

TEST_F(HeldFrameTest, TheBackBufferReadInAHeldPassHoldsWhatWasDrawnSoFar) {
    Images images = load_images();
    pass_a(images);
    ASSERT_EQ(FlipScreen(), 0);
    const std::vector<std::uint32_t> frame_a = presented();
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(DrawImage(2, 1, images.backdrop, 0), 0);
    // The backdrop only (its pixel 8, 4 at 10, 5); neither sprite is drawn yet.
    EXPECT_EQ(pixel(10, 5), 0x485A80u);
    EXPECT_EQ(pixel(20, 12), 0u);
    EXPECT_NE(frame_a[12 * WIDTH + 20], 0u);
    EXPECT_EQ(DrawImageRect(10, 5, 0, 0, SPRITE, SPRITE, images.sprite, 1, 0, 0), 0);
    EXPECT_EQ(DrawImageRect(20, 12, 1, 0, 3, 3, images.sprite, 1, 1, 0), 0);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(presented(), frame_a);
}

TEST_F(HeldFrameTest, TheLogSaysOnceWhenHoldingStartsAndWhenDrawingResumes) {
    Images images = load_images();
    for (int pass = 0; pass < 5; ++pass) {
        pass_a(images);
        ASSERT_EQ(FlipScreen(), 0);
    }
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(ClearScreen(), 0);
        EXPECT_EQ(DrawImage(3, 3, images.sprite, 1), 0);
        ASSERT_EQ(FlipScreen(), 0);
    }
    const std::string log = log_text();
    auto count = [&log](const std::string &text) {
        int found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("passes that draw it again are neither drawn nor presented"), 2) << log;
    EXPECT_EQ(count("drawing again after"), 1) << log;
    EXPECT_EQ(count("drawing again after 4 held passes: the pass differs"), 1) << log;
}

} // namespace

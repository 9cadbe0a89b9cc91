// The spiral as it is drawn: where the bullet cells land in the presented frame, how much of
// the sheet each one copies, and which lies on top where two overlap.
//
// The library runs on its headless backend with a tiny sheet made here and saved where the
// program looks for it. Two sheets serve:
//   - a "coordinate" sheet, whose bullet cell is opaque and colours every pixel by its own
//     position in the cell, with the bottom-right pixel transparent. One bullet drawn alone
//     then shows exactly where its cell landed, that it is the 32 x 32 cell at (0, 32) and
//     unmirrored, and that transparency is honoured; in an overlap it shows whose pixel won.
//   - a "marker" sheet, whose cell is transparent except its top-left pixel, so that all 100
//     bullets drawn together leave one dot each at their drawn position.
// To draw one bullet alone the tests clear the other active flags after the reset (nothing in
// the step sets them again), and they put Rotation back to its program-start 0 first, which
// is state of pattern.cpp that no header declares.
//
// Expected positions are worked out independently of this code, never recomputed from it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gamelib.h"
#include "gamelib_memory.h"
#include "pattern/pattern.h"
#include "sprite_sheet/sprite_sheet.h"
#include "support/png_fixture.h"

extern float BulletX[BULLET_COUNT];
extern float BulletY[BULLET_COUNT];
extern unsigned char BulletActive[BULLET_COUNT];
extern float Rotation;

namespace {

constexpr int SCREEN_WIDTH = 1280; // px, the program's back buffer
constexpr int SCREEN_HEIGHT = 960; // px
constexpr int SHEET_WIDTH = 32;    // px: just the bullet cell's column
constexpr int SHEET_HEIGHT = 64;   // px: a decoy row of cells above the bullet cell
constexpr int CELL_TOP = 32;       // px, sheet row of the bullet cell's top edge
constexpr int CELL_SIZE = 32;      // px
constexpr int UNKNOWN = INT_MIN;   // a coordinate the worked values do not give
constexpr std::uint32_t BLACK = 0x000000;
constexpr std::uint32_t DECOY = 0x808000; // every pixel of the sheet above the bullet cell

// Colour of cell pixel (cx, cy) on the coordinate sheet, 0xRRGGBB: never black, never DECOY.
constexpr std::uint32_t CellColour(int cx, int cy) {
    return static_cast<std::uint32_t>(cx * 8) << 16 | static_cast<std::uint32_t>(cy * 8) << 8 |
           0xFF;
}

enum class Sheet { Coordinate, Marker };

std::vector<std::uint8_t> MakeSheet(Sheet sheet) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(SHEET_WIDTH) * SHEET_HEIGHT * 4, 0);
    for (int y = 0; y < SHEET_HEIGHT; ++y) {
        for (int x = 0; x < SHEET_WIDTH; ++x) {
            std::uint8_t *p = &rgba[(static_cast<size_t>(y) * SHEET_WIDTH + x) * 4];
            const int cx = x;
            const int cy = y - CELL_TOP;
            std::uint32_t colour = DECOY;
            std::uint8_t alpha = 255;
            if (cy >= 0) {
                colour = CellColour(cx, cy);
                const bool corner = cx == CELL_SIZE - 1 && cy == CELL_SIZE - 1;
                const bool marker = cx == 0 && cy == 0;
                alpha = (sheet == Sheet::Coordinate ? !corner : marker) ? 255 : 0;
            }
            p[0] = static_cast<std::uint8_t>(colour >> 16);
            p[1] = static_cast<std::uint8_t>(colour >> 8);
            p[2] = static_cast<std::uint8_t>(colour);
            p[3] = alpha;
        }
    }
    return fixture::make_rgba_png(SHEET_WIDTH, SHEET_HEIGHT, rgba);
}

// What of the presented frame is not background.
struct Footprint {
    int count = 0;                                                        // non-black pixels
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN; // inclusive bounds
};

Footprint ScanPresented() {
    Footprint f;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (gamelib::memory::presented_pixel(x, y) != BLACK) {
                ++f.count;
                f.left = x < f.left ? x : f.left;
                f.right = x > f.right ? x : f.right;
                f.top = y < f.top ? y : f.top;
                f.bottom = y > f.bottom ? y : f.bottom;
            }
        }
    }
    return f;
}

class PatternDraw : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch_.file("data/texture"));
        gamelib::memory::reset();
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, 60), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    }

    void TearDown() override {
        SheetRelease();
        (void)ShutdownLibrary();
    }

    void LoadSheet(Sheet sheet) {
        fixture::write_file(scratch_.file(SHEET_PATH), MakeSheet(sheet));
        SheetLoad();
        ASSERT_GE(SheetHandle, 0);
    }

    // Run the pattern from program start to the end of `frames` frames and present the last
    // one. Only the last frame's bullets are left on the cleared back buffer. `only` >= 0
    // leaves just that bullet (and `also`, if >= 0) active.
    static void RunAndPresent(int frames, int only = -1, int also = -1) {
        Rotation = 0.0f;
        PatternReset();
        if (only >= 0) {
            for (int k = 0; k < BULLET_COUNT; ++k) {
                BulletActive[k] = (k == only || k == also) ? 1 : 0;
            }
        }
        for (int frame = 1; frame <= frames; ++frame) {
            if (frame == frames) {
                (void)ClearScreen();
            }
            PatternStep();
        }
        (void)FlipScreen();
    }

    fixture::ScratchDir scratch_;
    fixture::WorkingDirectory cwd_{scratch_.path()};
};

//------------------------------------------------------------------------------------
// Where each bullet lands
//------------------------------------------------------------------------------------

struct LandingCase {
    const char *name;
    int frame;
    int bullet;
    int x, y; // px, the drawn top-left corner; UNKNOWN where the worked values give one only
};

const LandingCase LANDING_CASES[] = {
    // Frame 1 already shows the first step's layout, not the reset's
    {"Frame1Bullet0", 1, 0, 400, 300},
    {"Frame1Bullet1", 1, 1, 400, 300},
    {"Frame1Bullet50", 1, 50, 391, 306},
    {"Frame1Bullet99", 1, 99, 401, 279},
    // The widest spiral, last widening step
    {"Frame301Bullet0", 301, 0, 400, 300},
    {"Frame301Bullet1", 301, 1, 398, 300},
    {"Frame301Bullet50", 301, 50, 418, 216},
    {"Frame301Bullet99", 301, 99, 503, 433},
    // The held spiral: truncation, not rounding, puts bullet 99 at y 155 and bullet 2 at
    // y 300; the float-accumulated Rotation puts bullet 35 at x 450 and bullet 98 at y 159
    {"Frame351Bullet0", 351, 0, 400, 300},
    {"Frame351Bullet1", 351, 1, 401, 300},
    {"Frame351Bullet2", 351, 2, 402, 300},
    {"Frame351Bullet35", 351, 35, 450, UNKNOWN},
    {"Frame351Bullet50", 351, 50, 345, 347},
    {"Frame351Bullet98", 351, 98, UNKNOWN, 159},
    {"Frame351Bullet99", 351, 99, 397, 155},
    {"Frame352Bullet2", 352, 2, 402, 300},
    {"Frame352Bullet99", 352, 99, 397, 155},
};

void PrintTo(const LandingCase &c, std::ostream *os) {
    *os << c.name;
}

class PatternLanding : public PatternDraw, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(PatternLanding, CellLandsWhole) {
    const LandingCase &c = GetParam();
    LoadSheet(Sheet::Coordinate);
    RunAndPresent(c.frame, c.bullet);

    const Footprint f = ScanPresented();
    SCOPED_TRACE(::testing::Message() << "cell landed at (" << f.left << ", " << f.top << ")");
    if (c.x != UNKNOWN) {
        EXPECT_EQ(f.left, c.x);
    }
    if (c.y != UNKNOWN) {
        EXPECT_EQ(f.top, c.y);
    }
    // The whole 32 x 32 cell and nothing else, bar its one transparent pixel
    EXPECT_EQ(f.right - f.left + 1, CELL_SIZE);
    EXPECT_EQ(f.bottom - f.top + 1, CELL_SIZE);
    EXPECT_EQ(f.count, CELL_SIZE * CELL_SIZE - 1);
    // Taken from (0, 32) of the sheet, unmirrored, honouring transparency
    const int x = f.left, y = f.top, last = CELL_SIZE - 1;
    EXPECT_EQ(gamelib::memory::presented_pixel(x, y), CellColour(0, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(x + last, y), CellColour(last, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(x, y + last), CellColour(0, last));
    EXPECT_EQ(gamelib::memory::presented_pixel(x + last, y + last), BLACK);
}

INSTANTIATE_TEST_SUITE_P(Frames, PatternLanding, ::testing::ValuesIn(LANDING_CASES),
                         [](const ::testing::TestParamInfo<LandingCase> &info) {
                             return std::string(info.param.name);
                         });

//------------------------------------------------------------------------------------
// Drawing order and the whole table
//------------------------------------------------------------------------------------

// In frame 1 bullet 50 (drawn at 391, 306) and bullet 99 (at 401, 279) overlap in x 401..422,
// y 306..310. Bullet 99 is drawn later, so all of the overlap shows its cell.
TEST_F(PatternDraw, HigherIndexCoversLowerWhereCellsOverlap) {
    LoadSheet(Sheet::Coordinate);
    RunAndPresent(1, 50, 99);
    for (int y = 306; y <= 310; ++y) {
        for (int x = 401; x <= 422; ++x) {
            ASSERT_EQ(gamelib::memory::presented_pixel(x, y), CellColour(x - 401, y - 279))
                << "at (" << x << ", " << y << "); bullet 50's pixel there would be "
                << CellColour(x - 391, y - 306);
        }
    }
}

// With the table as the reset leaves it, every one of the 100 bullets leaves its dot where its
// stored position truncates to, and nothing is drawn anywhere else.
TEST_F(PatternDraw, EveryBulletLandsAtItsTruncatedPosition) {
    LoadSheet(Sheet::Marker);
    const int frames[] = {1, 301, 351};
    for (int frame : frames) {
        SCOPED_TRACE(::testing::Message() << "frame " << frame);
        RunAndPresent(frame);
        std::vector<bool> expected(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, false);
        for (int k = 0; k < BULLET_COUNT; ++k) {
            const int x = static_cast<int>(BulletX[k]);
            const int y = static_cast<int>(BulletY[k]);
            ASSERT_TRUE(x >= 0 && y >= 0 && x < SCREEN_WIDTH && y < SCREEN_HEIGHT)
                << "bullet " << k;
            expected[static_cast<size_t>(y) * SCREEN_WIDTH + x] = true;
            EXPECT_EQ(gamelib::memory::presented_pixel(x, y), CellColour(0, 0))
                << "bullet " << k << " not drawn at (" << x << ", " << y << ")";
        }
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                if (!expected[static_cast<size_t>(y) * SCREEN_WIDTH + x]) {
                    ASSERT_EQ(gamelib::memory::presented_pixel(x, y), BLACK)
                        << "stray dot at (" << x << ", " << y << ")";
                }
            }
        }
    }
    // The held spiral's dots that the worked values name, seen with all bullets drawn
    EXPECT_EQ(gamelib::memory::presented_pixel(400, 300), CellColour(0, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(401, 300), CellColour(0, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(402, 300), CellColour(0, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(345, 347), CellColour(0, 0));
    EXPECT_EQ(gamelib::memory::presented_pixel(397, 155), CellColour(0, 0));
}

// A missing sheet makes every bullet draw fail; the spiral moves on and nothing is drawn.
TEST_F(PatternDraw, MissingSheetDrawsNothingAndTheSpiralMovesOn) {
    SheetLoad();
    ASSERT_EQ(SheetHandle, -1);
    RunAndPresent(351);
    EXPECT_EQ(ScanPresented().count, 0);
    EXPECT_EQ(static_cast<int>(BulletY[99]), 155);
}

} // namespace

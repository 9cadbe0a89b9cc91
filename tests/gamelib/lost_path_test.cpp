// A drawing path that is lost while the library runs: the window is given a size its back
// buffer cannot follow (the headless backend's injected failure of new back buffers, as when
// the frames' shared memory runs out on Wayland). Every draw, clear and image call answers -1
// without a line each, the flips keep the display's pace on the test's clock, the log says so
// once, and the next size whose buffer can be made brings a new path; shutdown is clean
// either way.
#include "library_fixture.h"

#include <memory>
#include <string>

namespace {

constexpr std::int64_t MS = 1000000; // ns
constexpr int REFRESH_HZ = 60;
constexpr std::int64_t PERIOD_NS = 1000000000LL / REFRESH_HZ;
constexpr int LOST_FLIPS = 120;
constexpr const char *LOST_LINE = "Graphics: the drawing path is lost (no back buffer for the "
                                  "window's 80 x 60)";
constexpr const char *FOUND_LINE = "Graphics: a drawing path again";

struct LostPathCase {
    const char *name;
    bool vsync; // presenting is said to wait for the retrace (the web page's animation frame)
};

const LostPathCase LOST_PATH_CASES[] = {
    {"deadline_timer", false},
    {"retrace", true},
};

class LostPathTest : public LibraryTest, public ::testing::WithParamInterface<LostPathCase> {
protected:
    void SetUp() override {
        gamelib::memory::reset();
        gamelib::memory::Display display;
        display.refresh_hz = REFRESH_HZ;
        display.vsync = GetParam().vsync;
        display.now = [this] { return clock_; };
        display.sleep_until = [this](std::int64_t t) { clock_ = t > clock_ ? t : clock_; };
        display.present = [this](int) {
            if (GetParam().vsync) {
                clock_ = (clock_ / PERIOD_NS + 1) * PERIOD_NS; // the retrace
            }
        };
        gamelib::memory::set_display(display);
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(WIDTH, HEIGHT, 32, REFRESH_HZ), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    }

    // The window goes to twice the frame's size while no back buffer can be made.
    void lose_path() {
        gamelib::memory::fail_back_buffers(true);
        gamelib::memory::post_size(2 * WIDTH, 2 * HEIGHT);
        ASSERT_EQ(PumpMessages(), 0);
    }

    std::int64_t clock_ = 1000 * MS;
};

TEST_P(LostPathTest, CallsAnswerMinusOneAtTheDisplaysPaceUntilASizeBringsAPathBack) {
    const std::vector<std::uint8_t> white =
        fixture::make_rgb_png(2, 2, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
    int handle = load("white.png", white);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImage(0, 0, handle, 0), 0);
    ASSERT_EQ(FlipScreen(), 0);

    lose_path();
    std::int64_t lost_at = clock_;
    for (int n = 0; n < LOST_FLIPS; ++n) {
        EXPECT_EQ(ClearScreen(), -1);
        EXPECT_EQ(DrawImage(0, 0, handle, 0), -1);
        EXPECT_EQ(DrawImageRect(0, 0, 0, 0, 1, 1, handle, 0, 0, 0), -1);
        EXPECT_EQ(FlipScreen(), -1);
        ASSERT_EQ(PumpMessages(), 0);
    }
    EXPECT_EQ(ReleaseImage(handle, 0), -1);
    EXPECT_EQ(LoadImageFile("white.png", 0), -1);
    // One flip a refresh: 2 s of the clock for 120 flips, give or take the first.
    EXPECT_NEAR(static_cast<double>(clock_ - lost_at), LOST_FLIPS * PERIOD_NS, PERIOD_NS);
    std::string log = log_text();
    EXPECT_EQ(count_of(log, LOST_LINE), 1) << log;

    // The frame's own size again, and memory for it.
    gamelib::memory::fail_back_buffers(false);
    gamelib::memory::post_size(WIDTH, HEIGHT);
    ASSERT_EQ(PumpMessages(), 0);
    log = log_text();
    EXPECT_EQ(count_of(log, FOUND_LINE), 1) << log;
    EXPECT_EQ(gamelib::memory::presented_pixel(0, 0), 0x000000u) << "the new path starts black";
    // The images went with the old path; the new one loads and draws.
    EXPECT_EQ(DrawImage(0, 0, handle, 0), -1);
    int again = load("white.png", white);
    ASSERT_GE(again, 0);
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(DrawImage(1, 1, again, 0), 0);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(gamelib::memory::presented_pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(gamelib::memory::presented_pixel(0, 0), 0x000000u);
    EXPECT_EQ(count_of(log_text(), LOST_LINE), 1);
}

TEST_P(LostPathTest, ShutdownWhileLostIsCleanAndTheLibraryStartsAgain) {
    int handle = load("red.png", fixture::make_rgb_png(1, 1, {255, 0, 0}));
    ASSERT_GE(handle, 0);
    lose_path();
    // A close request in the same look at the queue as a size nothing can follow.
    gamelib::memory::post_size(3 * WIDTH, 3 * HEIGHT);
    gamelib::memory::post(gamelib::memory::Event::CloseRequest);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(ReleaseImage(handle, 0), -1);
    EXPECT_EQ(ShutdownLibrary(), 0);

    gamelib::memory::fail_back_buffers(false);
    ASSERT_EQ(InitLibrary(), 0);
    int again = load("red.png", fixture::make_rgb_png(1, 1, {255, 0, 0}));
    ASSERT_GE(again, 0);
    EXPECT_EQ(DrawImage(0, 0, again, 0), 0);
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
}

TEST_P(LostPathTest, ASizeTheBackBufferFollowsKeepsTheFrameAndThePath) {
    int handle = load("red.png", fixture::make_rgb_png(1, 1, {255, 0, 0}));
    ASSERT_EQ(DrawImage(3, 4, handle, 0), 0);
    gamelib::memory::post_size(2 * WIDTH, 2 * HEIGHT);
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(pixel(3, 4), 0xFF0000u) << "the frame moves into the new buffer";
    EXPECT_EQ(DrawImage(5, 6, handle, 0), 0);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(gamelib::memory::presented_pixel(5, 6), 0xFF0000u);
    EXPECT_EQ(log_text().find("drawing path is lost"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Displays, LostPathTest, ::testing::ValuesIn(LOST_PATH_CASES),
                         [](const ::testing::TestParamInfo<LostPathCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

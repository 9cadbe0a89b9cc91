// FlipScreen()'s pace on the headless backend with a display of the test's own: a virtual
// clock, and presents that wait as a real vsync, or SDL's whole-millisecond stand-in for one,
// would. The pace itself has its own table (pace_internal_test.cpp); here the flips go through
// the library: the log's one line when the pace moves to the timer, the driver's wait turned
// off, and the rate the flips come at on the clock.
#include "library_fixture.h"

#include <memory>
#include <regex>
#include <string>

namespace {

constexpr std::int64_t MS = 1000000; // ns
constexpr int FLIPS = 600;
constexpr const char *SWITCH_LINE = "Graphics: presenting does not wait for the retrace";

struct FlipPaceCase {
    const char *name;
    int refresh_hz;
    int present_wait_ms; // 0: a real retrace wait; else SDL's delay to the next multiple of it
    bool moves_to_timer;
    double rate; // flips a second over the last half, on the clock
};

const FlipPaceCase FLIP_PACE_CASES[] = {
    {"vsync_144", 144, 0, false, 144.0},
    {"simulated_62_5", 60, 16, true, 60.0},
};

class FlipPaceTest : public LibraryTest, public ::testing::WithParamInterface<FlipPaceCase> {
protected:
    void SetUp() override {}

    // The library started on the case's display.
    void start() {
        const FlipPaceCase &c = GetParam();
        gamelib::memory::reset();
        gamelib::memory::Display display;
        display.refresh_hz = c.refresh_hz;
        display.vsync = true;
        display.now = [this] { return clock_; };
        display.sleep_until = [this](std::int64_t t) { clock_ = t > clock_ ? t : clock_; };
        display.present = [this, c](int) {
            if (gamelib::memory::vsync_stopped()) {
                return; // the driver's wait is off: the present returns at once
            }
            if (c.present_wait_ms == 0) {
                std::int64_t period = 1000000000LL / c.refresh_hz;
                clock_ = (clock_ / period + 1) * period;
                return;
            }
            std::int64_t elapsed = clock_ / MS - last_ms_;
            if (elapsed < c.present_wait_ms) {
                clock_ += (c.present_wait_ms - elapsed) * MS;
            }
            last_ms_ += ((clock_ / MS - last_ms_) / c.present_wait_ms) * c.present_wait_ms;
        };
        gamelib::memory::set_display(display);
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(WIDTH, HEIGHT, 32, 60), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    }

    // One pass: `moving`, each differs from the last; else the same as the last.
    void pass(int n, bool moving) {
        ASSERT_EQ(ClearScreen(0, 0, moving ? 1 + n % 2 : 1, 1), 0);
        ASSERT_EQ(FlipScreen(), 0);
        clock_ += MS / 2; // the pass's own work
    }

    std::int64_t clock_ = 1000 * MS;
    std::int64_t last_ms_ = 0;
};

TEST_P(FlipPaceTest, FlipsKeepTheDisplaysRate) {
    const FlipPaceCase &c = GetParam();
    start();
    std::int64_t half_start = 0;
    for (int n = 1; n <= FLIPS; ++n) {
        if (n == FLIPS / 2) {
            half_start = clock_;
        }
        pass(n, true);
    }
    double rate = (FLIPS - FLIPS / 2) / ((clock_ - half_start) / 1e9);
    EXPECT_NEAR(rate, c.rate, c.rate * 0.005);
    EXPECT_EQ(gamelib::memory::vsync_stopped(), c.moves_to_timer);

    std::string log = log_text();
    std::size_t at = log.find(SWITCH_LINE);
    EXPECT_EQ(at != std::string::npos, c.moves_to_timer) << log;
    if (at != std::string::npos) {
        EXPECT_EQ(log.find(SWITCH_LINE, at + 1), std::string::npos) << "logged twice\n" << log;
        // The figures that decided it: SDL's 16 ms against the display's 16.67
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_TRUE(std::regex_search(line, std::regex(" 16\\.0\\d ms for each of the 30 refreshes "
                                                       "that makes, against 16\\.67 ms at 60 Hz")))
            << line;
    }
}

// Passes that are the frame on screen are not presented: they keep the display's rate on the
// timer, and the measure of the presents is neither fooled nor stopped by them. The frame
// holds before the measure has decided, then moves again long enough for it to decide.
TEST_P(FlipPaceTest, HeldPassesKeepTheRateAndLeaveTheMeasureToThePresents) {
    const FlipPaceCase &c = GetParam();
    start();
    constexpr int MOVING_FIRST = 10, HELD = 300, MOVING_AFTER = 300;
    int n = 0;
    for (; n < MOVING_FIRST; ++n) {
        pass(n, true);
    }
    const int presents = gamelib::memory::present_count();
    const std::int64_t held_start = clock_;
    for (; n < MOVING_FIRST + HELD; ++n) {
        pass(n, false);
    }
    EXPECT_EQ(gamelib::memory::present_count(), presents + 1); // the first of them differs
    double held_rate = (HELD - 1) / ((clock_ - held_start) / 1e9);
    EXPECT_NEAR(held_rate, c.refresh_hz, c.refresh_hz * 0.005);
    EXPECT_FALSE(gamelib::memory::vsync_stopped());

    std::int64_t half_start = 0;
    for (int moved = 0; moved < MOVING_AFTER; ++moved, ++n) {
        if (moved == MOVING_AFTER / 2) {
            half_start = clock_;
        }
        pass(n, true);
    }
    double rate = (MOVING_AFTER - MOVING_AFTER / 2) / ((clock_ - half_start) / 1e9);
    EXPECT_NEAR(rate, c.rate, c.rate * 0.005);
    EXPECT_EQ(gamelib::memory::vsync_stopped(), c.moves_to_timer);
}

INSTANTIATE_TEST_SUITE_P(Displays, FlipPaceTest, ::testing::ValuesIn(FLIP_PACE_CASES),
                         [](const ::testing::TestParamInfo<FlipPaceCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

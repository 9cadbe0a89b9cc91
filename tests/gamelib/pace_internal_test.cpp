// The flips' pace on an injected clock: presents that really wait for the retrace (at 60 and
// 144 Hz, at 59.94 Hz reported as 60, with missed refreshes and pauses) keep one flip per
// retrace; presents that do not wait (returning at once, SDL's whole-millisecond stand-in, a
// vsync that stops midway) move the pace to the deadline timer, which then gives the display's
// rate; a page's animation frames pace the flips at their own rate. The loop below drives the
// pace as FlipScreen() does.
#include "core/pace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace gamelib::detail;

constexpr std::int64_t MS = 1000000;     // ns
constexpr std::int64_t WORK_NS = 300000; // a pass's drawing between two presents
constexpr int FLIPS = 1200;

// When a present that starts at `t` returns, for flip number n (1 for the first).
using PresentModel = std::function<std::int64_t(std::int64_t t, int n)>;

// A real vsync: the present returns at the next retrace of a display running at `hz`.
PresentModel vsync_at(double hz) {
    return [hz](std::int64_t t, int) {
        double period = 1e9 / hz;
        return static_cast<std::int64_t>((static_cast<std::int64_t>(t / period) + 1) * period);
    };
}

// No wait at all.
std::int64_t at_once(std::int64_t t, int) {
    return t + 50000;
}

// SDL's stand-in for a missing swap control: its millisecond ticks, a delay to the next
// multiple of `interval_ms` since the last present, and a delay that wakes a little late.
PresentModel simulated_vsync(int interval_ms) {
    auto last_ms = std::make_shared<std::int64_t>(0);
    return [interval_ms, last_ms](std::int64_t t, int) {
        std::int64_t now_ms = t / MS;
        std::int64_t elapsed = now_ms - *last_ms;
        if (elapsed < interval_ms) {
            t += (interval_ms - elapsed) * MS + 100000; // SDL_Delay overshoots
            now_ms = t / MS;
        }
        elapsed = now_ms - *last_ms;
        if (*last_ms == 0 || elapsed > 1000) {
            *last_ms = now_ms;
        } else {
            *last_ms += (elapsed / interval_ms) * interval_ms;
        }
        return t;
    };
}

struct PaceCase {
    const char *name;
    int refresh_hz; // what the display reports
    PaceMode start; // what the backend says of its presents
    PresentModel present;
    std::int64_t extra_wait_ns = 0; // added before every fifth present: a pass that missed
    int pause_every = 0;            // flips between pauses of 3 s (the window inactive); 0: none
    int switch_after = -1;          // flips after which the pace must be on the timer; -1: never
    double rate = 0.0;              // flips a second over the last half, on the clock
};

struct PaceRun {
    int switched_at = -1; // flip at which the pace moved to the timer
    PaceMeasure decided;
    double rate = 0.0; // flips a second over the last half of the run
};

PaceRun run_pace(const PaceCase &c) {
    Pace pace;
    pace_start(pace, c.refresh_hz, c.start);
    PaceRun result;
    std::int64_t t = 1000 * MS;
    std::int64_t half_start = 0;
    for (int n = 1; n <= FLIPS; ++n) {
        if (n == FLIPS / 2) {
            half_start = t;
        }
        t += WORK_NS;
        if (c.extra_wait_ns != 0 && n % 5 == 0) {
            t += c.extra_wait_ns;
        }
        if (c.pause_every != 0 && n % c.pause_every == 0) {
            t += 3000 * MS;
        }
        std::int64_t not_before = pace_present_not_before(pace);
        if (not_before > t) {
            t = not_before;
        }
        t = c.present(t, n);
        PaceMeasure decided;
        if (pace_presented(pace, t, decided)) {
            EXPECT_EQ(result.switched_at, -1) << "a second switch";
            result.switched_at = n;
            result.decided = decided;
        }
        std::int64_t deadline = pace_next_deadline(pace, t);
        if (deadline > t) {
            t = deadline;
        }
    }
    result.rate = (FLIPS - FLIPS / 2) / ((t - half_start) / 1e9);
    return result;
}

std::int64_t vsync_then_none(std::int64_t t, int n) {
    return n <= 400 ? vsync_at(60.0)(t, n) : at_once(t, n);
}

const PaceCase PACE_CASES[] = {
    {"vsync_60", 60, PaceMode::Retrace, vsync_at(60.0), 0, 0, -1, 60.0},
    {"vsync_144", 144, PaceMode::Retrace, vsync_at(144.0), 0, 0, -1, 144.0},
    {"vsync_59_94_reported_as_60", 60, PaceMode::Retrace, vsync_at(59.94), 0, 0, -1, 59.94},
    // One pass in five takes longer than a refresh and waits for the one after.
    {"vsync_with_missed_refreshes", 60, PaceMode::Retrace, vsync_at(60.0), 20 * MS, 0, -1, 50.0},
    {"vsync_with_pauses", 60, PaceMode::Retrace, vsync_at(60.0), 0, 97, -1, 0.0},
    {"no_vsync", 60, PaceMode::Retrace, at_once, 0, 0, PACE_WINDOW_INTERVALS + 1, 60.0},
    {"no_vsync_at_144", 144, PaceMode::Retrace, at_once, 0, 0, PACE_WINDOW_INTERVALS + 1, 144.0},
    {"simulated_62_5", 60, PaceMode::Retrace, simulated_vsync(16), 0, 0, PACE_WINDOW_INTERVALS + 1,
     60.0},
    {"simulated_at_144", 144, PaceMode::Retrace, simulated_vsync(6), 0, 0,
     PACE_WINDOW_INTERVALS + 1, 144.0},
    {"vsync_stops_midway", 60, PaceMode::Retrace, vsync_then_none, 0, 0,
     400 + 2 * PACE_WINDOW_INTERVALS, 60.0},
    {"timer_from_the_start", 60, PaceMode::Timer, at_once, 0, 0, -1, 60.0},
    // A web page's animation frames: the present's wait is the pace, at whatever rate the
    // frames come, whatever rate was assumed.
    {"frames_at_144_assumed_60", 60, PaceMode::Frame, vsync_at(144.0), 0, 0, -1, 144.0},
    {"frames_at_30_assumed_60", 60, PaceMode::Frame, vsync_at(30.0), 0, 0, -1, 30.0},
    {"frames_at_75_with_pauses", 60, PaceMode::Frame, vsync_at(75.0), 0, 97, -1, 0.0},
};

class PaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(PaceTest, KeepsOneFlipPerRefresh) {
    const PaceCase &c = GetParam();
    PaceRun result = run_pace(c);
    if (c.switch_after < 0) {
        EXPECT_EQ(result.switched_at, -1)
            << "moved to the timer at flip " << result.switched_at << " after "
            << result.decided.intervals << " intervals of " << result.decided.total_ns << " ns";
    } else {
        EXPECT_GT(result.switched_at, 0) << "never moved to the timer";
        EXPECT_LE(result.switched_at, c.switch_after);
        EXPECT_EQ(result.decided.intervals, PACE_WINDOW_INTERVALS);
        // The figures logged: a refresh shorter than the display's period
        EXPECT_LT(result.decided.total_ns / result.decided.refreshes, 1000000000LL / c.refresh_hz);
    }
    if (c.rate > 0.0) {
        EXPECT_NEAR(result.rate, c.rate, c.rate * 0.005);
    }
}

INSTANTIATE_TEST_SUITE_P(Presents, PaceTest, ::testing::ValuesIn(PACE_CASES),
                         [](const ::testing::TestParamInfo<PaceCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(PaceGuard, NoPresentSoonerThanHalfAPeriodWhileTheRetraceIsTrusted) {
    Pace pace;
    pace_start(pace, 60, PaceMode::Retrace);
    EXPECT_EQ(pace_present_not_before(pace), -1) << "before the first present";
    PaceMeasure decided;
    (void)pace_presented(pace, 5000 * MS, decided);
    EXPECT_EQ(pace_present_not_before(pace), 5000 * MS + 16666666 / 2);
    EXPECT_EQ(pace_next_deadline(pace, 5000 * MS), -1) << "the retrace paces, not the timer";

    pace_start(pace, 60, PaceMode::Timer);
    (void)pace_presented(pace, 5000 * MS, decided);
    EXPECT_EQ(pace_present_not_before(pace), -1) << "the timer sleeps after the present";
}

TEST(PaceTimer, ADeadlineMissedByMoreThanAPeriodRestartsFromNow) {
    Pace pace;
    pace_start(pace, 50, PaceMode::Timer); // 20 ms
    EXPECT_EQ(pace_next_deadline(pace, 100 * MS), 100 * MS) << "the first flip waits for nothing";
    EXPECT_EQ(pace_next_deadline(pace, 105 * MS), 120 * MS) << "absolute: the pass's time is in";
    EXPECT_LE(pace_next_deadline(pace, 145 * MS), 145 * MS) << "5 ms late: no sleep";
    EXPECT_EQ(pace_next_deadline(pace, 146 * MS), 160 * MS) << "and keep the old beat";
    EXPECT_EQ(pace_next_deadline(pace, 500 * MS), 500 * MS) << "after a pause";
    EXPECT_EQ(pace_next_deadline(pace, 501 * MS), 520 * MS) << "a new beat from then";
}

TEST(PaceFree, NothingToKeepPaceWith) {
    Pace pace;
    pace_start(pace, 60, PaceMode::Free);
    PaceMeasure decided;
    for (int n = 0; n < 3 * PACE_WINDOW_INTERVALS; ++n) {
        EXPECT_FALSE(pace_presented(pace, n * 1000, decided));
        EXPECT_EQ(pace_present_not_before(pace), -1);
        EXPECT_EQ(pace_next_deadline(pace, n * 1000), -1);
    }
}

} // namespace

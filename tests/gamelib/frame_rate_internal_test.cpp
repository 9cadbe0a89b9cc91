// The display's frame rate from the frames' timestamps (a web page's animation frames): steady
// frames at the rates displays run at, frames the program missed, jitter, a pause, a change of
// rate and one too small to report again.
#include "backend/frame_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace gamelib::detail;

// The timestamp of frame n (0 first), in ms.
using Frames = std::function<double(int n)>;

Frames steady(double hz) {
    return [hz](int n) { return 5000.0 + n * 1000.0 / hz; };
}

std::vector<FrameRateReport> feed(const Frames &frames, int count) {
    FrameRate meter;
    std::vector<FrameRateReport> reports;
    for (int n = 0; n < count; ++n) {
        FrameRateReport report;
        if (frame_rate_add(meter, frames(n), report)) {
            reports.push_back(report);
        }
    }
    return reports;
}

struct RateCase {
    const char *name;
    Frames frames;
    int count;      // frames fed
    double hz;      // the one rate reported
    double seconds; // when the report comes: the window's length, at least
};

// Every fifth frame the program took too long and the one after it came two periods later.
double missed_every_fifth(int n) {
    return 5000.0 + (n + n / 5) * 1000.0 / 60.0;
}

// A browser's timestamps a millisecond early or late, by turns.
double jittered(int n) {
    return 5000.0 + n * 1000.0 / 60.0 + (n % 2 == 0 ? 1.0 : -1.0);
}

// Half a second of frames, the tab in the background for 3 s, then frames again: the first
// window is the one after the gap.
double paused_at_120(int n) {
    return 5000.0 + n * 1000.0 / 120.0 + (n >= 60 ? 3000.0 : 0.0);
}

const RateCase RATE_CASES[] = {
    {"at_30", steady(30.0), 100, 30.0, 1.0},
    {"at_60", steady(60.0), 100, 60.0, 1.0},
    {"at_59_94", steady(59.94), 100, 59.94, 1.0},
    {"at_75", steady(75.0), 100, 75.0, 1.0},
    {"at_120", steady(120.0), 200, 120.0, 1.0},
    {"at_144", steady(144.0), 200, 144.0, 1.0},
    {"missed_frames_at_60", missed_every_fifth, 100, 60.0, 1.0},
    {"jitter_at_60", jittered, 100, 60.0, 1.0},
    {"pause_at_120", paused_at_120, 200, 120.0, 1.0},
};

class FrameRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRateTest, ReportsTheRateOnceAfterTheFirstSecond) {
    const RateCase &c = GetParam();
    std::vector<FrameRateReport> reports = feed(c.frames, c.count);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].first);
    EXPECT_NEAR(reports[0].hz, c.hz, c.hz * 0.002);
    EXPECT_GE(reports[0].window_ms, c.seconds * 1000.0);
    EXPECT_LT(reports[0].window_ms, c.seconds * 1000.0 + 1000.0 / c.hz * 2.5);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameRateTest, ::testing::ValuesIn(RATE_CASES),
                         [](const ::testing::TestParamInfo<RateCase> &info) {
                             return std::string(info.param.name);
                         });

// Two seconds at `from`, then frames at `to`.
Frames changing(double from, double to) {
    return [from, to](int n) {
        const int before = static_cast<int>(2 * from);
        const double at_change = 5000.0 + before * 1000.0 / from;
        return n <= before ? 5000.0 + n * 1000.0 / from : at_change + (n - before) * 1000.0 / to;
    };
}

TEST(FrameRateChange, ANewRateIsReportedAndASmallDriftIsNot) {
    std::vector<FrameRateReport> reports = feed(changing(60.0, 144.0), 120 + 432);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].first);
    EXPECT_NEAR(reports[0].hz, 60.0, 0.1);
    EXPECT_FALSE(reports[1].first);
    EXPECT_NEAR(reports[1].hz, 144.0, 0.3);

    // 60 Hz then 58.5 Hz: within the tolerance, said once.
    reports = feed(changing(60.0, 58.5), 120 + 180);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].hz, 60.0, 0.1);
}

TEST(FrameRateEdges, NoReportFromLessThanASecondOrFromTimestampsThatStandStill) {
    EXPECT_TRUE(feed(steady(60.0), 60).empty()) << "59 intervals: 983 ms";
    EXPECT_TRUE(feed([](int) { return 1234.0; }, 500).empty());
    // Timestamps that go back: each starts a new window.
    EXPECT_TRUE(feed([](int n) { return 5000.0 - n * 10.0; }, 500).empty());
}

} // namespace

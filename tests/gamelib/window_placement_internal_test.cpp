// Where the window goes on its monitor (backend/window_placement.h): the frame centred where
// it fits, its title bar kept on the screen where it does not, on the screens users have.
#include "backend/window_placement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using gamelib::detail::FrameExtents;
using gamelib::detail::place_window;
using gamelib::detail::Placement;
using gamelib::detail::PlacementBox;

constexpr int WIDTH = 1280; // the program's client area
constexpr int HEIGHT = 960;

constexpr FrameExtents NO_FRAME = {};
constexpr FrameExtents OPENBOX_LIKE = {22, 1, 1, 1}; // thin border, title bar
constexpr FrameExtents TALL_TITLE = {37, 0, 0, 0};   // a title bar only
constexpr FrameExtents THICK_FRAME = {41, 4, 4, 4};  // title bar and a border all round

struct PlacementCase {
    const char *name;
    PlacementBox monitor;
    PlacementBox work_area;
    FrameExtents frame;
    int x, y; // the client area's expected top-left
    bool fits_across, fits_down;
};

const PlacementCase CASES[] = {
    // 1920 x 1080: the whole frame centred, so the client sits below centre by half the title
    // bar's excess over the bottom border.
    {"FullHdNoFrame", {0, 0, 1920, 1080}, {}, NO_FRAME, 320, 60, true, true},
    {"FullHdThinFrame", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, OPENBOX_LIKE, 320, 70, true, true},
    {"FullHdTitleOnly", {0, 0, 1920, 1080}, {}, TALL_TITLE, 320, 78, true, true},
    {"FullHdThickFrame", {0, 0, 1920, 1080}, {}, THICK_FRAME, 320, 78, true, true},
    // A panel along the top: centred in what is left below it.
    {"FullHdTopPanel", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, OPENBOX_LIKE, 320, 86, true, true},
    // The laptop screen: too low for the frame, so its top edge at the work area's top; the
    // width still fits and stays centred.
    {"LaptopNoFrame", {0, 0, 1366, 768}, {}, NO_FRAME, 43, 0, true, false},
    {"LaptopThinFrame", {0, 0, 1366, 768}, {0, 0, 1366, 768}, OPENBOX_LIKE, 43, 22, true, false},
    {"LaptopTopPanel", {0, 0, 1366, 768}, {0, 27, 1366, 741}, THICK_FRAME, 43, 68, true, false},
    // 1024 x 768: neither axis fits; the frame's top-left at the work area's top-left.
    {"SmallBothAxes", {0, 0, 1024, 768}, {}, THICK_FRAME, 4, 41, false, false},
    {"SmallLeftDock", {0, 0, 1024, 768}, {48, 0, 976, 768}, OPENBOX_LIKE, 49, 22, false, false},
    // Exactly the frame's size fits, one pixel less does not.
    {"ExactFit", {0, 0, 1282, 983}, {}, OPENBOX_LIKE, 1, 22, true, true},
    {"OnePixelShort", {0, 0, 1281, 982}, {}, OPENBOX_LIKE, 1, 22, false, false},
    // Two monitors side by side, one work area across both (as X11's root-wide
    // _NET_WORKAREA is): each is placed within its own monitor only.
    {"TwoMonitorsPrimary",
     {0, 0, 1920, 1080},
     {0, 0, 3840, 1080},
     OPENBOX_LIKE,
     320,
     70,
     true,
     true},
    {"TwoMonitorsSecond",
     {1920, 0, 1920, 1080},
     {0, 0, 3840, 1080},
     OPENBOX_LIKE,
     2240,
     70,
     true,
     true},
    // A smaller second monitor to the right, lower down, with a panel on the first only.
    {"TwoMonitorsSecondSmall",
     {1920, 312, 1366, 768},
     {0, 0, 3286, 1080},
     OPENBOX_LIKE,
     1963,
     334,
     true,
     false},
    {"TwoMonitorsLeftOfPrimary",
     {-1366, 0, 1366, 768},
     {-1366, 0, 3286, 1080},
     NO_FRAME,
     -1323,
     0,
     true,
     false},
    // A work area that misses the monitor (stale, or for another screen) is no help: the
    // monitor's bounds serve.
    {"WorkAreaElsewhere",
     {0, 0, 1920, 1080},
     {1920, 0, 1920, 1080},
     OPENBOX_LIKE,
     320,
     70,
     true,
     true},
};

void PrintTo(const PlacementCase &c, std::ostream *out) {
    *out << c.name;
}

class WindowPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacement, CentresWhatFitsAndKeepsTheTitleBarOnScreen) {
    const PlacementCase &c = GetParam();
    const Placement placed = place_window(c.monitor, c.work_area, WIDTH, HEIGHT, c.frame);
    EXPECT_EQ(placed.x, c.x);
    EXPECT_EQ(placed.y, c.y);
    EXPECT_EQ(placed.fits_across, c.fits_across);
    EXPECT_EQ(placed.fits_down, c.fits_down);

    // What a user sees, whatever the numbers: the frame's top-left inside the area placed in
    // (the title bar can be grabbed), and on an axis that fits the frame centred within 1 px.
    const PlacementBox &area = placed.area;
    const int frame_x = placed.x - c.frame.left;
    const int frame_y = placed.y - c.frame.top;
    const int frame_w = c.frame.left + WIDTH + c.frame.right;
    const int frame_h = c.frame.top + HEIGHT + c.frame.bottom;
    EXPECT_GE(frame_x, area.x);
    EXPECT_GE(frame_y, area.y);
    EXPECT_GE(frame_x, c.monitor.x);
    EXPECT_GE(frame_y, c.monitor.y);
    if (c.fits_across) {
        EXPECT_LE(std::abs((frame_x - area.x) - (area.x + area.w - (frame_x + frame_w))), 1);
    }
    if (c.fits_down) {
        EXPECT_LE(std::abs((frame_y - area.y) - (area.y + area.h - (frame_y + frame_h))), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPlacement, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<PlacementCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

// Configuration, start-up and shutdown (what the log makes of what stands at its name:
// hostile_file_test.cpp).
#include "library_fixture.h"

#include <sys/stat.h>
#include <climits>
#include <unistd.h>

namespace {

// One call to SetScreenMode() and the value it must return; the refresh rate is not part of a
// case, since the test passes 60 each time.
struct ScreenMode {
    int width, height, depth;
    int result;
};

const ScreenMode SCREEN_MODES[] = {
    {1280, 960, 32, 0},
    {1280, 960, 16, 0},
    {1280, 960, 8, 0},
    {1280, 960, 0, 0},
    {1, 1, 32, 0},
    {0, 960, 32, -1},
    {1280, 0, 32, -1},
    {-1280, 960, 32, -1},
    {1280, -1, 32, -1},
    {1280, 960, 24, -1},
    {1280, 960, 15, -1},
    {1280, 960, 64, -1},
    {1280, 960, -32, -1},
    // The largest side the decoder takes is the largest back buffer.
    {16384, 1, 32, 0},
    {1, 16384, 32, 0},
    {16385, 1, 32, -1},
    {1, 16385, 32, -1},
    {INT_MAX, INT_MAX, 32, -1},
};

// Derives from the plain gtest base, not LibraryTest, because the mode has to be set before
// InitLibrary() and LibraryTest::SetUp() has already started the library.
class ScreenModeTest : public ::testing::TestWithParam<ScreenMode> {};

TEST_P(ScreenModeTest, RefusesBadValuesAndRecordsNothing) {
    const ScreenMode &mode = GetParam();
    fixture::ScratchDir dir;
    fixture::WorkingDirectory cwd(dir.path());
    // A valid mode recorded first gives a refused call something to leave in place: after {1280,
    // 960, 24} the buffer must still be 7 wide.
    ASSERT_EQ(SetScreenMode(7, 5, 32, 60), 0);
    EXPECT_EQ(SetScreenMode(mode.width, mode.height, mode.depth, 60), mode.result);
    // The back buffer takes the size last recorded.
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    int want_width = mode.result == 0 ? mode.width : 7;
    int handle = LoadImageFile("none.png", 0);
    EXPECT_EQ(handle, -1);
    std::vector<std::uint8_t> white(4, 255);
    fixture::write_file(dir.file("w.png"), fixture::make_rgba_png(1, 1, white));
    int image = LoadImageFile("w.png", 0);
    ASSERT_GE(image, 0);
    // The one-pixel white image goes in the last column the expected width allows, and the next
    // column must read 0. For {1280, 960, 32} those are x = 1279 and 1280; for a refused mode, 6
    // and 7.
    EXPECT_EQ(DrawImage(want_width - 1, 0, image, 0), 0);
    EXPECT_EQ(gamelib::memory::back_buffer_pixel(want_width - 1, 0), 0xFFFFFFu);
    EXPECT_EQ(gamelib::memory::back_buffer_pixel(want_width, 0), 0u);
    EXPECT_EQ(ShutdownLibrary(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenModeTest, ::testing::ValuesIn(SCREEN_MODES));

// Needs the library stopped on entry, as the first four calls check what each returns before any
// start.
TEST(Lifecycle, StartIsIdempotentAndShutdownWithoutStartDoesNothing) {
    fixture::ScratchDir dir;
    fixture::WorkingDirectory cwd(dir.path());
    EXPECT_EQ(ShutdownLibrary(), 0);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(SetDrawTarget(DRAW_TARGET_BACK), -1);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(InitLibrary(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(ShutdownLibrary(), 0);
    EXPECT_EQ(ShutdownLibrary(), 0);
}

TEST(Lifecycle, ShutdownRestoresTheWorkingDirectoryOfStartUp) {
    fixture::ScratchDir dir;
    fixture::WorkingDirectory cwd(dir.path());
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(InitLibrary(), 0);
    // The relative name resolves only if start-up left the process in the scratch directory.
    ASSERT_EQ(chdir("elsewhere"), 0);
    ASSERT_EQ(ShutdownLibrary(), 0);
    char here[4096] = {};
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    char want[4096] = {};
    // getcwd() reports a path free of symbolic links, so the scratch path is resolved before the
    // two are compared.
    ASSERT_NE(realpath(dir.path().c_str(), want), nullptr);
    EXPECT_STREQ(here, want);
}

} // namespace

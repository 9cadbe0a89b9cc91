// A caller's mistake that the API answers with -1 says why in the log the first time, and
// only then: a frame loop that repeats it every pass must not fill Log.txt.
#include "library_fixture.h"

#include <functional>
#include <string>

namespace {

struct MistakeCase {
    const char *name;
    std::function<int(int handle)> call; // with a released image's handle
    const char *line;
    bool stopped = false; // the call stops the library: the held lines reach Log.txt at the
                          // next start
};

const MistakeCase MISTAKE_CASES[] = {
    {"draw_released", [](int handle) { return DrawImage(0, 0, handle, 0); },
     "Graphics: DrawImage(): %d names no image (released, or never loaded)"},
    {"draw_failed_load", [](int) { return DrawImage(0, 0, -1, 0); },
     "Graphics: DrawImage(): -1 names no image (LoadImageFile() failed for it)"},
    {"rect_released", [](int handle) { return DrawImageRect(0, 0, 0, 0, 1, 1, handle, 0, 0, 0); },
     "Graphics: DrawImageRect(): %d names no image (released, or never loaded)"},
    {"rect_empty", [](int) { return DrawImageRect(0, 0, 0, 0, 0, 4, 0, 0, 0, 0); },
     "Graphics: DrawImageRect(): a 0 x 4 part draws nothing"},
    {"release_twice", [](int handle) { return ReleaseImage(handle, 0); },
     "Image: ReleaseImage(): %d names no image (released, or never loaded)"},
    {"flip_after_shutdown",
     [](int) {
         (void)ShutdownLibrary();
         return FlipScreen();
     },
     "Graphics: FlipScreen() before InitLibrary()", true},
};

class MistakeTest : public LibraryTest, public ::testing::WithParamInterface<MistakeCase> {};

TEST_P(MistakeTest, AnswersMinusOneEveryTimeAndLogsTheFirst) {
    const MistakeCase &c = GetParam();
    int handle = load("px.png", fixture::make_rgb_png(1, 1, {255, 255, 255}));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ReleaseImage(handle, 0), 0);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(c.call(handle), -1) << "pass " << pass;
    }
    if (c.stopped) {
        ASSERT_EQ(InitLibrary(), 0);
    }
    char line[160] = {};
    std::snprintf(line, sizeof line, c.line, handle);
    std::string log = log_text();
    EXPECT_EQ(count_of(log, line), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Calls, MistakeTest, ::testing::ValuesIn(MISTAKE_CASES),
                         [](const ::testing::TestParamInfo<MistakeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(LibraryTest, AMistakeIsLoggedAgainInTheNextRun) {
    const std::string line = "Graphics: DrawImage(): 12345 names no image";
    EXPECT_EQ(DrawImage(0, 0, 12345, 0), -1);
    EXPECT_EQ(DrawImage(0, 0, 12345, 0), -1);
    ASSERT_EQ(ShutdownLibrary(), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(DrawImage(0, 0, 12345, 0), -1);
    EXPECT_EQ(count_of(log_text(), line), 1) << "a new run starts a new log";
}

} // namespace

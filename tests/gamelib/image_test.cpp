// Image handles through the public API: what a handle names over its life. What each kind of bad
// file makes LoadImageFile() return and log is in hostile_file_test.cpp.
#include "library_fixture.h"

namespace {

std::vector<std::uint8_t> small_png() {
    return fixture::make_rgba_png(2, 2, std::vector<std::uint8_t>(16, 200));
}

TEST_F(LibraryTest, HandleNamesItsImageUntilReleasedAndNeverAfter) {
    int first = load("a.png", small_png());
    ASSERT_GE(first, 0);
    EXPECT_EQ(DrawImage(0, 0, first, 1), 0);
    EXPECT_EQ(ReleaseImage(first, 0), 0);
    EXPECT_EQ(ReleaseImage(first, 0), -1);
    EXPECT_EQ(DrawImage(0, 0, first, 1), -1);
    EXPECT_EQ(DrawImageRect(0, 0, 0, 0, 1, 1, first, 1, 0, 0), -1);
    // The freed slot is used again, under a handle the old one cannot pass for.
    int second = load("a.png", small_png());
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(DrawImage(0, 0, first, 1), -1);
    EXPECT_EQ(DrawImage(0, 0, second, 1), 0);
}

TEST_F(LibraryTest, HandlesThatNameNothingAreRefused) {
    for (int handle : {-1, -2, 0, 1, 4095, 4096, 1 << 30}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(DrawImage(0, 0, handle, 0), -1);
        EXPECT_EQ(DrawImageRect(0, 0, 0, 0, 1, 1, handle, 0, 0, 0), -1);
        EXPECT_EQ(ReleaseImage(handle, 0), -1);
    }
}

TEST_F(LibraryTest, TwoLoadsGiveTwoLiveHandles) {
    int a = load("a.png", small_png());
    int b = load("b.png", small_png());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(ReleaseImage(a, 0), 0);
    EXPECT_EQ(DrawImage(0, 0, b, 0), 0);
}

TEST(ImageBeforeStart, LoadNeedsTheLibraryStarted) {
    EXPECT_EQ(LoadImageFile("data/texture/bullet2.png", 0), -1);
    EXPECT_EQ(DrawImage(0, 0, 0, 0), -1);
    EXPECT_EQ(ReleaseImage(0, 0), -1);
}

TEST_F(LibraryTest, ShutdownFreesImagesStillLoaded) {
    int handle = load("a.png", small_png());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(ShutdownLibrary(), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(DrawImage(0, 0, handle, 0), -1);
}

} // namespace

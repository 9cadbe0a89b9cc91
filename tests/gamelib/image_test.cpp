// Image handles and load failures through the public API: what a handle names over its life,
// and the log line each failure leaves.
#include "library_fixture.h"

#include <filesystem>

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

struct LoadFailure {
    const char *name;
    const char *path;         // relative to the scratch directory
    const char *content;      // written at path first; null: nothing there
    const char *log_line;     // the line the failure must leave in Log.txt
};

const LoadFailure LOAD_FAILURES[] = {
    {"missing", "missing.png", nullptr, "画像ファイル missing.png がありません\n"},
    {"missing_dir", "no/such/dir.png", nullptr, "画像ファイル no/such/dir.png がありません\n"},
    {"not_an_image", "text.png", "just some text\n", "Image File Load Error : text.png \n"},
    {"empty", "empty.png", "", "Image File Load Error : empty.png \n"},
    {"signature_only", "sig.png", "\x89PNG\r\n\x1a\n", "Image File Load Error : sig.png \n"},
};

class LoadFailureTest : public LibraryTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadFailureTest, ReturnsMinusOneAndLogsWhy) {
    const LoadFailure &c = GetParam();
    if (c.content != nullptr) {
        std::string text(c.content);
        fixture::write_file(scratch_.file(c.path), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    EXPECT_EQ(LoadImageFile(c.path, 0), -1);
    EXPECT_NE(log_text().find(c.log_line), std::string::npos) << "log:\n" << log_text();
    // No slot was taken: the next good load still works and the table is not disturbed.
    EXPECT_GE(load("good.png", small_png()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailureTest, ::testing::ValuesIn(LOAD_FAILURES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LibraryTest, ADirectoryAtThePathCannotBeOpened) {
    ASSERT_TRUE(std::filesystem::create_directory(scratch_.file("dir.png")));
    EXPECT_EQ(LoadImageFile("dir.png", 0), -1);
    EXPECT_NE(log_text().find("画像ファイル dir.png がありません\n"), std::string::npos);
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

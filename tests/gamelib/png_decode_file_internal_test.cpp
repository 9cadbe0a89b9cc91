// The PNG decoder reading files, tested from inside the library: every kind of bad file in the
// shared table (from its path, and from memory where it is bytes) and the paths that reach a good
// file.
//
// DEPENDS ON:   gamelib/src/decode/png_decode.h, tests/support/png_fixture.h (PNGs made by libpng's
//               encoder), bad_files.h and posix_fixture.h (the bad files, the FIFO guard and the
//               descriptor count), GoogleTest, POSIX (symlinks).
// LEAVES OUT:   decoding itself (png_decode_internal_test.cpp).
#include "decode/png_decode.h"
#include "png_decode_checks.h"
#include "support/bad_files.h"
#include "support/png_fixture.h"
#include "support/posix_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using gamelib::detail::decode_png_file;
using gamelib::detail::DecodedImage;
using gamelib::detail::PngStatus;
using png_checks::decode;
using png_checks::expect_sentinel;
using png_checks::sentinel_image;
using png_checks::status_name;
using Bytes = std::vector<std::uint8_t>;

//====================================================================================
// Bad files: every kind is one row of the table in support/bad_files.h
//====================================================================================

// The status behind each of the failure lines LoadImageFile() logs
PngStatus status_for(fixture::LoadLine line) {
    return line == fixture::LoadLine::Missing ? PngStatus::CannotOpen : PngStatus::NotDecodable;
}

class PngDecodeBadFile : public testing::TestWithParam<fixture::BadFile> {};

// From the path, and from memory as well where the case is bytes: the status, the reason for the
// log, the output left as it was, no descriptor left open and no open() stuck on a FIFO.
TEST_P(PngDecodeBadFile, RefusedWithItsReasonAndOutputUntouched) {
    const fixture::BadFile &c = GetParam();
    if (c.unprivileged && !fixture::can_drop_privileges()) {
        GTEST_SKIP() << "running as root, and cannot switch to an unprivileged user";
    }
    fixture::ScratchDir dir;
    fixture::WorkingDirectory here(dir.path());
    fixture::plant_bad_file(c);

    DecodedImage image = sentinel_image();
    std::string detail;
    PngStatus status = PngStatus::Ok;
    const fixture::BadFileRun run = fixture::run_against(
        c, [&] { status = decode_png_file(fixture::BAD_FILE_PATH, image, &detail); });
    EXPECT_FALSE(run.blocked) << "decode_png_file() blocked in open() until a writer arrived";
    EXPECT_EQ(run.descriptors_left, 0) << "file descriptor leaked";
    EXPECT_EQ(status_name(status), std::string(status_name(status_for(c.line)))) << detail;
    expect_sentinel(image);
    if (c.reason != fixture::LIBPNG_WORDING) {
        EXPECT_EQ(detail, c.reason);
    } else {
        EXPECT_FALSE(detail.empty()) << "no reason given for the log";
    }

    if (c.content != nullptr) {
        // A buffer of exactly the file's size, so a read past the end is a read past an allocation
        const Bytes png = c.content();
        DecodedImage from_memory = sentinel_image();
        std::string memory_detail;
        EXPECT_EQ(status_name(decode(png, from_memory, &memory_detail)),
                  std::string("NotDecodable"));
        expect_sentinel(from_memory);
        EXPECT_EQ(memory_detail, detail) << "the same bytes from memory";
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheSheetPath, PngDecodeBadFile, testing::ValuesIn(fixture::bad_files()),
                         [](const auto &info) { return std::string(info.param.name); });

//====================================================================================
// Files
//====================================================================================

// 3x2 RGBA with one fully transparent pixel
const Bytes SMALL_RGBA = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 0,
                          1,  2,  3,  255, 4,  5,  6,  128, 7,  8,  9,  255};

void expect_small_rgba(const DecodedImage &image) {
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_EQ(image.rgba, SMALL_RGBA);
}

std::string small_png_file(const fixture::ScratchDir &dir, const std::string &name) {
    const std::string path = dir.file(name);
    fixture::write_file(path, fixture::make_rgba_png(3, 2, SMALL_RGBA));
    return path;
}

// Paths that reach a good PNG
struct GoodPath {
    const char *name;
    std::string (*prepare)(const fixture::ScratchDir &dir); // returns the path to decode
};

void PrintTo(const GoodPath &c, std::ostream *os) {
    *os << c.name;
}

const GoodPath GOOD_PATHS[] = {
    {"AbsolutePath",
     [](const fixture::ScratchDir &dir) { return small_png_file(dir, "sprite.png"); }},
    {"SymlinkToValidFile",
     [](const fixture::ScratchDir &dir) {
         small_png_file(dir, "sprite.png");
         fixture::check_posix(symlink("sprite.png", dir.file("alias.png").c_str()) == 0, "symlink");
         return dir.file("alias.png");
     }},
    // The decoder goes by content, so a PNG under another name still loads
    {"PngNamedBmp",
     [](const fixture::ScratchDir &dir) { return small_png_file(dir, "sprite.bmp"); }},
};

class PngDecodeGoodPath : public testing::TestWithParam<GoodPath> {};

TEST_P(PngDecodeGoodPath, DecodesAndLeavesNoDescriptor) {
    fixture::ScratchDir dir;
    const std::string path = GetParam().prepare(dir);
    const int descriptors_before = fixture::open_descriptor_count();
    DecodedImage image;
    std::string detail;
    EXPECT_EQ(status_name(decode_png_file(path.c_str(), image, &detail)), std::string("Ok"))
        << detail;
    EXPECT_EQ(fixture::open_descriptor_count(), descriptors_before) << "file descriptor leaked";
    expect_small_rgba(image);
}

INSTANTIATE_TEST_SUITE_P(Paths, PngDecodeGoodPath, testing::ValuesIn(GOOD_PATHS),
                         [](const auto &info) { return std::string(info.param.name); });

// The program loads "data/texture/bullet2.png" relative to where it was started
TEST(PngDecodeFileRelative, ResolvesAgainstWorkingDirectory) {
    fixture::ScratchDir dir;
    fixture::check_posix(mkdir(dir.file("texture").c_str(), 0755) == 0, "mkdir");
    small_png_file(dir, "texture/sprite.png");
    fixture::WorkingDirectory here(dir.path());

    DecodedImage image;
    std::string detail;
    ASSERT_EQ(decode_png_file("texture/sprite.png", image, &detail), PngStatus::Ok) << detail;
    expect_small_rgba(image);
    DecodedImage missing = sentinel_image();
    EXPECT_EQ(decode_png_file("sprite.png", missing, &detail), PngStatus::CannotOpen);
    expect_sentinel(missing);
}

} // namespace

// A started library on the headless backend, in a scratch working directory, for each test.
#ifndef TESTS_GAMELIB_LIBRARY_FIXTURE_H
#define TESTS_GAMELIB_LIBRARY_FIXTURE_H

#include "gamelib.h"
#include "gamelib_memory.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

constexpr int WIDTH = 40; // back buffer of the library under test, pixels
constexpr int HEIGHT = 30;

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        gamelib::memory::reset();
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(WIDTH, HEIGHT, 32, 60), 0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    }

    void TearDown() override {
        (void)ShutdownLibrary();
        gamelib::memory::reset();
        cwd_.reset();
    }

    // Write a PNG into the scratch directory and load it.
    int load(const std::string &name, const std::vector<std::uint8_t> &png) {
        fixture::write_file(scratch_.file(name), png);
        return LoadImageFile(name.c_str(), 0);
    }

    std::string log_text() const { return fixture::read_file(scratch_.file("Log.txt")); }

    fixture::ScratchDir scratch_;
    std::unique_ptr<fixture::WorkingDirectory> cwd_;
};

// How many times `part` stands in `text` (a log line, say).
inline int count_of(const std::string &text, const std::string &part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// 0xRRGGBB of a back buffer pixel.
inline std::uint32_t pixel(int x, int y) {
    return gamelib::memory::back_buffer_pixel(x, y);
}

#endif // TESTS_GAMELIB_LIBRARY_FIXTURE_H

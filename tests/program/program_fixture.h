// Runs the program's WinMain on the headless backend in a scratch working directory and
// captures what it prints on standard output.
#ifndef TESTS_PROGRAM_PROGRAM_FIXTURE_H
#define TESTS_PROGRAM_PROGRAM_FIXTURE_H

#include "compat/win32.h"
#include "gamelib_memory.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct ProgramRun {
    int status = 0;     // WinMain's result
    std::string output; // everything written to standard output
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { gamelib::memory::reset(); }
    void TearDown() override { gamelib::memory::reset(); }

    // Put the program's own sprite sheet where it looks for it.
    void install_sheet() {
        std::string sheet =
            fixture::read_file(std::string(SPIRAL_SOURCE_DIR) + "/data/texture/bullet2.png");
        std::vector<std::uint8_t> bytes(sheet.begin(), sheet.end());
        ASSERT_FALSE(bytes.empty());
        install_sheet_bytes(bytes);
    }

    void install_sheet_bytes(const std::vector<std::uint8_t> &png) {
        ASSERT_EQ(mkdir(scratch_.file("data").c_str(), 0755) == 0 || errno == EEXIST, true);
        ASSERT_EQ(mkdir(scratch_.file("data/texture").c_str(), 0755) == 0 || errno == EEXIST, true);
        fixture::write_file(scratch_.file("data/texture/bullet2.png"), png);
    }

    ProgramRun run() {
        fixture::WorkingDirectory cwd(scratch_.path());
        return run_here();
    }

    // Run from the working directory as it is; standard output is captured in the scratch
    // directory.
    ProgramRun run_here() {
        std::string capture = scratch_.file("stdout.txt");
        fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        ProgramRun result;
        result.status = WinMain(nullptr, nullptr, nullptr, 10);
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        result.output = fixture::read_file(capture);
        return result;
    }

    // The lines the start-up prints when the working directory is the scratch directory.
    std::string startup_lines(int handle) const {
        char here[4096] = {};
        if (realpath(scratch_.path().c_str(), here) == nullptr) {
            return "";
        }
        std::string path = std::string(here) + "/data/texture/bullet2.png";
        return "FullPath : " + path + "\nFullPath Length : " + std::to_string(path.size()) +
               "\nFilePart : bullet2.png\n" + SOURCE_CPP_PATH + "[" +
               std::to_string(SHEET_LOAD_LINE) + "]:" + std::to_string(handle) + "\n";
    }

    std::string log_text() const { return fixture::read_file(scratch_.file("Log.txt")); }

    fixture::ScratchDir scratch_;
};

#endif // TESTS_PROGRAM_PROGRAM_FIXTURE_H

// For the one-copy and log start tests: each runs in a scratch working directory, with the log
// closed and no lock held before and after.
#ifndef TESTS_GAMELIB_INSTANCE_FIXTURE_H
#define TESTS_GAMELIB_INSTANCE_FIXTURE_H

#include "log/log.h"
#include "platform/single_instance.h"
#include "support/png_fixture.h"
#include "support/posix_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

// What a second copy writes, to its own log and the running copy's, as it refuses to run.
inline constexpr const char *STARTED_TWICE_LINES =
    "二重起動されています、ソフトを終了します\n"
    "gamelib: started twice: another copy is already running for this user, so this one ends\n";

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        gamelib::detail::log_close();
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
    }
    void TearDown() override {
        gamelib::detail::instance_release();
        gamelib::detail::log_close();
        cwd_.reset();
    }

    fixture::ScratchDir scratch_;
    std::unique_ptr<fixture::WorkingDirectory> cwd_;
};

// A private directory of this user's at `path`, made now.
inline std::string make_private_dir(const std::string &path) {
    fixture::check_posix(mkdir(path.c_str(), 0700) == 0, "mkdir");
    return path;
}

#endif // TESTS_GAMELIB_INSTANCE_FIXTURE_H

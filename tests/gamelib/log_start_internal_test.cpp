// When and how Log.txt is started: lines wait in memory until the copy knows whether it runs;
// the running copy makes the file afresh and names it in the lock file; a refused copy adds to
// that file only when it is its own directory's Log.txt, and never trusts a record left there
// by an earlier run.
#include "log/log.h"
#include "platform/single_instance.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

namespace {

using namespace gamelib::detail;

constexpr const char *STALE = "left by an earlier run\n";

void write_text(const std::string &path, const std::string &text) {
    fixture::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

LogFile identity_of(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {true, info.st_dev, info.st_ino};
}

class LogStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_close();
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
        write_text("Log.txt", STALE);
    }
    void TearDown() override {
        log_close();
        cwd_.reset();
    }

    fixture::ScratchDir scratch_;
    std::unique_ptr<fixture::WorkingDirectory> cwd_;
};

TEST_F(LogStartTest, LinesWaitInMemoryUntilTheStartThenGoFirst) {
    log_line("first");
    log_line("second");
    EXPECT_EQ(fixture::read_file("Log.txt"), STALE) << "Log.txt touched before the start";
    LogFile made = log_start_fresh();
    log_line("third");
    EXPECT_TRUE(made.present);
    EXPECT_EQ(fixture::read_file("Log.txt"), "first\nsecond\nthird\n");
    EXPECT_EQ(made.inode, identity_of("Log.txt").inode);
}

struct BesideCase {
    const char *name;
    enum { ThisFile, OtherFile, NoLog } running; // what the running copy's log is
    bool appends;                                // else Log.txt is made afresh
};

const BesideCase BESIDE_CASES[] = {
    {"running_copys_log_is_this_directorys", BesideCase::ThisFile, true},
    {"running_copys_log_is_elsewhere", BesideCase::OtherFile, false},
    {"running_copy_has_no_log", BesideCase::NoLog, false},
};

class BesideTest : public LogStartTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(BesideTest, AppendsOnlyToTheRunningCopysOwnFile) {
    const BesideCase &c = GetParam();
    write_text("elsewhere.txt", "another directory's log\n");
    LogFile running = c.running == BesideCase::ThisFile    ? identity_of("Log.txt")
                      : c.running == BesideCase::OtherFile ? identity_of("elsewhere.txt")
                                                           : LogFile{};
    log_line("refused");
    (void)log_start_beside(running);
    EXPECT_EQ(fixture::read_file("Log.txt"), std::string(c.appends ? STALE : "") + "refused\n");
    EXPECT_EQ(fixture::read_file("elsewhere.txt"), "another directory's log\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, BesideTest, ::testing::ValuesIn(BESIDE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// A child that starts as the running copy in `dir` with `lock_dir`, then waits to be killed.
pid_t run_copy_in_child(const std::string &dir, const std::string &lock_dir) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        char result = 'n';
        if (chdir(dir.c_str()) == 0) {
            log_close();
            log_line("running copy");
            result = instance_start(lock_dir) == InstanceClaim::Claimed ? 'y' : 'n';
        }
        (void)write(ready[1], &result, 1);
        pause();
        _exit(0);
    }
    char result = 0;
    (void)read(ready[0], &result, 1);
    close(ready[0]);
    close(ready[1]);
    return result == 'y' ? child : -1;
}

TEST_F(LogStartTest, RefusedCopyAddsToTheRunningCopysLogAndNoOtherDirectorys) {
    std::string lock_dir = scratch_.file("lock");
    std::string mine = scratch_.file("running");
    std::string other = scratch_.file("other");
    for (const std::string &dir : {lock_dir, mine, other}) {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    // An earlier run left its record in the lock file, naming the log in `other`.
    write_text(other + "/Log.txt", STALE);
    LogFile earlier = identity_of(other + "/Log.txt");
    char record[64] = {};
    std::snprintf(record, sizeof record, "log %" PRIuMAX " %" PRIuMAX "\n",
                  static_cast<uintmax_t>(earlier.device), static_cast<uintmax_t>(earlier.inode));
    write_text(lock_dir + "/D123987X.lock", record);

    pid_t holder = run_copy_in_child(mine, lock_dir);
    ASSERT_GT(holder, 0);

    {
        fixture::WorkingDirectory cwd(other);
        log_close();
        log_line("refused elsewhere");
        EXPECT_EQ(instance_start(lock_dir), InstanceClaim::HeldElsewhere);
        log_close();
    }
    {
        fixture::WorkingDirectory cwd(mine);
        log_close();
        log_line("refused beside it");
        EXPECT_EQ(instance_start(lock_dir), InstanceClaim::HeldElsewhere);
        log_close();
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    EXPECT_EQ(fixture::read_file(other + "/Log.txt"), "refused elsewhere\n")
        << "the earlier run's record was taken for the running copy's";
    EXPECT_EQ(fixture::read_file(mine + "/Log.txt"), "running copy\nrefused beside it\n");
}

} // namespace

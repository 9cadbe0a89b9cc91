// When and how Log.txt is started: lines wait in memory until the copy knows whether it runs;
// a log another copy writes is added to and never replaced; a refused copy adds its refusal to
// the running copy's log when that is its own directory's Log.txt, and to no other directory's;
// and a running copy stopped between its claim and its log loses no refusal.
#include "instance_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace gamelib::detail;
using fixture::ChildProcess;

constexpr const char *OLD = "left by an earlier run\n";
constexpr const char *REFUSAL = STARTED_TWICE_LINES;

// `text` with every '@' replaced by the name line each copy's lines begin with.
std::string named(const std::string &text) {
    std::string out;
    for (char c : text) {
        out += c == '@' ? std::string(log_name_line()) + "\n" : std::string(1, c);
    }
    return out;
}

void write_text(const std::string &path, const std::string &text) {
    fixture::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

using LogStartTest = InstanceTest;

TEST_F(LogStartTest, LinesWaitInMemoryUntilTheStartThenGoFirst) {
    write_text("Log.txt", OLD);
    log_line("first");
    log_line("second");
    EXPECT_EQ(fixture::read_file("Log.txt"), OLD) << "Log.txt touched before the start";
    EXPECT_TRUE(log_start());
    log_line("third");
    EXPECT_EQ(fixture::read_file("Log.txt"), named("@first\nsecond\nthird\n"));
}

// What a start makes of the Log.txt it finds, after one held line.
struct StartCase {
    const char *name;
    bool undecided;                               // log_start_undecided(), else log_start()
    enum { NoLog, OldLog, Writing, Ended } there; // what stands in the directory first
    const char *log;                              // Log.txt afterwards ('@': the name line)
};

void PrintTo(const StartCase &c, std::ostream *os) {
    *os << c.name;
}

const StartCase START_CASES[] = {
    {"makes_one", false, StartCase::NoLog, "@line\n"},
    {"replaces_an_old_log", false, StartCase::OldLog, "@line\n"},
    {"adds_to_a_log_another_copy_writes", false, StartCase::Writing, "@other copy\n@line\n"},
    {"replaces_the_log_of_a_copy_that_ended", false, StartCase::Ended, "@line\n"},
    {"undecided_makes_one", true, StartCase::NoLog, "@line\n"},
    {"undecided_adds_to_an_old_log", true, StartCase::OldLog, "left by an earlier run\n@line\n"},
    {"undecided_adds_to_a_log_another_copy_writes", true, StartCase::Writing,
     "@other copy\n@line\n"},
};

class StartTest : public LogStartTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, LeavesTheLogItShould) {
    const StartCase &c = GetParam();
    if (c.there == StartCase::OldLog) {
        write_text("Log.txt", OLD);
    }
    std::unique_ptr<ChildProcess> other;
    if (c.there == StartCase::Writing || c.there == StartCase::Ended) {
        other = std::make_unique<ChildProcess>([](const ChildProcess::Report &report) {
            log_close();
            log_line("other copy");
            report(log_start() ? 'y' : 'n');
        });
        ASSERT_EQ(other->first(), 'y');
        if (c.there == StartCase::Ended) {
            other->kill();
        }
    }
    log_line("line");
    if (c.undecided) {
        log_start_undecided();
    } else {
        EXPECT_TRUE(log_start());
    }
    EXPECT_EQ(fixture::read_file("Log.txt"), named(c.log));
}

INSTANTIATE_TEST_SUITE_P(Cases, StartTest, ::testing::ValuesIn(START_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// A copy that runs with its lock in `place` and its log in `dir`, then waits to be killed.
ChildProcess running_copy(const std::string &dir, const std::string &place) {
    return ChildProcess([dir, place](const ChildProcess::Report &report) {
        char result = 'n';
        if (chdir(dir.c_str()) == 0) {
            log_close();
            log_line("running copy");
            result = instance_start({place}) == InstanceClaim::Claimed ? 'y' : 'n';
        }
        report(result);
    });
}

TEST_F(LogStartTest, RefusedCopyAddsToTheRunningCopysLogAndNoOtherDirectorys) {
    const std::string place = make_private_dir(scratch_.file("lock"));
    const std::string mine = make_private_dir(scratch_.file("running"));
    const std::string other = make_private_dir(scratch_.file("other"));
    write_text(other + "/Log.txt", OLD);
    ChildProcess runner = running_copy(mine, place);
    ASSERT_EQ(runner.first(), 'y');
    for (const std::string &dir : {other, mine}) {
        fixture::WorkingDirectory cwd(dir);
        log_close();
        log_line("refused");
        EXPECT_EQ(instance_start({place}), InstanceClaim::HeldElsewhere);
        log_close();
    }
    EXPECT_EQ(fixture::read_file(other + "/Log.txt"), named("@refused\n") + REFUSAL);
    EXPECT_EQ(fixture::read_file(mine + "/Log.txt"),
              named("@running copy\ngamelib: one copy per user: holding ") +
                  instance_lock_name(place) + named("\n@refused\n") + REFUSAL);
}

// True when `pid` waits for a lock it does not have yet.
bool waits_for_a_lock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode, holder;
        fields >> number >> arrow >> kind >> advisory >> mode >> holder;
        if (arrow == "->" && holder == std::to_string(pid)) {
            return true;
        }
    }
    return false;
}

// The running copy stops between its claim and its log, for as long as it takes another copy
// to start, be refused, and wait; the refusal still lands in the running copy's log, after
// the running copy's own lines.
TEST_F(LogStartTest, RunningCopyStoppedBetweenClaimAndLogLosesNoRefusal) {
    const std::string place = make_private_dir(scratch_.file("lock"));
    ChildProcess runner([place](const ChildProcess::Report &report) {
        log_close();
        log_line("running copy");
        if (instance_start_lock(place) != StartLock::Taken ||
            instance_claim(place) != InstanceClaim::Claimed) {
            report('n');
            return;
        }
        report('c');
        raise(SIGSTOP);
        (void)log_start();
        instance_start_unlock();
        report('l');
    });
    ASSERT_EQ(runner.first(), 'c');
    int status = 0;
    ASSERT_EQ(waitpid(runner.pid(), &status, WUNTRACED), runner.pid());
    ASSERT_TRUE(WIFSTOPPED(status));

    ChildProcess refused([place](const ChildProcess::Report &report) {
        report('s');
        log_close();
        log_line("refused copy");
        report(instance_start({place}) == InstanceClaim::HeldElsewhere ? 'r' : 'x');
    });
    ASSERT_EQ(refused.first(), 's');
    // Until it waits on the start lock; had it given up instead, it would have reported.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waits_for_a_lock(refused.pid())) {
        ASSERT_FALSE(refused.has_report()) << "the refused copy went on while the running copy "
                                              "was stopped";
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "never waited for the start lock";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(runner.pid(), SIGCONT), 0);
    EXPECT_EQ(runner.next(), 'l');
    EXPECT_EQ(refused.next(), 'r');
    EXPECT_EQ(fixture::read_file("Log.txt"), named("@running copy\n@refused copy\n") + REFUSAL);
}

} // namespace

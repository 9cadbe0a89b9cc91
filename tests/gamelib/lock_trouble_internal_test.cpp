// Log.txt and the one-copy start-up where locks give trouble: a working directory whose file
// system cannot lock (flock() fails there, injected: the binary is linked with
// --wrap=flock), and locks another process holds for longer than a start-up waits. No log is
// replaced then on a guess: an existing Log.txt is added to, and the first line this copy adds
// says why; no wait lasts beyond the bound, and a copy refused after it still adds its lines.
#include "instance_fixture.h"
#include "platform/lock_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

// flock() as the library and these tests call it: failing with g_flock_error for every file
// under g_lockless_dir (standing in for a mount without a lock daemon), the real call elsewhere.
namespace {
std::string g_lockless_dir;
int g_flock_error = 0;
} // namespace

extern "C" int __real_flock(int fd, int operation);

extern "C" int __wrap_flock(int fd, int operation) {
    if (!g_lockless_dir.empty()) {
        char path[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        if (length > 0 &&
            std::string(path, static_cast<size_t>(length)).rfind(g_lockless_dir, 0) == 0) {
            errno = g_flock_error;
            return -1;
        }
    }
    return __real_flock(fd, operation);
}

namespace {

using namespace gamelib::detail;
using fixture::ChildProcess;

constexpr const char *OLD = "left by an earlier run\n";
constexpr const char *REFUSAL = STARTED_TWICE_LINES;
constexpr std::int64_t SHORT_WAIT_NS = 200'000'000; // the bound these tests set
constexpr auto HUNG = std::chrono::seconds(60);     // a start-up not back by then waits unbounded

void write_text(const std::string &path, const std::string &text) {
    fixture::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class LockTroubleTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        place_ = make_private_dir(scratch_.file("place"));
        work_ = make_private_dir(scratch_.file("work"));
        lock_wait_set_for_tests(SHORT_WAIT_NS);
    }
    void TearDown() override {
        g_lockless_dir.clear();
        lock_wait_set_for_tests(0);
        InstanceTest::TearDown();
    }

    // A copy started in work_ with its lock in place_: reports 'c' (runs), 'r' (refused) or
    // 'u' (runs without the check). A start-up that does not come back fails the test.
    char start_copy(const char *line) {
        const std::string place = place_;
        const std::string work = work_;
        ChildProcess copy([place, work, line](const ChildProcess::Report &report) {
            report('s');
            if (chdir(work.c_str()) != 0) {
                report('?');
                return;
            }
            log_close();
            log_line("%s", line);
            fixture::StderrCapture quiet;
            const InstanceClaim claim = instance_start({place});
            report(claim == InstanceClaim::HeldElsewhere ? 'r'
                   : claim == InstanceClaim::Claimed     ? 'c'
                                                         : 'u');
        });
        EXPECT_EQ(copy.first(), 's');
        const auto give_up = std::chrono::steady_clock::now() + HUNG;
        while (!copy.has_report()) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the start-up waits for ever";
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return copy.next();
    }

    std::string log() const { return fixture::read_file(work_ + "/Log.txt"); }

    std::string place_;
    std::string work_;
};

//------------------------------------------------------------------------------------
// A working directory that cannot be locked
//------------------------------------------------------------------------------------

struct LocklessCase {
    const char *name;
    int error; // what flock() fails with in the working directory
};

void PrintTo(const LocklessCase &c, std::ostream *os) {
    *os << c.name;
}

const LocklessCase LOCKLESS_CASES[] = {
    {"no_locks_available", ENOLCK},
    {"not_supported", EOPNOTSUPP},
    {"input_output_error", EIO},
};

class LocklessTest : public LockTroubleTest, public ::testing::WithParamInterface<LocklessCase> {};

// A copy that runs keeps its log; a refused copy beside it adds to that log, never replaces it;
// each says why in the line after its name line.
TEST_P(LocklessTest, RunningCopysLogIsAddedToNotReplaced) {
    const LocklessCase &c = GetParam();
    g_lockless_dir = work_;
    g_flock_error = c.error;
    const std::string why = "gamelib: cannot lock the working directory (" +
                            std::string(std::strerror(c.error)) +
                            "); adding to Log.txt instead of replacing it\n";
    const std::string name = std::string(log_name_line()) + "\n";
    const std::string place = place_;
    const std::string work = work_;
    ChildProcess running([place, work](const ChildProcess::Report &report) {
        log_close();
        log_line("running copy");
        report(chdir(work.c_str()) == 0 && instance_start({place}) == InstanceClaim::Claimed ? 'y'
                                                                                             : 'n');
        log_line("running copy goes on");
        report('l');
    });
    ASSERT_EQ(running.first(), 'y');
    ASSERT_EQ(running.next(), 'l');
    EXPECT_EQ(start_copy("refused copy"), 'r');
    EXPECT_EQ(log(), name + why + "running copy\ngamelib: one copy per user: holding " +
                         instance_lock_name(place_) + "\nrunning copy goes on\n" + name + why +
                         "refused copy\n" + REFUSAL);
}

// With no other copy about, an old log is kept all the same: nothing tells it is no one's.
TEST_P(LocklessTest, OldLogIsKept) {
    const LocklessCase &c = GetParam();
    g_lockless_dir = work_;
    g_flock_error = c.error;
    write_text(work_ + "/Log.txt", OLD);
    EXPECT_EQ(start_copy("this copy"), 'c');
    EXPECT_EQ(log(), std::string(OLD) + log_name_line() +
                         "\ngamelib: cannot lock the working directory (" + std::strerror(c.error) +
                         "); adding to Log.txt instead of replacing it\nthis copy\n"
                         "gamelib: one copy per user: holding " +
                         instance_lock_name(place_) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, LocklessTest, ::testing::ValuesIn(LOCKLESS_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

//------------------------------------------------------------------------------------
// Locks another process holds past the bound
//------------------------------------------------------------------------------------

struct HeldLock {
    const char *name;
    bool start_lock;      // the start lock is held (a hung copy), else the working directory
    bool claim_too;       // the holder also holds the one-copy lock: this copy is refused
    const char *log_then; // Log.txt after the copy's start and its name line, from OLD,
                          // "<lock>" for the one-copy lock
};

void PrintTo(const HeldLock &c, std::ostream *os) {
    *os << c.name;
}

const HeldLock HELD_LOCKS[] = {
    {"working_directory", false, false,
     "gamelib: another process kept the working directory locked for 0.2 s; adding to Log.txt "
     "instead of replacing it\nthis copy\ngamelib: one copy per user: holding <lock>\n"},
    {"start_lock_of_a_copy_hung_before_its_claim", true, false,
     "gamelib: the start lock beside <lock> stayed held by another process for 0.2 s; adding to "
     "Log.txt instead of replacing it\nthis copy\ngamelib: one copy per user: holding <lock>\n"},
    {"start_lock_of_a_hung_running_copy", true, true,
     "gamelib: the start lock beside <lock> stayed held by another process for 0.2 s; adding to "
     "Log.txt instead of replacing it\nthis copy\n二重起動されています、ソフトを終了します\n"
     "gamelib: started twice: another copy is already running for this user, so this one ends\n"},
};

class HeldLockTest : public LockTroubleTest, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(HeldLockTest, StartGoesOnPastTheBoundAndAddsToTheLog) {
    const HeldLock &c = GetParam();
    write_text(work_ + "/Log.txt", OLD);
    const std::string target =
        c.start_lock
            ? instance_lock_name(place_).substr(0, instance_lock_name(place_).size() - 5) + ".start"
            : work_;
    const std::string place = place_;
    const bool claim_too = c.claim_too;
    const bool claim_dir = !c.start_lock;
    ChildProcess holder([target, place, claim_too, claim_dir](const ChildProcess::Report &report) {
        const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | (claim_dir ? 0 : O_CREAT), 0600);
        const bool held = fd >= 0 && flock(fd, LOCK_EX) == 0 &&
                          (!claim_too || instance_claim(place) == InstanceClaim::Claimed);
        report(held ? 'y' : 'n');
    });
    ASSERT_EQ(holder.first(), 'y');
    EXPECT_EQ(start_copy("this copy"), c.claim_too ? 'r' : 'c');
    std::string expected = std::string(OLD) + log_name_line() + "\n" + c.log_then;
    for (std::size_t at; (at = expected.find("<lock>")) != std::string::npos;) {
        expected.replace(at, 6, instance_lock_name(place_));
    }
    EXPECT_EQ(log(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldLockTest, ::testing::ValuesIn(HELD_LOCKS),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

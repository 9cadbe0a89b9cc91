// The pacing sleep when the system's sleep fails: a signal's interruption is slept through to
// the same deadline; any other failure (an EINVAL, as one runtime gives for sleeps to an
// absolute deadline) is logged once and sleeps for the time left follow, never a busy loop.
// This binary replaces clock_nanosleep() with one that fails on request, so it is one of its
// own.
#include "log/log.h"
#include "platform/platform.h"
#include "core/state.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

constexpr int SPIN_LIMIT = 1000; // failed sleeps to a deadline in a row that count as spinning

struct Fake {
    int absolute_errors_left = 0; // the next sleeps to a deadline fail with `absolute_error`
    int absolute_error = 0;
    int absolute_calls = 0;
    int relative_calls = 0;
    int failed_in_a_row = 0;
    bool spun = false;
};

Fake g_fake;

int real_clock_nanosleep(clockid_t clock, int flags, const timespec *request, timespec *remain) {
    return syscall(SYS_clock_nanosleep, clock, flags, request, remain) == 0 ? 0 : errno;
}

} // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec *request,
                               timespec *remain) {
    if ((flags & TIMER_ABSTIME) == 0) {
        ++g_fake.relative_calls;
        return real_clock_nanosleep(clock, flags, request, remain);
    }
    ++g_fake.absolute_calls;
    if (g_fake.absolute_errors_left > 0) {
        --g_fake.absolute_errors_left;
        ++g_fake.failed_in_a_row;
        return g_fake.absolute_error;
    }
    if (g_fake.absolute_error != EINTR && g_fake.absolute_error != 0) {
        // Failing for ever from here: a caller still asking is spinning; let it go.
        if (++g_fake.failed_in_a_row < SPIN_LIMIT) {
            return g_fake.absolute_error;
        }
        g_fake.spun = true;
    }
    return real_clock_nanosleep(clock, flags, request, remain);
}

namespace {

using namespace gamelib::detail;

constexpr std::int64_t STEP_NS = 5000000; // 5 ms to each deadline

std::size_t count_of(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// One test, in order: the fallback, once taken, is kept for the rest of the process.
TEST(SleepUntil, RetriesOnlyASignalAndFallsBackWithoutSpinning) {
    fixture::ScratchDir dir;
    fixture::WorkingDirectory cwd(dir.path());
    log_close();
    ASSERT_TRUE(log_start());

    // Interrupted by a signal: the same deadline again, nothing logged.
    g_fake = Fake{};
    g_fake.absolute_error = EINTR;
    g_fake.absolute_errors_left = 2;
    std::int64_t deadline = monotonic_ns() + STEP_NS;
    sleep_until_ns(deadline);
    EXPECT_GE(monotonic_ns(), deadline);
    EXPECT_EQ(g_fake.absolute_calls, 3);
    EXPECT_EQ(g_fake.relative_calls, 0);

    // Any other failure, for ever: logged once, then sleeps for the time left.
    g_fake = Fake{};
    g_fake.absolute_error = EINVAL;
    for (int frame = 0; frame < 4; ++frame) {
        deadline = monotonic_ns() + STEP_NS;
        sleep_until_ns(deadline);
        EXPECT_GE(monotonic_ns(), deadline) << "woke early, frame " << frame;
    }
    EXPECT_FALSE(g_fake.spun) << "asked " << SPIN_LIMIT << " times in a row";
    EXPECT_EQ(g_fake.absolute_calls, 1) << "the failing sleep was tried again";
    EXPECT_GE(g_fake.relative_calls, 4);
    EXPECT_LE(g_fake.relative_calls, 4 * 4) << "more sleeps than a few wake-ups explain";
    log_close();
    const std::string log = fixture::read_file("Log.txt");
    EXPECT_EQ(count_of(log, "Time: sleeping to a deadline failed (Invalid argument); sleeping for "
                            "the time left instead\n"),
              1u)
        << log;
}

} // namespace

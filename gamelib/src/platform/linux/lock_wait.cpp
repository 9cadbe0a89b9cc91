// A wait in flock() with a bound: the blocking call itself (so the kernel queues the waiter,
// as /proc/locks shows), woken every WAKE_NS by a timer signal aimed at this thread alone, whose
// handler does nothing and is installed without SA_RESTART, so flock() returns EINTR and the
// deadline is looked at. The signal's earlier handler and this thread's mask are put back.
#include "platform/lock_wait.h"

#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace gamelib::detail {

namespace {

constexpr long WAKE_NS = 50'000'000; // 50 ms
constexpr int WAKE_SIGNAL = SIGALRM;

void on_wake(int) {
}

std::int64_t now_ns() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The timer and the handler for one wait; all undone when it goes.
class Waker {
public:
    Waker() {
        struct sigaction quiet {};
        quiet.sa_handler = on_wake;
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = 0; // no SA_RESTART: the wait must come back
        if (sigaction(WAKE_SIGNAL, &quiet, &saved_action_) != 0) {
            return;
        }
        sigset_t wake = {};
        sigemptyset(&wake);
        sigaddset(&wake, WAKE_SIGNAL);
        (void)pthread_sigmask(SIG_UNBLOCK, &wake, &saved_mask_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WAKE_SIGNAL;
        event._sigev_un._tid = gettid();
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
            restore();
            return;
        }
        const itimerspec every = {{0, WAKE_NS}, {0, WAKE_NS}};
        if (timer_settime(timer_, 0, &every, nullptr) != 0) {
            timer_delete(timer_);
            restore();
            return;
        }
        armed_ = true;
    }
    ~Waker() {
        if (armed_) {
            timer_delete(timer_);
            restore();
        }
    }
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    bool armed() const { return armed_; }

private:
    void restore() {
        (void)pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
        (void)sigaction(WAKE_SIGNAL, &saved_action_, nullptr);
    }

    struct sigaction saved_action_ {};
    sigset_t saved_mask_ = {};
    timer_t timer_ = {};
    bool armed_ = false;
};

} // namespace

LockWait flock_bounded(int fd, int operation, int &error) {
    error = 0;
    if (flock(fd, operation | LOCK_NB) == 0) {
        return LockWait::Taken;
    }
    if (errno != EWOULDBLOCK) {
        error = errno;
        return LockWait::Failed;
    }
    const std::int64_t deadline = now_ns() + lock_wait_ns();
    Waker waker;
    while (now_ns() < deadline) {
        // Without a timer, a wait that cannot block: look again after a short sleep.
        const int result = waker.armed() ? flock(fd, operation) : flock(fd, operation | LOCK_NB);
        if (result == 0) {
            return LockWait::Taken;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK && !waker.armed()) {
            const timespec pause = {0, WAKE_NS};
            (void)nanosleep(&pause, nullptr);
            continue;
        }
        error = errno;
        return LockWait::Failed;
    }
    return LockWait::TimedOut;
}

} // namespace gamelib::detail

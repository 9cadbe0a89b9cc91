// Test fixtures: the FIFO guard, the descriptor count and the unprivileged user.
//
// DEPENDS ON:   POSIX, Linux (/proc/self/fd, prctl), std::filesystem.
// LEAVES OUT:   anything about PNGs.
#include "support/posix_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace fixture {

namespace {

constexpr uid_t NOBODY = 65534;            // the unprivileged user root turns into
constexpr int FIFO_PATIENCE_SECONDS = 10;  // before a blocked open() is released and failed
constexpr int FIFO_RELEASE_PERIOD_MS = 10; // between two rounds of opening the other end

} // namespace

void check_posix(bool ok, const char *what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

Unprivileged::Unprivileged(bool wanted) {
    if (!wanted || geteuid() != 0) {
        return;
    }
    if (setegid(NOBODY) != 0) {
        failed_ = true;
        return;
    }
    if (seteuid(NOBODY) != 0) {
        (void)setegid(0);
        failed_ = true;
        return;
    }
    switched_ = true;
}

Unprivileged::~Unprivileged() {
    if (switched_) {
        (void)seteuid(0);
        (void)setegid(0);
        // A change of ids makes the process non-dumpable, which would keep LeakSanitizer from
        // attaching to it at exit and /proc/self from being read.
        (void)prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
}

bool can_drop_privileges() {
    Unprivileged probe(true);
    return !probe.failed();
}

FifoGuard::FifoGuard(const char *path) {
    if (path != nullptr) {
        thread_ = std::thread([this, where = std::string(path)] { watch(where); });
    }
}

FifoGuard::~FifoGuard() {
    (void)finish();
}

bool FifoGuard::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    returned_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    return released_;
}

void FifoGuard::watch(const std::string &path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (returned_.wait_for(lock, std::chrono::seconds(FIFO_PATIENCE_SECONDS),
                           [&] { return done_; })) {
        return;
    }
    released_ = true;
    // The released side may write into a FIFO nobody reads any more
    (void)std::signal(SIGPIPE, SIG_IGN);
    while (!done_) {
        lock.unlock();
        for (int flags : {O_RDONLY, O_WRONLY}) {
            const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                close(fd);
            }
        }
        lock.lock();
        returned_.wait_for(lock, std::chrono::milliseconds(FIFO_RELEASE_PERIOD_MS),
                           [&] { return done_; });
    }
}

} // namespace fixture

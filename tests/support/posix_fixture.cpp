// Test fixtures: the FIFO guard, the descriptor count, the unprivileged user, the forked child
// and the stderr capture.
//
// DEPENDS ON:   POSIX, Linux (/proc/self/fd, prctl), std::filesystem.
// LEAVES OUT:   anything about PNGs.
#include "support/posix_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixture {

namespace {

constexpr uid_t NOBODY = 65534;            // the unprivileged user root turns into
constexpr int FIFO_PATIENCE_SECONDS = 10;  // before a blocked open() is released and failed
constexpr int FIFO_RELEASE_PERIOD_MS = 10; // between two rounds of opening the other end

} // namespace

// The condition must be the call itself, or follow it directly, as the message is taken from
// errno.
void check_posix(bool ok, const char *what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

// Listing the directory opens a descriptor that is counted too, so only the difference between two
// counts means anything.
int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

Unprivileged::Unprivileged(bool wanted) {
    // A process that is not root is already bound by file modes and keeps its ids.
    if (!wanted || geteuid() != 0) {
        return;
    }
    // The group goes first: once the user is no longer root, setegid() would be refused. Only
    // effective ids change, so the destructor can return to root, where the order is reversed for
    // the same reason.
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
        // The path is copied into the thread, which may outlive the caller's string. A null path
        // starts no thread, and finish() then has nothing to join.
        thread_ = std::thread([this, where = std::string(path)] { watch(where); });
    }
}

FifoGuard::~FifoGuard() {
    (void)finish();
}

bool FifoGuard::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that watch() cannot miss the wake-up between testing the flag
        // and going to sleep.
        done_ = true;
    }
    returned_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Read after the join, when the thread can no longer write it.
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
    // One round may not be enough, as the call can open the FIFO again, so both ends are opened
    // until finish() reports its return.
    while (!done_) {
        lock.unlock();
        for (int flags : {O_RDONLY, O_WRONLY}) {
            // O_NONBLOCK keeps the guard from hanging as well. Opening the write end fails while
            // nobody reads, which is expected; the next round tries again.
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

ChildProcess::ChildProcess(const std::function<void(const Report &report)> &body) {
    int ends[2] = {-1, -1};
    check_posix(pipe(ends) == 0, "pipe");
    // Text still buffered would be copied by fork() and could be printed twice.
    std::fflush(nullptr);
    pid_ = fork();
    check_posix(pid_ >= 0, "fork");
    if (pid_ == 0) {
        close(ends[0]);
        const int out = ends[1];
        body([out](char c) { (void)write(out, &c, 1); });
        // The child must not return into the parent's test code. It waits to be killed, and the
        // loop covers signals that end pause().
        for (;;) {
            pause();
        }
    }
    // With the parent's write end open, next() would never see the end of the pipe after the child
    // died.
    close(ends[1]);
    pipe_ = ends[0];
    first_ = next();
}

ChildProcess::~ChildProcess() {
    kill();
    if (pipe_ >= 0) {
        close(pipe_);
    }
}

char ChildProcess::next() {
    char c = 0;
    ssize_t got = 0;
    while ((got = read(pipe_, &c, 1)) < 0 && errno == EINTR) {
    }
    // 0 stands for a closed pipe or a read error, so a report should be a non-zero character.
    return got == 1 ? c : 0;
}

bool ChildProcess::has_report() const {
    pollfd ready = {pipe_, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

bool ChildProcess::alive() {
    if (pid_ < 0) {
        return false;
    }
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED);
    if (ended == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) {
        // waitpid() has reaped the child and its number may be reused, so it is forgotten before
        // kill() could signal a stranger. A child that is merely stopped counts as alive.
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::kill() {
    if (pid_ > 0) {
        (void)::kill(pid_, SIGKILL);
        (void)waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

StderrCapture::StderrCapture() {
    // Earlier text goes to the real stderr, not into the capture.
    std::fflush(stderr);
    if (pipe(pipe_) == 0) {
        saved_ = dup(STDERR_FILENO);
        dup2(pipe_[1], STDERR_FILENO);
    }
}

StderrCapture::~StderrCapture() {
    (void)finish();
}

std::string StderrCapture::finish() {
    if (saved_ < 0) {
        return text_;
    }
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    // The read loop ends only when every write end is closed: dup2() above replaced the one at
    // stderr, and this is the other. Nothing drains the pipe before that, so the captured text has
    // to fit its buffer.
    close(pipe_[1]);
    char chunk[4096];
    for (ssize_t n; (n = read(pipe_[0], chunk, sizeof chunk)) > 0;) {
        text_.append(chunk, static_cast<size_t>(n));
    }
    close(pipe_[0]);
    return text_;
}

} // namespace fixture

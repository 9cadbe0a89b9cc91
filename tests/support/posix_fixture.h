// Test fixtures for code that meets hostile things on disk: a guard that keeps a blocking open()
// of a FIFO from hanging the suite, a count of the process's open file descriptors, a way to
// run as a user whom file modes bind even when the tests run as root, a forked child that
// reports through a pipe (another copy of the program, as far as locks go), and a capture of
// stderr.
//
// DEPENDS ON:   POSIX (FIFOs, seteuid/setegid), Linux (/proc/self/fd, prctl).
// LEAVES OUT:   making the hostile things themselves (bad_files.h, and the tests that plant them).
#ifndef TESTS_SUPPORT_POSIX_FIXTURE_H
#define TESTS_SUPPORT_POSIX_FIXTURE_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace fixture {

// Throws std::runtime_error naming `what` and errno unless `ok`.
void check_posix(bool ok, const char *what);

// File descriptors this process has open right now.
int open_descriptor_count();

// Root may open any file and write any directory whatever its mode, so a permission case run as
// root would test nothing. For its lifetime this takes away that override by switching the
// effective ids to nobody; for other users it does nothing, since the modes already bind them.
class Unprivileged {
public:
    explicit Unprivileged(bool wanted);
    ~Unprivileged();
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

    // Root could not become nobody here (e.g. in a user namespace without that id).
    bool failed() const { return failed_; }

private:
    bool switched_ = false;
    bool failed_ = false;
};

// True unless the tests run as root and root cannot become nobody: then a permission case has to
// be skipped, not failed.
bool can_drop_privileges();

// Code that opens a FIFO without O_NONBLOCK waits for the other end forever. This waits for the
// code under test to come back by itself (at once, when it is right); if it has not after a
// generous while, it plays both ends of the FIFO at `path` until it does, so the test fails
// instead of hanging. A null `path` guards nothing.
class FifoGuard {
public:
    explicit FifoGuard(const char *path);
    ~FifoGuard();
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;

    // Call once the code under test has returned: true if it had to be released.
    bool finish();

private:
    void watch(const std::string &path);

    std::mutex mutex_;
    std::condition_variable returned_;
    bool done_ = false;
    bool released_ = false;
    std::thread thread_;
};

// A forked child running `body`, which may call report() with one character at a time. The
// constructor returns once the child has reported for the first time (or ended); after `body`
// the child waits to be killed, keeping whatever it holds. The destructor kills and reaps it.
class ChildProcess {
public:
    using Report = std::function<void(char)>;
    explicit ChildProcess(const std::function<void(const Report &report)> &body);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return pid_; }
    // The first report, or 0 when the child ended without one.
    char first() const { return first_; }
    // The next report, waiting for it; 0 when the child has ended.
    char next();
    // True when a report (or the end) is waiting to be read.
    bool has_report() const;
    // True while the child has not ended (it may be stopped).
    bool alive();
    // Kill and reap it now.
    void kill();

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    char first_ = 0;
};

// Everything written to stderr while it lives (through a pipe, so a limit on file sizes does
// not keep the text itself from being seen).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Stop capturing and return the text.
    std::string finish();

private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string text_;
};

} // namespace fixture

#endif // TESTS_SUPPORT_POSIX_FIXTURE_H

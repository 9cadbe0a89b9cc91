// Test fixtures for code that meets hostile things on disk: a guard that keeps a blocking open()
// of a FIFO from hanging the suite, a count of the process's open file descriptors, and a way to
// run as a user whom file modes bind even when the tests run as root.
//
// DEPENDS ON:   POSIX (FIFOs, seteuid/setegid), Linux (/proc/self/fd, prctl).
// LEAVES OUT:   making the hostile things themselves (bad_files.h, and the tests that plant them).
#ifndef TESTS_SUPPORT_POSIX_FIXTURE_H
#define TESTS_SUPPORT_POSIX_FIXTURE_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

} // namespace fixture

#endif // TESTS_SUPPORT_POSIX_FIXTURE_H

// The library's operating-system needs on Linux that a web page does otherwise: clock_gettime
// and clock_nanosleep on CLOCK_MONOTONIC, and the log opened through open(O_EXCL | O_NOFOLLOW |
// O_APPEND) and marked with flock(). The rest goes through the POSIX calls in
// posix/platform.cpp.
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "log/log.h"
#include "platform/lock_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

//------------------------------------------------------------------------------------
// Time
//------------------------------------------------------------------------------------

std::int64_t monotonic_ns() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleep_until_ns(std::int64_t deadline_ns) {
    // Set for good once a sleep to a deadline has failed other than by a signal: from then on
    // each sleep is for the time left, measured again after every wake-up.
    static bool relative_only = false;
    if (!relative_only) {
        timespec until = {static_cast<time_t>(deadline_ns / 1000000000),
                          static_cast<long>(deadline_ns % 1000000000)};
        int error = 0;
        while ((error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr)) ==
               EINTR) {
        }
        if (error == 0) {
            return;
        }
        relative_only = true;
        log_line("Time: sleeping to a deadline failed (%s); sleeping for the time left instead",
                 system_words(error).text);
    }
    for (;;) {
        const std::int64_t remaining = deadline_ns - monotonic_ns();
        if (remaining <= 0) {
            return;
        }
        timespec left = {static_cast<time_t>(remaining / 1000000000),
                         static_cast<long>(remaining % 1000000000)};
        const int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, nullptr);
        if (error != 0 && error != EINTR) {
            // No sleep works at all: return rather than spin; the caller goes on early.
            return;
        }
    }
}

//------------------------------------------------------------------------------------
// Resource limits
//------------------------------------------------------------------------------------

void resource_limits_as_errors() {
    (void)signal(SIGXFSZ, SIG_IGN);
}

//------------------------------------------------------------------------------------
// Log file
//------------------------------------------------------------------------------------

namespace {

// Held while this process looks at Log.txt and replaces it, so that no other copy in the same
// directory replaces the file between the look and the replacement, or looks at a file just
// made before it is marked. Waited for at most lock_wait_ns(). Where it cannot be had (a file
// system without locks, a directory another process keeps locked, one that cannot be opened)
// nothing tells whether another copy writes Log.txt, so the log is added to, never replaced.
class DirectoryLock {
public:
    DirectoryLock() {
        fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            say("cannot open the working directory to lock it", errno);
            return;
        }
        int error = 0;
        const LockWait waited = flock_bounded(fd_, LOCK_EX, error);
        if (waited == LockWait::TimedOut) {
            std::snprintf(why_, sizeof why_,
                          "gamelib: another process kept the working directory locked for %.1f "
                          "s; adding to Log.txt instead of replacing it",
                          static_cast<double>(lock_wait_ns()) / 1e9);
        } else if (waited == LockWait::Failed) {
            say("cannot lock the working directory", error);
        }
    }
    ~DirectoryLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

    // Empty when held; else the line that says why the log is added to.
    const char *why_not() const { return why_; }

private:
    void say(const char *what, int error) {
        std::snprintf(why_, sizeof why_,
                      "gamelib: %s (%s); adding to Log.txt instead of replacing it", what,
                      std::strerror(error));
    }

    int fd_ = -1;
    char why_[LOG_KEPT_MAX] = {};
};

// Mark the log open in `fd` as written by this process (shared: every copy writing it marks
// it). Without the mark (a file system without locks, a file another process keeps locked)
// the log is still this copy's to write.
int mark_written(int fd, int &error) {
    (void)flock_bounded(fd, LOCK_SH, error);
    error = 0;
    return fd;
}

// The plain file at the name, for appending; -1 with `missing` when nothing stands there.
int open_existing(bool &missing, int &error) {
    // O_NONBLOCK: a FIFO planted at the name must not hold the program up.
    int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_NONBLOCK);
    missing = fd < 0 && errno == ENOENT;
    error = fd < 0 ? errno : 0;
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
        error = EEXIST;
    }
    return fd;
}

enum class Mark { None, Another, Unknown };

// Whether another process has marked the plain file at the name as written; Unknown, with the
// line that says so in `why`, when the file cannot be locked to tell.
Mark marked_by_another(char *why) {
    int fd = open(LOG_FILE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Mark::None;
    }
    struct stat info {};
    Mark mark = Mark::None;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            mark = Mark::Another;
        } else {
            mark = Mark::Unknown;
            std::snprintf(why, LOG_KEPT_MAX,
                          "gamelib: cannot lock Log.txt (%s); adding to it instead of replacing it",
                          std::strerror(errno));
        }
    }
    close(fd); // drops the probe's own lock
    return mark;
}

int create_new(int &error) {
    int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    return mark_written(fd, error);
}

int add_to_existing(int &error) {
    bool missing = false;
    int fd = open_existing(missing, error);
    if (fd >= 0) {
        return mark_written(fd, error);
    }
    return missing ? create_new(error) : -1;
}

} // namespace

int log_file_start(LogOpen how, int &error, char *kept) {
    kept[0] = '\0';
    DirectoryLock step;
    if (how == LogOpen::Keep) {
        return add_to_existing(error);
    }
    if (step.why_not()[0] != '\0') {
        std::snprintf(kept, LOG_KEPT_MAX, "%s", step.why_not());
        return add_to_existing(error);
    }
    switch (marked_by_another(kept)) {
    case Mark::Another:
        return add_to_existing(error);
    case Mark::Unknown:
        return add_to_existing(error);
    case Mark::None:
        break;
    }
    // unlink() removes a regular file, a link or a FIFO itself and refuses a directory, so
    // nothing is ever written through whatever stood at the name before.
    if (unlink(LOG_FILE_NAME) != 0 && errno != ENOENT) {
        error = errno;
        return -1;
    }
    return create_new(error);
}

bool log_file_write(int fd, const char *data, size_t size, int &error) {
    return write_all(fd, data, size, error);
}

} // namespace gamelib::detail

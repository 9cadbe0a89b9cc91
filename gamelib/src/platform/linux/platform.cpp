// The library's operating-system needs on Linux that a web page does otherwise: clock_gettime
// and clock_nanosleep on CLOCK_MONOTONIC, and the log opened through open(O_EXCL | O_NOFOLLOW |
// O_APPEND) and marked with flock(). The rest goes through the POSIX calls in
// posix/platform.cpp.
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "log/log.h"

#include <fcntl.h>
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
// Log file
//------------------------------------------------------------------------------------

namespace {

// Held while this process looks at Log.txt and replaces it, so that no other copy in the same
// directory replaces the file between the look and the replacement, or looks at a file just
// made before it is marked. Without it (a directory that cannot be opened) the start goes on.
class DirectoryLock {
public:
    DirectoryLock() {
        fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~DirectoryLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
    int fd_ = -1;
};

// Mark the log open in `fd` as written by this process (shared: every copy writing it marks it).
int mark_written(int fd, int &error) {
    while (flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            // A file system without locks: the log is still this copy's to write.
            break;
        }
    }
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

// True when another process has marked the plain file at the name as written.
bool marked_by_another() {
    int fd = open(LOG_FILE_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool marked = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // drops the probe's own lock
    return marked;
}

int create_new(int &error) {
    int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    return mark_written(fd, error);
}

} // namespace

int log_file_start(LogOpen how, int &error) {
    DirectoryLock step;
    bool missing = false;
    if (how == LogOpen::Keep || marked_by_another()) {
        int fd = open_existing(missing, error);
        if (fd >= 0) {
            return mark_written(fd, error);
        }
        return missing ? create_new(error) : -1;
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

// The library's operating-system needs on Linux: clock_gettime and
// clock_nanosleep on CLOCK_MONOTONIC, the start directory as an open descriptor (fchdir), the
// log through open(O_EXCL | O_NOFOLLOW | O_APPEND) marked with flock(), image files through
// open/fstat/read.
#include "platform/platform.h"
#include "log/log.h"
#include "core/state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

int g_start_dir_fd = -1; // the working directory at start-up, restored at shutdown

constexpr int LOG_OPEN_FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

constexpr std::size_t FILE_READ_STEP = 65536; // bytes, read() request size

// Closes the descriptor on every return path.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string errno_reason(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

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
                 std::strerror(error));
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
// Working directory
//------------------------------------------------------------------------------------

void start_directory_record() {
    g_start_dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void start_directory_restore() {
    if (g_start_dir_fd >= 0) {
        (void)fchdir(g_start_dir_fd);
        close(g_start_dir_fd);
        g_start_dir_fd = -1;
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
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void log_file_close(int fd) {
    close(fd);
}

void system_error_text(int error, char *text, std::size_t size) {
    std::snprintf(text, size, "%s", std::strerror(error));
}

void working_directory_text(char *text, std::size_t size) {
    if (getcwd(text, size) == nullptr) {
        std::snprintf(text, size, "%s", "the working directory");
    }
}

//------------------------------------------------------------------------------------
// Image files
//------------------------------------------------------------------------------------

FileRead read_regular_file(const char *path, std::uint64_t max_bytes,
                           std::vector<std::uint8_t> &bytes, std::string &reason) {
    FileDescriptor file;
    // O_NONBLOCK so a FIFO without a writer cannot stall open(); it is refused just below anyway
    file.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        reason = errno_reason("cannot open", errno);
        return FileRead::CannotOpen;
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0) {
        reason = errno_reason("cannot stat", errno);
        return FileRead::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
        return FileRead::CannotOpen;
    }
    const int flags = fcntl(file.fd, F_GETFL);
    if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = errno_reason("cannot read", errno);
        return FileRead::CannotOpen;
    }
    if ((std::uint64_t)info.st_size > max_bytes) {
        return FileRead::TooLarge;
    }

    // The size from fstat is only a hint: the file may grow or shrink while it is read, so the
    // limit is enforced on what read() actually delivers.
    bytes.clear();
    // One step of headroom so the read that reports end-of-file does not reallocate
    bytes.reserve((std::size_t)info.st_size + FILE_READ_STEP);
    std::size_t filled = 0;
    for (;;) {
        if (filled > max_bytes) {
            return FileRead::TooLarge;
        }
        bytes.resize(filled + FILE_READ_STEP);
        const ssize_t got = read(file.fd, bytes.data() + filled, FILE_READ_STEP);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reason = errno_reason("cannot read", errno);
            return FileRead::CannotOpen;
        }
        if (got == 0) {
            break;
        }
        filled += (std::size_t)got;
    }
    bytes.resize(filled);
    return FileRead::Ok;
}

} // namespace gamelib::detail

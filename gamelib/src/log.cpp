// The library's log: one text file in the working directory, made afresh by the copy that
// runs. The name is a fixed, relative path in a directory the user may share, so the file is
// made with O_EXCL | O_NOFOLLOW: a link planted at that name is removed, never written
// through. Where the file cannot be made or written the library runs on without a log and
// says so once on stderr, so that an old Log.txt left there is not taken for this run's.
//
// Until start-up knows whether this copy runs, lines wait in a fixed buffer: a copy that is
// refused must not delete the running copy's log, and twenty copies started at once must not
// race each other's delete and create. A refused copy appends its few lines (why it does not
// start) to the running copy's log when that is the Log.txt of its own directory; both write
// with O_APPEND.
#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

constexpr int LOG_LINE_MAX = 2048;     // bytes; longer entries are cut
constexpr int LOG_HELD_MAX = 16384;    // bytes of lines held before the file is started

constexpr int LOG_OPEN_FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

struct LogState {
    int fd = -1;
    bool started = false;       // lines go to fd (or nowhere) rather than into `held`
    bool warned = false;        // the stderr warning of this run has been printed
    char held[LOG_HELD_MAX] = {};
    size_t held_size = 0;
};

LogState g_log;

// One line on stderr, once a run: the log is not being written, and why.
void warn_no_log(const char *what, int error) {
    if (g_log.warned) {
        return;
    }
    g_log.warned = true;
    char here[PATH_MAX] = {};
    const char *where = getcwd(here, sizeof here) != nullptr ? here : "the working directory";
    std::fprintf(stderr, "gamelib: cannot %s %s in %s (%s); %s\n", what, LOG_FILE_NAME, where,
                 std::strerror(error),
                 g_log.fd >= 0 ? "the rest of this run is not logged" : "running without a log");
}

// False after a failed write, which has been reported and has ended the file.
bool write_all(const char *data, size_t size) {
    while (size > 0) {
        ssize_t written = write(g_log.fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            warn_no_log("write", written < 0 ? errno : ENOSPC);
            close(g_log.fd);
            g_log.fd = -1;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Take `fd` (or, when it is -1, the failure `error`) as this run's log and write the held
// lines into it.
LogFile adopt(int fd, int error) {
    g_log.started = true;
    g_log.fd = fd;
    LogFile file;
    if (fd < 0) {
        warn_no_log("create", error);
    } else {
        struct stat info {};
        if (fstat(fd, &info) == 0) {
            file = {true, info.st_dev, info.st_ino};
        }
        if (g_log.held_size > 0 && !write_all(g_log.held, g_log.held_size)) {
            file = LogFile{};
        }
    }
    g_log.held_size = 0;
    return file;
}

void close_file() {
    if (g_log.fd >= 0) {
        close(g_log.fd);
    }
    g_log.fd = -1;
}

// Log.txt as it is, for appending, if it is a regular file; -1 otherwise. O_NONBLOCK: a FIFO
// planted at the name must not hold the program up.
int open_existing(struct stat &info) {
    int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_NONBLOCK);
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
        errno = EEXIST;
    }
    return fd;
}

void log_vline(const char *format, va_list args) {
    char line[LOG_LINE_MAX] = {};
    int length = vsnprintf(line, sizeof line, format, args);
    if (length < 0) {
        return;
    }
    size_t size = static_cast<size_t>(length) < sizeof line - 1 ? static_cast<size_t>(length)
                                                                 : sizeof line - 2;
    if (size == 0 || line[size - 1] != '\n') {
        line[size++] = '\n';
        line[size] = '\0';
    }
    if (!g_log.started) {
        if (g_log.held_size + size <= sizeof g_log.held) {
            std::memcpy(g_log.held + g_log.held_size, line, size);
            g_log.held_size += size;
        }
    } else if (g_log.fd >= 0) {
        (void)write_all(line, size);
    }
}

} // namespace

void log_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    log_vline(format, args);
    va_end(args);
}

int fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    log_vline(format, args);
    va_end(args);
    return -1;
}

LogFile log_start_fresh() {
    close_file();
    // unlink() removes a regular file, a link or a FIFO itself and refuses a directory, so
    // nothing is ever written through whatever stood at the name before.
    if (unlink(LOG_FILE_NAME) != 0 && errno != ENOENT) {
        return adopt(-1, errno);
    }
    int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
    return adopt(fd, fd < 0 ? errno : 0);
}

LogFile log_start_beside(const LogFile &running) {
    close_file();
    if (running.present) {
        struct stat info {};
        int fd = open_existing(info);
        if (fd >= 0 && info.st_dev == running.device && info.st_ino == running.inode) {
            return adopt(fd, 0);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    return log_start_fresh();
}

void log_start_undecided() {
    if (g_log.started) {
        return;
    }
    struct stat info {};
    int fd = open_existing(info);
    if (fd < 0 && errno == ENOENT) {
        fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
    }
    (void)adopt(fd, fd < 0 ? errno : 0);
}

bool log_started() {
    return g_log.started;
}

void log_close() {
    close_file();
    g_log.started = false;
    g_log.warned = false;
    g_log.held_size = 0;
}

} // namespace gamelib::detail

// The library's operating-system needs in a web page (Emscripten): the page's clock
// (performance.now), a sleep that hands the page back to the browser until the deadline (a
// timer through ASYNCIFY, so the program's loop runs unchanged), and the files on Emscripten's
// virtual file system in memory: the log and the image are read and written there through the
// same POSIX calls as on Linux. The pace of the flips is the canvas presenter's
// (backend/sdl2/web_canvas.cpp), which waits for the display's next animation frame. The running copy's
// log also takes the lines of the copies it refuses (platform/web/single_instance.cpp).
#include "platform/platform.h"
#include "log/log.h"
#include "core/state.h"

#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// The page learns of each write (to show the log), and a copy refused by another tab relays
// its lines to that tab's log (platform/web/single_instance.cpp sets Module.gamelibLogRelay).
// clang-format off
EM_JS(void, log_written, (const char *data, size_t size), {
    if (Module['gamelibLogRelay']) {
        Module['gamelibLogRelay'](HEAPU8.slice(data, data + size));
    }
    if (Module['onLogChanged']) {
        Module['onLogChanged']();
    }
});
// clang-format on

std::string errno_reason(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

//------------------------------------------------------------------------------------
// Time
//------------------------------------------------------------------------------------

std::int64_t monotonic_ns() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1.0e6);
}

void sleep_until_ns(std::int64_t deadline_ns) {
    const std::int64_t left_ns = deadline_ns - monotonic_ns();
    if (left_ns > 0) {
        // Whole milliseconds, rounded up: a browser's timers know no finer step.
        emscripten_sleep(static_cast<unsigned>((left_ns + 999999) / 1000000));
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

// A tab's file system is its own: no other process writes its Log.txt, so none is marked or
// locked (the copies of other tabs reach the running tab's log through it, platform/web/single_instance.cpp).
int log_file_start(LogOpen how, int &error) {
    if (how == LogOpen::Keep) {
        int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_CREAT, 0644);
        error = fd < 0 ? errno : 0;
        return fd;
    }
    if (unlink(LOG_FILE_NAME) != 0 && errno != ENOENT) {
        error = errno;
        return -1;
    }
    int fd = open(LOG_FILE_NAME, LOG_OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool log_file_write(int fd, const char *data, size_t size, int &error) {
    const char *const all = data;
    const size_t all_size = size;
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
    log_written(all, all_size);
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

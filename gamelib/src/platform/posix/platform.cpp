// What the library needs from the operating system, where Linux and a web page (Emscripten's
// virtual file system) do it through the same POSIX calls: the start directory as an open
// descriptor (fchdir), the log's write loop and closing, the error texts and image files through
// open/fstat/read. The clock, the sleep and opening the log stay in linux/ and web/.
#include "log/failure.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

int g_start_dir_fd = -1; // the working directory at start-up, restored at shutdown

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

} // namespace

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

bool write_all(int fd, const char *data, size_t size, int &error) {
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
                           std::vector<std::uint8_t> &bytes) {
    FileDescriptor file;
    // O_NONBLOCK so a FIFO without a writer cannot stall open(); it is refused just below anyway
    file.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        (void)system_failure("cannot open", errno);
        return FileRead::CannotOpen;
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0) {
        (void)system_failure("cannot stat", errno);
        return FileRead::CannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        (void)failure_set("%s", S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
        return FileRead::CannotOpen;
    }
    const int flags = fcntl(file.fd, F_GETFL);
    if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        (void)system_failure("cannot read", errno);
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
            (void)system_failure("cannot read", errno);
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

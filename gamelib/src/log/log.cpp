// The library's log: one text file in the working directory, made afresh by the copy that
// runs. The name is a fixed, relative path in a directory the user may share, so the file is
// only ever made new: whatever stood at that name (a link, a pipe) is removed, never written
// through. Where the file cannot be made or written the library runs on without a log and
// says so once on stderr, so that an old Log.txt left there is not taken for this run's. The
// file operations themselves are the platform's (platform.h).
//
// Until start-up knows whether this copy runs, lines wait in a fixed buffer: a copy that is
// refused must not delete the running copy's log, and twenty copies started at once must not
// race each other's delete and create. Every copy keeps its Log.txt marked as written while it
// has it open, and a log so marked is added to, never replaced: a refused copy appends its few
// lines (why it does not start) to the running copy's log when that is the Log.txt of its own
// directory, and makes its own afresh anywhere else.
#include "log/log.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

constexpr int LOG_LINE_MAX = 2048;  // bytes; longer entries are cut
constexpr int LOG_HELD_MAX = 16384; // bytes of lines held before the file is started
constexpr int LOG_TEXT_MAX = 4096;  // bytes of a directory name or an error text

struct LogState {
    int fd = -1;
    bool started = false; // lines go to fd (or nowhere) rather than into `held`
    bool warned = false;  // the stderr warning of this run has been printed
    bool named = false;   // the held lines begin with the program's name and version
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
    char where[LOG_TEXT_MAX] = {};
    working_directory_text(where, sizeof where);
    char reason[LOG_TEXT_MAX] = {};
    system_error_text(error, reason, sizeof reason);
    std::fprintf(stderr, "gamelib: cannot %s %s in %s (%s); %s\n", what, LOG_FILE_NAME, where,
                 reason,
                 g_log.fd >= 0 ? "the rest of this run is not logged" : "running without a log");
}

void close_file() {
    if (g_log.fd >= 0) {
        log_file_close(g_log.fd);
    }
    g_log.fd = -1;
}

// False after a failed write, which has been reported and has ended the file.
bool write_all(const char *data, size_t size) {
    int error = 0;
    if (log_file_write(g_log.fd, data, size, error)) {
        return true;
    }
    warn_no_log("write", error);
    close_file();
    return false;
}

// Every copy's lines begin with the program's name and version (PROGRAM_NAME_LINE, set by the
// build): a fresh Log.txt's first line, and the first of a refused copy's lines added to another.
constexpr char NAME_LINE[] = PROGRAM_NAME_LINE "\n";
constexpr size_t NAME_LINE_SIZE = sizeof NAME_LINE - 1;

void hold_name_line() {
    if (g_log.named) {
        return;
    }
    g_log.named = true;
    std::memcpy(g_log.held + g_log.held_size, NAME_LINE, NAME_LINE_SIZE);
    g_log.held_size += NAME_LINE_SIZE;
}

// Put `line` (and a line break) into the held lines right after the name line, when it fits.
bool hold_after_name_line(const char *line) {
    const size_t size = std::strlen(line) + 1;
    if (g_log.held_size + size > sizeof g_log.held) {
        return false;
    }
    char *at = g_log.held + NAME_LINE_SIZE;
    std::memmove(at + size, at, g_log.held_size - NAME_LINE_SIZE);
    std::memcpy(at, line, size - 1);
    at[size - 1] = '\n';
    g_log.held_size += size;
    return true;
}

// Take `fd` (or, when it is -1, the failure `error`) as this run's log and write into it the
// name line, the line `first` (when not empty: why an existing log was added to), then the
// other held lines. They go in one write where they fit the held buffer, so that copies adding
// to one log at the same time never interleave their lines.
bool adopt(int fd, int error, const char *first) {
    hold_name_line();
    g_log.started = true;
    g_log.fd = fd;
    bool kept = fd >= 0;
    if (!kept) {
        warn_no_log("create", error);
    } else {
        if (first != nullptr && first[0] != '\0' && !hold_after_name_line(first)) {
            kept = write_all(g_log.held, NAME_LINE_SIZE) && write_all(first, std::strlen(first)) &&
                   write_all("\n", 1);
            std::memmove(g_log.held, g_log.held + NAME_LINE_SIZE, g_log.held_size - NAME_LINE_SIZE);
            g_log.held_size -= NAME_LINE_SIZE;
        }
        if (kept && g_log.held_size > 0) {
            kept = write_all(g_log.held, g_log.held_size);
        }
    }
    g_log.held_size = 0;
    return kept;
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
        hold_name_line();
        if (g_log.held_size + size <= sizeof g_log.held) {
            std::memcpy(g_log.held + g_log.held_size, line, size);
            g_log.held_size += size;
        }
    } else if (g_log.fd >= 0) {
        (void)write_all(line, size);
    }
}

} // namespace

const char *log_name_line() {
    return PROGRAM_NAME_LINE;
}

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

bool log_start(const char *keep_reason) {
    close_file();
    int error = 0;
    char kept[LOG_KEPT_MAX] = {};
    int fd = log_file_start(keep_reason != nullptr ? LogOpen::Keep : LogOpen::Fresh, error, kept);
    return adopt(fd, error, keep_reason != nullptr ? keep_reason : kept);
}

void log_start_undecided() {
    if (g_log.started) {
        return;
    }
    int error = 0;
    char kept[LOG_KEPT_MAX] = {};
    int fd = log_file_start(LogOpen::Keep, error, kept);
    (void)adopt(fd, error, nullptr);
}

void log_close() {
    close_file();
    g_log.started = false;
    g_log.warned = false;
    g_log.named = false;
    g_log.held_size = 0;
}

} // namespace gamelib::detail

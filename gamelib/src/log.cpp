// The library's log: one text file in the working directory, recreated at the first entry of
// each run. The name is a fixed, relative path in a directory the user may share, so the file
// is made with O_EXCL | O_NOFOLLOW: a link planted at that name is removed, never written
// through. Where the file cannot be made the library runs on without a log.
//
// A second copy started while the first runs must not delete the first copy's log: it appends
// its few lines (why it refuses to start) to that file instead. Both write with O_APPEND.
#include "log.h"
#include "backend.h"
#include "platform.h"
#include "state.h"

#include <cstdarg>
#include <cstdio>

namespace gamelib::detail {

namespace {

constexpr int LOG_LINE_MAX = 2048; // bytes; longer entries are cut

struct LogState {
    int fd = -1;
    bool opened = false; // this run's file has been attempted (made, or found impossible)
    std::function<void(const std::string &)> observer;
};

LogState g_log;

void log_open() {
    g_log.opened = true;
    g_log.fd = log_file_open(backend_other_copy_running());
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
    if (!g_log.opened) {
        log_open();
    }
    if (g_log.fd >= 0) {
        log_file_write(g_log.fd, line, size);
    }
    if (g_log.observer) {
        g_log.observer(std::string(line, size));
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

void log_close() {
    if (g_log.fd >= 0) {
        log_file_close(g_log.fd);
    }
    g_log.fd = -1;
    g_log.opened = false;
}

void log_set_observer(std::function<void(const std::string &line)> observer) {
    g_log.observer = std::move(observer);
}

} // namespace gamelib::detail

// The library's operating-system needs in a web page (Emscripten) that Linux does otherwise: the
// page's clock (performance.now), a sleep that hands the page back to the browser until the
// deadline (a timer through ASYNCIFY, so the program's loop runs unchanged), and opening the log
// and telling the page of each write. The files are on Emscripten's virtual file system in
// memory, read and written through the same POSIX calls as on Linux (posix/platform.cpp). The
// pace of the flips is the canvas presenter's (backend/sdl2/web_canvas.cpp), which waits for the
// display's next animation frame. The running copy's log also takes the lines of the copies it
// refuses (platform/web/single_instance.cpp).
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "log/log.h"

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gamelib::detail {

namespace {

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
// Log file
//------------------------------------------------------------------------------------

// No signal for a file-size limit here.
void resource_limits_as_errors() {
}

// A tab's file system is its own: no other process writes its Log.txt, so none is marked or
// locked (the copies of other tabs reach the running tab's log through it, platform/web/single_instance.cpp).
int log_file_start(LogOpen how, int &error, char *kept) {
    kept[0] = '\0';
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
    if (!write_all(fd, data, size, error)) {
        return false;
    }
    log_written(data, size);
    return true;
}

} // namespace gamelib::detail

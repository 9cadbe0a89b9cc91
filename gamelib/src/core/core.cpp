// Configuration, start-up and shutdown: the order in which the services come up and go down.
#include "gamelib.h"
#include "core/backend.h"
#include "core/services.h"
#include "core/state.h"
#include "decode/png_decode.h"
#include "log/log.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

namespace gamelib::detail {

// Made on first use in static storage and never destroyed: the process may end while the
// library runs (Xlib exits from inside an event read when the X server is lost), and the state,
// with every image it holds, then stays whole and reachable to the end instead of being torn
// down under the call that is still running.
State &state() {
    alignas(State) static unsigned char storage[sizeof(State)];
    static State *const made = new (storage) State;
    return *made;
}

int refuse(Mistake mistake, const char *format, ...) {
    bool &told = state().told[static_cast<int>(mistake)];
    if (told) {
        return -1;
    }
    told = true;
    char text[256] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return fail("%s (logged once)", text);
}

} // namespace gamelib::detail

using namespace gamelib::detail;

int ChangeWindowMode(int windowed) {
    State &s = state();
    bool want = windowed != 0;
    if (!s.running) {
        log_line("Config: %s mode", want ? "windowed" : "full-screen");
        s.config.windowed = want;
        return 0;
    }
    if (want != s.config.windowed) {
        return fail("Config: the display mode cannot change while the library runs");
    }
    return 0;
}

int SetScreenMode(int width, int height, int depth, int refresh_hz) {
    State &s = state();
    if (depth == 0) {
        depth = 16;
    }
    // The largest image the decoder takes is also the largest back buffer: its bytes then fit
    // an int (16384 x 16384 x 4 = 2^30), as SDL's surfaces need.
    if (width <= 0 || height <= 0 || width > PNG_MAX_DIMENSION || height > PNG_MAX_DIMENSION ||
        (depth != 8 && depth != 16 && depth != 32)) {
        return fail("Config: screen mode %d x %d x %d refused", width, height, depth);
    }
    if (s.running) {
        return fail("Config: the screen mode cannot change while the library runs");
    }
    s.config.width = width;
    s.config.height = height;
    s.config.refresh_hz = refresh_hz;
    log_line("Config: screen mode %d x %d x %d, %d Hz", width, height, depth, refresh_hz);
    return 0;
}

namespace {

// Everything InitLibrary() sets up, in order; may throw std::bad_alloc.
int start_library() {
    State &s = state();
    if (backend_claim_instance() != 0) {
        return -1;
    }
    s.window = WindowState{};
    s.graphics = GraphicsState{};
    std::fill(std::begin(s.told), std::end(s.told), false);
    input_reset();
    std::unique_ptr<DrawPath> path = backend_open();
    if (path == nullptr) {
        backend_close();
        backend_release_instance();
        return -1;
    }
    images_open();
    s.running = true;
    if (graphics_open(std::move(path)) != 0) {
        log_line("gamelib: the first presentation failed; going on");
    }
    start_directory_record();
    // Only now is it known what the backend chose (window system, renderer).
    log_line("gamelib: started (%s)", backend_name());
    return 0;
}

// End every service start_library() began, in reverse order; also what a start-up that ran
// out of memory half-way undoes (the start directory, when recorded moments ago, only goes).
void stop_library() {
    State &s = state();
    images_close();
    s.graphics.draw.reset(); // it draws into the backend's buffers
    backend_close();
    graphics_close();
    backend_release_instance();
    s.running = false;
    s.window = WindowState{};
    input_reset();
    start_directory_restore();
}

} // namespace

int InitLibrary(void) {
    State &s = state();
    if (s.running) {
        return 0;
    }
    log_line("gamelib: starting");
    resource_limits_as_errors();
    try {
        return start_library();
    } catch (const std::bad_alloc &) {
        stop_library();
        // Out of memory before the one-copy check had its answer: add to a log, delete none.
        log_start_undecided();
        return fail("gamelib: out of memory while starting");
    }
}

int ShutdownLibrary(void) {
    State &s = state();
    if (!s.running) {
        return 0;
    }
    stop_library();
    log_line("gamelib: shut down");
    log_close();
    return 0;
}

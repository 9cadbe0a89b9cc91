// Window and messages: the message pump, the pause while the window is inactive or
// minimised, and what each window event does to the library's state.
#include "gamelib.h"
#include "core/backend.h"
#include "log/log.h"
#include "core/services.h"
#include "core/state.h"
#include "platform/platform.h"

namespace gamelib::detail {

namespace {

constexpr int PAUSE_SLEEP_BEFORE_MS = 1; // before each look at the queue while paused
constexpr int PAUSE_SLEEP_AFTER_MS = 24; // after it

bool is_paused() {
    const WindowState &window = state().window;
    return !window.active || window.minimised;
}

} // namespace

void window_wait_while_paused() {
    const WindowState &window = state().window;
    while (!window.must_quit && is_paused()) {
        sleep_ms(PAUSE_SLEEP_BEFORE_MS);
        backend_poll_events();
        if (window.must_quit || !is_paused()) {
            break;
        }
        sleep_ms(PAUSE_SLEEP_AFTER_MS);
    }
}

void window_handle_close_request() {
    WindowState &window = state().window;
    if (window.closed) {
        return;
    }
    // Closing destroys the window at once, without asking the user.
    log_line("ウインドウを閉じようとしています\n");
    log_line("ウインドウが破棄されようとしています\n");
    window.closed = true;
    window.must_quit = true;
    backend_hide_window();
    log_line("ソフトを終了する準備が整いました\n");
}

void window_handle_quit() {
    state().window.must_quit = true;
}

void window_handle_focus(bool active) {
    state().window.active = active;
}

void window_handle_minimised(bool minimised) {
    state().window.minimised = minimised;
}

void window_handle_repaint() {
    // The back buffer still holds the last presented frame whenever events are handled, once
    // what a pass under way holds back is drawn (as it would have been already).
    graphics_forget_shown("the window system asked for the window's content again");
    if (!state().window.closed) {
        (void)graphics_present();
    }
}

} // namespace gamelib::detail

using namespace gamelib::detail;

int PumpMessages(void) {
    State &s = state();
    if (!s.running) {
        return -1;
    }
    backend_poll_events();
    window_wait_while_paused();
    return s.window.must_quit ? -1 : 0;
}

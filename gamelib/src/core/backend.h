// What a backend provides: the window (or its stand-in), its events, the keyboard and the
// presentation of the back buffer. The core, the drawing paths and the image table are shared;
// exactly one backend is linked in (backend/sdl2/ or backend/memory/).
#ifndef GAMELIB_BACKEND_H
#define GAMELIB_BACKEND_H

#include "core/pace.h"
#include "core/state.h"

#include <memory>

namespace gamelib::detail {

// Name of the backend, for the log.
const char *backend_name();

// Make sure this is the only running copy for this user, and start the log accordingly
// (log.h): afresh when this copy runs, the running copy's when it is refused. 0, or -1
// (logged) when another copy runs.
int backend_claim_instance();
void backend_release_instance();

// Open the window (or the memory surface) of config.width x config.height and make the drawing
// path into its back buffer (draw/draw.h), which the core owns from then on and ends before
// backend_close(). Null after logging why.
std::unique_ptr<DrawPath> backend_open();

// End the renderer and the window. Safe to call after a failed open.
void backend_close();

// Hide the window once it has been closed; drawing into the back buffer still works.
void backend_hide_window();

// Take every waiting event and hand it to the window_handle_* functions.
void backend_poll_events();

// Copy `area` of the back buffer to the screen (the part that may differ from what the window
// shows; the rest may be copied too), without waiting. 0, or -1 when presenting failed; failure_reason() says why
// (log/failure.h).
int backend_present(const Rect &area);

// A pass was the frame on screen again, and is not presented. True when the window system has
// waited for the display's next refresh as its present would have (a web page's animation
// frame), which then paces the pass; false where nothing waited.
bool backend_hold_frame();

// What presenting does about the display's retrace, as the driver says: PaceMode::Retrace
// when each present is meant to wait for one (pace.h measures whether it does), Timer when it
// does not, Free where there is no display to keep pace with.
PaceMode backend_present_wait();

// Presenting stops waiting for the retrace: the deadline timer paces the flips from now on.
void backend_stop_vsync();

// The display's refresh rate in Hz, or 0 when it reports none.
int backend_refresh_hz();

// The clock the flips are paced on, and a sleep until a time on it: the platform's monotonic
// clock, but for a test's own on the headless backend (gamelib_memory.h).
std::int64_t backend_clock_ns();
void backend_sleep_until_ns(std::int64_t deadline_ns);

// Fill keys[key code] with 0x80 for every key held down now, 0 otherwise.
void backend_read_keys(std::uint8_t keys[KEY_CODE_COUNT]);

} // namespace gamelib::detail

#endif // GAMELIB_BACKEND_H

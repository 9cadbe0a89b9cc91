// What the SDL2 window backend needs from a window system beyond SDL itself, as one table per
// system: a name (SDL's video driver) and the entries a system fills where it has something to
// do, left null where it has not. The backend starts SDL's video subsystem, takes the table of
// the driver SDL started (VIDEO_START.systems) and uses only that one from then on.
//
// A system that owns the frame's memory (Wayland's shared-memory buffers, a web page's canvas)
// opens a BackBuffer for the software path; where SDL's window surface serves, it opens none.
//
// Each build links one VIDEO_START and its systems' tables: linux_video.cpp with X11's
// (x11_system.cpp) and Wayland's (wayland_system.cpp), win32_system.cpp, web_system.cpp.
// Adding a system: docs/architecture.md.
#ifndef GAMELIB_WINDOW_SYSTEM_H
#define GAMELIB_WINDOW_SYSTEM_H

#include "core/keys.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gamelib::detail {

// The software path's back buffer in memory the window system owns, presented through
// present_software_frame() (below). Deleting it closes it, before the window is destroyed.
class BackBuffer {
public:
    BackBuffer(const char *kind, bool waits_for_refresh)
        : kind_(kind), waits_for_refresh_(waits_for_refresh) {}
    virtual ~BackBuffer() = default;
    BackBuffer(const BackBuffer &) = delete;
    BackBuffer &operator=(const BackBuffer &) = delete;

    // The surface to draw into now; null while there is none (a size it could not follow).
    virtual SDL_Surface *surface() = 0;

    // The window is now width x height: the frame stays at its top-left, black beyond it.
    // surface() is null afterwards when no buffer could be had for it. Left as it is, the
    // buffer keeps the size it was made with (a page's canvas, which the page lays out).
    virtual void follow_size(int width, int height) {
        (void)width;
        (void)height;
    }

    // SDL has reported a change of the window (any window event).
    virtual void window_changed() {}

    // What it is, for the log ("shared-memory buffers"), and whether a present waits for the
    // display's next frame, which then paces the flips at whatever rate the frames come (a web
    // page's next animation frame; pace.h's PaceMode::Frame).
    const char *kind() const { return kind_; }
    bool waits_for_refresh() const { return waits_for_refresh_; }

private:
    const char *kind_;
    bool waits_for_refresh_;
};

struct WindowSystem {
    const char *name; // SDL's video driver

    // Why no GPU can render here (no render node, a page), which takes the software path at
    // once; null when one may. Null entry: a GPU may always be tried.
    const char *(*why_no_gpu)();

    // SDL_HINT_RENDER_DRIVER before the GPU renderer is made, one whose OpenGL driver name
    // tells hardware from software; null: SDL's own order.
    const char *render_driver;

    // Presenting with vsync holds the loop below the display's rate: the deadline timer paces
    // the GPU path's flips instead.
    bool vsync_lags;

    // The compositor places the window and decides when it gets the focus: the backend
    // neither centres it nor takes the focus, and gives it its one size through this.
    void (*fix_window_size)(SDL_Window *window, int width, int height);

    // Look at the window system behind `window` for its lifetime (open after the window is
    // made, close before it is destroyed): its keyboard, its lost connection.
    void (*window_open)(SDL_Window *window);
    void (*window_close)();

    // After SDL has read its events: what the system's own event queues hold (Wayland's
    // keyboard and buffer releases), and an exit when its connection is gone.
    void (*after_events)();

    // The keys held at focus-in that SDL has not seen (held_keys.h): the focus came (gained)
    // or went, and, on each read of the keyboard, keys[key code] set to 0x80 for those still
    // down.
    void (*focus_changed)(bool gained);
    void (*add_unseen_keys)(std::uint8_t keys[KEY_CODE_COUNT]);

    // The software path's back buffer where SDL's window surface does not serve: null, logged,
    // when none could be made. Null entry: SDL's window surface is the back buffer.
    std::unique_ptr<BackBuffer> (*open_back_buffer)(SDL_Window *window, int width, int height);
};

// Before SDL's video subsystem starts, and what the log says of the driver it started: one
// per build.
struct VideoStart {
    // The systems this build has, in no order of preference; SDL's drivers of other names
    // ("offscreen", "dummy") show no window.
    const WindowSystem *const *systems;
    std::size_t system_count;

    // Name the window class (WM_CLASS on X11, the registered class on Windows), and forget
    // it after the video subsystem has ended. Null: nothing to name.
    void (*set_window_class)(const char *name);
    void (*clear_window_class)();

    // Which of SDL's drivers to try, unless SDL_VIDEODRIVER says, leaving out a system the
    // program cannot work on. 0, or -1 (logged) when the only one there is such. Null: SDL's
    // own choice.
    int (*choose_video_driver)();

    // Why SDL's video subsystem runs on `driver`, for the log.
    const char *(*driver_reason)(const char *driver);

    // Why no display could be had for the drivers tried (a comma-separated list as
    // SDL_VIDEODRIVER gives it; null: the build's own choice), kept as the failure's reason
    // (log/failure.h, over SDL's own: read that first). Always -1.
    int (*describe_missing_display)(const char *drivers);
};

extern const VideoStart VIDEO_START;

// Show `area` (the part that may differ from what the window shows) of the software path's back
// buffer: through `own`, the window system's back buffer, where it has one (afterwards its
// surface() may be another one, holding the same frame), else through SDL's window surface.
// 0, or -1. One per build
// (linux_video.cpp, win32_system.cpp, web_canvas.cpp) and called directly, not through a
// table: in the web build every path from main() to a wait (here, the page's next animation
// frame) must be a chain of direct calls (web/CMakeLists.txt).
int present_software_frame(SDL_Window *window, BackBuffer *own, const SDL_Rect &area);

// The table of SDL's video driver `driver`, or null when it shows no window.
const WindowSystem *window_system_of(const char *driver);

} // namespace gamelib::detail

#endif // GAMELIB_WINDOW_SYSTEM_H

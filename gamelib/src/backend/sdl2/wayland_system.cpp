// Wayland's table (window_system.h): the keys the compositor names at focus (wayland_keys.h),
// the window's one size, which the compositor floats and places, the software path's
// shared-memory buffers (wayland_present.h) and the end of the run when the connection breaks.
#include "backend/sdl2/linux_systems.h"
#include "backend/sdl2/wayland_client.h"
#include "backend/sdl2/wayland_keys.h"
#include "backend/sdl2/wayland_present.h"
#include "log/log.h"

#include <SDL_syswm.h>

namespace gamelib::detail {

namespace {

struct WaylandWindow {
    WaylandClient client;          // for the connection's state
    wl_display *display = nullptr; // SDL's, while its window exists
    bool buffers_open = false;     // the shared-memory back buffer is open
};

WaylandWindow g_window;

class WaylandBuffers final : public BackBuffer {
public:
    WaylandBuffers() : BackBuffer("shared-memory buffers", false) {}
    ~WaylandBuffers() override {
        wayland_present_close();
        g_window.buffers_open = false;
    }

    SDL_Surface *surface() override { return wayland_present_back_buffer(); }
    void follow_size(int width, int height) override {
        (void)wayland_present_resize(width, height);
    }
    void window_changed() override { wayland_present_window_changed(); }
};

bool wayland_info(SDL_Window *window, SDL_SysWMinfo &info) {
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND;
}

// Minimum = maximum: a window of one size, which tiling compositors float at that size.
void fix_window_size(SDL_Window *window, int width, int height) {
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_SetWindowMaximumSize(window, width, height);
}

void window_open(SDL_Window *window) {
    SDL_SysWMinfo info;
    if (!wayland_info(window, info)) {
        return;
    }
    g_window.display = info.info.wl.display;
    if (!wayland_client_open(g_window.client)) {
        log_line("Window: no %s functions (%s); a lost connection ends the run as a quit",
                 WAYLAND_CLIENT_LIBRARY, SDL_GetError());
    }
    (void)wayland_keys_open(info.info.wl.display, info.info.wl.surface);
}

void window_close() {
    wayland_keys_close();
    wayland_client_close(g_window.client);
    g_window = WaylandWindow{};
}

void after_events() {
    // SDL 2.26 turns a broken connection into a quit request: look before that ends the run
    // as if asked.
    wayland_exit_if_lost(g_window.client, g_window.display);
    wayland_keys_dispatch();
    if (g_window.buffers_open) {
        wayland_present_dispatch();
    }
}

std::unique_ptr<BackBuffer> open_back_buffer(SDL_Window *window, int width, int height) {
    SDL_SysWMinfo info;
    if (!wayland_info(window, info) ||
        !wayland_present_open(info.info.wl.display, info.info.wl.surface, width, height)) {
        (void)fail("Window: no back buffer for the Wayland window");
        return nullptr;
    }
    g_window.buffers_open = true;
    return std::make_unique<WaylandBuffers>();
}

} // namespace

const WindowSystem WAYLAND_SYSTEM = {
    "wayland",
    linux_why_no_gpu,
    nullptr, // SDL's own order: OpenGL first
    // SDL 2.26 waits for the compositor's frame callback before each swap, which held the
    // loop to about 53 passes a second under a 60 Hz compositor.
    true,
    fix_window_size,
    window_open,
    window_close,
    after_events,
    nullptr, // the compositor names the held keys in its own focus event
    wayland_keys_add_held,
    open_back_buffer,
};

} // namespace gamelib::detail

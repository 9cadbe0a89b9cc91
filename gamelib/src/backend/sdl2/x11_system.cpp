// X11's table (window_system.h): the X server's own key state for the keys held at focus-in,
// and a last log line when the connection to the server is lost (x11.h). SDL centres the
// window and the backend takes the focus; SDL's window surface is the back buffer.
#include "backend/sdl2/linux_systems.h"
#include "backend/sdl2/x11.h"

#include <SDL_syswm.h>

namespace gamelib::detail {

namespace {

void window_open(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        x11_open(info.info.x11.display)) {
        x11_watch_for_lost_display();
    }
}

} // namespace

const WindowSystem X11_SYSTEM = {
    "x11",   linux_why_no_gpu,
    nullptr, // SDL's own order: OpenGL first, whose driver name tells hardware from software
    false,   nullptr,          window_open, x11_close, nullptr, x11_keys_focus, x11_add_unseen_keys,
    nullptr, // SDL's window surface
};

} // namespace gamelib::detail

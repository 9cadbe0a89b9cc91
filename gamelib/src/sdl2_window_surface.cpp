// The software path's back buffer on the desktop (sdl2_presenter.h): the window's own surface,
// so no frame is copied inside the program, and SDL sends the window the changed area (to the
// X server through shared memory where it can). It keeps the last presented frame for
// repaints. Presenting does not wait for a retrace: the flip paces itself.
#include "sdl2_presenter.h"

namespace gamelib::detail {

SDL_Surface *sdl2_presenter_open(SDL_Window *window) {
    return SDL_GetWindowSurface(window);
}

void sdl2_presenter_close() {
    // The surface is the window's: it goes with it.
}

const char *sdl2_presenter_name() {
    return "window surface";
}

int sdl2_presenter_present(SDL_Window *window, const SDL_Rect &area) {
    return SDL_UpdateWindowSurfaceRects(window, &area, 1) == 0 ? 0 : -1;
}

bool sdl2_presenter_waits_for_refresh() {
    return false;
}

} // namespace gamelib::detail

// How the SDL2 backend's software path gets a back buffer and shows it: the window system's
// part of that path. sdl2_window_surface.cpp (X11, Windows): the window's own surface, which
// SDL copies to the window. sdl2_canvas_web.cpp (a web page): a surface of the library's own,
// put into the page's canvas. The build links one of them.
#ifndef GAMELIB_SDL2_PRESENTER_H
#define GAMELIB_SDL2_PRESENTER_H

#include <SDL.h>

namespace gamelib::detail {

// The back buffer for `window` (owned by the presenter, valid until the close), or null with
// SDL_GetError() saying why.
SDL_Surface *sdl2_presenter_open(SDL_Window *window);

// Let go of the back buffer; before the window is destroyed. Safe after a failed open.
void sdl2_presenter_close();

// What the back buffer is, for the log ("window surface", ...).
const char *sdl2_presenter_name();

// Show `area` of the back buffer (the rest is shown already). 0, or -1 when it failed.
int sdl2_presenter_present(SDL_Window *window, const SDL_Rect &area);

// True when presenting waits for the display's next refresh, which then paces the flips.
bool sdl2_presenter_waits_for_refresh();

} // namespace gamelib::detail

#endif // GAMELIB_SDL2_PRESENTER_H

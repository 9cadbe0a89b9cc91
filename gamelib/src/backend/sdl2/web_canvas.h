// The software path's back buffer in a web page (web_canvas.cpp).
#ifndef GAMELIB_WEB_CANVAS_H
#define GAMELIB_WEB_CANVAS_H

#include "backend/sdl2/window_system.h"

#include <memory>

namespace gamelib::detail {

// A width x height back buffer presented into the page's canvas; null, logged, when the page
// has no canvas with a 2D context or memory runs out.
std::unique_ptr<BackBuffer> web_canvas_open(SDL_Window *window, int width, int height);

} // namespace gamelib::detail

#endif // GAMELIB_WEB_CANVAS_H

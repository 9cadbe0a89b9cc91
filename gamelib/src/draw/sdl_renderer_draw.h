// The GPU path: SDL's renderer drawing into the back buffer (a render-target texture, or the
// window's surface through SDL's software renderer), behind the drawing interface (draw.h).
// Images are static ARGB8888 textures; presenting is the backend's.
#ifndef GAMELIB_SDL_RENDERER_DRAW_H
#define GAMELIB_SDL_RENDERER_DRAW_H

#include "draw/draw.h"

#include <SDL.h>

namespace gamelib::detail {

// Draw with `renderer` (which must outlive the path; delete the path to end it). Null when
// memory runs out.
DrawPath *sdl_renderer_draw_make(SDL_Renderer *renderer);

} // namespace gamelib::detail

#endif // GAMELIB_SDL_RENDERER_DRAW_H

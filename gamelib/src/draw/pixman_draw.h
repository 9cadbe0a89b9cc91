// The software path: a back buffer in memory (the window's own surface, or the headless
// backend's) composited with pixman, behind the drawing interface (draw.h). Each product of a
// blend is rounded to the nearest level (pixman's OVER on premultiplied pixels).
#ifndef GAMELIB_PIXMAN_DRAW_H
#define GAMELIB_PIXMAN_DRAW_H

#include "draw/draw.h"

#include <SDL.h>

namespace gamelib::detail {

// Draw into `surface` (which must outlive the path; delete the path to end it). Null, with
// nothing made, when pixman has no form of the surface's pixel format or memory runs out.
DrawPath *pixman_draw_make(SDL_Surface *surface);

} // namespace gamelib::detail

#endif // GAMELIB_PIXMAN_DRAW_H

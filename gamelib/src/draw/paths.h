// The two drawing paths behind draw.h, for the backends that make them; the core never does.
//   - pixman (pixman_draw.cpp), the software path: a back buffer in memory, the window's own
//     surface or the headless backend's, composited with pixman. Each product of a blend is
//     rounded to the nearest level (pixman's OVER on premultiplied pixels).
//   - SDL's renderer (sdl_renderer_draw.cpp), the GPU path: a render-target texture, or the
//     window's surface through SDL's software renderer where pixman has no form of its format.
//     Images are static ARGB8888 textures; the draws since the last whole clear are kept, so
//     that a render target the driver lost can be drawn again (restore()).
// Presenting is the backend's either way. Delete a path to end it.
#ifndef GAMELIB_DRAW_PATHS_H
#define GAMELIB_DRAW_PATHS_H

#include "draw/draw.h"

#include <SDL.h>

namespace gamelib::detail {

// Draw into `surface`, which must outlive the path. Null, with nothing made, when pixman has no
// form of the surface's pixel format or memory runs out.
DrawPath *pixman_draw_make(SDL_Surface *surface);

// Finish the draws made so far, then draw into `surface` from now on: another buffer of the
// same format (the window system's next one, or one of the window's new size), which must
// outlive the path. False, the old surface kept, when memory runs out or `path` is no pixman
// path.
bool pixman_draw_retarget(DrawPath &path, SDL_Surface *surface);

// Draw with `renderer` into its target, a width x height back buffer; the renderer must
// outlive the path. Null when memory runs out.
DrawPath *sdl_renderer_draw_make(SDL_Renderer *renderer, int width, int height);
constexpr int REDRAW_STEP_LIMIT = 4096; // draws kept before the target is read back instead

// The texture an image of that path draws from, for the tests that spoil it as a device reset
// would.
SDL_Texture *sdl_renderer_draw_texture(const PathImage &image);

} // namespace gamelib::detail

#endif // GAMELIB_DRAW_PATHS_H

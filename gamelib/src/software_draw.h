// The software path's drawing: a back buffer in memory (the window's own surface, or the
// headless backend's) composited with pixman. The GPU path draws through SDL's renderer
// instead; graphics.cpp and image.cpp pick the path by which device the backend made.
//
// What each draw does to a pixel:
//   - transparency flag 0: the image's stored colour replaces the pixel, whatever its alpha;
//   - flag 1, image with alpha: source-over, new = colour * a + old * (1 - a), a = alpha / 255,
//     with each product rounded to the nearest level (pixman's OVER on premultiplied pixels);
//   - flag 1, image without alpha: black leaves the pixel as it is, any other colour replaces it.
#ifndef GAMELIB_SOFTWARE_DRAW_H
#define GAMELIB_SOFTWARE_DRAW_H

#include "png_decode.h"
#include "state.h"

namespace gamelib::detail {

// Draw into `surface` (which must outlive the target). Null, with nothing made, when pixman
// has no form of the surface's pixel format or memory runs out.
SoftwareTarget *software_target_make(SDL_Surface *surface);
void software_target_free(SoftwareTarget *target);

// Finish the draws made so far, then draw into `surface` from now on: another buffer of the
// same size and format, which must outlive the target. False (the old surface kept) when
// memory runs out.
bool software_target_retarget(SoftwareTarget &target, SDL_Surface *surface);

// Finish every draw and fill made so far. They are kept in a list and composited together
// (software_draw.cpp says why): whatever reads the buffer, or frees an image, calls this first.
void software_flush(SoftwareTarget &target);

// Fill `rect` (inside the buffer) with black.
void software_fill_black(SoftwareTarget &target, const SDL_Rect &rect);

// The image in the forms the draws composite fastest, made once at load from the decoder's
// pixels, which it takes over; null when memory runs out.
// Flush the target before freeing an image that may have been drawn.
SoftwareImage *software_image_make(DecodedImage &image);
void software_image_free(SoftwareImage *image);

// Copy the part `src` of the image (already cut to the image) so that its top-left lands at
// (x, y) (the whole part inside the buffer), mirrored as asked, combined as described above.
void software_draw(SoftwareTarget &target, SoftwareImage &image, const SDL_Rect &src, int x, int y,
                   bool transparent, bool mirror_x, bool mirror_y);

} // namespace gamelib::detail

#endif // GAMELIB_SOFTWARE_DRAW_H

// The one drawing interface: what the core asks of whatever draws into the back buffer. Two
// paths implement it (paths.h), chosen by the backend when it opens: pixman into a surface in
// memory (the software path) and SDL's renderer (the GPU path).
//
// The core has already cut every call to the back buffer and to the image: a path never clips.
// What each draw does to a pixel:
//   - transparency off: the image's stored colour replaces the pixel, whatever its alpha;
//   - on, image with alpha: source-over, new = colour * a + old * (1 - a), a = alpha / 255;
//   - on, image without alpha: black leaves the pixel as it is, any other colour replaces it.
#ifndef GAMELIB_DRAW_H
#define GAMELIB_DRAW_H

#include "core/rect.h"
#include "decode/png_decode.h"

namespace gamelib::detail {

// An image in the form its path draws: each path derives its own from this.
struct DrawImage {};

class DrawPath {
public:
    virtual ~DrawPath() = default;

    // Fill `rect` with black.
    virtual void clear(const Rect &rect) = 0;

    // Copy the part `src` of `image` so that its top-left lands at (x, y), mirrored as asked.
    // 0, or -1 when the path could not draw (error() says why).
    virtual int draw(DrawImage &image, const Rect &src, int x, int y, bool transparent,
                     bool mirror_x, bool mirror_y) = 0;

    // The image as this path draws it, made from the decoder's pixels (which it may take
    // over); null when it cannot be made (error() says why).
    virtual DrawImage *make_image(DecodedImage &image) = 0;

    // Free an image made by make_image(); a draw still waiting to be done may read it, and
    // is done first. Null does nothing.
    virtual void free_image(DrawImage *image) = 0;

    // Finish every clear and draw made so far: before the back buffer is read or presented.
    virtual void flush() = 0;

    // Why the last make_image() or draw() failed.
    virtual const char *error() const = 0;
};

} // namespace gamelib::detail

#endif // GAMELIB_DRAW_H

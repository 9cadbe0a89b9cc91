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

#include "draw/rect.h"
#include "decode/png_decode.h"

namespace gamelib::detail {

// An image in the form its path draws: each path derives its own from this.
struct PathImage {
    int handle = -1; // the handle the image was loaded as, for the path's log lines
};

class DrawPath {
public:
    virtual ~DrawPath() = default;

    // Fill `rect` with black; `all`: the rest of the back buffer is black already, so all of
    // it is black afterwards. An empty `rect` fills nothing.
    virtual void clear(const Rect &rect, bool all) = 0;

    // Copy the part `src` of `image` so that its top-left lands at (x, y), mirrored as asked.
    // 0, or -1 when the path could not draw (failure_reason() says why: log/failure.h).
    virtual int draw(PathImage &image, const Rect &src, int x, int y, bool transparent,
                     bool mirror_x, bool mirror_y) = 0;

    // The image as this path draws it, made from the decoder's pixels (which it may take
    // over); null when it cannot be made (failure_reason() says why).
    virtual PathImage *make_image(DecodedImage &image) = 0;

    // Free an image made by make_image(); a draw still waiting to be done may read it, and
    // is done first. keep_drawn: what it drew stays in the back buffer (ReleaseImage), also
    // for a restore() later; else nothing is drawn again with it (shutdown, a lost image).
    // Null does nothing.
    virtual void free_image(PathImage *image, bool keep_drawn) = 0;

    // Finish every clear and draw made so far: before the back buffer is read or presented.
    virtual void flush() = 0;

    // The drawing device lost the back buffer's contents (a GPU driver's render target): draw
    // them again as they were. 0, or -1 (logged) when that could not be done whole. A path
    // whose back buffer is memory of its own never loses it.
    virtual int restore() { return 0; }

    // The drawing device lost every image (a GPU device reset): make `image` again from what
    // the path kept of it. False when it cannot be made (failure_reason() says why): the image is then
    // only freed.
    virtual bool remake_image(PathImage &image) {
        (void)image;
        return true;
    }
};

} // namespace gamelib::detail

#endif // GAMELIB_DRAW_H

// The software path's drawing with pixman (see software_draw.h).
//
// Forms kept for each image, made once at load so that no draw converts anything:
//   - "blend", for transparency flag 1: premultiplied a8r8g8b8, drawn with OVER, which pixman
//     composites with its SIMD fast paths and rounds every product to the nearest level. An
//     image without alpha gets alpha 0 (and colour 0) on its black pixels and 255 elsewhere,
//     so the same OVER leaves the back buffer under black untouched and copies everything else.
//   - "opaque", for flag 0: the stored colours as x8r8g8b8, drawn with SRC, a plain copy. It is
//     the decoder's own buffer, rewritten in place. For an image without alpha the blend form
//     is the same memory seen with its alpha (black is 0 there either way); an image with alpha
//     keeps its colours apart, since premultiplying loses the colour of every transparent pixel.
// Mirrored draws give the source a transform (a reflection with nearest sampling, which maps
// each pixel exactly onto one pixel).
//
// One draw is held back: a sprite at a new place mostly finds its rows of the back buffer
// outside the cache, and the wait for them, not the blending, is most of its cost. So each
// draw asks for its rows (a prefetch) and then composites the draw before it, whose rows have
// been arriving meanwhile. software_flush() composites the held draw; whatever reads the
// buffer or draws into it otherwise calls it first.
#include "software_draw.h"

#include <pixman.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace gamelib::detail {

// A draw, as pixman takes it.
struct Composite {
    pixman_op_t op;
    pixman_image_t *source;
    SDL_Rect src; // part of the source
    int x, y;     // where its top-left lands
    bool mirror_x, mirror_y;
};

struct SoftwareTarget {
    pixman_image_t *image = nullptr; // the surface's pixels, not owned
    std::uint8_t *pixels = nullptr;
    int pitch = 0;                   // bytes from one row to the next
    int bytes_per_pixel = 0;
    bool held = false;               // `next` is still to be composited
    Composite next = {};
};

struct SoftwareImage {
    std::vector<std::uint8_t> pixels; // the decoded bytes, rewritten in place as 32-bit pixels
    pixman_image_t *opaque = nullptr; // `pixels` as x8r8g8b8
    pixman_image_t *blend = nullptr;  // `pixels` as a8r8g8b8 (image without alpha), or pixels
                                      // of its own, premultiplied (image with alpha)
};

namespace {

// The back-buffer formats pixman draws into here. A surface with an alpha channel is drawn as
// if it had none: what a window shows is opaque.
struct FormatPair {
    Uint32 sdl;
    pixman_format_code_t pixman;
};

constexpr FormatPair TARGET_FORMATS[] = {
    {SDL_PIXELFORMAT_RGB888, PIXMAN_x8r8g8b8},   {SDL_PIXELFORMAT_ARGB8888, PIXMAN_x8r8g8b8},
    {SDL_PIXELFORMAT_BGR888, PIXMAN_x8b8g8r8},   {SDL_PIXELFORMAT_ABGR8888, PIXMAN_x8b8g8r8},
    {SDL_PIXELFORMAT_RGB565, PIXMAN_r5g6b5},
};

// c * a / 255, rounded to the nearest integer (never a tie: 255 is odd).
std::uint32_t premultiply(std::uint32_t c, std::uint32_t a) {
    return (c * a + 127) / 255;
}

std::uint32_t *row_of(std::uint32_t *pixels, int stride, int y) {
    return reinterpret_cast<std::uint32_t *>(reinterpret_cast<std::uint8_t *>(pixels) +
                                             static_cast<size_t>(y) * stride);
}

// Rewrite the decoded R,G,B,A bytes in place as the opaque form (the stored colours; an image
// without alpha also gets its blend form's alpha there), and fill `blend`, rows `stride` bytes
// apart, with the premultiplied pixels of an image with alpha.
void convert(DecodedImage &image, std::uint32_t *blend, int stride) {
    std::uint8_t *bytes = image.rgba.data();
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t *blend_row = blend != nullptr ? row_of(blend, stride, y) : nullptr;
        for (int x = 0; x < image.width; ++x, bytes += 4) {
            std::uint32_t r = bytes[0], g = bytes[1], b = bytes[2], a = bytes[3];
            std::uint32_t rgb = r << 16 | g << 8 | b;
            std::uint32_t stored = image.has_alpha || rgb != 0 ? 0xFF000000u | rgb : 0;
            if (blend_row != nullptr) {
                blend_row[x] = a << 24 | premultiply(r, a) << 16 | premultiply(g, a) << 8 | premultiply(b, a);
            }
            std::memcpy(bytes, &stored, sizeof stored);
        }
    }
}

pixman_fixed_t fixed(int value) {
    return pixman_int_to_fixed(value);
}

constexpr int CACHE_LINE = 64;                // bytes
constexpr int PREFETCH_MOST_PIXELS = 64 * 64; // a larger draw reads ahead in its rows by itself

// Ask for the rows of the back buffer that `draw` will touch.
void prefetch(const SoftwareTarget &target, const Composite &draw) {
    if (draw.src.w * draw.src.h > PREFETCH_MOST_PIXELS) {
        return;
    }
    const int bytes = draw.src.w * target.bytes_per_pixel;
    const std::uint8_t *row = target.pixels + static_cast<size_t>(draw.y) * target.pitch +
                              static_cast<size_t>(draw.x) * target.bytes_per_pixel;
    for (int y = 0; y < draw.src.h; ++y, row += target.pitch) {
        for (int at = 0; at < bytes; at += CACHE_LINE) {
            __builtin_prefetch(row + at, 1);
        }
        __builtin_prefetch(row + bytes - 1, 1);
    }
}

void composite(SoftwareTarget &target, const Composite &draw) {
    const SDL_Rect &src = draw.src;
    if (!draw.mirror_x && !draw.mirror_y) {
        pixman_image_composite32(draw.op, draw.source, nullptr, target.image, src.x, src.y, 0, 0,
                                 draw.x, draw.y, src.w, src.h);
        return;
    }
    // Destination pixel i of the part samples at i + 0.5; the reflection sends it to
    // src.x + src.w - (i + 0.5), the centre of column src.x + src.w - 1 - i (and so for rows).
    pixman_transform_t reflect;
    pixman_transform_init_identity(&reflect);
    reflect.matrix[0][0] = fixed(draw.mirror_x ? -1 : 1);
    reflect.matrix[0][2] = fixed(draw.mirror_x ? src.x + src.w : src.x);
    reflect.matrix[1][1] = fixed(draw.mirror_y ? -1 : 1);
    reflect.matrix[1][2] = fixed(draw.mirror_y ? src.y + src.h : src.y);
    (void)pixman_image_set_transform(draw.source, &reflect);
    pixman_image_composite32(draw.op, draw.source, nullptr, target.image, 0, 0, 0, 0, draw.x, draw.y,
                             src.w, src.h);
    (void)pixman_image_set_transform(draw.source, nullptr);
}

} // namespace

SoftwareTarget *software_target_make(SDL_Surface *surface) {
    if (surface == nullptr) {
        return nullptr;
    }
    const pixman_format_code_t *format = nullptr;
    for (const FormatPair &pair : TARGET_FORMATS) {
        if (pair.sdl == surface->format->format) {
            format = &pair.pixman;
        }
    }
    if (format == nullptr) {
        return nullptr;
    }
    auto *target = new (std::nothrow) SoftwareTarget;
    if (target == nullptr) {
        return nullptr;
    }
    target->image = pixman_image_create_bits(*format, surface->w, surface->h,
                                             static_cast<std::uint32_t *>(surface->pixels), surface->pitch);
    if (target->image == nullptr) {
        delete target;
        return nullptr;
    }
    target->pixels = static_cast<std::uint8_t *>(surface->pixels);
    target->pitch = surface->pitch;
    target->bytes_per_pixel = surface->format->BytesPerPixel;
    return target;
}

void software_target_free(SoftwareTarget *target) {
    if (target != nullptr) {
        pixman_image_unref(target->image);
        delete target;
    }
}

void software_flush(SoftwareTarget &target) {
    if (target.held) {
        target.held = false;
        composite(target, target.next);
    }
}

void software_fill_black(SoftwareTarget &target, const SDL_Rect &rect) {
    software_flush(target);
    const pixman_color_t black = {0, 0, 0, 0xFFFF};
    const pixman_box32_t box = {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    (void)pixman_image_fill_boxes(PIXMAN_OP_SRC, target.image, &black, 1, &box);
}

SoftwareImage *software_image_make(DecodedImage &image) {
    auto *made = new (std::nothrow) SoftwareImage;
    if (made == nullptr) {
        return nullptr;
    }
    const int w = image.width, h = image.height;
    if (image.has_alpha) {
        made->blend = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, w, h, nullptr, 0);
        if (made->blend == nullptr) {
            delete made;
            return nullptr;
        }
        convert(image, pixman_image_get_data(made->blend), pixman_image_get_stride(made->blend));
    } else {
        convert(image, nullptr, 0);
    }
    made->pixels = std::move(image.rgba);
    auto *words = reinterpret_cast<std::uint32_t *>(made->pixels.data());
    made->opaque = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, words, w * 4);
    if (made->blend == nullptr) {
        made->blend = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, words, w * 4);
    }
    if (made->opaque == nullptr || made->blend == nullptr) {
        software_image_free(made);
        return nullptr;
    }
    return made;
}

void software_image_free(SoftwareImage *image) {
    if (image == nullptr) {
        return;
    }
    if (image->opaque != nullptr) {
        pixman_image_unref(image->opaque);
    }
    if (image->blend != nullptr) {
        pixman_image_unref(image->blend);
    }
    delete image;
}

void software_draw(SoftwareTarget &target, SoftwareImage &image, const SDL_Rect &src, int x, int y,
                   bool transparent, bool mirror_x, bool mirror_y) {
    const Composite draw = {transparent ? PIXMAN_OP_OVER : PIXMAN_OP_SRC,
                            transparent ? image.blend : image.opaque, src, x, y, mirror_x, mirror_y};
    prefetch(target, draw);
    software_flush(target);
    target.next = draw;
    target.held = true;
}

} // namespace gamelib::detail

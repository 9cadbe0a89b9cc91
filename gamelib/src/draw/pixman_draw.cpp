// The software path's drawing with pixman (see paths.h).
//
// Forms kept for each image, made once at load so that no draw converts anything, in the back
// buffer's channel order (below, a8r8g8b8 and x8r8g8b8; a8b8g8r8 and x8b8g8r8 where the buffer
// keeps R, G, B, A bytes, as a page's canvas does): between formats of one order pixman
// composites on its fast paths, across orders on its slow generic one.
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
// Draws and clears are not composited at once but kept in a list, and flush()
// composites the list band by band: a band of rows of the back buffer small enough to stay in
// the cache, then every entry that touches it, in order, cut to it. Sprites at scattered places
// would otherwise each fetch their rows from memory one after the other, and that wait, not
// the blending, was most of their cost; band by band the buffer is read once a flush, in
// order. Each pixel still sees every draw over it in the order they were made, so the result
// is the same to the bit. A short list is composited in order (see BAND_LEAST_ENTRIES). The
// list holds at most PENDING_MOST entries; a full list is flushed.
// Whatever reads the buffer calls flush() first; freeing an image flushes by itself.
#include "draw/paths.h"
#include "log/failure.h"

#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace gamelib::detail {

namespace {

// A draw, or a black fill, as pixman takes it.
struct Composite {
    pixman_op_t op;
    pixman_image_t *source; // null for a black fill
    Rect src;               // part of the source (its size is that of the fill)
    int x, y;               // where its top-left lands
    bool mirror_x, mirror_y;
};

constexpr int PENDING_MOST = 8192; // entries the list holds before it is flushed

struct SoftwareTarget {
    pixman_image_t *image = nullptr; // the surface's pixels, not owned
    bool rgba_bytes = false;         // R, G, B, A bytes in memory (x8b8g8r8), not B, G, R, A
    int band_rows = 0;               // rows of the back buffer composited together
    int pending_count = 0;
    Composite pending[PENDING_MOST];
};

struct PixmanImage : PathImage {
    std::vector<std::uint8_t> pixels; // the decoded bytes, rewritten in place as 32-bit pixels
    pixman_image_t *opaque = nullptr; // `pixels` as x8r8g8b8
    pixman_image_t *blend = nullptr;  // `pixels` as a8r8g8b8 (image without alpha), or pixels
                                      // of its own, premultiplied (image with alpha)
};

// The back-buffer formats pixman draws into here. A surface with an alpha channel is drawn as
// if it had none: what a window shows is opaque.
struct FormatPair {
    Uint32 sdl;
    pixman_format_code_t pixman;
};

constexpr FormatPair TARGET_FORMATS[] = {
    {SDL_PIXELFORMAT_RGB888, PIXMAN_x8r8g8b8}, {SDL_PIXELFORMAT_ARGB8888, PIXMAN_x8r8g8b8},
    {SDL_PIXELFORMAT_BGR888, PIXMAN_x8b8g8r8}, {SDL_PIXELFORMAT_ABGR8888, PIXMAN_x8b8g8r8},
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

// A 32-bit pixel of the target's order from its alpha and colour channels.
std::uint32_t pixel(bool rgba_bytes, std::uint32_t a, std::uint32_t r, std::uint32_t g,
                    std::uint32_t b) {
    return rgba_bytes ? a << 24 | b << 16 | g << 8 | r : a << 24 | r << 16 | g << 8 | b;
}

// Rewrite the decoded R,G,B,A bytes in place as the opaque form (the stored colours; an image
// without alpha also gets its blend form's alpha there), and fill `blend`, rows `stride` bytes
// apart, with the premultiplied pixels of an image with alpha; both in the target's order.
void convert(DecodedImage &image, bool rgba_bytes, std::uint32_t *blend, int stride) {
    std::uint8_t *bytes = image.rgba.data();
    for (int y = 0; y < image.height; ++y) {
        std::uint32_t *blend_row = blend != nullptr ? row_of(blend, stride, y) : nullptr;
        for (int x = 0; x < image.width; ++x, bytes += 4) {
            std::uint32_t r = bytes[0], g = bytes[1], b = bytes[2], a = bytes[3];
            std::uint32_t rgb = pixel(rgba_bytes, 0, r, g, b);
            std::uint32_t stored = image.has_alpha || rgb != 0 ? 0xFF000000u | rgb : 0;
            if (blend_row != nullptr) {
                blend_row[x] =
                    pixel(rgba_bytes, a, premultiply(r, a), premultiply(g, a), premultiply(b, a));
            }
            std::memcpy(bytes, &stored, sizeof stored);
        }
    }
}

pixman_fixed_t fixed(int value) {
    return pixman_int_to_fixed(value);
}

constexpr int BAND_BYTES = 256 * 1024; // of the back buffer: inside a core's own cache
constexpr int BAND_LEAST_ROWS = 16;
// Bands pay when each has many entries to composite while its rows are in the cache; a list
// with fewer than this many for each band is composited in order, as cutting its entries at
// the band edges would cost more calls than it saves waits (the program's 100 bullets).
constexpr int BAND_LEAST_ENTRIES = 16;

// Composite the rows `top` to `bottom` (of the back buffer) of `draw`.
void composite(SoftwareTarget &target, const Composite &draw, int top, int bottom) {
    const Rect &src = draw.src;
    const int first = top - draw.y; // first row of the draw's own
    const int rows = bottom - top;
    if (draw.source == nullptr) {
        const pixman_color_t black = {0, 0, 0, 0xFFFF};
        const pixman_box32_t box = {draw.x, top, draw.x + src.w, bottom};
        (void)pixman_image_fill_boxes(PIXMAN_OP_SRC, target.image, &black, 1, &box);
        return;
    }
    if (!draw.mirror_x && !draw.mirror_y) {
        pixman_image_composite32(draw.op, draw.source, nullptr, target.image, src.x, src.y + first,
                                 0, 0, draw.x, top, src.w, rows);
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
    pixman_image_composite32(draw.op, draw.source, nullptr, target.image, 0, first, 0, 0, draw.x,
                             top, src.w, rows);
    (void)pixman_image_set_transform(draw.source, nullptr);
}

void flush_list(SoftwareTarget &target) {
    const int count = target.pending_count;
    target.pending_count = 0;
    int top = 0, bottom = 0; // rows the list touches
    for (int i = 0; i < count; ++i) {
        const Composite &entry = target.pending[i];
        top = i == 0 ? entry.y : std::min(top, entry.y);
        bottom = i == 0 ? entry.y + entry.src.h : std::max(bottom, entry.y + entry.src.h);
    }
    const int bands = (bottom - top + target.band_rows - 1) / target.band_rows;
    if (count < bands * BAND_LEAST_ENTRIES) {
        for (int i = 0; i < count; ++i) {
            const Composite &entry = target.pending[i];
            composite(target, entry, entry.y, entry.y + entry.src.h);
        }
        return;
    }
    for (int band = top; band < bottom; band += target.band_rows) {
        const int band_end = std::min(bottom, band + target.band_rows);
        for (int i = 0; i < count; ++i) {
            const Composite &entry = target.pending[i];
            const int from = std::max(band, entry.y),
                      to = std::min(band_end, entry.y + entry.src.h);
            if (from < to) {
                composite(target, entry, from, to);
            }
        }
    }
}

void add(SoftwareTarget &target, const Composite &entry) {
    if (target.pending_count == PENDING_MOST) {
        flush_list(target);
    }
    target.pending[target.pending_count++] = entry;
}

void free_pixman_image(PixmanImage *image) {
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

// The image in the forms the draws into `target` composite fastest (its channel order), made
// once at load from the decoder's pixels, which it takes over; null when memory runs out.
PixmanImage *make_pixman_image(const SoftwareTarget &target, DecodedImage &image) {
    auto *made = new (std::nothrow) PixmanImage;
    if (made == nullptr) {
        return nullptr;
    }
    const int w = image.width, h = image.height;
    const bool rgba_bytes = target.rgba_bytes;
    const pixman_format_code_t blend_format = rgba_bytes ? PIXMAN_a8b8g8r8 : PIXMAN_a8r8g8b8;
    const pixman_format_code_t opaque_format = rgba_bytes ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8;
    if (image.has_alpha) {
        made->blend = pixman_image_create_bits_no_clear(blend_format, w, h, nullptr, 0);
        if (made->blend == nullptr) {
            delete made;
            return nullptr;
        }
        convert(image, rgba_bytes, pixman_image_get_data(made->blend),
                pixman_image_get_stride(made->blend));
    } else {
        convert(image, rgba_bytes, nullptr, 0);
    }
    made->pixels = std::move(image.rgba);
    auto *words = reinterpret_cast<std::uint32_t *>(made->pixels.data());
    made->opaque = pixman_image_create_bits(opaque_format, w, h, words, w * 4);
    if (made->blend == nullptr) {
        made->blend = pixman_image_create_bits(blend_format, w, h, words, w * 4);
    }
    if (made->opaque == nullptr || made->blend == nullptr) {
        free_pixman_image(made);
        return nullptr;
    }
    return made;
}

class PixmanDraw final : public DrawPath {
public:
    explicit PixmanDraw(SoftwareTarget *target) : target_(target) {}
    ~PixmanDraw() override {
        pixman_image_unref(target_->image);
        delete target_;
    }

    void clear(const Rect &rect, bool) override {
        if (!rect_empty(rect)) {
            add(*target_,
                {PIXMAN_OP_SRC, nullptr, {0, 0, rect.w, rect.h}, rect.x, rect.y, false, false});
        }
    }

    int draw(PathImage &image, const Rect &src, int x, int y, bool transparent, bool mirror_x,
             bool mirror_y) override {
        auto &pixman = static_cast<PixmanImage &>(image);
        add(*target_, {transparent ? PIXMAN_OP_OVER : PIXMAN_OP_SRC,
                       transparent ? pixman.blend : pixman.opaque, src, x, y, mirror_x, mirror_y});
        return 0;
    }

    PathImage *make_image(DecodedImage &image) override {
        PathImage *made = make_pixman_image(*target_, image);
        if (made == nullptr) {
            (void)failure_set("out of memory");
        }
        return made;
    }

    void free_image(PathImage *image, bool) override {
        if (image != nullptr) {
            flush_list(*target_); // a draw not yet composited may read it
            free_pixman_image(static_cast<PixmanImage *>(image));
        }
    }

    void flush() override { flush_list(*target_); }

    // Finish the draws made so far, then draw into `surface`; false (the old one kept) when
    // memory runs out.
    bool retarget(SDL_Surface *surface) {
        flush_list(*target_);
        pixman_image_t *image = pixman_image_create_bits(
            pixman_image_get_format(target_->image), surface->w, surface->h,
            static_cast<std::uint32_t *>(surface->pixels), surface->pitch);
        if (image == nullptr) {
            return false;
        }
        pixman_image_unref(target_->image);
        target_->image = image;
        return true;
    }

private:
    SoftwareTarget *target_; // owned
};

} // namespace

DrawPath *pixman_draw_make(SDL_Surface *surface) {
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
    target->image =
        pixman_image_create_bits(*format, surface->w, surface->h,
                                 static_cast<std::uint32_t *>(surface->pixels), surface->pitch);
    if (target->image == nullptr) {
        delete target;
        return nullptr;
    }
    target->rgba_bytes = *format == PIXMAN_x8b8g8r8;
    target->band_rows = std::max(BAND_LEAST_ROWS, BAND_BYTES / std::max(surface->pitch, 1));
    auto *path = new (std::nothrow) PixmanDraw(target);
    if (path == nullptr) {
        pixman_image_unref(target->image);
        delete target;
    }
    return path;
}

bool pixman_draw_retarget(DrawPath &path, SDL_Surface *surface) {
    auto *pixman = dynamic_cast<PixmanDraw *>(&path);
    return pixman != nullptr && surface != nullptr && pixman->retarget(surface);
}

} // namespace gamelib::detail

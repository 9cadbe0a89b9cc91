// Images: the image table, loading (decode, then the form the drawing path takes: pixman
// images on the software path, a texture for the renderer) and release.
//
// A handle is a slot index plus the slot's generation times IMAGE_SLOT_COUNT, so a handle
// that was released is refused even after its slot has been reused. Loads are all-or-nothing:
// the file is decoded completely before a slot is taken.
#include "gamelib.h"
#include "log.h"
#include "png_decode.h"
#include "software_draw.h"
#include "state.h"

#include <cstring>

namespace gamelib::detail {

namespace {

constexpr std::uint32_t GENERATION_LIMIT = 0x7FFFFFFF / IMAGE_SLOT_COUNT; // keeps handles >= 0

int handle_of(int index, std::uint32_t generation) {
    return static_cast<int>(generation) * IMAGE_SLOT_COUNT + index;
}

// Rewrite the decoded R,G,B,A bytes in place as native ARGB8888 words, the format SDL's
// blitters have fast paths for. An image without alpha keeps black as its transparent colour:
// those pixels get alpha 0 and every other pixel alpha 255, so one blend mode serves both
// kinds of image exactly.
void convert_to_argb(DecodedImage &image) {
    std::vector<std::uint8_t> &bytes = image.rgba;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::uint32_t r = bytes[i], g = bytes[i + 1], b = bytes[i + 2], a = bytes[i + 3];
        if (!image.has_alpha) {
            a = (r | g | b) == 0 ? 0 : 255;
        }
        std::uint32_t argb = a << 24 | r << 16 | g << 8 | b;
        std::memcpy(&bytes[i], &argb, sizeof argb);
    }
}

SDL_Texture *texture_from(const std::uint32_t *argb, int width, int height) {
    SDL_Texture *texture = SDL_CreateTexture(state().graphics.renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture == nullptr) {
        return nullptr;
    }
    if (SDL_UpdateTexture(texture, nullptr, argb, width * 4) != 0) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

// The texture, and its pixels kept in `slot` for a device reset (target_redraw.h).
SDL_Texture *make_texture(DecodedImage &image, ImageSlot &slot) {
    convert_to_argb(image);
    slot.pixels.resize(static_cast<size_t>(image.width) * image.height);
    std::memcpy(slot.pixels.data(), image.rgba.data(), slot.pixels.size() * 4);
    return texture_from(slot.pixels.data(), image.width, image.height);
}

// The image as the drawing path in use draws it, in `slot`; false when it cannot be made.
bool make_drawable(DecodedImage &image, ImageSlot &slot) {
    if (state().graphics.software != nullptr) {
        slot.software = software_image_make(image);
        return slot.software != nullptr;
    }
    slot.texture = make_texture(image, slot);
    if (slot.texture == nullptr) {
        slot.pixels = {};
    }
    return slot.texture != nullptr;
}

void free_drawable(ImageSlot &slot) {
    if (slot.texture != nullptr) {
        SDL_DestroyTexture(slot.texture);
    }
    if (slot.software != nullptr && state().graphics.software != nullptr) {
        software_flush(*state().graphics.software); // a draw not yet composited may read it
    }
    software_image_free(slot.software);
    slot.texture = nullptr;
    slot.software = nullptr;
    slot.pixels = {};
}

} // namespace

void images_open() {
    state().images.assign(IMAGE_SLOT_COUNT, ImageSlot{});
}

void images_close() {
    for (ImageSlot &slot : state().images) {
        free_drawable(slot);
    }
    state().images.clear();
    state().images.shrink_to_fit();
}

void images_remake_textures() {
    for (ImageSlot &slot : state().images) {
        if (slot.texture == nullptr) {
            continue;
        }
        SDL_DestroyTexture(slot.texture);
        slot.texture = texture_from(slot.pixels.data(), slot.width, slot.height);
        if (slot.texture == nullptr) {
            // The handle goes on naming no image: its draws fail, and say so.
            log_line("Image: cannot make an image's texture again after the device reset: %s",
                     SDL_GetError());
            slot.pixels = {};
            slot.width = 0;
            slot.height = 0;
            slot.generation = (slot.generation + 1) % GENERATION_LIMIT;
        }
    }
}

ImageSlot *image_lookup(int handle) {
    std::vector<ImageSlot> &images = state().images;
    if (handle < 0 || images.empty()) {
        return nullptr;
    }
    ImageSlot &slot = images[static_cast<size_t>(handle % IMAGE_SLOT_COUNT)];
    if (!slot.in_use() ||
        slot.generation != static_cast<std::uint32_t>(handle / IMAGE_SLOT_COUNT)) {
        return nullptr;
    }
    return &slot;
}

} // namespace gamelib::detail

using namespace gamelib::detail;

int LoadImageFile(const char *path, int flag) {
    (void)flag; // accepted for compatibility; loading is always synchronous
    State &s = state();
    if (path == nullptr) {
        return fail("Image: no path given");
    }
    if (!s.running || !has_drawing_device()) {
        return fail("Image: library not started, cannot load %s", path);
    }
    DecodedImage image;
    std::string reason;
    switch (decode_png_file(path, image, &reason)) {
    case PngStatus::Ok:
        break;
    case PngStatus::CannotOpen:
        log_line("画像ファイル %s がありません", path);
        return fail("Image: %s: %s", path, reason.c_str());
    case PngStatus::NotDecodable:
        log_line("Image File Load Error : %s \n", path);
        return fail("Image: %s: %s", path, reason.c_str());
    }
    int index = -1;
    for (int i = 0; i < IMAGE_SLOT_COUNT; ++i) {
        if (!s.images[static_cast<size_t>(i)].in_use()) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return fail("Image: %s: all %d image slots in use", path, IMAGE_SLOT_COUNT);
    }
    ImageSlot &slot = s.images[static_cast<size_t>(index)];
    if (!make_drawable(image, slot)) {
        return fail("Image: %s: cannot make a drawable image: %s", path,
                    s.graphics.software != nullptr ? "out of memory" : SDL_GetError());
    }
    slot.width = image.width;
    slot.height = image.height;
    int handle = handle_of(index, slot.generation);
    log_line("Image: loaded %s (%d x %d%s) as %d", path, image.width, image.height,
             image.has_alpha ? ", alpha" : "", handle);
    return handle;
}

int ReleaseImage(int handle, int flag) {
    (void)flag;
    ImageSlot *slot = image_lookup(handle);
    if (slot == nullptr) {
        return -1;
    }
    if (state().graphics.renderer != nullptr) {
        redraw_note_release(handle);
    }
    free_drawable(*slot);
    slot->width = 0;
    slot->height = 0;
    slot->generation = (slot->generation + 1) % GENERATION_LIMIT;
    return 0;
}

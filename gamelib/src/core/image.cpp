// Images: the image table, loading (decode, then the form the drawing path draws, made by
// the path itself: draw/draw.h) and release.
//
// A handle is a slot index plus the slot's generation times IMAGE_SLOT_COUNT, so a handle
// that was released is refused even after its slot has been reused. Loads are all-or-nothing:
// the file is decoded completely before a slot is taken.
#include "gamelib.h"
#include "core/services.h"
#include "core/state.h"
#include "decode/png_decode.h"
#include "draw/draw.h"
#include "log/failure.h"
#include "log/log.h"

namespace gamelib::detail {

namespace {

constexpr std::uint32_t GENERATION_LIMIT = 0x7FFFFFFF / IMAGE_SLOT_COUNT; // keeps handles >= 0

int handle_of(int index, std::uint32_t generation) {
    return static_cast<int>(generation) * IMAGE_SLOT_COUNT + index;
}

// keep_drawn: what the image drew stays in the back buffer (draw.h).
void free_drawable(DrawPath &draw, ImageSlot &slot, bool keep_drawn) {
    if (slot.image != nullptr) {
        draw.free_image(slot.image, keep_drawn);
    }
    slot.image = nullptr;
}

// The slot's handle names no image from now on.
void forget(ImageSlot &slot) {
    slot.width = 0;
    slot.height = 0;
    slot.generation = (slot.generation + 1) % GENERATION_LIMIT;
}

} // namespace

void images_open() {
    state().images.assign(IMAGE_SLOT_COUNT, ImageSlot{});
}

void images_release_all() {
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return; // released when the path was lost
    }
    for (ImageSlot &slot : state().images) {
        if (slot.in_use()) {
            free_drawable(*draw, slot, false);
            forget(slot);
        }
    }
}

void images_close() {
    images_release_all();
    state().images.clear();
    state().images.shrink_to_fit();
}

void images_remake() {
    graphics_forget_shown("the drawing device made its images again");
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return;
    }
    for (ImageSlot &slot : state().images) {
        if (slot.image != nullptr && !draw->remake_image(*slot.image)) {
            // The handle goes on naming no image: its draws fail, and say so.
            log_line("Image: cannot make an image's texture again after the device reset: %s",
                     failure_reason());
            free_drawable(*draw, slot, false);
            forget(slot);
        }
    }
}

const char *no_image_reason(int handle) {
    if (!state().running) {
        return "the library is not started";
    }
    return handle < 0 ? "LoadImageFile() failed for it" : "released, or never loaded";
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
    if (!s.running) {
        return fail("Image: library not started, cannot load %s", path);
    }
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return fail("Image: no drawing path (it was lost), cannot load %s", path);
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
    graphics_forget_shown("an image was loaded");
    ImageSlot &slot = s.images[static_cast<size_t>(index)];
    slot.image = draw->make_image(image);
    if (slot.image == nullptr) {
        return fail("Image: %s: cannot make a drawable image: %s", path, failure_reason());
    }
    slot.width = image.width;
    slot.height = image.height;
    int handle = handle_of(index, slot.generation);
    slot.image->handle = handle;
    log_line("Image: loaded %s (%d x %d%s) as %d", path, image.width, image.height,
             image.has_alpha ? ", alpha" : "", handle);
    return handle;
}

int ReleaseImage(int handle, int flag) {
    (void)flag;
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return -1;
    }
    ImageSlot *slot = image_lookup(handle);
    if (slot == nullptr) {
        return refuse(Mistake::ReleaseHandle, "Image: ReleaseImage(): %d names no image (%s)",
                      handle, no_image_reason(handle));
    }
    // A draw held back may read it; a later one of the same place may draw another image.
    graphics_forget_shown("an image was released");
    free_drawable(*draw, *slot, true);
    forget(*slot);
    return 0;
}

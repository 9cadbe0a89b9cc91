// The GPU path's back buffer drawn again after the driver lost it; see target_redraw.h.
#include "target_redraw.h"
#include "log.h"
#include "state.h"

namespace gamelib::detail {

namespace {

TargetRedraw &redraw() {
    return state().graphics.redraw;
}

// Read the render target back as the picture the steps start from, and drop the steps. False
// when it cannot be read: the steps are kept then, so nothing is lost but memory.
bool read_back_base() {
    // The pixels go into a local vector first, so a failed read leaves both the old base and the
    // steps as they were.
    const Config &config = state().config;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(config.width) * config.height);
    // The last argument is the row length in bytes, four per pixel: a 640-pixel-wide buffer gives
    // 2560.
    if (SDL_RenderReadPixels(state().graphics.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                             pixels.data(), config.width * 4) != 0) {
        log_line("Graphics: cannot read the back buffer back to keep it: %s", SDL_GetError());
        return false;
    }
    // The picture already holds what the steps drew. Keeping them as well would blend transparent
    // images a second time on replay.
    redraw().base = std::move(pixels);
    redraw().steps.clear();
    return true;
}

// Copy `base` into the target, opaque.
int draw_base(SDL_Renderer *renderer) {
    const Config &config = state().config;
    SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, config.width, config.height);
    if (texture == nullptr) {
        return -1;
    }
    const SDL_Rect whole = {0, 0, config.width, config.height};
    int result = SDL_UpdateTexture(texture, nullptr, redraw().base.data(), config.width * 4);
    if (result == 0) {
        // Blending is off so that the stored words replace the target's pixels, whatever alpha was
        // read back with them.
        result = gpu_copy(renderer, texture, whole, whole, false, SDL_FLIP_NONE);
    }
    SDL_DestroyTexture(texture);
    return result;
}

} // namespace

// With blending off, the fill stores zero in all four channels. Under alpha blending, a colour
// with alpha 0 would leave the old pixels standing.
void gpu_fill_black(SDL_Renderer *renderer, const SDL_Rect &rect) {
    (void)SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    (void)SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    (void)SDL_RenderFillRect(renderer, &rect);
}

// The blend mode belongs to the texture and outlasts a draw, so it is set before each copy: one
// image may be drawn opaque, then transparent.
int gpu_copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect &src, const SDL_Rect &dst,
             bool transparent, int flip) {
    (void)SDL_SetTextureBlendMode(texture, transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (flip == SDL_FLIP_NONE) {
        return SDL_RenderCopy(renderer, texture, &src, &dst);
    }
    return SDL_RenderCopyEx(renderer, texture, &src, &dst, 0.0, nullptr,
                            static_cast<SDL_RendererFlip>(flip));
}

void redraw_note_whole_clear() {
    redraw().steps.clear();
    redraw().base.clear();
}

// The step keeps its default handle of -1, which marks a fill on replay, and counts towards the
// limit like a copy.
void redraw_note_fill(const SDL_Rect &rect) {
    RedrawStep step;
    step.dst = rect;
    redraw_note_copy(step);
}

void redraw_note_copy(const RedrawStep &step) {
    std::vector<RedrawStep> &steps = redraw().steps;
    // With 4096 steps kept, the next one triggers the read-back and becomes the only entry. If the
    // read fails, the list grows past the limit and the next note tries again.
    if (steps.size() >= static_cast<size_t>(REDRAW_STEP_LIMIT)) {
        // Noted before it is drawn: the target holds every step but this one.
        (void)read_back_base();
    }
    steps.push_back(step);
}

void redraw_note_release(int handle) {
    for (const RedrawStep &step : redraw().steps) {
        if (step.handle == handle) {
            (void)read_back_base();
            // One read-back covers every step using the image. The loop must also end here,
            // because clearing the steps invalidates its iterator.
            return;
        }
    }
}

// Black, then base, then the steps in their noted order, since later draws cover earlier ones.
// Nothing is dropped afterwards, so another reset can replay the same record.
int redraw_target() {
    SDL_Renderer *renderer = state().graphics.renderer;
    const Config &config = state().config;
    gpu_fill_black(renderer, {0, 0, config.width, config.height});
    if (!redraw().base.empty() && draw_base(renderer) != 0) {
        return fail("Graphics: cannot draw the kept back buffer again: %s", SDL_GetError());
    }
    for (const RedrawStep &step : redraw().steps) {
        if (step.handle < 0) {
            gpu_fill_black(renderer, step.dst);
            continue;
        }
        const ImageSlot *slot = image_lookup(step.handle);
        if (slot == nullptr || slot->texture == nullptr ||
            gpu_copy(renderer, slot->texture, step.src, step.dst, step.transparent, step.flip) !=
                0) {
            return fail("Graphics: cannot draw image %d again into the back buffer: %s",
                        step.handle, SDL_GetError());
        }
    }
    return 0;
}

} // namespace gamelib::detail

// The GPU path's drawing with SDL's renderer (see paths.h).
//
// Each image becomes one texture of native ARGB8888 words. An image without alpha keeps black
// as its transparent colour: those pixels get alpha 0 and every other pixel alpha 255, so one
// blend mode serves both kinds of image exactly. Mirrored draws go through SDL_RenderCopyEx.
//
// The back buffer drawn again after the driver lost it. On the GPU path the back buffer is a
// render-target texture, and SDL may report that its contents are gone (SDL_RENDER_TARGETS_
// RESET) or that the whole device was reset with every texture (SDL_RENDER_DEVICE_RESET): a
// Direct3D device lost, say. Reading the target back after every frame would stall the GPU
// each frame; instead the draws since the last whole clear are kept (a frame of the spiral:
// about a hundred small records) and drawn again on a reset, and each image keeps its pixels
// to be made again. A program that never clears would grow that list without end, so at
// REDRAW_STEP_LIMIT steps the target is read back once into memory and the list starts afresh
// from that picture; the same happens before an image the list still draws is released.
#include "draw/paths.h"
#include "log/failure.h"
#include "log/log.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace gamelib::detail {

namespace {

struct TextureImage : PathImage {
    SDL_Texture *texture = nullptr;    // owned; null once lost and not made again
    std::vector<std::uint32_t> pixels; // its ARGB8888 words, to make it again after a reset
    int width = 0, height = 0;         // pixels
};

// One draw into the back buffer, as it is drawn again.
struct RedrawStep {
    const TextureImage *image = nullptr; // the image copied; null for a black fill or when lost
    int handle = -1;                     // its handle, for the log; -1 for a black fill
    SDL_Rect src = {};                   // image pixels
    SDL_Rect dst = {};                   // back buffer pixels
    bool transparent = false;
    int flip = SDL_FLIP_NONE; // SDL_RendererFlip bits
};

SDL_Rect sdl_rect(const Rect &rect) {
    return {rect.x, rect.y, rect.w, rect.h};
}

// Rewrite the decoded R,G,B,A bytes in place as native ARGB8888 words, alpha as said above.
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

SDL_Texture *texture_from(SDL_Renderer *renderer, const std::uint32_t *argb, int width,
                          int height) {
    SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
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

void fill_black(SDL_Renderer *renderer, const SDL_Rect &rect) {
    (void)SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    (void)SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    (void)SDL_RenderFillRect(renderer, &rect);
}

int copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect &src, const SDL_Rect &dst,
         bool transparent, int flip) {
    (void)SDL_SetTextureBlendMode(texture, transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (flip == SDL_FLIP_NONE) {
        return SDL_RenderCopy(renderer, texture, &src, &dst);
    }
    return SDL_RenderCopyEx(renderer, texture, &src, &dst, 0.0, nullptr,
                            static_cast<SDL_RendererFlip>(flip));
}

class SdlRendererDraw final : public DrawPath {
public:
    SdlRendererDraw(SDL_Renderer *renderer, int width, int height)
        : renderer_(renderer), width_(width), height_(height) {}

    void clear(const Rect &rect, bool all) override {
        if (!rect_empty(rect)) {
            note({nullptr, -1, {}, sdl_rect(rect), false, SDL_FLIP_NONE});
            fill_black(renderer_, sdl_rect(rect));
        }
        if (all) {
            steps_.clear();
            base_.clear();
        }
    }

    int draw(PathImage &image, const Rect &src, int x, int y, bool transparent, bool mirror_x,
             bool mirror_y) override {
        const auto &texture = static_cast<const TextureImage &>(image);
        const RedrawStep step = {
            &texture,
            image.handle,
            sdl_rect(src),
            {x, y, src.w, src.h},
            transparent,
            (mirror_x ? SDL_FLIP_HORIZONTAL : 0) | (mirror_y ? SDL_FLIP_VERTICAL : 0)};
        note(step);
        return copy(renderer_, texture.texture, step.src, step.dst, transparent, step.flip) == 0
                   ? 0
                   : -1;
    }

    PathImage *make_image(DecodedImage &image) override {
        convert_to_argb(image);
        auto *made = new (std::nothrow) TextureImage;
        if (made == nullptr) {
            (void)failure_set("out of memory");
            return nullptr;
        }
        made->width = image.width;
        made->height = image.height;
        made->pixels.resize(static_cast<size_t>(image.width) * image.height);
        std::memcpy(made->pixels.data(), image.rgba.data(), made->pixels.size() * 4);
        made->texture = texture_from(renderer_, made->pixels.data(), image.width, image.height);
        if (made->texture == nullptr) {
            delete made;
            return nullptr;
        }
        return made;
    }

    void free_image(PathImage *image, bool keep_drawn) override {
        if (image == nullptr) {
            return;
        }
        auto *texture = static_cast<TextureImage *>(image);
        bool drawn = false;
        for (const RedrawStep &step : steps_) {
            drawn = drawn || step.image == texture;
        }
        // What it drew stays in the back buffer: keep it as a picture before the image goes.
        if (drawn && (!keep_drawn || texture->texture == nullptr || !read_back_base())) {
            for (RedrawStep &step : steps_) {
                if (step.image == texture) {
                    step.image = nullptr; // cannot be drawn again
                }
            }
        }
        if (texture->texture != nullptr) {
            SDL_DestroyTexture(texture->texture);
        }
        delete texture;
    }

    void flush() override { (void)SDL_RenderFlush(renderer_); }

    int restore() override {
        const size_t steps = steps_.size();
        const bool from_base = !base_.empty();
        fill_black(renderer_, {0, 0, width_, height_});
        if (from_base && draw_base() != 0) {
            return fail("Graphics: cannot draw the kept back buffer again: %s", SDL_GetError());
        }
        for (const RedrawStep &step : steps_) {
            if (step.handle < 0) {
                fill_black(renderer_, step.dst);
                continue;
            }
            if (step.image == nullptr || step.image->texture == nullptr ||
                copy(renderer_, step.image->texture, step.src, step.dst, step.transparent,
                     step.flip) != 0) {
                return fail("Graphics: cannot draw image %d again into the back buffer: %s",
                            step.handle, SDL_GetError());
            }
        }
        log_line("Graphics: the render target's contents were lost; drawn again (%s%zu draws)",
                 from_base ? "the kept picture and " : "", steps);
        return 0;
    }

    bool remake_image(PathImage &image) override {
        auto &texture = static_cast<TextureImage &>(image);
        if (texture.texture != nullptr) {
            SDL_DestroyTexture(texture.texture);
        }
        texture.texture =
            texture_from(renderer_, texture.pixels.data(), texture.width, texture.height);
        return texture.texture != nullptr;
    }

private:
    // `step` is about to be drawn: keep it for a redraw.
    void note(const RedrawStep &step) {
        if (steps_.size() >= static_cast<size_t>(REDRAW_STEP_LIMIT)) {
            // Noted before it is drawn: the target holds every step but this one.
            (void)read_back_base();
        }
        steps_.push_back(step);
    }

    // Read the render target back as the picture the steps start from, and drop the steps.
    // False when it cannot be read: the steps are kept then, so nothing is lost but memory.
    bool read_back_base() {
        std::vector<std::uint32_t> pixels(static_cast<size_t>(width_) * height_);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                 width_ * 4) != 0) {
            log_line("Graphics: cannot read the back buffer back to keep it: %s", SDL_GetError());
            return false;
        }
        base_ = std::move(pixels);
        steps_.clear();
        return true;
    }

    // Copy `base_` into the target, opaque.
    int draw_base() {
        SDL_Texture *texture = texture_from(renderer_, base_.data(), width_, height_);
        if (texture == nullptr) {
            return -1;
        }
        const SDL_Rect whole = {0, 0, width_, height_};
        int result = copy(renderer_, texture, whole, whole, false, SDL_FLIP_NONE);
        SDL_DestroyTexture(texture);
        return result;
    }

    SDL_Renderer *renderer_;          // the backend's
    int width_, height_;              // the back buffer's, pixels
    std::vector<RedrawStep> steps_;   // since the last whole clear, or since `base_`
    std::vector<std::uint32_t> base_; // ARGB8888 picture the steps start from; empty: black
};

} // namespace

DrawPath *sdl_renderer_draw_make(SDL_Renderer *renderer, int width, int height) {
    return new (std::nothrow) SdlRendererDraw(renderer, width, height);
}

SDL_Texture *sdl_renderer_draw_texture(const PathImage &image) {
    return static_cast<const TextureImage &>(image).texture;
}

} // namespace gamelib::detail

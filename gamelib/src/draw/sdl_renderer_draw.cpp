// The GPU path's drawing with SDL's renderer (see paths.h).
//
// Each image becomes one texture of native ARGB8888 words. An image without alpha keeps black
// as its transparent colour: those pixels get alpha 0 and every other pixel alpha 255, so one
// blend mode serves both kinds of image exactly. Mirrored draws go through SDL_RenderCopyEx.
#include "draw/paths.h"

#include <cstring>
#include <new>

namespace gamelib::detail {

namespace {

struct TextureImage : DrawImage {
    SDL_Texture *texture = nullptr; // owned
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

class SdlRendererDraw final : public DrawPath {
public:
    explicit SdlRendererDraw(SDL_Renderer *renderer) : renderer_(renderer) {}

    void clear(const Rect &rect) override {
        const SDL_Rect fill = sdl_rect(rect);
        (void)SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        (void)SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
        (void)SDL_RenderFillRect(renderer_, &fill);
    }

    int draw(DrawImage &image, const Rect &src, int x, int y, bool transparent, bool mirror_x,
             bool mirror_y) override {
        SDL_Texture *texture = static_cast<TextureImage &>(image).texture;
        const SDL_Rect from = sdl_rect(src);
        const SDL_Rect to = {x, y, src.w, src.h};
        (void)SDL_SetTextureBlendMode(texture,
                                      transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        if (!mirror_x && !mirror_y) {
            return SDL_RenderCopy(renderer_, texture, &from, &to) == 0 ? 0 : -1;
        }
        int flip = (mirror_x ? SDL_FLIP_HORIZONTAL : 0) | (mirror_y ? SDL_FLIP_VERTICAL : 0);
        return SDL_RenderCopyEx(renderer_, texture, &from, &to, 0.0, nullptr,
                                static_cast<SDL_RendererFlip>(flip)) == 0
                   ? 0
                   : -1;
    }

    DrawImage *make_image(DecodedImage &image) override {
        convert_to_argb(image);
        SDL_Texture *texture =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                              image.width, image.height);
        if (texture == nullptr) {
            return nullptr;
        }
        if (SDL_UpdateTexture(texture, nullptr, image.rgba.data(), image.width * 4) != 0) {
            SDL_DestroyTexture(texture);
            return nullptr;
        }
        auto *made = new (std::nothrow) TextureImage;
        if (made == nullptr) {
            SDL_DestroyTexture(texture);
            (void)SDL_SetError("out of memory");
            return nullptr;
        }
        made->texture = texture;
        return made;
    }

    void free_image(DrawImage *image) override {
        if (image != nullptr) {
            auto *texture = static_cast<TextureImage *>(image);
            SDL_DestroyTexture(texture->texture);
            delete texture;
        }
    }

    void flush() override { (void)SDL_RenderFlush(renderer_); }

    const char *error() const override { return SDL_GetError(); }

private:
    SDL_Renderer *renderer_; // the backend's
};

} // namespace

DrawPath *sdl_renderer_draw_make(SDL_Renderer *renderer) {
    return new (std::nothrow) SdlRendererDraw(renderer);
}

} // namespace gamelib::detail

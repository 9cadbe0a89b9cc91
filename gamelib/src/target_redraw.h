// The GPU path's back buffer drawn again after the driver lost it.
//
// On the GPU path the back buffer is a render-target texture, and SDL may report that its
// contents are gone (SDL_RENDER_TARGETS_RESET) or that the whole device was reset with every
// texture (SDL_RENDER_DEVICE_RESET): a Direct3D device lost, say. Reading the target back after
// every frame would stall the GPU each frame; instead the draws since the last whole clear are
// kept (a frame of the spiral: about a hundred small records) and drawn again on a reset. A
// program that never clears would grow that list without end, so at REDRAW_STEP_LIMIT steps
// the target is read back once into memory and the list starts afresh from that picture; the
// same happens before an image the list still draws is released.
//
// The software path draws into memory that no driver takes away, and keeps nothing here.
#ifndef GAMELIB_TARGET_REDRAW_H
#define GAMELIB_TARGET_REDRAW_H

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace gamelib::detail {

constexpr int REDRAW_STEP_LIMIT = 4096; // draws kept before the target is read back instead

struct RedrawStep {
    int handle = -1;   // the image copied, or -1 for a black fill
    SDL_Rect src = {}; // image pixels
    SDL_Rect dst = {}; // back buffer pixels
    bool transparent = false;
    int flip = SDL_FLIP_NONE; // SDL_RendererFlip bits
};

struct TargetRedraw {
    std::vector<RedrawStep> steps;   // since the last whole clear, or since `base`
    std::vector<std::uint32_t> base; // ARGB8888 picture the steps start from; empty: black
};

// The GPU path's two ways of drawing into the back buffer, for the draws and their replay.
void gpu_fill_black(SDL_Renderer *renderer, const SDL_Rect &rect);
int gpu_copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect &src, const SDL_Rect &dst,
             bool transparent, int flip);

// What the back buffer is about to be given, noted before it is drawn (GPU path only; the
// software path calls none of these).
void redraw_note_whole_clear(); // all black again
void redraw_note_fill(const SDL_Rect &rect);
void redraw_note_copy(const RedrawStep &step);
// Before the image behind `handle` is released.
void redraw_note_release(int handle);

// Draw the back buffer again as it was (the render target is current, every image's texture
// usable). 0, or -1 (logged) when it could not be done whole.
int redraw_target();

} // namespace gamelib::detail

#endif // GAMELIB_TARGET_REDRAW_H

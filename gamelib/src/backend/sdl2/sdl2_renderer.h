// Which drawing path the SDL2 backend takes on its window and why (docs/architecture.md,
// docs/gpu.md): GAMELIB_RENDERER read once (renderer_choice.h), then SDL's accelerated
// renderer with a render-target back buffer where a GPU renders and takes the window, else
// the software path: pixman into SDL's window surface or the window system's own back buffer
// (window_system.h), or SDL's software renderer where pixman has no form of the surface's
// format. What the choice made stays in an Sdl2Drawing, the backend's until it closes.
#ifndef GAMELIB_SDL2_RENDERER_H
#define GAMELIB_SDL2_RENDERER_H

#include "backend/renderer_choice.h"
#include "backend/sdl2/window_system.h"
#include "core/state.h"

#include <SDL.h>

#include <memory>

namespace gamelib::detail {

struct Sdl2Drawing {
    RendererChoice choice = RendererChoice::Automatic; // GAMELIB_RENDERER's
    bool gpu_possible = false;           // a GPU renderer is tried: the window is made for OpenGL
    const char *no_gpu_reason = nullptr; // why not, when it is not
    SDL_Renderer *renderer = nullptr;    // GPU, or SDL's software renderer on the surface
    SDL_Texture *back_buffer = nullptr;  // GPU: the render target drawn into
    SDL_Surface *surface = nullptr;      // software: the back buffer, the window's surface or
                                         // own_buffer's
    std::unique_ptr<BackBuffer> own_buffer; // software: the window system's, where it has one
    bool vsync = false;                     // presenting (GPU: is said to) wait for the retrace
};

// GAMELIB_RENDERER, read once into d.choice: 0, or -1 (logged) for a value it does not know.
int renderer_read_choice(Sdl2Drawing &d);

// Before the window is made: whether a GPU renderer will be tried on `system`, and so whether
// the window is made for OpenGL.
bool renderer_prepare_window(Sdl2Drawing &d, const WindowSystem &system);

// The drawing path on `window`; null after logging why none could be had.
std::unique_ptr<DrawPath> renderer_open(Sdl2Drawing &d, SDL_Window *window,
                                        const WindowSystem &system);

// A render-target back buffer for d.renderer, drawn into from now on (after a device reset);
// false when it cannot be made (failure_reason() says why: log/failure.h).
bool renderer_attach_target(Sdl2Drawing &d, SDL_Renderer *renderer);

} // namespace gamelib::detail

#endif // GAMELIB_SDL2_RENDERER_H

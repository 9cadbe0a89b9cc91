// The SDL2 backend's drawing path, and why it is the one: the GPU path where a GPU renders and
// takes the window (or GAMELIB_RENDERER asks for it), else the software path, pixman into SDL's
// window surface or the window system's own back buffer (see sdl2_renderer.h).
#include "backend/sdl2/sdl2_renderer.h"
#include "draw/paths.h"
#include "log/failure.h"
#include "log/log.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

namespace gamelib::detail {

// A render-target back buffer drawn into from now on; false (renderer kept) with the reason
// kept (failure.h).
bool renderer_attach_target(Sdl2Drawing &d, SDL_Renderer *renderer) {
    const Config &config = state().config;
    d.back_buffer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                      config.width, config.height);
    if (d.back_buffer == nullptr || SDL_SetRenderTarget(renderer, d.back_buffer) != 0) {
        (void)failure_set("no render-target back buffer (%s)", SDL_GetError());
        if (d.back_buffer != nullptr) {
            SDL_DestroyTexture(d.back_buffer);
            d.back_buffer = nullptr;
        }
        return false;
    }
    (void)SDL_SetTextureBlendMode(d.back_buffer, SDL_BLENDMODE_NONE);
    return true;
}

namespace {

constexpr unsigned GL_RENDERER_NAME = 0x1F01; // GL_RENDERER, for glGetString
// OpenGL drivers that rasterise on the CPU (Mesa's, Windows' own "GDI Generic", and any that
// calls itself software)
constexpr const char *SOFTWARE_GL_NAMES[] = {"llvmpipe", "softpipe", "swrast", "GDI Generic",
                                             "software"};
constexpr const char *CHOSEN_BY_VARIABLE = "asked for by GAMELIB_RENDERER";

bool names_software_gl(const char *gl_renderer) {
    for (const char *name : SOFTWARE_GL_NAMES) {
        for (const char *at = gl_renderer; *at != '\0'; ++at) {
            if (strncasecmp(at, name, std::strlen(name)) == 0) {
                return true;
            }
        }
    }
    return false;
}

// The OpenGL driver behind the renderer just made (its context is current), or null when
// the renderer is not OpenGL.
const char *gl_renderer_name() {
    using GetString = const unsigned char *(*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char *name = get_string != nullptr ? get_string(GL_RENDERER_NAME) : nullptr;
    return reinterpret_cast<const char *>(name);
}

// The drawing path through `renderer`, which the backend owns from now on; null (logged)
// when memory runs out.
std::unique_ptr<DrawPath> draw_with_renderer(Sdl2Drawing &d, SDL_Renderer *renderer) {
    d.renderer = renderer;
    const Config &config = state().config;
    std::unique_ptr<DrawPath> draw(sdl_renderer_draw_make(renderer, config.width, config.height));
    if (draw == nullptr) {
        (void)fail("Graphics: cannot draw with the renderer: out of memory");
    }
    return draw;
}

// An accelerated renderer with vsync on real hardware (on any OpenGL when GAMELIB_RENDERER
// asks for it), or null with the reason kept (failure.h).
SDL_Renderer *create_gpu_renderer(Sdl2Drawing &d, SDL_Window *window, const WindowSystem &system) {
    const bool forced = d.choice == RendererChoice::Gpu;
    if (system.render_driver != nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, system.render_driver);
    }
    SDL_Renderer *renderer = SDL_CreateRenderer(
        window, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) {
        (void)failure_set("no accelerated renderer (%s)", SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info = {};
    (void)SDL_GetRendererInfo(renderer, &info);
    if ((info.flags & SDL_RENDERER_ACCELERATED) == 0) {
        // SDL makes the render driver a hint names (SDL_RENDER_DRIVER) whatever it is.
        (void)failure_set("no accelerated renderer (SDL made its \"%s\" one)", info.name);
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    const char *gl = gl_renderer_name();
    if (!forced && gl != nullptr && names_software_gl(gl)) {
        (void)failure_set("OpenGL would run in software (%s)", gl);
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    if (!renderer_attach_target(d, renderer)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    // Said, not proven: SDL reports vsync also where it stands in for a missing swap control
    // with whole-millisecond delays. The flips' pace measures the presents (pace.h).
    d.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    if (!d.vsync) {
        (void)SDL_RenderSetVSync(renderer, 0);
    }
    log_line("Graphics: renderer %s (GPU: %s), render-target back buffer, %s, video driver %s%s%s",
             info.name, gl != nullptr ? gl : "not OpenGL",
             d.vsync ? "vsync said, measured" : "no vsync", SDL_GetCurrentVideoDriver(),
             forced ? "; " : "", forced ? CHOSEN_BY_VARIABLE : "");
    return renderer;
}

// The software path drawing straight into the window's surface, or the window system's own
// back buffer where SDL's window has none (Wayland): pixman, or SDL's software renderer where
// pixman has no form of the surface's format. `no_gpu` says why no GPU. Null after logging
// why neither could be made.
std::unique_ptr<DrawPath> open_software_path(Sdl2Drawing &d, SDL_Window *window,
                                             const WindowSystem &system, const char *no_gpu) {
    const Config &config = state().config;
    if (system.open_back_buffer != nullptr) {
        d.own_buffer = system.open_back_buffer(window, config.width, config.height);
        if (d.own_buffer == nullptr) {
            return nullptr;
        }
        d.surface = d.own_buffer->surface();
    } else {
        d.surface = SDL_GetWindowSurface(window);
    }
    if (d.surface == nullptr) {
        (void)fail("Window: no window surface: %s", SDL_GetError());
        return nullptr;
    }
    const char *format = SDL_GetPixelFormatName(d.surface->format->format);
    d.vsync = d.own_buffer != nullptr && d.own_buffer->waits_for_refresh();
    const char *kind = d.own_buffer != nullptr ? d.own_buffer->kind() : "window surface";
    std::unique_ptr<DrawPath> draw(pixman_draw_make(d.surface));
    if (draw != nullptr) {
        log_line("Graphics: renderer software (pixman, %s %s), video driver %s; %s", kind, format,
                 SDL_GetCurrentVideoDriver(), no_gpu);
        return draw;
    }
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(d.surface);
    if (renderer == nullptr) {
        (void)fail("Graphics: cannot create the renderer: %s", SDL_GetError());
        return nullptr;
    }
    log_line("Graphics: renderer software (SDL, window surface %s), video driver %s; %s", format,
             SDL_GetCurrentVideoDriver(), no_gpu);
    return draw_with_renderer(d, renderer);
}

} // namespace

// GAMELIB_RENDERER, read once: 0, or -1 (logged) for a value it does not know. A typo must
// not quietly give the path the user meant to leave, nor a test the path it did not ask for.
int renderer_read_choice(Sdl2Drawing &d) {
    const char *value = std::getenv(RENDERER_VARIABLE);
    d.choice = renderer_choice_of(value);
    if (d.choice != RendererChoice::Unknown) {
        return 0;
    }
    char text[64] = {};
    return fail("Graphics: GAMELIB_RENDERER=\"%s\" is neither \"software\" nor \"gpu\" (unset: "
                "the library's own choice)",
                renderer_value_text(value, text, sizeof text));
}

bool renderer_prepare_window(Sdl2Drawing &d, const WindowSystem &system) {
    const char *no_gpu = system.why_no_gpu != nullptr ? system.why_no_gpu() : nullptr;
    d.no_gpu_reason = no_gpu != nullptr ? no_gpu : "no GPU renderer";
    d.gpu_possible = d.choice != RendererChoice::Software &&
                     (no_gpu == nullptr || d.choice == RendererChoice::Gpu);
    if (d.choice == RendererChoice::Gpu) {
        // Nothing of SDL's renderer uses a depth buffer, and without one each frame clears
        // less (on an OpenGL that runs on the CPU, a whole-window clear).
        (void)SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    }
    return d.gpu_possible;
}

// The GPU path where a GPU may render and takes the window (or GAMELIB_RENDERER asks for it),
// else the software path. Null after logging why neither could be had.
std::unique_ptr<DrawPath> renderer_open(Sdl2Drawing &d, SDL_Window *window,
                                        const WindowSystem &system) {
    SDL_Renderer *renderer = d.gpu_possible ? create_gpu_renderer(d, window, system) : nullptr;
    if (renderer != nullptr && d.vsync && system.vsync_lags) {
        (void)SDL_RenderSetVSync(renderer, 0);
        d.vsync = false; // the deadline timer paces
    }
    if (renderer != nullptr) {
        return draw_with_renderer(d, renderer);
    }
    // Why no GPU: the failed try's reason, copied before the software path's own calls can
    // set another; else why none was tried.
    const std::string no_gpu = d.gpu_possible                         ? failure_reason()
                               : d.choice == RendererChoice::Software ? CHOSEN_BY_VARIABLE
                                                                      : d.no_gpu_reason;
    if (d.choice == RendererChoice::Gpu) {
        (void)fail("Graphics: GAMELIB_RENDERER=gpu, but %s", no_gpu.c_str());
        return nullptr;
    }
    return open_software_path(d, window, system, no_gpu.c_str());
}

} // namespace gamelib::detail

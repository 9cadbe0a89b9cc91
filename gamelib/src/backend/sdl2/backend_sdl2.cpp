// The window backend: an SDL2 window on the desktop, on X11 or Wayland, or on Windows. Which
// drawing path it takes and why, and how each path presents: docs/architecture.md,
// docs/performance.md and docs/wayland.md; GAMELIB_RENDERER, the GPU path's pace and its lost
// render target: docs/gpu.md. What the window systems do differently (video drivers, window
// class, keys held at focus, the GPU probe, who places the window, Wayland's own back buffer)
// is sdl2_platform.h's.
#include "backend/keymap.h"
#include "backend/renderer_choice.h"
#include "backend/sdl2/sdl2_platform.h"
#include "backend/sdl2/window_placement_sdl2.h"
#include "core/backend.h"
#include "core/state.h"
#include "draw/paths.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/single_instance.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <strings.h>

namespace gamelib::detail {

namespace {

constexpr const char *WINDOW_TITLE = "gamelib";
constexpr int SHOW_WAIT_MS = 1000; // longest wait for the window to be mapped at start-up

constexpr unsigned GL_RENDERER_NAME = 0x1F01; // GL_RENDERER, for glGetString
// OpenGL drivers that rasterise on the CPU (Mesa's, Windows' own "GDI Generic", and any that
// calls itself software)
constexpr const char *SOFTWARE_GL_NAMES[] = {"llvmpipe", "softpipe", "swrast", "GDI Generic",
                                             "software"};
constexpr const char *CHOSEN_BY_VARIABLE = "asked for by GAMELIB_RENDERER";

struct Sdl2Backend {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;             // GPU, or SDL's software renderer on the surface
    SDL_Surface *surface = nullptr;               // software: the back buffer, the window's
                                                  // surface or the window system's (own_surface)
    bool own_surface = false;                     // software: sdl2_platform_back_buffer() is it
    SDL_Texture *back_buffer = nullptr;           // GPU: the render target drawn into
    bool vsync = false;                           // presenting (GPU: is said to) wait for retrace
    RendererChoice choice = RendererChoice::Rule; // GAMELIB_RENDERER's, read at start-up
    bool video_started = false;
    bool gpu_possible = false; // the window was made for OpenGL
    int output_width = 0;      // the window's drawable size as last seen, when it is
    int output_height = 0;     // not the back buffer's (a compositor's choice); else 0
};

Sdl2Backend g_sdl;

// 0 when SDL's video driver shows windows on a screen, -1 (logged) otherwise. When no display
// can be opened SDL falls back to drivers that show nothing ("offscreen", "dummy"): the
// program would then wait for ever for a focus that never comes, so those count as no display
// at all.
int check_video_driver() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && sdl2_platform_driver_shows_windows(driver)) {
        return 0;
    }
    const char *chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && chosen[0] != '\0') {
        return fail(
            "Window: SDL_VIDEODRIVER=%s chooses SDL's video driver \"%s\", which shows no window",
            chosen, driver != nullptr ? driver : "none");
    }
    char why[512] = {};
    return fail("Window: no display to open the window on (%s); SDL's video driver \"%s\" shows no "
                "window",
                sdl2_platform_describe_missing_display(nullptr, why, sizeof why),
                driver != nullptr ? driver : "none");
}

// True when SDL has a video driver named by the `length` characters at `name`.
bool sdl_has_video_driver(const char *name, std::size_t length) {
    for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
        const char *driver = SDL_GetVideoDriver(index);
        if (driver != nullptr && std::strlen(driver) == length &&
            strncasecmp(driver, name, length) == 0) {
            return true;
        }
    }
    return false;
}

// SDL's video subsystem did not start: -1, with a line that names what chose the drivers
// tried (SDL_VIDEODRIVER, or the platform's own choice) and the displays those drivers and no
// others looked for.
int video_start_failed() {
    char why[512] = {};
    const char *chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr || chosen[0] == '\0') {
        // None of the drivers asked for found its window system.
        return fail("Window: no display to open the window on (%s); SDL: %s",
                    sdl2_platform_describe_missing_display(nullptr, why, sizeof why),
                    SDL_GetError());
    }
    bool any_known = false;
    for (const char *at = chosen; *at != '\0';) {
        const char *end = std::strchr(at, ',');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        any_known = any_known || sdl_has_video_driver(at, length);
        at += length + (end != nullptr ? 1 : 0);
    }
    if (!any_known) {
        std::string drivers;
        for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
            drivers += std::string(index > 0 ? ", " : "") + SDL_GetVideoDriver(index);
        }
        return fail("Window: SDL_VIDEODRIVER=%s names no video driver of SDL's (it has %s)", chosen,
                    drivers.c_str());
    }
    return fail("Window: SDL_VIDEODRIVER=%s: cannot start the video subsystem (%s); SDL: %s",
                chosen, sdl2_platform_describe_missing_display(chosen, why, sizeof why),
                SDL_GetError());
}

// Take the keyboard focus once the window is on screen, so it counts as active without a
// click, also where no window manager hands out the focus.
void take_focus_when_shown() {
    std::int64_t until = monotonic_ns() + SHOW_WAIT_MS * 1000000LL;
    while (monotonic_ns() < until) {
        SDL_PumpEvents();
        if ((SDL_GetWindowFlags(g_sdl.window) & SDL_WINDOW_SHOWN) != 0) {
            break;
        }
        sleep_ms(1);
    }
    SDL_RaiseWindow(g_sdl.window);
    (void)SDL_SetWindowInputFocus(g_sdl.window);
}

//------------------------------------------------------------------------------------
// Focus
//------------------------------------------------------------------------------------

// From here on the window counts as active only while the window system has given it the
// focus; before the first focus-in it is not, so the frame loop waits for it rather than
// running on a keyboard that reads nothing.
// The keys already held when the focus comes are the window system's to find (held_keys.h).
void track_focus() {
    sdl2_platform_window_open(g_sdl.window);
    bool focused = (SDL_GetWindowFlags(g_sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    window_handle_focus(focused);
    if (focused) {
        sdl2_platform_keys_focus(true);
    }
}

void untrack_focus() {
    sdl2_platform_window_close();
}

// The window system's own back buffer follows the window's size; the frame, and the drawing,
// stay at its top-left. When it cannot, the drawing path is lost (the core's transition), and
// the next size it can follow brings a new one.
void follow_back_buffer(int width, int height) {
    DrawPath *draw = graphics_path();
    if (draw != nullptr) {
        draw->flush();
    }
    sdl2_platform_back_buffer_resize(width, height);
    SDL_Surface *next = sdl2_platform_back_buffer();
    if (draw == nullptr) {
        std::unique_ptr<DrawPath> made(next != nullptr ? pixman_draw_make(next) : nullptr);
        if (made != nullptr) {
            g_sdl.surface = next;
            graphics_path_found(std::move(made));
        }
        return;
    }
    if (next == nullptr || !pixman_draw_retarget(*draw, next)) {
        g_sdl.surface = nullptr;
        char why[128] = {};
        std::snprintf(why, sizeof why, "no back buffer for the window's %d x %d", width, height);
        graphics_path_lost(why);
        return;
    }
    g_sdl.surface = next;
}

// A window system may still give the window another size than asked for (a compositor's
// full-screen, say). The frame then stays 1:1 at the top-left, the rest black; the log says
// so once per change, not once per frame.
void note_window_size(int width, int height) {
    const Config &config = state().config;
    bool fits = width == config.width && height == config.height;
    if (fits && g_sdl.output_width == 0) {
        return;
    }
    if (fits) {
        log_line("Window: %d x %d again", width, height);
    } else if (width != g_sdl.output_width || height != g_sdl.output_height) {
        log_line("Window: the window system made the window %d x %d; the %d x %d frame stays at "
                 "its top-left",
                 width, height, config.width, config.height);
    } else {
        return;
    }
    g_sdl.output_width = fits ? 0 : width;
    g_sdl.output_height = fits ? 0 : height;
    if (g_sdl.own_surface) {
        follow_back_buffer(width, height);
    }
    window_handle_repaint();
}

void handle_window_event(const SDL_WindowEvent &event) {
    if (g_sdl.own_surface) {
        sdl2_platform_back_buffer_window_changed();
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        window_handle_close_request();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        sdl2_platform_keys_focus(true);
        window_handle_focus(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        sdl2_platform_keys_focus(false);
        window_handle_focus(false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        window_handle_minimised(true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        window_handle_minimised(false);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        window_handle_repaint();
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        note_window_size(event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_MOVED:
        window_placement_moved(event.data1, event.data2);
        break;
    default:
        break;
    }
}

//------------------------------------------------------------------------------------
// Renderer choice
//------------------------------------------------------------------------------------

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

// A render-target back buffer drawn into from now on; false (renderer kept) with `why`.
bool attach_back_buffer(SDL_Renderer *renderer, std::string &why) {
    const Config &config = state().config;
    g_sdl.back_buffer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_TARGET, config.width, config.height);
    if (g_sdl.back_buffer == nullptr || SDL_SetRenderTarget(renderer, g_sdl.back_buffer) != 0) {
        why = std::string("no render-target back buffer (") + SDL_GetError() + ")";
        if (g_sdl.back_buffer != nullptr) {
            SDL_DestroyTexture(g_sdl.back_buffer);
            g_sdl.back_buffer = nullptr;
        }
        return false;
    }
    (void)SDL_SetTextureBlendMode(g_sdl.back_buffer, SDL_BLENDMODE_NONE);
    return true;
}

// The drawing path through `renderer`, which the backend owns from now on; null (logged)
// when memory runs out.
std::unique_ptr<DrawPath> draw_with_renderer(SDL_Renderer *renderer) {
    g_sdl.renderer = renderer;
    const Config &config = state().config;
    std::unique_ptr<DrawPath> draw(sdl_renderer_draw_make(renderer, config.width, config.height));
    if (draw == nullptr) {
        (void)fail("Graphics: cannot draw with the renderer: out of memory");
    }
    return draw;
}

// An accelerated renderer with vsync on real hardware (on any OpenGL when GAMELIB_RENDERER
// asks for it), or null with the reason in `why`.
SDL_Renderer *create_gpu_renderer(std::string &why) {
    const bool forced = g_sdl.choice == RendererChoice::Gpu;
    sdl2_platform_choose_render_driver();
    SDL_Renderer *renderer = SDL_CreateRenderer(
        g_sdl.window, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) {
        why = std::string("no accelerated renderer (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_RendererInfo info = {};
    (void)SDL_GetRendererInfo(renderer, &info);
    if ((info.flags & SDL_RENDERER_ACCELERATED) == 0) {
        // SDL makes the render driver a hint names (SDL_RENDER_DRIVER) whatever it is.
        why = std::string("no accelerated renderer (SDL made its \"") + info.name + "\" one)";
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    const char *gl = gl_renderer_name();
    if (!forced && gl != nullptr && names_software_gl(gl)) {
        why = std::string("OpenGL would run in software (") + gl + ")";
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    if (!attach_back_buffer(renderer, why)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    // Said, not proven: SDL reports vsync also where it stands in for a missing swap control
    // with whole-millisecond delays. The flips' pace measures the presents (pace.h).
    g_sdl.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    if (!g_sdl.vsync) {
        (void)SDL_RenderSetVSync(renderer, 0);
    }
    log_line("Graphics: renderer %s (GPU: %s), render-target back buffer, %s, video driver %s%s%s",
             info.name, gl != nullptr ? gl : "not OpenGL",
             g_sdl.vsync ? "vsync said, measured" : "no vsync", SDL_GetCurrentVideoDriver(),
             forced ? "; " : "", forced ? CHOSEN_BY_VARIABLE : "");
    return renderer;
}

// GAMELIB_RENDERER, read once: 0, or -1 (logged) for a value it does not know. A typo must
// not quietly give the path the user meant to leave, nor a test the path it did not ask for.
int read_renderer_choice() {
    const char *value = std::getenv(RENDERER_VARIABLE);
    g_sdl.choice = renderer_choice_of(value);
    if (g_sdl.choice != RendererChoice::Unknown) {
        return 0;
    }
    char text[64] = {};
    return fail("Graphics: GAMELIB_RENDERER=\"%s\" is neither \"software\" nor \"gpu\" (unset: "
                "the library's own choice)",
                renderer_value_text(value, text, sizeof text));
}

// Before the window for a GPU renderer asked for by GAMELIB_RENDERER is made: nothing of
// SDL's renderer uses a depth buffer, and without one each frame clears less (on an OpenGL
// that runs on the CPU, a whole-window clear). llvmpipe keeps its own thread count here: on
// X11 each frame also goes to the X server as an image, and two threads could not keep 60
// passes a second on a busy machine.
void prepare_forced_gpu() {
    (void)SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

// The software path drawing straight into the window's surface, or the window system's own
// back buffer where SDL's window has none (Wayland): pixman, or SDL's software renderer where
// pixman has no form of the surface's format. `why` says why no GPU. Null after logging why
// neither could be made.
std::unique_ptr<DrawPath> open_software_path(const std::string &why) {
    const Config &config = state().config;
    if (!sdl2_platform_back_buffer_open(g_sdl.window, config.width, config.height, g_sdl.surface)) {
        return nullptr;
    }
    g_sdl.own_surface = g_sdl.surface != nullptr;
    if (!g_sdl.own_surface) {
        g_sdl.surface = SDL_GetWindowSurface(g_sdl.window);
    }
    if (g_sdl.surface == nullptr) {
        (void)fail("Window: no window surface: %s", SDL_GetError());
        return nullptr;
    }
    const char *format = SDL_GetPixelFormatName(g_sdl.surface->format->format);
    g_sdl.vsync = g_sdl.own_surface && sdl2_platform_back_buffer_waits_for_refresh();
    const char *kind = g_sdl.own_surface ? sdl2_platform_back_buffer_kind() : "window surface";
    std::unique_ptr<DrawPath> draw(pixman_draw_make(g_sdl.surface));
    if (draw != nullptr) {
        log_line("Graphics: renderer software (pixman, %s %s), video driver %s; %s", kind, format,
                 SDL_GetCurrentVideoDriver(), why.c_str());
        return draw;
    }
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(g_sdl.surface);
    if (renderer == nullptr) {
        (void)fail("Graphics: cannot create the renderer: %s", SDL_GetError());
        return nullptr;
    }
    log_line("Graphics: renderer software (SDL, window surface %s), video driver %s; %s", format,
             SDL_GetCurrentVideoDriver(), why.c_str());
    return draw_with_renderer(renderer);
}

// The render target's contents are gone (SDL_RENDER_TARGETS_RESET), or the whole device was
// reset with every texture (SDL_RENDER_DEVICE_RESET): make what was lost again and draw the
// back buffer again (draw/sdl_renderer_draw.cpp). The software path has no render target to
// lose.
void handle_lost_target(bool device) {
    SDL_Renderer *renderer = g_sdl.renderer;
    if (g_sdl.back_buffer == nullptr || renderer == nullptr) {
        return;
    }
    if (device) {
        SDL_DestroyTexture(g_sdl.back_buffer);
        g_sdl.back_buffer = nullptr;
        std::string why;
        if (!attach_back_buffer(renderer, why)) {
            // Nothing left to draw into: the run cannot go on, and ends with the status of a
            // lost display, not as a run the user ended.
            (void)fail("Graphics: after the device reset, %s; the program ends with status 1",
                       why.c_str());
            std::fprintf(stderr, "gamelib: after the device reset, %s; the program ends\n",
                         why.c_str());
            std::exit(1);
        }
        images_remake();
    }
    graphics_redraw_lost_target();
}

//------------------------------------------------------------------------------------
// Start-up, in the order backend_open() takes it
//------------------------------------------------------------------------------------

// SDL's video subsystem on a driver that shows windows, and GAMELIB_RENDERER read. 0, or -1
// after logging why.
int start_video() {
    // Ctrl-C and a closed terminal end the process at once, as for any console program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl2_platform_set_window_class(INSTANCE_NAME);
    if (sdl2_platform_choose_video_driver() != 0) {
        return -1;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return video_start_failed();
    }
    g_sdl.video_started = true;
    if (check_video_driver() != 0) {
        return -1;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    log_line("Window: video driver %s (%s)", driver, sdl2_platform_video_driver_reason(driver));
    if (read_renderer_choice() != 0) {
        return -1;
    }
    if (g_sdl.choice == RendererChoice::Gpu) {
        prepare_forced_gpu();
    }
    return 0;
}

// The window, full-screen in the configured mode unless windowed. 0, or -1 after logging why.
int open_window() {
    const Config &config = state().config;
    // Only a window made for OpenGL takes a GPU renderer without SDL recreating it.
    g_sdl.gpu_possible = g_sdl.choice != RendererChoice::Software &&
                         (sdl2_platform_gpu_possible() || g_sdl.choice == RendererChoice::Gpu);
    Uint32 flags = SDL_WINDOW_SHOWN | (g_sdl.gpu_possible ? SDL_WINDOW_OPENGL : 0);
    if (!config.windowed) {
        flags |= SDL_WINDOW_FULLSCREEN;
    }
    g_sdl.window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    config.width, config.height, flags);
    if (g_sdl.window == nullptr) {
        return fail("Window: cannot create the window: %s", SDL_GetError());
    }
    if (!config.windowed) {
        SDL_DisplayMode mode = {SDL_PIXELFORMAT_UNKNOWN, config.width, config.height,
                                config.refresh_hz, nullptr};
        if (SDL_SetWindowDisplayMode(g_sdl.window, &mode) != 0) {
            return fail("Window: cannot set the full-screen mode: %s", SDL_GetError());
        }
    }
    return 0;
}

// The GPU path where a GPU may render and takes the window (or GAMELIB_RENDERER asks for it),
// else the software path. Null after logging why neither could be had.
std::unique_ptr<DrawPath> open_drawing() {
    std::string why = g_sdl.choice == RendererChoice::Software ? CHOSEN_BY_VARIABLE
                                                               : sdl2_platform_no_gpu_reason();
    SDL_Renderer *renderer = g_sdl.gpu_possible ? create_gpu_renderer(why) : nullptr;
    if (renderer != nullptr && g_sdl.vsync && !sdl2_platform_vsync_keeps_pace()) {
        (void)SDL_RenderSetVSync(renderer, 0);
        g_sdl.vsync = false; // the deadline timer paces
    }
    if (renderer != nullptr) {
        return draw_with_renderer(renderer);
    }
    if (g_sdl.choice == RendererChoice::Gpu) {
        (void)fail("Graphics: GAMELIB_RENDERER=gpu, but %s", why.c_str());
        return nullptr;
    }
    return open_software_path(why);
}

} // namespace

const char *backend_name() {
    static char name[128] = {};
    const char *driver = g_sdl.video_started ? SDL_GetCurrentVideoDriver() : nullptr;
    std::snprintf(name, sizeof name, "SDL2 window on %s, %s renderer",
                  driver != nullptr ? driver : "no video driver",
                  g_sdl.back_buffer != nullptr ? "GPU" : "software");
    return name;
}

int backend_claim_instance() {
    return instance_start(instance_lock_places()) == InstanceClaim::HeldElsewhere ? -1 : 0;
}

void backend_release_instance() {
    instance_release();
}

std::unique_ptr<DrawPath> backend_open() {
    if (start_video() != 0 || open_window() != 0) {
        return nullptr;
    }
    const Config &config = state().config;
    if (!sdl2_platform_window_placed_by_system(g_sdl.window, config.width, config.height)) {
        take_focus_when_shown();
        if (config.windowed) {
            window_placement_start(g_sdl.window); // SDL centres the client area, not the frame
        }
    }
    track_focus();
    return open_drawing();
}

void backend_close() {
    if (g_sdl.back_buffer != nullptr) {
        SDL_DestroyTexture(g_sdl.back_buffer);
    }
    if (g_sdl.renderer != nullptr) {
        SDL_DestroyRenderer(g_sdl.renderer);
    }
    sdl2_platform_back_buffer_close();
    window_placement_stop();
    if (g_sdl.window != nullptr) {
        SDL_DestroyWindow(g_sdl.window);
    }
    untrack_focus();
    if (g_sdl.video_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdl2_platform_clear_window_class();
    }
    g_sdl = Sdl2Backend{};
}

void backend_hide_window() {
    if (g_sdl.window != nullptr) {
        SDL_HideWindow(g_sdl.window);
    }
}

void backend_poll_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            window_handle_quit();
        } else if (event.type == SDL_WINDOWEVENT) {
            handle_window_event(event.window);
        } else if (event.type == SDL_RENDER_TARGETS_RESET) {
            handle_lost_target(false);
        } else if (event.type == SDL_RENDER_DEVICE_RESET) {
            handle_lost_target(true);
        }
    }
    window_placement_follow();
    sdl2_platform_keys_dispatch();
}

int backend_present() {
    SDL_Renderer *renderer = g_sdl.renderer;
    DrawPath *draw = graphics_path();
    if (draw == nullptr || g_sdl.window == nullptr) {
        return -1;
    }
    if (g_sdl.back_buffer == nullptr) {
        // Only the changed part goes to the X server; the window shows the rest already.
        draw->flush();
        const Rect &part = state().graphics.present_area;
        if (rect_empty(part) && !g_sdl.vsync) {
            return 0;
        }
        const SDL_Rect area = {part.x, part.y, part.w, part.h};
        if (!g_sdl.own_surface) {
            return SDL_UpdateWindowSurfaceRects(g_sdl.window, &area, 1) == 0 ? 0 : -1;
        }
        // The window system's buffers: drawing may go on in another one, holding the frame.
        int result = sdl2_platform_back_buffer_present(area);
        SDL_Surface *next = sdl2_platform_back_buffer();
        if (result == 0 && next != g_sdl.surface) {
            if (!pixman_draw_retarget(*draw, next)) {
                return -1;
            }
            g_sdl.surface = next;
        }
        return result;
    }
    // The back buffer stays a texture of its own, so a repaint can present it again.
    int result = SDL_SetRenderTarget(renderer, nullptr);
    if (result == 0 && g_sdl.output_width != 0) {
        result = SDL_RenderClear(renderer); // the window is not the frame's size
    }
    const SDL_Rect frame = {0, 0, state().config.width, state().config.height};
    if (result == 0) {
        result = SDL_RenderCopy(renderer, g_sdl.back_buffer, nullptr, &frame);
    }
    if (result == 0) {
        SDL_RenderPresent(renderer);
    }
    if (SDL_SetRenderTarget(renderer, g_sdl.back_buffer) != 0) {
        result = -1;
    }
    return result == 0 ? 0 : -1;
}

bool backend_hold_frame() {
    // Where the present waits for the display's next refresh (a web page), an empty one waits
    // for it and shows nothing new, also once the pace has moved to the timer; it also puts
    // back what the window system may have cleared.
    if (g_sdl.back_buffer != nullptr || !g_sdl.own_surface ||
        !sdl2_platform_back_buffer_waits_for_refresh()) {
        return false;
    }
    (void)sdl2_platform_back_buffer_present({0, 0, 0, 0});
    return true;
}

const char *backend_error() {
    return SDL_GetError();
}

PaceMode backend_present_wait() {
    if (!g_sdl.vsync) {
        return PaceMode::Timer;
    }
    // A back buffer of the window system's own waits for the display's next frame itself.
    return g_sdl.own_surface ? PaceMode::Frame : PaceMode::Retrace;
}

void backend_stop_vsync() {
    if (g_sdl.vsync && g_sdl.renderer != nullptr) {
        (void)SDL_RenderSetVSync(g_sdl.renderer, 0);
    }
    g_sdl.vsync = false;
}

std::int64_t backend_clock_ns() {
    return monotonic_ns();
}

void backend_sleep_until_ns(std::int64_t deadline_ns) {
    sleep_until_ns(deadline_ns);
}

int backend_refresh_hz() {
    SDL_DisplayMode mode = {};
    int display = g_sdl.window != nullptr ? SDL_GetWindowDisplayIndex(g_sdl.window) : 0;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate;
}

void backend_read_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    keys_from_scancodes(SDL_GetKeyboardState(nullptr), keys);
    sdl2_platform_add_unseen_keys(keys);
}

} // namespace gamelib::detail

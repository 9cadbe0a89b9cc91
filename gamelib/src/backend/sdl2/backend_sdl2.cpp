// The window backend: an SDL2 window on the desktop, on X11 or Wayland, or on Windows. Which
// drawing path it takes and why, and how each path presents: docs/architecture.md,
// docs/performance.md and docs/wayland.md; GAMELIB_RENDERER, the GPU path's pace and its lost
// render target: docs/gpu.md. What the window systems do differently (video drivers, window
// class, keys held at focus, the GPU probe, who places the window, Wayland's own back buffer)
// is window_system.h's: one table per system, the one of the driver SDL started; the choice of
// the drawing path is sdl2_renderer.h's.
#include "backend/keymap.h"
#include "backend/sdl2/sdl2_renderer.h"
#include "backend/sdl2/window_system.h"
#include "backend/sdl2/window_placement_sdl2.h"
#include "core/backend.h"
#include "core/services.h"
#include "core/state.h"
#include "draw/paths.h"
#include "log/failure.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/single_instance.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <strings.h>

namespace gamelib::detail {

namespace {

constexpr const char *WINDOW_TITLE = "gamelib";
constexpr int SHOW_WAIT_MS = 1000; // longest wait for the window to be mapped at start-up

struct Sdl2Backend {
    const WindowSystem *system = nullptr; // the table of the driver SDL started
    SDL_Window *window = nullptr;
    Sdl2Drawing drawing; // the drawing path's renderer and back buffer (sdl2_renderer.h)
    bool video_started = false;
    int output_width = 0;  // the window's drawable size as last seen, when it is
    int output_height = 0; // not the back buffer's (a compositor's choice); else 0
};

// Made once in static storage and never destroyed: the process may end inside a call (exit(1)
// when the window system's connection is lost), and the window system's back buffer must not
// then be torn down by a static destructor under it.
alignas(Sdl2Backend) unsigned char g_storage[sizeof(Sdl2Backend)];
Sdl2Backend &g_sdl = *new (g_storage) Sdl2Backend;

// 0 when SDL's video driver shows windows on a screen, -1 (logged) otherwise. When no display
// can be opened SDL falls back to drivers that show nothing ("offscreen", "dummy"): the
// program would then wait for ever for a focus that never comes, so those count as no display
// at all.
int check_video_driver() {
    const char *driver = SDL_GetCurrentVideoDriver();
    g_sdl.system = driver != nullptr ? window_system_of(driver) : nullptr;
    if (g_sdl.system != nullptr) {
        return 0;
    }
    const char *chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && chosen[0] != '\0') {
        return fail(
            "Window: SDL_VIDEODRIVER=%s chooses SDL's video driver \"%s\", which shows no window",
            chosen, driver != nullptr ? driver : "none");
    }
    (void)VIDEO_START.describe_missing_display(nullptr);
    return fail("Window: no display to open the window on (%s); SDL's video driver \"%s\" shows no "
                "window",
                failure_reason(), driver != nullptr ? driver : "none");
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
    const std::string sdl_reason = SDL_GetError(); // before the display's reason takes its place
    const char *chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr || chosen[0] == '\0') {
        // None of the drivers asked for found its window system.
        (void)VIDEO_START.describe_missing_display(nullptr);
        return fail("Window: no display to open the window on (%s); SDL: %s", failure_reason(),
                    sdl_reason.c_str());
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
    (void)VIDEO_START.describe_missing_display(chosen);
    return fail("Window: SDL_VIDEODRIVER=%s: cannot start the video subsystem (%s); SDL: %s",
                chosen, failure_reason(), sdl_reason.c_str());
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

// The keys held at focus-in that SDL has not seen are the window system's to find.
void focus_changed(bool gained) {
    if (g_sdl.system->focus_changed != nullptr) {
        g_sdl.system->focus_changed(gained);
    }
}

// From here on the window counts as active only while the window system has given it the
// focus; before the first focus-in it is not, so the frame loop waits for it rather than
// running on a keyboard that reads nothing.
// The keys already held when the focus comes are the window system's to find (held_keys.h).
void track_focus() {
    if (g_sdl.system->window_open != nullptr) {
        g_sdl.system->window_open(g_sdl.window);
    }
    bool focused = (SDL_GetWindowFlags(g_sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    window_handle_focus(focused);
    if (focused) {
        focus_changed(true);
    }
}

void untrack_focus() {
    if (g_sdl.system != nullptr && g_sdl.system->window_close != nullptr) {
        g_sdl.system->window_close();
    }
}

// The window system's own back buffer follows the window's size; the frame, and the drawing,
// stay at its top-left. When it cannot, the drawing path is lost (the core's transition), and
// the next size it can follow brings a new one.
void follow_back_buffer(int width, int height) {
    DrawPath *draw = graphics_path();
    if (draw != nullptr) {
        draw->flush();
    }
    BackBuffer &own = *g_sdl.drawing.own_buffer;
    own.follow_size(width, height);
    SDL_Surface *next = own.surface();
    if (draw == nullptr) {
        std::unique_ptr<DrawPath> made(next != nullptr ? pixman_draw_make(next) : nullptr);
        if (made != nullptr) {
            g_sdl.drawing.surface = next;
            graphics_path_found(std::move(made));
        }
        return;
    }
    if (next == nullptr || !pixman_draw_retarget(*draw, next)) {
        g_sdl.drawing.surface = nullptr;
        char why[128] = {};
        std::snprintf(why, sizeof why, "no back buffer for the window's %d x %d", width, height);
        graphics_path_lost(why);
        return;
    }
    g_sdl.drawing.surface = next;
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
    if (g_sdl.drawing.own_buffer != nullptr) {
        follow_back_buffer(width, height);
    }
    window_handle_repaint();
}

void handle_window_event(const SDL_WindowEvent &event) {
    if (g_sdl.drawing.own_buffer != nullptr) {
        g_sdl.drawing.own_buffer->window_changed();
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        window_handle_close_request();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focus_changed(true);
        window_handle_focus(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focus_changed(false);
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

// The render target's contents are gone (SDL_RENDER_TARGETS_RESET), or the whole device was
// reset with every texture (SDL_RENDER_DEVICE_RESET): make what was lost again and draw the
// back buffer again (draw/sdl_renderer_draw.cpp). The software path has no render target to
// lose.
void handle_lost_target(bool device) {
    SDL_Renderer *renderer = g_sdl.drawing.renderer;
    if (g_sdl.drawing.back_buffer == nullptr || renderer == nullptr) {
        return;
    }
    if (device) {
        SDL_DestroyTexture(g_sdl.drawing.back_buffer);
        g_sdl.drawing.back_buffer = nullptr;
        if (!renderer_attach_target(g_sdl.drawing, renderer)) {
            const std::string why = failure_reason();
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
    if (VIDEO_START.set_window_class != nullptr) {
        VIDEO_START.set_window_class(INSTANCE_NAME);
    }
    if (VIDEO_START.choose_video_driver != nullptr && VIDEO_START.choose_video_driver() != 0) {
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
    log_line("Window: video driver %s (%s)", driver, VIDEO_START.driver_reason(driver));
    return renderer_read_choice(g_sdl.drawing);
}

// The window, full-screen in the configured mode unless windowed. 0, or -1 after logging why.
int open_window() {
    const Config &config = state().config;
    // Only a window made for OpenGL takes a GPU renderer without SDL recreating it.
    bool gpu = renderer_prepare_window(g_sdl.drawing, *g_sdl.system);
    Uint32 flags = SDL_WINDOW_SHOWN | (gpu ? SDL_WINDOW_OPENGL : 0);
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

} // namespace

const WindowSystem *window_system_of(const char *driver) {
    for (std::size_t i = 0; i < VIDEO_START.system_count; ++i) {
        if (std::strcmp(VIDEO_START.systems[i]->name, driver) == 0) {
            return VIDEO_START.systems[i];
        }
    }
    return nullptr;
}

const char *backend_name() {
    static char name[128] = {};
    const char *driver = g_sdl.video_started ? SDL_GetCurrentVideoDriver() : nullptr;
    std::snprintf(name, sizeof name, "SDL2 window on %s, %s renderer",
                  driver != nullptr ? driver : "no video driver",
                  g_sdl.drawing.back_buffer != nullptr ? "GPU" : "software");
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
    if (g_sdl.system->fix_window_size != nullptr) {
        g_sdl.system->fix_window_size(g_sdl.window, config.width, config.height);
    } else {
        take_focus_when_shown();
        if (config.windowed) {
            window_placement_start(g_sdl.window); // SDL centres the client area, not the frame
        }
    }
    track_focus();
    return renderer_open(g_sdl.drawing, g_sdl.window, *g_sdl.system);
}

void backend_close() {
    if (g_sdl.drawing.back_buffer != nullptr) {
        SDL_DestroyTexture(g_sdl.drawing.back_buffer);
    }
    if (g_sdl.drawing.renderer != nullptr) {
        SDL_DestroyRenderer(g_sdl.drawing.renderer);
    }
    g_sdl.drawing.own_buffer.reset();
    window_placement_stop();
    if (g_sdl.window != nullptr) {
        SDL_DestroyWindow(g_sdl.window);
    }
    untrack_focus();
    if (g_sdl.video_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (VIDEO_START.clear_window_class != nullptr) {
            VIDEO_START.clear_window_class();
        }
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
    if (g_sdl.system != nullptr && g_sdl.system->after_events != nullptr) {
        g_sdl.system->after_events();
    }
}

int backend_present(const Rect &part) {
    SDL_Renderer *renderer = g_sdl.drawing.renderer;
    DrawPath *draw = graphics_path();
    if (draw == nullptr || g_sdl.window == nullptr) {
        return failure_set("no window to present into");
    }
    if (g_sdl.drawing.back_buffer == nullptr) {
        // Only the changed part goes to the X server; the window shows the rest already.
        draw->flush();
        if (rect_empty(part) && !g_sdl.drawing.vsync) {
            return 0;
        }
        const SDL_Rect area = {part.x, part.y, part.w, part.h};
        BackBuffer *own = g_sdl.drawing.own_buffer.get();
        if (present_software_frame(g_sdl.window, own, area) != 0) {
            return failure_set("the window system did not take the frame: %s", SDL_GetError());
        }
        if (own == nullptr) {
            return 0;
        }
        // The window system's buffers: drawing may go on in another one, holding the frame.
        SDL_Surface *next = own->surface();
        if (next != g_sdl.drawing.surface) {
            if (!pixman_draw_retarget(*draw, next)) {
                return failure_set("out of memory for the next buffer");
            }
            g_sdl.drawing.surface = next;
        }
        return 0;
    }
    // The back buffer stays a texture of its own, so a repaint can present it again.
    int result = SDL_SetRenderTarget(renderer, nullptr);
    if (result == 0 && g_sdl.output_width != 0) {
        result = SDL_RenderClear(renderer); // the window is not the frame's size
    }
    const SDL_Rect frame = {0, 0, state().config.width, state().config.height};
    if (result == 0) {
        result = SDL_RenderCopy(renderer, g_sdl.drawing.back_buffer, nullptr, &frame);
    }
    if (result == 0) {
        SDL_RenderPresent(renderer);
    }
    if (SDL_SetRenderTarget(renderer, g_sdl.drawing.back_buffer) != 0) {
        result = -1;
    }
    return result == 0 ? 0 : -1;
}

bool backend_hold_frame() {
    // Where the present waits for the display's next refresh (a web page), an empty one waits
    // for it and shows nothing new, also once the pace has moved to the timer; it also puts
    // back what the window system may have cleared.
    BackBuffer *own = g_sdl.drawing.own_buffer.get();
    if (g_sdl.drawing.back_buffer != nullptr || own == nullptr || !own->waits_for_refresh()) {
        return false;
    }
    (void)present_software_frame(g_sdl.window, own, {0, 0, 0, 0});
    return true;
}

PaceMode backend_present_wait() {
    if (!g_sdl.drawing.vsync) {
        return PaceMode::Timer;
    }
    // A back buffer of the window system's own waits for the display's next frame itself.
    return g_sdl.drawing.own_buffer != nullptr ? PaceMode::Frame : PaceMode::Retrace;
}

void backend_stop_vsync() {
    if (g_sdl.drawing.vsync && g_sdl.drawing.renderer != nullptr) {
        (void)SDL_RenderSetVSync(g_sdl.drawing.renderer, 0);
    }
    g_sdl.drawing.vsync = false;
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
    if (g_sdl.system != nullptr && g_sdl.system->add_unseen_keys != nullptr) {
        g_sdl.system->add_unseen_keys(keys);
    }
}

} // namespace gamelib::detail

// The window backend: an SDL2 window on the desktop.
//
// The back buffer is the window's own surface and SDL's software renderer draws straight into
// it, so presenting is one copy to the X server (shared memory where it can) and the buffer
// keeps the last presented frame for repaints. SDL's framebuffer acceleration is switched off:
// on a machine without a GPU it would push every frame through OpenGL running in software.
//
// LIMITATIONS: software rendering only; no retrace to wait for, so graphics.cpp paces the flips.
#include "backend.h"
#include "keymap.h"
#include "log.h"
#include "single_instance.h"
#include "state.h"

#include <cstdlib>

namespace gamelib::detail {

namespace {

constexpr const char *WINDOW_TITLE = "gamelib";
constexpr int SHOW_WAIT_MS = 1000; // longest wait for the window to be mapped at start-up

struct Sdl2Backend {
    SDL_Window *window = nullptr;
    SDL_Surface *surface = nullptr; // the window's surface: the back buffer
    bool video_started = false;
};

Sdl2Backend g_sdl;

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

void handle_window_event(const SDL_WindowEvent &event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        window_handle_close_request();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        window_handle_focus(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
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
    default:
        break;
    }
}

} // namespace

const char *backend_name() {
    return "SDL2 window, software renderer";
}

bool backend_other_copy_running() {
    return instance_claim(instance_lock_dir()) == InstanceClaim::HeldElsewhere;
}

int backend_claim_instance() {
    std::string dir = instance_lock_dir();
    switch (instance_claim(dir)) {
    case InstanceClaim::Claimed:
        return 0;
    case InstanceClaim::HeldElsewhere:
        log_line("二重起動されています、ソフトを終了します");
        return -1;
    case InstanceClaim::Unavailable:
        break;
    }
    log_line("gamelib: cannot make a private lock in %s; not checking for another copy", dir.c_str());
    return 0;
}

void backend_release_instance() {
    instance_release();
}

int backend_open() {
    const Config &config = state().config;
    // Ctrl-C and a closed terminal end the process at once, as for any console program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The window class name (WM_CLASS on X11). SDL reads it from the environment when its
    // video subsystem starts, not from a hint.
    (void)setenv("SDL_VIDEO_X11_WMCLASS", INSTANCE_NAME, 1);
    (void)setenv("SDL_VIDEO_WAYLAND_WMCLASS", INSTANCE_NAME, 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail("Window: cannot start the video subsystem: %s", SDL_GetError());
    }
    g_sdl.video_started = true;
    Uint32 flags = SDL_WINDOW_SHOWN;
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
    take_focus_when_shown();
    g_sdl.surface = SDL_GetWindowSurface(g_sdl.window);
    if (g_sdl.surface == nullptr) {
        return fail("Window: no window surface: %s", SDL_GetError());
    }
    state().graphics.renderer = SDL_CreateSoftwareRenderer(g_sdl.surface);
    if (state().graphics.renderer == nullptr) {
        return fail("Graphics: cannot create the renderer: %s", SDL_GetError());
    }
    return 0;
}

void backend_close() {
    if (state().graphics.renderer != nullptr) {
        SDL_DestroyRenderer(state().graphics.renderer);
        state().graphics.renderer = nullptr;
    }
    if (g_sdl.window != nullptr) {
        SDL_DestroyWindow(g_sdl.window);
    }
    if (g_sdl.video_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
        }
    }
}

int backend_present() {
    SDL_Renderer *renderer = state().graphics.renderer;
    if (renderer == nullptr || g_sdl.window == nullptr) {
        return -1;
    }
    (void)SDL_RenderFlush(renderer);
    return SDL_UpdateWindowSurface(g_sdl.window) == 0 ? 0 : -1;
}

bool backend_present_waits_for_retrace() {
    return false;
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
}

} // namespace gamelib::detail

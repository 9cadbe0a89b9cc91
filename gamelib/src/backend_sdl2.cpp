// The window backend: an SDL2 window on the desktop.
//
// Renderer choice, made once at start-up with no setting to turn: a GPU renderer only where
// OpenGL runs on real hardware, SDL's software renderer everywhere else.
//   - No GPU render node (/dev/dri/renderD*): software at once; no OpenGL library is loaded.
//     (sdl2_platform.h makes that probe; on Windows a GPU is always possible.)
//   - A render node: an accelerated SDL renderer with vsync is tried (on Windows SDL's OpenGL
//     one) and the OpenGL driver's own name (GL_RENDERER) read; llvmpipe, softpipe, swrast,
//     Windows' "GDI Generic" or any "software" driver means OpenGL itself would run on the
//     CPU, far dearer than the software renderer, so it is dropped again.
// The choice and its reason go to the log.
//
// Software: the back buffer is the window's own surface and SDL's software renderer draws
// straight into it, so presenting is one copy to the X server (shared memory where it can) of
// just the part that changed (graphics.cpp keeps it), and the buffer keeps the last presented
// frame for repaints. SDL's framebuffer acceleration is switched off: on a machine without a
// GPU it would push every frame through OpenGL running in software. Nothing here waits for a
// retrace, so graphics.cpp paces the flips.
// GPU: the back buffer is a render-target texture, which outlives each presentation for
// repaints; presenting copies it to the window and waits for the retrace (vsync).
#include "backend.h"
#include "keymap.h"
#include "log.h"
#include "sdl2_platform.h"
#include "single_instance.h"
#include "state.h"

#include <cstring>
#include <string>

#include <strings.h>

namespace gamelib::detail {

namespace {

constexpr const char *WINDOW_TITLE = "gamelib";
constexpr int SHOW_WAIT_MS = 1000; // longest wait for the window to be mapped at start-up

constexpr unsigned GL_RENDERER_NAME = 0x1F01;         // GL_RENDERER, for glGetString
// OpenGL drivers that rasterise on the CPU (Mesa's, Windows' own "GDI Generic", and any that
// calls itself software)
constexpr const char *SOFTWARE_GL_NAMES[] = {"llvmpipe", "softpipe", "swrast", "GDI Generic", "software"};

struct Sdl2Backend {
    SDL_Window *window = nullptr;
    SDL_Surface *surface = nullptr;     // software: the window's surface, the back buffer
    SDL_Texture *back_buffer = nullptr; // GPU: the render target drawn into
    bool vsync = false;                 // GPU: presenting waits for the retrace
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

//------------------------------------------------------------------------------------
// Focus and the keys already held when it arrives
//------------------------------------------------------------------------------------

// SDL builds its keyboard state from key events, and when the window gains the focus its X11
// driver takes over only the modifier keys that are already down. Any other key pressed
// before that (Escape held while the program starts, or while another window had the focus)
// would read as up until the X server's auto-repeat sends a press, 660 ms later by default
// and never with auto-repeat off. The key test must see the keyboard as it is, so at focus-in
// the backend asks the X server which keys are down and counts those SDL missed as held for
// as long as the X server still has them down (sdl2_platform.h asks the window system).
// On Windows the system's key state is asked the same way, so there too a key held before
// the focus came counts at once, not only from its next auto-repeat.

struct HeldKeys {
    bool held_at_focus[KEY_CODE_COUNT] = {}; // by key code: down since focus-in, unseen by SDL
    bool any_held = false;
};

HeldKeys g_held;

void forget_keys_held_at_focus() {
    std::memset(g_held.held_at_focus, 0, sizeof g_held.held_at_focus);
    g_held.any_held = false;
}

void note_keys_held_at_focus() {
    forget_keys_held_at_focus();
    bool down[KEY_CODE_COUNT] = {};
    if (!sdl2_platform_keys_down(down)) {
        return;
    }
    std::uint8_t seen[KEY_CODE_COUNT] = {};
    keys_from_scancodes(SDL_GetKeyboardState(nullptr), seen);
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        if (down[key_code] && seen[key_code] == 0) {
            g_held.held_at_focus[key_code] = true;
            g_held.any_held = true;
        }
    }
}

// Add the keys held since focus-in that are still down and drop those let go: from its next
// press a key is SDL's again.
void add_keys_held_at_focus(std::uint8_t keys[KEY_CODE_COUNT]) {
    bool down[KEY_CODE_COUNT] = {};
    bool known = sdl2_platform_keys_down(down);
    g_held.any_held = false;
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        g_held.held_at_focus[key_code] = g_held.held_at_focus[key_code] && known && down[key_code];
        if (g_held.held_at_focus[key_code]) {
            keys[key_code] = 0x80;
            g_held.any_held = true;
        }
    }
}

// From here on the window counts as active only while the window system has given it the
// focus; before the first focus-in it is not, so the frame loop waits for it rather than
// running on a keyboard that reads nothing.
void track_focus() {
    sdl2_platform_keys_open(g_sdl.window);
    bool focused = (SDL_GetWindowFlags(g_sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    window_handle_focus(focused);
    if (focused) {
        note_keys_held_at_focus();
    }
}

void untrack_focus() {
    sdl2_platform_keys_close();
    g_held = HeldKeys{};
}

void handle_window_event(const SDL_WindowEvent &event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        window_handle_close_request();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        note_keys_held_at_focus();
        window_handle_focus(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        forget_keys_held_at_focus();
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

// An accelerated renderer with vsync on real hardware, or null with the reason in `why`.
SDL_Renderer *create_gpu_renderer(std::string &why) {
    SDL_Renderer *renderer = SDL_CreateRenderer(
        g_sdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (renderer == nullptr) {
        why = std::string("no accelerated renderer (") + SDL_GetError() + ")";
        return nullptr;
    }
    const char *gl = gl_renderer_name();
    if (gl != nullptr && names_software_gl(gl)) {
        why = std::string("OpenGL would run in software (") + gl + ")";
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    const Config &config = state().config;
    g_sdl.back_buffer = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                          config.width, config.height);
    if (g_sdl.back_buffer == nullptr || SDL_SetRenderTarget(renderer, g_sdl.back_buffer) != 0) {
        why = std::string("no render-target back buffer (") + SDL_GetError() + ")";
        if (g_sdl.back_buffer != nullptr) {
            SDL_DestroyTexture(g_sdl.back_buffer);
            g_sdl.back_buffer = nullptr;
        }
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    (void)SDL_SetTextureBlendMode(g_sdl.back_buffer, SDL_BLENDMODE_NONE);
    SDL_RendererInfo info = {};
    (void)SDL_GetRendererInfo(renderer, &info);
    g_sdl.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    if (!g_sdl.vsync) {
        // SDL would stand in for the missing vsync with whole-millisecond delays (62.5 presents
        // a second at 60 Hz); the flip's own deadline timer keeps the display's rate instead.
        (void)SDL_RenderSetVSync(renderer, 0);
    }
    log_line("Graphics: renderer %s (GPU: %s), render-target back buffer, %s", info.name,
             gl != nullptr ? gl : "not OpenGL", g_sdl.vsync ? "vsync" : "no vsync");
    return renderer;
}

// The software renderer drawing straight into the window's surface; `why` says why no GPU.
SDL_Renderer *create_software_renderer(const std::string &why) {
    g_sdl.surface = SDL_GetWindowSurface(g_sdl.window);
    if (g_sdl.surface == nullptr) {
        (void)fail("Window: no window surface: %s", SDL_GetError());
        return nullptr;
    }
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(g_sdl.surface);
    if (renderer == nullptr) {
        (void)fail("Graphics: cannot create the renderer: %s", SDL_GetError());
        return nullptr;
    }
    log_line("Graphics: renderer software (window surface); %s", why.c_str());
    return renderer;
}

} // namespace

const char *backend_name() {
    return g_sdl.back_buffer != nullptr ? "SDL2 window, GPU renderer"
                                        : "SDL2 window, software renderer";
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
    sdl2_platform_set_window_class(INSTANCE_NAME);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail("Window: cannot start the video subsystem: %s", SDL_GetError());
    }
    g_sdl.video_started = true;
    // Only a window made for OpenGL takes a GPU renderer without SDL recreating it.
    const bool gpu_possible = sdl2_platform_gpu_possible();
    Uint32 flags = SDL_WINDOW_SHOWN | (gpu_possible ? SDL_WINDOW_OPENGL : 0);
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
    track_focus();
    std::string why = "no GPU render node";
    SDL_Renderer *renderer = gpu_possible ? create_gpu_renderer(why) : nullptr;
    if (renderer == nullptr) {
        renderer = create_software_renderer(why);
    }
    state().graphics.renderer = renderer;
    return renderer != nullptr ? 0 : -1;
}

void backend_close() {
    if (g_sdl.back_buffer != nullptr) {
        SDL_DestroyTexture(g_sdl.back_buffer);
    }
    if (state().graphics.renderer != nullptr) {
        SDL_DestroyRenderer(state().graphics.renderer);
        state().graphics.renderer = nullptr;
    }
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
        }
    }
}

int backend_present() {
    SDL_Renderer *renderer = state().graphics.renderer;
    if (renderer == nullptr || g_sdl.window == nullptr) {
        return -1;
    }
    if (g_sdl.back_buffer == nullptr) {
        // Only the changed part goes to the X server; the window shows the rest already.
        (void)SDL_RenderFlush(renderer);
        const SDL_Rect &area = state().graphics.present_area;
        if (SDL_RectEmpty(&area) == SDL_TRUE) {
            return 0;
        }
        return SDL_UpdateWindowSurfaceRects(g_sdl.window, &area, 1) == 0 ? 0 : -1;
    }
    // The back buffer stays a texture of its own, so a repaint can present it again.
    int result = SDL_SetRenderTarget(renderer, nullptr);
    if (result == 0) {
        result = SDL_RenderCopy(renderer, g_sdl.back_buffer, nullptr, nullptr);
    }
    if (result == 0) {
        SDL_RenderPresent(renderer);
    }
    if (SDL_SetRenderTarget(renderer, g_sdl.back_buffer) != 0) {
        result = -1;
    }
    return result == 0 ? 0 : -1;
}

bool backend_present_waits_for_retrace() {
    return g_sdl.vsync;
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
    if (g_held.any_held) {
        add_keys_held_at_focus(keys);
    }
}

} // namespace gamelib::detail

// The SDL2 backend's window-system needs on Linux: WM_CLASS through SDL's environment
// variables, X11 before Wayland, a GPU render node under /dev/dri, and what each window system
// adds: on X11 the server's own key state and its lost connection (x11.h); on Wayland the keys
// the compositor names at focus (wayland_keys.h), the window's one size, the software path's
// shared-memory back buffer, the compositor's globals looked at before SDL starts and the lost
// connection (wayland_present.h).
#include "backend/sdl2/sdl2_platform.h"
#include "backend/sdl2/wayland_keys.h"
#include "backend/sdl2/wayland_present.h"
#include "backend/sdl2/x11.h"
#include "log/log.h"

#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <strings.h>

namespace gamelib::detail {

namespace {

constexpr const char *VIDEO_DRIVER_VARIABLE = "SDL_VIDEODRIVER";
// Where both an X server and a Wayland compositor are there, X11: SDL 2.26 loads OpenGL (EGL
// and Mesa's driver) for every Wayland window, even one it never draws with, which takes five
// times the memory of the X11 run (docs/wayland.md).
constexpr const char *PREFERRED_VIDEO_DRIVERS = "x11,wayland";
// SDL's video drivers that put a window on a screen.
constexpr const char *SCREEN_VIDEO_DRIVERS[] = {"x11", "wayland"};

constexpr const char *RENDER_NODE_DIR = "/dev/dri";
constexpr const char *RENDER_NODE_PREFIX = "renderD"; // a GPU that user processes may render on

bool g_wayland = false;                  // the Wayland listener runs
wl_display *g_wayland_display = nullptr; // SDL's, while its Wayland window exists
bool g_wayland_back_buffer = false;      // the shared-memory back buffer is open

// Whether SDL would try Wayland with the drivers it is given (SDL_VIDEODRIVER, else ours).
bool may_take_wayland() {
    const char *chosen = std::getenv(VIDEO_DRIVER_VARIABLE);
    const char *drivers = chosen != nullptr && chosen[0] != '\0' ? chosen : PREFERRED_VIDEO_DRIVERS;
    return std::strstr(drivers, "wayland") != nullptr;
}

// SDL's video subsystem runs on its Wayland driver.
bool on_wayland() {
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

bool has_value(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// True when the comma-separated `drivers` names `name` (as SDL compares them, ignoring case).
bool lists_driver(const char *drivers, const char *name) {
    const std::size_t length = std::strlen(name);
    for (const char *at = drivers; *at != '\0';) {
        const char *end = std::strchr(at, ',');
        const std::size_t token =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (token == length && strncasecmp(at, name, length) == 0) {
            return true;
        }
        at += token + (end != nullptr ? 1 : 0);
    }
    return false;
}

} // namespace

void sdl2_platform_set_window_class(const char *name) {
    // SDL reads it from the environment when its video subsystem starts, not from a hint.
    (void)setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
    (void)setenv("SDL_VIDEO_WAYLAND_WMCLASS", name, 1);
}

void sdl2_platform_clear_window_class() {
}

int sdl2_platform_choose_video_driver() {
    const bool chosen = has_value(VIDEO_DRIVER_VARIABLE);
    if (!chosen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, PREFERRED_VIDEO_DRIVERS);
    }
    // SDL 2.26 crashes starting on a compositor without a seat, and without xdg_wm_base or
    // wl_shm there is no window to show: look at its globals first.
    char missing[128] = {};
    if (!may_take_wayland() || !wayland_find_missing_globals(missing, sizeof missing) ||
        missing[0] == '\0') {
        return 0;
    }
    const char *name = std::getenv("WAYLAND_DISPLAY");
    name = name != nullptr && name[0] != '\0' ? name : "wayland-0";
    if (chosen || !has_value("DISPLAY")) {
        return fail("Window: the Wayland compositor on \"%s\" offers no %s; the program cannot "
                    "run there",
                    name, missing);
    }
    // An X server may still be there.
    log_line("Window: the Wayland compositor on \"%s\" offers no %s; only X11 is tried", name,
             missing);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return 0;
}

bool sdl2_platform_driver_shows_windows(const char *driver) {
    for (const char *name : SCREEN_VIDEO_DRIVERS) {
        if (std::strcmp(driver, name) == 0) {
            return true;
        }
    }
    return false;
}

const char *sdl2_platform_video_driver_reason(const char *driver) {
    if (has_value(VIDEO_DRIVER_VARIABLE)) {
        return "asked for by SDL_VIDEODRIVER";
    }
    if (has_value("DISPLAY") && has_value("WAYLAND_DISPLAY")) {
        return std::strcmp(driver, "x11") == 0 ? "X11 before Wayland where both are there"
                                               : "no X server answered on DISPLAY";
    }
    return "the window system there is";
}

const char *sdl2_platform_describe_missing_display(const char *drivers, char *text,
                                                   std::size_t size) {
    const bool tried_x11 = drivers == nullptr || lists_driver(drivers, "x11");
    const bool tried_wayland = drivers == nullptr || lists_driver(drivers, "wayland");
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    bool has_x11 = x11 != nullptr && x11[0] != '\0';
    bool has_wayland = wayland != nullptr && wayland[0] != '\0';
    if (tried_x11 && tried_wayland && !has_x11 && !has_wayland) {
        std::snprintf(text, size, "neither DISPLAY nor WAYLAND_DISPLAY is set");
    } else if (tried_x11 && tried_wayland && has_x11 && has_wayland) {
        std::snprintf(text, size, "display \"%s\" and Wayland display \"%s\" cannot be opened", x11,
                      wayland);
    } else if (tried_x11 && (has_x11 || !tried_wayland)) {
        if (has_x11) {
            std::snprintf(text, size, "display \"%s\" cannot be opened", x11);
        } else {
            std::snprintf(text, size, "DISPLAY is not set");
        }
    } else if (tried_wayland) {
        if (has_wayland) {
            std::snprintf(text, size, "Wayland display \"%s\" cannot be opened", wayland);
        } else {
            // libwayland then looks for "wayland-0" itself.
            std::snprintf(text, size,
                          "WAYLAND_DISPLAY is not set and no compositor answered "
                          "at \"wayland-0\"");
        }
    } else {
        std::snprintf(text, size, "none of those drivers found its window system");
    }
    return text;
}

bool sdl2_platform_gpu_possible() {
    DIR *dir = opendir(RENDER_NODE_DIR);
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, RENDER_NODE_PREFIX, std::strlen(RENDER_NODE_PREFIX)) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

const char *sdl2_platform_no_gpu_reason() {
    return "no GPU render node";
}

void sdl2_platform_choose_render_driver() {
    // SDL's own order: OpenGL first, whose driver name tells hardware from software.
}

void sdl2_platform_window_open(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        return;
    }
    if (info.subsystem == SDL_SYSWM_X11 && x11_open(info.info.x11.display)) {
        x11_watch_for_lost_display();
    }
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        g_wayland = true;
        g_wayland_display = info.info.wl.display;
        (void)wayland_keys_open(info.info.wl.display, info.info.wl.surface);
    }
}

void sdl2_platform_window_close() {
    x11_close();
    wayland_keys_close();
    g_wayland = false;
    g_wayland_display = nullptr;
}

bool sdl2_platform_window_placed_by_system(SDL_Window *window, int width, int height) {
    if (!on_wayland()) {
        return false;
    }
    // Minimum = maximum: a window of one size, which tiling compositors float at that size.
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_SetWindowMaximumSize(window, width, height);
    return true;
}

bool sdl2_platform_vsync_keeps_pace() {
    // SDL 2.26 waits for the compositor's frame callback before each swap, which held the loop
    // to about 53 passes a second under a 60 Hz compositor.
    return !on_wayland();
}

void sdl2_platform_keys_dispatch() {
    if (g_wayland) {
        // SDL 2.26 turns a broken connection into a quit request: look before that ends the
        // run as if asked.
        wayland_exit_if_lost(g_wayland_display);
        wayland_keys_dispatch();
    }
    if (g_wayland_back_buffer) {
        wayland_present_dispatch();
    }
}

void sdl2_platform_keys_focus(bool gained) {
    // On Wayland the compositor names the held keys in its own focus event.
    if (!g_wayland) {
        x11_keys_focus(gained);
    }
}

void sdl2_platform_add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    if (g_wayland) {
        wayland_keys_add_held(keys);
    } else {
        x11_add_unseen_keys(keys);
    }
}

bool sdl2_platform_back_buffer_open(SDL_Window *window, int width, int height,
                                    SDL_Surface *&surface) {
    surface = nullptr;
    if (!on_wayland()) {
        return true; // SDL's window surface
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
        g_wayland_back_buffer =
            wayland_present_open(info.info.wl.display, info.info.wl.surface, width, height);
    }
    surface = g_wayland_back_buffer ? wayland_present_back_buffer() : nullptr;
    if (surface == nullptr) {
        (void)fail("Window: no back buffer for the Wayland window");
        return false;
    }
    return true;
}

SDL_Surface *sdl2_platform_back_buffer() {
    return g_wayland_back_buffer ? wayland_present_back_buffer() : nullptr;
}

int sdl2_platform_back_buffer_present(const SDL_Rect &area) {
    return g_wayland_back_buffer ? wayland_present(area) : -1;
}

void sdl2_platform_back_buffer_resize(int width, int height) {
    if (g_wayland_back_buffer) {
        (void)wayland_present_resize(width, height);
    }
}

void sdl2_platform_back_buffer_window_changed() {
    if (g_wayland_back_buffer) {
        wayland_present_window_changed();
    }
}

void sdl2_platform_back_buffer_close() {
    wayland_present_close();
    g_wayland_back_buffer = false;
}

const char *sdl2_platform_back_buffer_kind() {
    return "shared-memory buffers";
}

bool sdl2_platform_back_buffer_waits_for_refresh() {
    return false;
}

} // namespace gamelib::detail

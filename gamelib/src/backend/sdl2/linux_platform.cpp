// The SDL2 backend's window-system needs on Linux: WM_CLASS through SDL's environment
// variables, X11 before Wayland, a GPU render node under /dev/dri, and what each window
// system adds for the keyboard: on X11 the server's own key state and its lost connection
// (x11.h), on Wayland the keys the compositor names at focus (wayland_keys.h).
#include "backend/sdl2/sdl2_platform.h"
#include "backend/sdl2/wayland_keys.h"
#include "backend/sdl2/x11.h"

#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <strings.h>

namespace gamelib::detail {

namespace {

constexpr const char *VIDEO_DRIVER_VARIABLE = "SDL_VIDEODRIVER";
// Where both an X server and a Wayland compositor are there, X11: its software path costs a
// few per cent of a core, where Wayland's OpenGL on the CPU costs tens of per cent.
constexpr const char *PREFERRED_VIDEO_DRIVERS = "x11,wayland";
// SDL's video drivers that put a window on a screen.
constexpr const char *SCREEN_VIDEO_DRIVERS[] = {"x11", "wayland"};

constexpr const char *RENDER_NODE_DIR = "/dev/dri";
constexpr const char *RENDER_NODE_PREFIX = "renderD"; // a GPU that user processes may render on

bool g_wayland = false; // the Wayland listener runs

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

void sdl2_platform_choose_video_driver() {
    if (!has_value(VIDEO_DRIVER_VARIABLE)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, PREFERRED_VIDEO_DRIVERS);
    }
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
        (void)wayland_keys_open(info.info.wl.display, info.info.wl.surface);
    }
}

void sdl2_platform_window_close() {
    x11_close();
    wayland_keys_close();
    g_wayland = false;
}

void sdl2_platform_keys_dispatch() {
    if (g_wayland) {
        wayland_keys_dispatch();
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

} // namespace gamelib::detail

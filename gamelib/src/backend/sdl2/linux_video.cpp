// The Linux build's start of SDL's video subsystem (window_system.h's VIDEO_START): WM_CLASS
// through SDL's environment variables, X11 before Wayland, the compositor's globals looked at
// before SDL starts on it (wayland_globals.h), the GPU render node both systems look for, and
// the software path's present (Wayland's buffers, or SDL's window surface on X11).
#include "backend/sdl2/linux_systems.h"
#include "backend/sdl2/wayland_globals.h"
#include "backend/sdl2/wayland_present.h"
#include "log/failure.h"
#include "log/log.h"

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

constexpr const char *RENDER_NODE_DIR = "/dev/dri";
constexpr const char *RENDER_NODE_PREFIX = "renderD"; // a GPU that user processes may render on
constexpr const char *NO_RENDER_NODE = "no GPU render node";

constexpr const WindowSystem *SYSTEMS[] = {&X11_SYSTEM, &WAYLAND_SYSTEM};

// Whether SDL would try Wayland with the drivers it is given (SDL_VIDEODRIVER, else ours).
bool may_take_wayland() {
    const char *chosen = std::getenv(VIDEO_DRIVER_VARIABLE);
    const char *drivers = chosen != nullptr && chosen[0] != '\0' ? chosen : PREFERRED_VIDEO_DRIVERS;
    return std::strstr(drivers, "wayland") != nullptr;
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

void set_window_class(const char *name) {
    // SDL reads it from the environment when its video subsystem starts, not from a hint.
    (void)setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
    (void)setenv("SDL_VIDEO_WAYLAND_WMCLASS", name, 1);
}

int choose_video_driver() {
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

const char *driver_reason(const char *driver) {
    if (has_value(VIDEO_DRIVER_VARIABLE)) {
        return "asked for by SDL_VIDEODRIVER";
    }
    if (has_value("DISPLAY") && has_value("WAYLAND_DISPLAY")) {
        return std::strcmp(driver, "x11") == 0 ? "X11 before Wayland where both are there"
                                               : "no X server answered on DISPLAY";
    }
    return "the window system there is";
}

int describe_missing_display(const char *drivers) {
    const bool tried_x11 = drivers == nullptr || lists_driver(drivers, "x11");
    const bool tried_wayland = drivers == nullptr || lists_driver(drivers, "wayland");
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    bool has_x11 = x11 != nullptr && x11[0] != '\0';
    bool has_wayland = wayland != nullptr && wayland[0] != '\0';
    if (tried_x11 && tried_wayland && !has_x11 && !has_wayland) {
        return failure_set("neither DISPLAY nor WAYLAND_DISPLAY is set");
    } else if (tried_x11 && tried_wayland && has_x11 && has_wayland) {
        return failure_set("display \"%s\" and Wayland display \"%s\" cannot be opened", x11,
                           wayland);
    } else if (tried_x11 && (has_x11 || !tried_wayland)) {
        return has_x11 ? failure_set("display \"%s\" cannot be opened", x11)
                       : failure_set("DISPLAY is not set");
    } else if (tried_wayland) {
        if (has_wayland) {
            return failure_set("Wayland display \"%s\" cannot be opened", wayland);
        }
        // libwayland then looks for "wayland-0" itself.
        return failure_set("WAYLAND_DISPLAY is not set and no compositor answered at "
                           "\"wayland-0\"");
    }
    return failure_set("none of those drivers found its window system");
}

} // namespace

const char *linux_why_no_gpu() {
    DIR *dir = opendir(RENDER_NODE_DIR);
    if (dir == nullptr) {
        return NO_RENDER_NODE;
    }
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, RENDER_NODE_PREFIX, std::strlen(RENDER_NODE_PREFIX)) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found ? nullptr : NO_RENDER_NODE;
}

int present_software_frame(SDL_Window *window, BackBuffer *own, const SDL_Rect &area) {
    if (own != nullptr) {
        return wayland_present(area); // Wayland's buffers: the one back buffer of the Linux build
    }
    return SDL_UpdateWindowSurfaceRects(window, &area, 1) == 0 ? 0 : -1;
}

const VideoStart VIDEO_START = {
    SYSTEMS,       sizeof SYSTEMS / sizeof *SYSTEMS, set_window_class, nullptr, choose_video_driver,
    driver_reason, describe_missing_display,
};

} // namespace gamelib::detail

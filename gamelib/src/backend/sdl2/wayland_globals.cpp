// The compositor's globals, looked at before SDL starts (see wayland_globals.h): a connection
// of its own, closed again at once.
#include "backend/sdl2/wayland_globals.h"
#include "backend/sdl2/wayland_client.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gamelib::detail {

namespace {

// Makes a short-lived connection, lets the registry's announcements mark flags in a GlobalsSeen
// during one roundtrip, then lists the required names that stayed unmarked. The flags share their
// index with this array and outlive the connection, so they are read after it is closed.
constexpr const char *REQUIRED_GLOBALS[] = {"wl_seat", "xdg_wm_base", "wl_shm"};

struct GlobalsSeen {
    bool seen[sizeof REQUIRED_GLOBALS / sizeof *REQUIRED_GLOBALS] = {};
};

void note_global(void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
    auto *globals = static_cast<GlobalsSeen *>(data);
    for (std::size_t i = 0; i < sizeof REQUIRED_GLOBALS / sizeof *REQUIRED_GLOBALS; ++i) {
        if (std::strcmp(interface, REQUIRED_GLOBALS[i]) == 0) {
            globals->seen[i] = true;
        }
    }
}

// libwayland aborts on an event whose listener entry is null, so this has to exist.
void ignore_global_remove(void *, wl_registry *, std::uint32_t) {
}

const wl_registry_listener CHECK_LISTENER = {note_global, ignore_global_remove};

} // namespace

bool wayland_find_missing_globals(char *missing, std::size_t size) {
    missing[0] = '\0';
    // Without either, libwayland-client finds no socket and says so on stderr.
    const char *socket = std::getenv("WAYLAND_DISPLAY");
    const char *runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    // An absolute WAYLAND_DISPLAY names the socket by itself; otherwise the name is looked up
    // under XDG_RUNTIME_DIR.
    if ((socket == nullptr || socket[0] != '/') &&
        (runtime_dir == nullptr || runtime_dir[0] == '\0')) {
        return false;
    }
    WaylandClient c;
    if (!wayland_client_open(c)) {
        return false;
    }
    wl_display *display = c.connect(nullptr);
    if (display == nullptr) {
        wayland_client_close(c);
        return false;
    }
    GlobalsSeen globals;
    auto *registry = reinterpret_cast<wl_registry *>(c.marshal_constructor(
        as_proxy(display), WL_DISPLAY_GET_REGISTRY, c.registry_interface, nullptr));
    bool answered = false;
    if (registry != nullptr) {
        wayland_listen(c, registry, CHECK_LISTENER, &globals);
        // The registry's initial globals all arrive before the roundtrip ends; a negative result
        // means the connection failed, and an unset flag then proves nothing.
        answered = c.roundtrip(display) >= 0;
        c.destroy(as_proxy(registry));
    }
    c.disconnect(display);
    wayland_client_close(c);
    if (!answered) {
        return false;
    }
    for (std::size_t i = 0; i < sizeof REQUIRED_GLOBALS / sizeof *REQUIRED_GLOBALS; ++i) {
        if (!globals.seen[i]) {
            // With wl_seat and wl_shm lacking, the second pass finds used = 7 and appends ",
            // wl_shm". A full buffer truncates the list, still terminated.
            std::size_t used = std::strlen(missing);
            std::snprintf(missing + used, size - used, "%s%s", used > 0 ? ", " : "",
                          REQUIRED_GLOBALS[i]);
        }
    }
    return true;
}

} // namespace gamelib::detail

// Keys already held when a Wayland window gets the keyboard focus (see wayland_keys.h and
// held_keys.h).
//
// libwayland-client is the one SDL's Wayland driver has loaded already; it is opened by name
// here too, so nothing of Wayland's is linked into the program or loaded on X11. The header's
// inline request wrappers would need it linked, so the four requests made here go through
// wl_proxy_marshal_constructor(_versioned) directly, as those wrappers do.
//
// Objects: a wrapper of the display on a private event queue, a registry, the first seat and
// its keyboard, all on that queue. SDL reads the connection; events for this queue wait there
// until wayland_keys_dispatch() hands them to the listeners below, which never block.
//
// Only the main block is taken from the enter's list (evdev codes 1 to 88, which are the set-1
// scan codes and so the library's key codes), as on X11.
#include "backend/sdl2/wayland_keys.h"
#include "backend/sdl2/held_keys.h"
#include "log/log.h"

#include <SDL.h>

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cstring>

#include <unistd.h>

namespace gamelib::detail {

namespace {

constexpr const char *WAYLAND_CLIENT_LIBRARY = "libwayland-client.so.0";
constexpr std::uint32_t SEAT_VERSION = 4; // the newest whose events all have listeners below
constexpr std::uint32_t KEYBOARD_RELEASE_SINCE = 3; // wl_keyboard.release exists from version 3

struct WaylandClient {
    decltype(&wl_display_create_queue) create_queue;
    decltype(&wl_event_queue_destroy) destroy_queue;
    decltype(&wl_proxy_create_wrapper) create_wrapper;
    decltype(&wl_proxy_wrapper_destroy) destroy_wrapper;
    decltype(&wl_proxy_set_queue) set_queue;
    decltype(&wl_proxy_marshal_constructor) marshal_constructor;
    decltype(&wl_proxy_marshal_constructor_versioned) marshal_constructor_versioned;
    decltype(&wl_proxy_marshal) marshal;
    decltype(&wl_proxy_add_listener) add_listener;
    decltype(&wl_proxy_get_version) get_version;
    decltype(&wl_proxy_destroy) destroy;
    decltype(&wl_display_roundtrip_queue) roundtrip_queue;
    decltype(&wl_display_dispatch_queue_pending) dispatch_queue_pending;
    const wl_interface *registry_interface;
    const wl_interface *seat_interface;
    const wl_interface *keyboard_interface;
};

struct WaylandKeys {
    void *library = nullptr;
    WaylandClient client = {};
    wl_display *display = nullptr;
    wl_surface *surface = nullptr; // SDL's: enters on other surfaces are not ours
    wl_event_queue *queue = nullptr;
    wl_display *display_wrapper = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    HeldKeys held; // named by the enter, not let go since
};

WaylandKeys g_wayland;

template <typename Function>
bool load(Function &function, const char *name) {
    function = reinterpret_cast<Function>(SDL_LoadFunction(g_wayland.library, name));
    return function != nullptr;
}

bool load_client() {
    WaylandClient &c = g_wayland.client;
    return load(c.create_queue, "wl_display_create_queue") &&
           load(c.destroy_queue, "wl_event_queue_destroy") &&
           load(c.create_wrapper, "wl_proxy_create_wrapper") &&
           load(c.destroy_wrapper, "wl_proxy_wrapper_destroy") &&
           load(c.set_queue, "wl_proxy_set_queue") &&
           load(c.marshal_constructor, "wl_proxy_marshal_constructor") &&
           load(c.marshal_constructor_versioned, "wl_proxy_marshal_constructor_versioned") &&
           load(c.marshal, "wl_proxy_marshal") && load(c.add_listener, "wl_proxy_add_listener") &&
           load(c.get_version, "wl_proxy_get_version") && load(c.destroy, "wl_proxy_destroy") &&
           load(c.roundtrip_queue, "wl_display_roundtrip_queue") &&
           load(c.dispatch_queue_pending, "wl_display_dispatch_queue_pending") &&
           load(c.registry_interface, "wl_registry_interface") &&
           load(c.seat_interface, "wl_seat_interface") &&
           load(c.keyboard_interface, "wl_keyboard_interface");
}

wl_proxy *as_proxy(void *object) {
    return static_cast<wl_proxy *>(object);
}

// -- the keyboard ------------------------------------------------------------------------

void keyboard_keymap(void *, wl_keyboard *, std::uint32_t, std::int32_t fd, std::uint32_t) {
    close(fd); // SDL reads the key map from its own keyboard
}

void keyboard_enter(void *, wl_keyboard *, std::uint32_t, wl_surface *surface, wl_array *keys) {
    held_keys_forget(g_wayland.held);
    if (surface == nullptr || surface != g_wayland.surface) {
        return;
    }
    const auto *codes = static_cast<const std::uint32_t *>(keys->data);
    for (size_t i = 0; i < keys->size / sizeof *codes; ++i) {
        if (codes[i] >= 1 && codes[i] <= static_cast<std::uint32_t>(LAST_MAIN_BLOCK_KEY)) {
            held_keys_hold(g_wayland.held, static_cast<int>(codes[i]));
        }
    }
}

void keyboard_leave(void *, wl_keyboard *, std::uint32_t, wl_surface *) {
    held_keys_forget(g_wayland.held);
}

// Any press or release after the enter is SDL's to count.
void keyboard_key(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                  std::uint32_t) {
    if (key < KEY_CODE_COUNT) {
        held_keys_let_go(g_wayland.held, static_cast<int>(key));
    }
}

void keyboard_modifiers(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t) {
}

void keyboard_repeat_info(void *, wl_keyboard *, std::int32_t, std::int32_t) {
}

const wl_keyboard_listener KEYBOARD_LISTENER = {keyboard_keymap,    keyboard_enter,
                                                keyboard_leave,     keyboard_key,
                                                keyboard_modifiers, keyboard_repeat_info};

void release_keyboard() {
    if (g_wayland.keyboard == nullptr) {
        return;
    }
    const WaylandClient &c = g_wayland.client;
    if (c.get_version(as_proxy(g_wayland.keyboard)) >= KEYBOARD_RELEASE_SINCE) {
        c.marshal(as_proxy(g_wayland.keyboard), WL_KEYBOARD_RELEASE);
    }
    c.destroy(as_proxy(g_wayland.keyboard));
    g_wayland.keyboard = nullptr;
    held_keys_forget(g_wayland.held);
}

// -- the seat and the registry -----------------------------------------------------------

void seat_capabilities(void *, wl_seat *seat, std::uint32_t capabilities) {
    const WaylandClient &c = g_wayland.client;
    bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && g_wayland.keyboard == nullptr) {
        g_wayland.keyboard = reinterpret_cast<wl_keyboard *>(c.marshal_constructor(
            as_proxy(seat), WL_SEAT_GET_KEYBOARD, c.keyboard_interface, nullptr));
        if (g_wayland.keyboard != nullptr) {
            (void)c.add_listener(as_proxy(g_wayland.keyboard),
                                 reinterpret_cast<void (**)(void)>(
                                     const_cast<wl_keyboard_listener *>(&KEYBOARD_LISTENER)),
                                 nullptr);
        }
    } else if (!has_keyboard) {
        release_keyboard();
    }
}

void seat_name(void *, wl_seat *, const char *) {
}

const wl_seat_listener SEAT_LISTENER = {seat_capabilities, seat_name};

void registry_global(void *, wl_registry *registry, std::uint32_t name, const char *interface,
                     std::uint32_t version) {
    const WaylandClient &c = g_wayland.client;
    if (g_wayland.seat != nullptr || std::strcmp(interface, c.seat_interface->name) != 0) {
        return;
    }
    std::uint32_t bound = version < SEAT_VERSION ? version : SEAT_VERSION;
    g_wayland.seat = reinterpret_cast<wl_seat *>(
        c.marshal_constructor_versioned(as_proxy(registry), WL_REGISTRY_BIND, c.seat_interface,
                                        bound, name, c.seat_interface->name, bound, nullptr));
    if (g_wayland.seat != nullptr) {
        (void)c.add_listener(
            as_proxy(g_wayland.seat),
            reinterpret_cast<void (**)(void)>(const_cast<wl_seat_listener *>(&SEAT_LISTENER)),
            nullptr);
    }
}

void registry_global_remove(void *, wl_registry *, std::uint32_t) {
}

const wl_registry_listener REGISTRY_LISTENER = {registry_global, registry_global_remove};

} // namespace

bool wayland_keys_open(wl_display *display, wl_surface *surface) {
    wayland_keys_close();
    g_wayland.library = SDL_LoadObject(WAYLAND_CLIENT_LIBRARY);
    if (g_wayland.library == nullptr || !load_client()) {
        log_line("Keyboard: no %s functions (%s); keys held before the focus are not seen",
                 WAYLAND_CLIENT_LIBRARY, SDL_GetError());
        wayland_keys_close();
        return false;
    }
    const WaylandClient &c = g_wayland.client;
    g_wayland.display = display;
    g_wayland.surface = surface;
    g_wayland.queue = c.create_queue(display);
    g_wayland.display_wrapper = static_cast<wl_display *>(c.create_wrapper(display));
    if (g_wayland.queue == nullptr || g_wayland.display_wrapper == nullptr) {
        log_line("Keyboard: no Wayland event queue of its own; keys held before the focus are "
                 "not seen");
        wayland_keys_close();
        return false;
    }
    c.set_queue(as_proxy(g_wayland.display_wrapper), g_wayland.queue);
    g_wayland.registry = reinterpret_cast<wl_registry *>(
        c.marshal_constructor(as_proxy(g_wayland.display_wrapper), WL_DISPLAY_GET_REGISTRY,
                              c.registry_interface, nullptr));
    if (g_wayland.registry != nullptr) {
        (void)c.add_listener(as_proxy(g_wayland.registry),
                             reinterpret_cast<void (**)(void)>(
                                 const_cast<wl_registry_listener *>(&REGISTRY_LISTENER)),
                             nullptr);
    }
    // The globals (the seat bound), then the seat's capabilities (the keyboard made).
    for (int round = 0; round < 2; ++round) {
        if (c.roundtrip_queue(display, g_wayland.queue) < 0) {
            log_line("Keyboard: the Wayland connection failed; keys held before the focus are "
                     "not seen");
            wayland_keys_close();
            return false;
        }
    }
    if (g_wayland.seat == nullptr) {
        log_line("Keyboard: the compositor offers no seat; keys held before the focus are not "
                 "seen");
    }
    return true;
}

void wayland_keys_close() {
    const WaylandClient &c = g_wayland.client;
    release_keyboard();
    if (g_wayland.seat != nullptr) {
        c.destroy(as_proxy(g_wayland.seat));
    }
    if (g_wayland.registry != nullptr) {
        c.destroy(as_proxy(g_wayland.registry));
    }
    if (g_wayland.display_wrapper != nullptr) {
        c.destroy_wrapper(g_wayland.display_wrapper);
    }
    if (g_wayland.queue != nullptr) {
        c.destroy_queue(g_wayland.queue);
    }
    if (g_wayland.library != nullptr) {
        SDL_UnloadObject(g_wayland.library);
    }
    g_wayland = WaylandKeys{};
}

void wayland_keys_dispatch() {
    if (g_wayland.queue != nullptr) {
        (void)g_wayland.client.dispatch_queue_pending(g_wayland.display, g_wayland.queue);
    }
}

void wayland_keys_add_held(std::uint8_t keys[KEY_CODE_COUNT]) {
    held_keys_add(g_wayland.held, keys);
}

} // namespace gamelib::detail

// Keys already held when a Wayland window gets the keyboard focus (see wayland_keys.h and
// held_keys.h).
//
// libwayland-client as wayland_client.h opens it. Objects: a wrapper of the display on a
// private event queue, a registry, the first seat and its keyboard, all on that queue. SDL
// reads the connection; events for this queue wait there until wayland_keys_dispatch() hands
// them to the listeners below, which never block.
//
// Only the main block is taken from the enter's list (evdev codes 1 to 88, which are the set-1
// scan codes and so the library's key codes), as on X11.
#include "backend/sdl2/wayland_keys.h"
#include "backend/sdl2/held_keys.h"
#include "backend/sdl2/wayland_client.h"
#include "log/log.h"

#include <SDL.h>

#include <cstring>

#include <unistd.h>

namespace gamelib::detail {

namespace {

constexpr std::uint32_t SEAT_VERSION = 4; // the newest whose events all have listeners below
constexpr std::uint32_t KEYBOARD_RELEASE_SINCE = 3; // wl_keyboard.release exists from version 3

struct WaylandKeys {
    WaylandClient client;
    wl_display *display = nullptr;
    wl_surface *surface = nullptr; // SDL's: enters on other surfaces are not ours
    WaylandQueue queue;            // with the registry
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    HeldKeys held; // named by the enter, not let go since
};

WaylandKeys g_keys;

// -- the keyboard ------------------------------------------------------------------------

void keyboard_keymap(void *, wl_keyboard *, std::uint32_t, std::int32_t fd, std::uint32_t) {
    close(fd); // SDL reads the key map from its own keyboard
}

void keyboard_enter(void *, wl_keyboard *, std::uint32_t, wl_surface *surface, wl_array *keys) {
    held_keys_forget(g_keys.held);
    if (surface == nullptr || surface != g_keys.surface) {
        return;
    }
    const auto *codes = static_cast<const std::uint32_t *>(keys->data);
    for (size_t i = 0; i < keys->size / sizeof *codes; ++i) {
        if (codes[i] >= 1 && codes[i] <= static_cast<std::uint32_t>(LAST_MAIN_BLOCK_KEY)) {
            held_keys_hold(g_keys.held, static_cast<int>(codes[i]));
        }
    }
}

void keyboard_leave(void *, wl_keyboard *, std::uint32_t, wl_surface *) {
    held_keys_forget(g_keys.held);
}

// Any press or release after the enter is SDL's to count.
void keyboard_key(void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t key,
                  std::uint32_t) {
    if (key < KEY_CODE_COUNT) {
        held_keys_let_go(g_keys.held, static_cast<int>(key));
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
    if (g_keys.keyboard == nullptr) {
        return;
    }
    const WaylandClient &c = g_keys.client;
    if (c.get_version(as_proxy(g_keys.keyboard)) >= KEYBOARD_RELEASE_SINCE) {
        c.marshal(as_proxy(g_keys.keyboard), WL_KEYBOARD_RELEASE);
    }
    c.destroy(as_proxy(g_keys.keyboard));
    g_keys.keyboard = nullptr;
    held_keys_forget(g_keys.held);
}

// -- the seat and the registry -----------------------------------------------------------

void seat_capabilities(void *, wl_seat *seat, std::uint32_t capabilities) {
    const WaylandClient &c = g_keys.client;
    bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && g_keys.keyboard == nullptr) {
        g_keys.keyboard = reinterpret_cast<wl_keyboard *>(c.marshal_constructor(
            as_proxy(seat), WL_SEAT_GET_KEYBOARD, c.keyboard_interface, nullptr));
        if (g_keys.keyboard != nullptr) {
            wayland_listen(c, g_keys.keyboard, KEYBOARD_LISTENER, nullptr);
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
    const WaylandClient &c = g_keys.client;
    if (g_keys.seat != nullptr || std::strcmp(interface, c.seat_interface->name) != 0) {
        return;
    }
    std::uint32_t bound = version < SEAT_VERSION ? version : SEAT_VERSION;
    g_keys.seat = reinterpret_cast<wl_seat *>(
        c.marshal_constructor_versioned(as_proxy(registry), WL_REGISTRY_BIND, c.seat_interface,
                                        bound, name, c.seat_interface->name, bound, nullptr));
    if (g_keys.seat != nullptr) {
        wayland_listen(c, g_keys.seat, SEAT_LISTENER, nullptr);
    }
}

void registry_global_remove(void *, wl_registry *, std::uint32_t) {
}

const wl_registry_listener REGISTRY_LISTENER = {registry_global, registry_global_remove};

} // namespace

bool wayland_keys_open(wl_display *display, wl_surface *surface) {
    wayland_keys_close();
    if (!wayland_client_open(g_keys.client)) {
        log_line("Keyboard: no %s functions (%s); keys held before the focus are not seen",
                 WAYLAND_CLIENT_LIBRARY, SDL_GetError());
        wayland_keys_close();
        return false;
    }
    const WaylandClient &c = g_keys.client;
    g_keys.display = display;
    g_keys.surface = surface;
    if (!wayland_queue_open(c, display, REGISTRY_LISTENER, nullptr, g_keys.queue)) {
        log_line("Keyboard: no Wayland event queue of its own; keys held before the focus are "
                 "not seen");
        wayland_keys_close();
        return false;
    }
    // The globals (the seat bound), then the seat's capabilities (the keyboard made).
    for (int round = 0; round < 2; ++round) {
        if (c.roundtrip_queue(display, g_keys.queue.queue) < 0) {
            log_line("Keyboard: the Wayland connection failed; keys held before the focus are "
                     "not seen");
            wayland_keys_close();
            return false;
        }
    }
    if (g_keys.seat == nullptr) {
        log_line("Keyboard: the compositor offers no seat; keys held before the focus are not "
                 "seen");
    }
    return true;
}

void wayland_keys_close() {
    const WaylandClient &c = g_keys.client;
    release_keyboard();
    if (g_keys.seat != nullptr) {
        c.destroy(as_proxy(g_keys.seat));
    }
    if (c.library != nullptr) {
        wayland_queue_close(c, g_keys.queue);
    }
    wayland_client_close(g_keys.client);
    g_keys = WaylandKeys{};
}

void wayland_keys_dispatch() {
    if (g_keys.queue.queue != nullptr) {
        (void)g_keys.client.dispatch_queue_pending(g_keys.display, g_keys.queue.queue);
    }
}

void wayland_keys_add_held(std::uint8_t keys[KEY_CODE_COUNT]) {
    held_keys_add(g_keys.held, keys);
}

} // namespace gamelib::detail

// Keys already held when a Wayland window gets the keyboard focus.
//
// The compositor names them in wl_keyboard.enter, which SDL 2.26 reads but drops: until the
// key is pressed again, SDL counts it as up. This listens to the seat's keyboard on a
// connection object of its own (on SDL's wl_display, with its own event queue, so SDL's input
// is left as it is) and remembers the keys the enter for SDL's surface named, each until it is
// let go or the focus leaves. From its next press a key is SDL's again.
#ifndef GAMELIB_WAYLAND_KEYS_H
#define GAMELIB_WAYLAND_KEYS_H

#include "core/keys.h"

#include <cstdint>

struct wl_display;
struct wl_surface;

namespace gamelib::detail {

// Start listening for the focus of `surface` on `display`; false (logged) when that cannot be
// done, and then only SDL's own keyboard state counts.
bool wayland_keys_open(wl_display *display, wl_surface *surface);
void wayland_keys_close();

// Take the keyboard events that SDL's last read of the connection brought for the listener.
void wayland_keys_dispatch();

// Set keys[key code] to 0x80 for every key held since the focus arrived and not let go yet.
void wayland_keys_add_held(std::uint8_t keys[KEY_CODE_COUNT]);

} // namespace gamelib::detail

#endif // GAMELIB_WAYLAND_KEYS_H

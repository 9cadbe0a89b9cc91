// The X server's key state and its lost connection (see x11.h).
//
// Only the main block is asked about: there an X keycode is the set-1 scan code + 8, under the
// evdev and the older xfree86 keycodes alike.
#include "backend/sdl2/x11.h"
#include "backend/sdl2/held_keys.h"
#include "log/log.h"

#include <SDL.h>

#include <cstdlib>

namespace gamelib::detail {

namespace {

constexpr const char *X11_LIBRARY = "libX11.so.6"; // already loaded by SDL's X11 driver
constexpr int X11_KEYCODE_OFFSET = 8;              // X keycode of set-1 scan code 0
constexpr int X11_KEYMAP_BYTES = 32;               // XQueryKeymap's bit vector, one bit per keycode

using Display = _XDisplay;
using QueryKeymap = int (*)(Display *display, char keys[X11_KEYMAP_BYTES]);
using IOErrorHandler = int (*)(Display *display);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler handler);

struct X11Connection {
    void *library = nullptr;
    Display *display = nullptr;
    QueryKeymap query_keymap = nullptr;
    SetIOErrorHandler set_io_error_handler = nullptr;
    IOErrorHandler previous_io_error_handler = nullptr; // Xlib's own: reports and exits
    HeldKeys held;
};

X11Connection g_x11;

// A broken connection to the X server is fatal to Xlib: its handler reports it on stderr and
// exits with status 1. The run ends that way as before, but with a last line in the log.
int on_display_lost(Display *display) {
    const char *name = std::getenv("DISPLAY");
    log_line("Window: the connection to display \"%s\" was lost; the program ends with status 1",
             name != nullptr ? name : "");
    if (g_x11.previous_io_error_handler != nullptr) {
        return g_x11.previous_io_error_handler(display);
    }
    std::exit(1);
}

bool keys_down(bool down[KEY_CODE_COUNT]) {
    char keymap[X11_KEYMAP_BYTES] = {};
    if (g_x11.query_keymap == nullptr || g_x11.query_keymap(g_x11.display, keymap) == 0) {
        return false;
    }
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        int keycode = key_code + X11_KEYCODE_OFFSET;
        down[key_code] =
            ((static_cast<unsigned char>(keymap[keycode / 8]) >> (keycode % 8)) & 1) != 0;
    }
    return true;
}

} // namespace

bool x11_open(Display *display) {
    x11_close();
    g_x11.library = SDL_LoadObject(X11_LIBRARY);
    if (g_x11.library == nullptr) {
        return false;
    }
    g_x11.display = display;
    g_x11.query_keymap =
        reinterpret_cast<QueryKeymap>(SDL_LoadFunction(g_x11.library, "XQueryKeymap"));
    return true;
}

void x11_close() {
    if (g_x11.set_io_error_handler != nullptr) {
        (void)g_x11.set_io_error_handler(g_x11.previous_io_error_handler);
    }
    if (g_x11.library != nullptr) {
        SDL_UnloadObject(g_x11.library);
    }
    g_x11 = X11Connection{};
}

void x11_watch_for_lost_display() {
    if (g_x11.library == nullptr) {
        return;
    }
    g_x11.set_io_error_handler =
        reinterpret_cast<SetIOErrorHandler>(SDL_LoadFunction(g_x11.library, "XSetIOErrorHandler"));
    if (g_x11.set_io_error_handler != nullptr) {
        g_x11.previous_io_error_handler = g_x11.set_io_error_handler(on_display_lost);
    }
}

void x11_keys_focus(bool gained) {
    if (gained) {
        held_keys_note_focus(g_x11.held, keys_down);
    } else {
        held_keys_forget(g_x11.held);
    }
}

void x11_add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    held_keys_add_still_down(g_x11.held, keys_down, keys);
}

} // namespace gamelib::detail

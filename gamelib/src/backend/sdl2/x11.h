// What the window backend does on X11 beyond SDL: the X server's own key state, for the keys
// held at focus-in (held_keys.h), and a last log line when the connection to the server is
// lost. Both go through the libX11 that SDL's X11 driver has loaded, opened by name, so
// nothing of X11's is linked into the program.
#ifndef GAMELIB_X11_H
#define GAMELIB_X11_H

#include "core/keys.h"

#include <cstdint>

struct _XDisplay;

namespace gamelib::detail {

// Start on SDL's connection `display`; false when libX11's functions cannot be had, and then
// only SDL's own keyboard state counts. x11_close() ends it all, the handler below included.
bool x11_open(_XDisplay *display);
void x11_close();

// From now on a broken connection (the server ended, or the network went) is logged before
// Xlib's own handler ends the program with status 1, as it does without this.
void x11_watch_for_lost_display();

// At a focus change, and on each read of the keys: held_keys.h, with the X server's key state.
void x11_keys_focus(bool gained);
void x11_add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]);

} // namespace gamelib::detail

#endif // GAMELIB_X11_H

// Keys already held when the window gets the keyboard focus, which SDL does not see.
//
// SDL builds its keyboard state from key events, and when the window gains the focus its X11
// driver takes over only the modifier keys that are already down (its Wayland driver reads
// the compositor's list of held keys and drops it). Any other key pressed before that (Escape
// held while the program starts, or while another window had the focus) would read as up
// until the window system sends a press: X's auto-repeat, 660 ms later by default and never
// with auto-repeat off. The key test must see the keyboard as it is, so each window system
// (window_system.h's focus_changed and add_unseen_keys) finds those keys its own way and keeps
// them here, each until it is let go: from its next press a key is SDL's again.
#ifndef GAMELIB_HELD_KEYS_H
#define GAMELIB_HELD_KEYS_H

#include "core/keys.h"

#include <cstdint>

namespace gamelib::detail {

constexpr int LAST_MAIN_BLOCK_KEY = 0x58; // F12: key codes 1 to 0x58 are plain set-1 codes

struct HeldKeys {
    bool held[KEY_CODE_COUNT] = {}; // by key code: down since focus-in, unseen by SDL
    bool any = false;
};

// Which main-block keys the window system has down now, by key code; false if it cannot say.
using KeysDown = bool (*)(bool down[KEY_CODE_COUNT]);

void held_keys_forget(HeldKeys &held);

// Where the window system names the held keys itself (Wayland): one of them, a main-block key
// code, is held from now on, or let go.
void held_keys_hold(HeldKeys &held, int key_code);
void held_keys_let_go(HeldKeys &held, int key_code);

// Set keys[key code] to 0x80 for every key held.
void held_keys_add(HeldKeys &held, std::uint8_t keys[KEY_CODE_COUNT]);

// Where the window system can be asked which keys are down (X11, Windows): at focus-in, hold
// those down that SDL has not seen; on each read, let go of those no longer down (all of them
// when it cannot say), then add the rest. `keys_down` is asked only while a key is held.
void held_keys_note_focus(HeldKeys &held, KeysDown keys_down);
void held_keys_add_still_down(HeldKeys &held, KeysDown keys_down,
                              std::uint8_t keys[KEY_CODE_COUNT]);

} // namespace gamelib::detail

#endif // GAMELIB_HELD_KEYS_H

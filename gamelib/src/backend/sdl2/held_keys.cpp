// Keys held at focus-in that SDL has not seen (see held_keys.h).
#include "backend/sdl2/held_keys.h"
#include "backend/keymap.h"

#include <SDL.h>

#include <cstring>

namespace gamelib::detail {

// Keeps a set of held keys and merges it over a caller's key array. The set is filled either key
// by key or at focus-in, from the keys the window system reports down minus those SDL already
// shows. The merge only sets entries, so keys already down in the array stay down.
void held_keys_forget(HeldKeys &held) {
    std::memset(held.held, 0, sizeof held.held);
    held.any = false;
}

void held_keys_hold(HeldKeys &held, int key_code) {
    if (key_code >= 1 && key_code <= LAST_MAIN_BLOCK_KEY) {
        held.held[key_code] = true;
        held.any = true;
    }
}

void held_keys_let_go(HeldKeys &held, int key_code) {
    if (key_code >= 0 && key_code < KEY_CODE_COUNT) {
        held.held[key_code] = false;
    }
}

void held_keys_add(HeldKeys &held, std::uint8_t keys[KEY_CODE_COUNT]) {
    if (!held.any) {
        return;
    }
    // Letting a key go leaves this flag set, so it is recounted here: after the last key goes, one
    // more pass finds none and later calls return early.
    held.any = false;
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        if (held.held[key_code]) {
            keys[key_code] = 0x80;
            held.any = true;
        }
    }
}

void held_keys_note_focus(HeldKeys &held, KeysDown keys_down) {
    // Forgetting comes first so that a failed query leaves nothing held over from an earlier
    // focus.
    held_keys_forget(held);
    bool down[KEY_CODE_COUNT] = {};
    if (!keys_down(down)) {
        return;
    }
    std::uint8_t seen[KEY_CODE_COUNT] = {};
    keys_from_scancodes(SDL_GetKeyboardState(nullptr), seen);
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        if (down[key_code] && seen[key_code] == 0) {
            held_keys_hold(held, key_code);
        }
    }
}

void held_keys_add_still_down(HeldKeys &held, KeysDown keys_down,
                              std::uint8_t keys[KEY_CODE_COUNT]) {
    if (!held.any) {
        return;
    }
    bool down[KEY_CODE_COUNT] = {};
    bool known = keys_down(down);
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        if (!known || !down[key_code]) {
            held_keys_let_go(held, key_code);
        }
    }
    held_keys_add(held, keys);
}

} // namespace gamelib::detail

// Translation between gamelib's key codes (set-1 scan codes, E0-prefixed keys + 128) and
// SDL's scancodes, in which both backends keep the keyboard (SDL's own state; the headless
// backend's held keys, as SDL would report them).
#ifndef GAMELIB_KEYMAP_H
#define GAMELIB_KEYMAP_H

#include "core/keys.h"

#include <cstdint>

#include <SDL.h>

namespace gamelib::detail {

// SDL_SCANCODE_UNKNOWN for a code with no key.
SDL_Scancode key_code_to_scancode(int key_code);

// keys[code] = 0x80 for every key whose scancode is down in sdl_state (SDL_NUM_SCANCODES bytes).
void keys_from_scancodes(const std::uint8_t *sdl_state, std::uint8_t keys[KEY_CODE_COUNT]);

} // namespace gamelib::detail

#endif // GAMELIB_KEYMAP_H

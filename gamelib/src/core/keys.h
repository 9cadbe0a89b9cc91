// The keyboard copy's size: one byte per key code (gamelib.h's KEY_* constants), 0x80 while
// the key is held.
#ifndef GAMELIB_KEYS_H
#define GAMELIB_KEYS_H

namespace gamelib::detail {

constexpr int KEY_CODE_COUNT = 256;

} // namespace gamelib::detail

#endif // GAMELIB_KEYS_H

// The key-code table: set-1 scan codes for the standard keys, E0-prefixed keys + 128.
#include "backend/keymap.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace gamelib::detail;

struct KeyCase {
    int key_code;
    SDL_Scancode scancode;
};

// Codes taken from the set-1 scan code chart, not from the table under test.
const KeyCase KEY_CASES[] = {
    {0x01, SDL_SCANCODE_ESCAPE},    {0x02, SDL_SCANCODE_1},         {0x0B, SDL_SCANCODE_0},
    {0x0E, SDL_SCANCODE_BACKSPACE}, {0x10, SDL_SCANCODE_Q},         {0x1C, SDL_SCANCODE_RETURN},
    {0x1D, SDL_SCANCODE_LCTRL},     {0x1E, SDL_SCANCODE_A},         {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2C, SDL_SCANCODE_Z},         {0x39, SDL_SCANCODE_SPACE},     {0x3B, SDL_SCANCODE_F1},
    {0x44, SDL_SCANCODE_F10},       {0x57, SDL_SCANCODE_F11},       {0x58, SDL_SCANCODE_F12},
    {0x47, SDL_SCANCODE_KP_7},      {0x52, SDL_SCANCODE_KP_0},      {0x9C, SDL_SCANCODE_KP_ENTER},
    {0x9D, SDL_SCANCODE_RCTRL},     {0xB5, SDL_SCANCODE_KP_DIVIDE}, {0xB8, SDL_SCANCODE_RALT},
    {0xC8, SDL_SCANCODE_UP},        {0xCB, SDL_SCANCODE_LEFT},      {0xCD, SDL_SCANCODE_RIGHT},
    {0xD0, SDL_SCANCODE_DOWN},      {0xC7, SDL_SCANCODE_HOME},      {0xD3, SDL_SCANCODE_DELETE},
    {0xDB, SDL_SCANCODE_LGUI},
};

// The key codes the keyboard copy marks while `scancode` alone is held.
std::set<int> codes_held_with(SDL_Scancode scancode) {
    std::uint8_t sdl_state[SDL_NUM_SCANCODES] = {};
    sdl_state[scancode] = 1;
    std::uint8_t keys[KEY_CODE_COUNT];
    keys_from_scancodes(sdl_state, keys);
    std::set<int> held;
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        if (keys[code] != 0) {
            held.insert(code);
        }
    }
    return held;
}

// Both directions the library uses: a code to the key a test holds, and a held key to the code
// the key test reads.
TEST(KeyMap, MapsTheChartBothWays) {
    for (const KeyCase &c : KEY_CASES) {
        SCOPED_TRACE(c.key_code);
        EXPECT_EQ(key_code_to_scancode(c.key_code), c.scancode);
        EXPECT_EQ(codes_held_with(c.scancode), std::set<int>{c.key_code});
    }
}

// Every key reads as at most one code, and that code's key is this one: a scancode listed
// twice would read as two keys held at once, a code listed twice would be held by a key a test
// cannot press.
TEST(KeyMap, EachKeyReadsAsOneCodeThatMapsBack) {
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        std::set<int> held = codes_held_with(static_cast<SDL_Scancode>(scancode));
        EXPECT_LE(held.size(), 1u) << "scancode " << scancode;
        if (!held.empty()) {
            EXPECT_EQ(key_code_to_scancode(*held.begin()), scancode) << "code " << *held.begin();
        }
    }
    EXPECT_TRUE(codes_held_with(SDL_SCANCODE_UNKNOWN).empty());
    EXPECT_EQ(key_code_to_scancode(0), SDL_SCANCODE_UNKNOWN);
}

TEST(KeyMap, KeyboardCopyMarksHeldKeysOnly) {
    std::uint8_t sdl_state[SDL_NUM_SCANCODES] = {};
    sdl_state[SDL_SCANCODE_ESCAPE] = 1;
    sdl_state[SDL_SCANCODE_KP_ENTER] = 1;
    std::uint8_t keys[KEY_CODE_COUNT];
    keys_from_scancodes(sdl_state, keys);
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        bool held = code == 0x01 || code == 0x9C;
        EXPECT_EQ(keys[code], held ? 0x80 : 0x00) << code;
    }
}

} // namespace

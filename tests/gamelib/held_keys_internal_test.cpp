// The keys held at focus-in that SDL has not seen (backend/sdl2/held_keys.h), with the window
// system's answer to "which keys are down" scripted by the test. SDL's own keyboard state is
// all up here: no video subsystem runs.
#include "backend/sdl2/held_keys.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace gamelib::detail;

constexpr int ESCAPE = 0x01;
constexpr int SPACE = 0x39;
constexpr int F12 = 0x58;
constexpr int HOME = 0xC7; // an E0 key, outside the main block

bool g_known = true;              // the window system can say
bool g_down[KEY_CODE_COUNT] = {}; // what it says is down
int g_asked = 0;                  // how often it was asked

bool scripted_keys_down(bool down[KEY_CODE_COUNT]) {
    ++g_asked;
    for (int key_code = 0; key_code < KEY_CODE_COUNT; ++key_code) {
        down[key_code] = g_down[key_code];
    }
    return g_known;
}

class HeldKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_known = true;
        for (bool &down : g_down) {
            down = false;
        }
        g_asked = 0;
    }

    // What a read of the keyboard adds to an all-up SDL state.
    std::uint8_t read(int key_code) {
        std::uint8_t keys[KEY_CODE_COUNT] = {};
        held_keys_add_still_down(held_, scripted_keys_down, keys);
        return keys[key_code];
    }

    HeldKeys held_;
};

TEST_F(HeldKeysTest, AKeyDownAtFocusCountsUntilLetGoThenIsSdlsAgain) {
    g_down[ESCAPE] = true;
    held_keys_note_focus(held_, scripted_keys_down);
    EXPECT_EQ(read(ESCAPE), 0x80);
    EXPECT_EQ(read(ESCAPE), 0x80) << "still down";
    g_down[ESCAPE] = false;
    EXPECT_EQ(read(ESCAPE), 0);
    g_down[ESCAPE] = true; // pressed again: SDL sees that press itself
    EXPECT_EQ(read(ESCAPE), 0);
}

TEST_F(HeldKeysTest, OnlyTheMainBlockIsTaken) {
    g_down[SPACE] = true;
    g_down[F12] = true;
    g_down[HOME] = true;
    held_keys_note_focus(held_, scripted_keys_down);
    EXPECT_EQ(read(SPACE), 0x80);
    EXPECT_EQ(read(F12), 0x80);
    EXPECT_EQ(read(HOME), 0);
}

TEST_F(HeldKeysTest, NothingHeldAsksTheWindowSystemNothingOnARead) {
    held_keys_note_focus(held_, scripted_keys_down);
    const int at_focus = g_asked;
    EXPECT_EQ(read(ESCAPE), 0);
    EXPECT_EQ(g_asked, at_focus) << "a round trip to the window system on every read";
}

TEST_F(HeldKeysTest, AWindowSystemThatCannotSayLetsEveryKeyGo) {
    g_down[ESCAPE] = true;
    held_keys_note_focus(held_, scripted_keys_down);
    g_known = false;
    EXPECT_EQ(read(ESCAPE), 0);
    g_known = true;
    EXPECT_EQ(read(ESCAPE), 0);
}

TEST_F(HeldKeysTest, FocusLostForgetsAndFocusAgainTakesWhatIsDownThen) {
    g_down[ESCAPE] = true;
    held_keys_note_focus(held_, scripted_keys_down);
    held_keys_forget(held_);
    EXPECT_EQ(read(ESCAPE), 0);
    held_keys_note_focus(held_, scripted_keys_down);
    EXPECT_EQ(read(ESCAPE), 0x80);
}

// Where the window system names the held keys itself (Wayland's focus event).
TEST_F(HeldKeysTest, NamedKeysCountUntilTheirNextEvent) {
    held_keys_hold(held_, ESCAPE);
    held_keys_hold(held_, HOME); // outside the main block: not taken
    std::uint8_t keys[KEY_CODE_COUNT] = {};
    held_keys_add(held_, keys);
    EXPECT_EQ(keys[ESCAPE], 0x80);
    EXPECT_EQ(keys[HOME], 0);
    held_keys_let_go(held_, ESCAPE);
    std::uint8_t after[KEY_CODE_COUNT] = {};
    held_keys_add(held_, after);
    EXPECT_EQ(after[ESCAPE], 0);
    EXPECT_FALSE(held_.any);
}

} // namespace

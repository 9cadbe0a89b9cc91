// Keyboard: the key test.
//
// The key test answers from a copy of the whole keyboard (the backend's, by key code),
// refreshed at most once per millisecond of the monotonic clock, so a key pressed and
// released between two tests in the same millisecond is never seen.
#include "gamelib.h"
#include "core/backend.h"
#include "core/services.h"
#include "core/state.h"
#include "platform/platform.h"

namespace gamelib::detail {

namespace {

constexpr std::int64_t NS_PER_MS = 1000000;

void read_keyboard_copy() {
    InputState &input = state().input;
    std::int64_t tick = monotonic_ns() / NS_PER_MS;
    if (input.has_read && tick == input.read_tick) {
        return;
    }
    backend_read_keys(input.keys);
    input.read_tick = tick;
    input.has_read = true;
}

} // namespace

void input_reset() {
    state().input = InputState{};
}

} // namespace gamelib::detail

using namespace gamelib::detail;

int IsKeyDown(int key_code) {
    State &s = state();
    if (!s.running) {
        return 0;
    }
    window_wait_while_paused();
    backend_poll_events();
    // A close handled just now leaves the earlier copy in force.
    if (!s.window.must_quit) {
        read_keyboard_copy();
    }
    if (key_code < 0 || key_code >= KEY_CODE_COUNT) {
        return 0;
    }
    return (s.input.keys[key_code] & 0x80) != 0 ? 1 : 0;
}

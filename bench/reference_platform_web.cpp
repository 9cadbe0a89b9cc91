// The reference's console and clock in a web page (reference_platform.h): the page is the
// console, so output is unbuffered; the page's clock; and a sleep that waits for the display's
// next animation frame while the deadline lies ahead, so the reference takes one step a
// refresh, as spiral's page does, and the browser gets the page back (through ASYNCIFY) to
// show the frame SDL presented.
#include "reference_platform.h"

#include <emscripten.h>

#include <cstdio>

namespace {

// clang-format off
EM_ASYNC_JS(void, wait_for_frame, (), {
    await new Promise((resolve) => requestAnimationFrame(resolve));
});
// clang-format on

} // namespace

void console_output_unbuffered() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

std::int64_t monotonic_ns() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1.0e6);
}

void sleep_until_ns(std::int64_t deadline_ns) {
    if (deadline_ns > monotonic_ns()) {
        wait_for_frame();
    }
}

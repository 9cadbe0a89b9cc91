// The SDL2 backend's window-system needs in a web page (sdl2_platform.h): SDL's Emscripten
// video driver is the only one, and its window is the page's canvas (#canvas), titled through
// document.title. There is no GPU path (no WebGL renderer is tried: the software path presents
// the changed area, backend/sdl2/web_canvas.cpp), no window class and no key state to ask for: a page
// learns of a key only from its events, so a key held before the page got the focus reads as
// up until it is pressed again.
#include "backend/sdl2/sdl2_platform.h"

#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

constexpr const char *CANVAS_VIDEO_DRIVER = "emscripten";

} // namespace

void sdl2_platform_set_window_class(const char *name) {
    (void)name;
}

void sdl2_platform_clear_window_class() {
}

int sdl2_platform_choose_video_driver() {
    return 0;
}

bool sdl2_platform_driver_shows_windows(const char *driver) {
    return std::strcmp(driver, CANVAS_VIDEO_DRIVER) == 0;
}

const char *sdl2_platform_video_driver_reason(const char *driver) {
    (void)driver;
    return "the page's canvas";
}

const char *sdl2_platform_describe_missing_display(const char *drivers, char *text,
                                                   std::size_t size) {
    (void)drivers;
    std::snprintf(text, size, "%s", "no canvas on the page");
    return text;
}

bool sdl2_platform_gpu_possible() {
    return false;
}

const char *sdl2_platform_no_gpu_reason() {
    return "the web build draws in software";
}

void sdl2_platform_choose_render_driver() {
}

bool sdl2_platform_window_placed_by_system(SDL_Window *window, int width, int height) {
    (void)window;
    (void)width;
    (void)height;
    return false;
}

bool sdl2_platform_vsync_keeps_pace() {
    return true;
}

void sdl2_platform_window_open(SDL_Window *window) {
    (void)window;
}

void sdl2_platform_window_close() {
}

void sdl2_platform_keys_dispatch() {
}

// A page cannot ask which keys are down: SDL's keyboard state, from the page's events, stands
// alone.
void sdl2_platform_keys_focus(bool gained) {
    (void)gained;
}

void sdl2_platform_add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    (void)keys;
}

} // namespace gamelib::detail

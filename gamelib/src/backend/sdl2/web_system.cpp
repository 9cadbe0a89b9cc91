// The web build's one window system (window_system.h): SDL's Emscripten video driver, whose
// window is the page's canvas (#canvas), titled through document.title. No GPU path is tried
// (no WebGL renderer: the software path presents the changed area into the canvas,
// web_canvas.cpp), there is no window class and no key state to ask for: a page learns of a key
// only from its events, so a key held before the page got the focus reads as up until it is
// pressed again.
#include "backend/sdl2/web_canvas.h"
#include "backend/sdl2/window_system.h"
#include "log/failure.h"

namespace gamelib::detail {

namespace {

const char *why_no_gpu() {
    return "the web build draws in software";
}

const char *driver_reason(const char *) {
    return "the page's canvas";
}

int describe_missing_display(const char *) {
    return failure_set("no canvas on the page");
}

const WindowSystem CANVAS_SYSTEM = {
    "emscripten", why_no_gpu, nullptr, false,   nullptr,         nullptr,
    nullptr,      nullptr,    nullptr, nullptr, web_canvas_open,
};

constexpr const WindowSystem *SYSTEMS[] = {&CANVAS_SYSTEM};

} // namespace

const VideoStart VIDEO_START = {
    SYSTEMS, 1, nullptr, nullptr, nullptr, driver_reason, describe_missing_display,
};

} // namespace gamelib::detail

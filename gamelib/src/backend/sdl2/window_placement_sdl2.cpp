#include "backend/sdl2/window_placement_sdl2.h"

#include "backend/window_placement.h"
#include "log/log.h"

#include <cstdio>

namespace gamelib::detail {

namespace {

struct Follow {
    SDL_Window *window = nullptr; // while the frame is still to come
    int x = 0, y = 0;             // where the client area was put last
};

Follow g_follow;

FrameExtents frame_of(SDL_Window *window) {
    FrameExtents frame;
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) !=
        0) {
        return {};
    }
    return frame;
}

bool has_frame(const FrameExtents &frame) {
    return frame.top != 0 || frame.left != 0 || frame.bottom != 0 || frame.right != 0;
}

// Where the window goes, on the monitor it is on (SDL's centred place is on the first, the
// primary one): false where SDL knows of no monitor.
bool placement_of(SDL_Window *window, const FrameExtents &frame, int &display,
                  Placement &placement) {
    display = SDL_GetWindowDisplayIndex(window);
    display = display < 0 ? 0 : display;
    SDL_Rect bounds = {};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        return false;
    }
    SDL_Rect usable = {};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        usable = bounds;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    placement = place_window({bounds.x, bounds.y, bounds.w, bounds.h},
                             {usable.x, usable.y, usable.w, usable.h}, width, height, frame);
    return true;
}

void log_placement(int display, const Placement &placement, const FrameExtents &frame,
                   const char *when) {
    const PlacementBox &area = placement.area;
    if (placement.fits_across && placement.fits_down) {
        log_line("Window: centred with the window manager's frame (top %d, left %d, bottom %d, "
                 "right %d)%s",
                 frame.top, frame.left, frame.bottom, frame.right, when);
        return;
    }
    const char *across = placement.fits_across ? "centred across" : "at its left edge";
    const char *down = placement.fits_down ? "centred down" : "at its top edge";
    char with[160] = {};
    if (has_frame(frame)) {
        std::snprintf(with, sizeof with,
                      "with the window manager's frame (top %d, left %d, bottom %d, right %d)",
                      frame.top, frame.left, frame.bottom, frame.right);
    } else {
        std::snprintf(with, sizeof with, "with no frame known yet");
    }
    log_line("Window: %s the window does not fit display %d's work area (%d x %d at %d, %d): "
             "%s, %s, so that its title bar stays on the screen; its client area stays at its "
             "own size%s",
             with, display, area.w, area.h, area.x, area.y, across, down, when);
}

// Put the window where it goes with `frame`; false where there was nothing to do.
bool place(SDL_Window *window, const FrameExtents &frame, const char *when) {
    int display = 0;
    Placement placement;
    if (!placement_of(window, frame, display, placement)) {
        return false;
    }
    // Without a frame, a window that fits stays where SDL centred it.
    if (!has_frame(frame) && placement.fits_across && placement.fits_down) {
        return false;
    }
    SDL_SetWindowPosition(window, placement.x, placement.y);
    g_follow.x = placement.x;
    g_follow.y = placement.y;
    log_placement(display, placement, frame, when);
    return true;
}

} // namespace

void window_placement_start(SDL_Window *window) {
    g_follow = Follow{};
    int top = 0;
    if (SDL_GetWindowBordersSize(window, &top, nullptr, nullptr, nullptr) != 0) {
        return; // a video driver that knows of no frames leaves the place to its system (web)
    }
    SDL_GetWindowPosition(window, &g_follow.x, &g_follow.y);
    const FrameExtents frame = frame_of(window);
    (void)place(window, frame, "");
    if (!has_frame(frame)) {
        g_follow.window = window; // the window manager may say later
    }
}

void window_placement_follow() {
    if (g_follow.window == nullptr) {
        return;
    }
    const FrameExtents frame = frame_of(g_follow.window);
    if (!has_frame(frame)) {
        return;
    }
    SDL_Window *window = g_follow.window;
    g_follow.window = nullptr; // once
    (void)place(window, frame, ", once the window manager said its size");
}

void window_placement_moved(int x, int y) {
    if (g_follow.window == nullptr || (x == g_follow.x && y == g_follow.y)) {
        return;
    }
    // A window manager that keeps the frame's top-left where the client was asked to be moves
    // the client by the frame's top and left when it adds the frame.
    const FrameExtents frame = frame_of(g_follow.window);
    if (x == g_follow.x + frame.left && y == g_follow.y + frame.top) {
        return;
    }
    log_line("Window: moved to %d, %d before the window manager said its frame's size; it "
             "stays there",
             x, y);
    g_follow.window = nullptr;
}

void window_placement_stop() {
    g_follow = Follow{};
}

} // namespace gamelib::detail

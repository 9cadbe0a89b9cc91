// The library's one internal state object, nested by service, and the two looks at it every
// service shares. The services themselves: services.h. Reset at start-up and at shutdown; touched only on the thread that started the library.
#ifndef GAMELIB_STATE_H
#define GAMELIB_STATE_H

#include "core/keys.h"
#include "core/pace.h"
#include "core/pass_record.h"
#include "draw/rect.h"
#include "draw/draw.h"
#include "log/log.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gamelib::detail {

constexpr int IMAGE_SLOT_COUNT = 4096; // capacity of the image table
constexpr int DEFAULT_REFRESH_HZ = 60; // pace when the display reports no rate

struct Config {
    bool windowed = false; // full-screen until ChangeWindowMode(1)
    int width = 640;       // back buffer, pixels
    int height = 480;
    int refresh_hz = 60; // full-screen only
};

struct WindowState {
    bool active = true; // has the keyboard focus
    bool minimised = false;
    bool must_quit = false; // sticky: the window was closed or a quit request arrived
    bool closed = false;    // the window is gone: nothing more is presented
};

struct InputState {
    std::uint8_t keys[KEY_CODE_COUNT] = {}; // 0x80 while held, by key code
    std::int64_t read_tick = 0;             // monotonic millisecond of the last read
    bool has_read = false;
};

struct GraphicsState {
    std::unique_ptr<DrawPath> draw; // made by the backend; null before the open, after the
                                    // close, and while lost (graphics_path_lost())
    int target = 0;                 // DRAW_TARGET_FRONT or DRAW_TARGET_BACK
    Rect area;                      // drawing area, back buffer pixels
    Pace pace;                      // the flips' pace (pace.h)
    bool shown = false;             // the window shows the back buffer as it is now
    // What the frames touch, so that clears and presents need not cover the whole buffer.
    Rect drawn;     // box around every draw since the last whole clear; the back buffer is
                    // black outside it
    Rect on_screen; // that box as the window shows it; the whole buffer until a present
                    // has succeeded, or after one failed
    // The steps of the passes into the back buffer, so that one that is the frame on screen
    // again is neither drawn nor presented (pass_record.h).
    PassRecord record;
    int held_passes = 0;                 // passes held in a row, for the log
    const char *resume_reason = nullptr; // why drawing resumes, when not a differing pass
};

struct ImageSlot {
    PathImage *image = nullptr; // as the drawing path draws it; null while the slot is free
    int width = 0;              // pixels
    int height = 0;
    std::uint32_t generation = 0; // bumped on release so stale handles are refused

    bool in_use() const { return image != nullptr; }
};

// A caller's mistake that the API answers with -1: logged the first time of each run only, so
// that a frame loop repeating it does not fill the log.
enum class Mistake {
    DrawHandle,     // DrawImage() with a handle that names no image
    RectHandle,     // DrawImageRect() with one
    RectSize,       // DrawImageRect() with a width or height <= 0
    ReleaseHandle,  // ReleaseImage() with one
    FlipNotStarted, // FlipScreen() before InitLibrary() or after ShutdownLibrary()
    Count,
};

struct State {
    bool running = false;
    bool told[static_cast<int>(Mistake::Count)] = {}; // logged already this run
    Config config;
    WindowState window;
    InputState input;
    GraphicsState graphics;
    std::vector<ImageSlot> images; // IMAGE_SLOT_COUNT entries while running
};

State &state();

// True while there is a back buffer to draw into.
inline bool has_drawing_device() {
    return state().graphics.draw != nullptr;
}

// The drawing path: the gate every draw, clear and image call passes. Null (the call answers
// -1, and says nothing more: the loss was logged once) while the library runs without one.
inline DrawPath *graphics_path() {
    return state().graphics.draw.get();
}

} // namespace gamelib::detail

#endif // GAMELIB_STATE_H

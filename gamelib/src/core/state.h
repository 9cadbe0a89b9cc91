// The library's one internal state object, nested by service, and the helpers every service
// shares. Reset at start-up and at shutdown; touched only on the thread that started the library.
#ifndef GAMELIB_STATE_H
#define GAMELIB_STATE_H

#include "core/pace.h"
#include "core/pass_record.h"
#include "core/rect.h"
#include "draw/draw.h"
#include "log/log.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace gamelib::detail {

constexpr int KEY_CODE_COUNT = 256;    // size of the keyboard copy, one byte per key code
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
    Rect drawn;        // box around every draw since the last whole clear; the back buffer is
                       // black outside it
    Rect on_screen;    // that box as the window shows it; the whole buffer until a present
                       // has succeeded, or after one failed
    Rect present_area; // for backend_present(): the part that may differ from what the window
                       // shows; the rest already does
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

// The arguments of one DrawImageRect() call, as the caller passed them.
struct RectDrawCall {
    int x, y, src_x, src_y, width, height, handle, transparent, mirror_x, mirror_y;
};

// Watchers of the API's calls. Only the headless backend sets them, for its tests
// (gamelib_memory.h); the window backend leaves them null.
struct CallObserver {
    void (*rect_draw)(const RectDrawCall &call) = nullptr; // every DrawImageRect(), before it draws
    void (*flip)() = nullptr; // every FlipScreen() that succeeded: presented, or held as the
                              // frame on screen
};

struct State {
    bool running = false;
    Config config;
    WindowState window;
    InputState input;
    GraphicsState graphics;
    std::vector<ImageSlot> images; // IMAGE_SLOT_COUNT entries while running
    CallObserver observer;         // kept across start-up and shutdown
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

// fail(): log/log.h.

// Services, each in its own file, called by the core and by each other.
int graphics_open(std::unique_ptr<DrawPath> path); // graphics.cpp: the backend's, after its open
void graphics_close();
int graphics_present();             // present the back buffer now, without waiting
void graphics_redraw_lost_target(); // the back buffer's contents are gone: draw them again
// The backend's back buffer could not follow the window (its memory ran out, the device is
// gone): every image is released through the path, the path ends, and draws answer -1 until
// graphics_path_found() hands the core a new one. `why` goes into the one log line.
void graphics_path_lost(const char *why);
void graphics_path_found(std::unique_ptr<DrawPath> path);
void graphics_draw_held();           // draw now what the pass under way holds back
void images_open();                  // image.cpp
void images_close();                 // every image freed through the drawing path
void images_release_all();           // the same, the table kept: every handle goes stale
ImageSlot *image_lookup(int handle); // null unless the handle names a live image
void images_remake();                // after the drawing device lost every image: make them again
void input_reset();                  // input.cpp
void window_handle_close_request();  // window.cpp: the window's close button or the system's close
void window_handle_quit();           // a quit request for the whole program
void window_handle_focus(bool active);
void window_handle_minimised(bool minimised);
void window_handle_repaint();
void window_wait_while_paused(); // hold while inactive or minimised, until active or must-quit

// graphics.cpp: what the window shows, or what a pass's steps draw, has changed (`why`, for
// the log): what the pass under way holds back is drawn now, and the next pass is drawn and
// presented whatever it is.
void graphics_forget_shown(const char *why);

std::int64_t monotonic_ns();
void sleep_ms(int ms);

} // namespace gamelib::detail

#endif // GAMELIB_STATE_H

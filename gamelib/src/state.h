// The library's one internal state object, nested by service, and the helpers every service
// shares. Reset at start-up and at shutdown; touched only on the thread that started the library.
#ifndef GAMELIB_STATE_H
#define GAMELIB_STATE_H

#include "pace.h"
#include "target_redraw.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace gamelib::detail {

constexpr int KEY_CODE_COUNT = 256;    // size of the keyboard copy, one byte per key code
constexpr int IMAGE_SLOT_COUNT = 4096; // capacity of the image table
constexpr int DEFAULT_REFRESH_HZ = 60; // pace when the display reports no rate

struct SoftwareTarget; // software_draw.cpp: a back buffer in memory, drawn with pixman
struct SoftwareImage;  // software_draw.cpp: an image ready for it

struct Config {
    bool windowed = false; // full-screen until ChangeWindowMode(1)
    int width = 640;       // back buffer, pixels
    int height = 480;
    int depth = 16;      // bits per pixel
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
    std::uint32_t read_tick = 0;            // millisecond tick of the last read
    bool has_read = false;
};

struct GraphicsState {
    // Exactly one of the two draws into the back buffer while the library runs.
    SDL_Renderer *renderer = nullptr;   // SDL's renderer: the GPU path
    SoftwareTarget *software = nullptr; // pixman into a surface in memory: the software path
    int target = 0;                     // DRAW_TARGET_FRONT or DRAW_TARGET_BACK
    SDL_Rect area = {0, 0, 0, 0};       // drawing area, back buffer pixels
    Pace pace;                          // the flips' pace (pace.h)
    TargetRedraw redraw;                // GPU path: how to draw the back buffer again
    bool shown = false;                 // the window shows the back buffer as it is now
    // What the frames touch, so that clears and presents need not cover the whole buffer.
    SDL_Rect drawn = {0, 0, 0, 0};        // box around every draw since the last whole clear;
                                          // the back buffer is black outside it
    SDL_Rect on_screen = {0, 0, 0, 0};    // that box as the window shows it; the whole buffer
                                          // until a present has succeeded, or after one failed
    SDL_Rect present_area = {0, 0, 0, 0}; // for backend_present(): the part that may differ
                                          // from what the window shows; the rest already does
};

struct ImageSlot {
    SDL_Texture *texture = nullptr;    // for the renderer; null on the software path
    SoftwareImage *software = nullptr; // for the software path; null with a renderer
    std::vector<std::uint32_t> pixels; // with a texture: its ARGB8888 words, to make it again
                                       // after a device reset
    int width = 0;                     // pixels
    int height = 0;
    std::uint32_t generation = 0; // bumped on release so stale handles are refused

    bool in_use() const { return texture != nullptr || software != nullptr; }
};

struct State {
    bool running = false;
    Config config;
    WindowState window;
    InputState input;
    GraphicsState graphics;
    std::vector<ImageSlot> images; // IMAGE_SLOT_COUNT entries while running
};

State &state();

// True while there is a back buffer to draw into, on either path.
inline bool has_drawing_device() {
    const GraphicsState &graphics = state().graphics;
    return graphics.renderer != nullptr || graphics.software != nullptr;
}

// Log one printf-style line (a line break is added when missing) and return -1, so a
// failing operation reads `return fail("...")`.
int fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Services, each in its own file, called by the core and by each other.
int graphics_open(); // graphics.cpp: after the backend made the renderer
void graphics_close();
int graphics_present();             // present the back buffer now, without waiting
void graphics_redraw_lost_target(); // the render target's contents are gone: draw them again
void images_open();                 // image.cpp
void images_close();
void images_remake_textures();       // after a device reset, from the pixels kept with each
ImageSlot *image_lookup(int handle); // null unless the handle names a live image
void input_reset();                  // input.cpp
void window_handle_close_request();  // window.cpp: the window's close button or the system's close
void window_handle_quit();           // a quit request for the whole program
void window_handle_focus(bool active);
void window_handle_minimised(bool minimised);
void window_handle_repaint();
void window_wait_while_paused(); // hold while inactive or minimised, until active or must-quit

std::int64_t monotonic_ns();
void sleep_ms(int ms);

} // namespace gamelib::detail

#endif // GAMELIB_STATE_H

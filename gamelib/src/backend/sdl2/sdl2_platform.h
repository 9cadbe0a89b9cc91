// What the SDL2 window backend needs from the window system beyond SDL itself: the window
// class name, which of SDL's video drivers to ask for and which of them show a window, whether
// a GPU may render at all, the keys held before the window got the focus (held_keys.h), who
// places the window, and a back buffer where SDL's window has none.
// linux_platform.cpp (X11 in x11_*.cpp, Wayland in wayland_*.cpp) and win32_platform.cpp each
// implement all of it; the build links those of its system.
#ifndef GAMELIB_SDL2_PLATFORM_H
#define GAMELIB_SDL2_PLATFORM_H

#include "core/state.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>

namespace gamelib::detail {

// Name the window class (WM_CLASS on X11, the registered window class on Windows). Called
// before SDL's video subsystem starts; the clear after it has ended.
void sdl2_platform_set_window_class(const char *name);
void sdl2_platform_clear_window_class();

// Before SDL's video subsystem starts: which of its drivers to try, unless SDL_VIDEODRIVER
// says, leaving out a window system the program cannot work on. 0, or -1 (logged) when the
// only one there is such.
int sdl2_platform_choose_video_driver();

// True for the video drivers that put a window on a screen (not "offscreen", "dummy").
bool sdl2_platform_driver_shows_windows(const char *driver);

// Why SDL's video subsystem runs on `driver`, for the log.
const char *sdl2_platform_video_driver_reason(const char *driver);

// Why no display could be had for the video drivers tried (a comma-separated list as
// SDL_VIDEODRIVER gives it; null: the platform's own choice), from the variables those drivers
// read and no others: into `text`, which is returned.
const char *sdl2_platform_describe_missing_display(const char *drivers, char *text,
                                                   std::size_t size);

// False where no GPU can render (no render node, only a software adapter): the software
// renderer is taken at once.
bool sdl2_platform_gpu_possible();
// Why the software path is taken when no GPU is possible, for the log.
const char *sdl2_platform_no_gpu_reason();

// Before the GPU renderer is made: the SDL render driver to try where one must be picked, one
// whose OpenGL driver name the backend can read.
void sdl2_platform_choose_render_driver();

// Where the compositor places the window and decides when it gets the focus (Wayland): give
// `window` its one size, width x height, and return true. False where the backend places the
// window and takes the focus itself.
bool sdl2_platform_window_placed_by_system(SDL_Window *window, int width, int height);

// False where presenting with vsync holds the loop below the display's rate, so that the
// deadline timer must pace the GPU path's flips instead (Wayland).
bool sdl2_platform_vsync_keeps_pace();

// Look at the window system behind `window` for its lifetime (open after the window is made,
// close before it is destroyed): its keyboard, and on X11 the connection's loss (x11.h).
void sdl2_platform_window_open(SDL_Window *window);
void sdl2_platform_window_close();

// After SDL has read its events: take the window system's own keyboard events, where the
// platform listens to them itself (Wayland).
void sdl2_platform_keys_dispatch();

// The keys held at focus-in that SDL has not seen (held_keys.h): the focus came (gained) or
// went, and, on each read of the keyboard, set keys[key code] to 0x80 for those still down.
void sdl2_platform_keys_focus(bool gained);
void sdl2_platform_add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]);

// The software path's back buffer where SDL's window has no surface of its own (Wayland): true
// with `surface` the one to draw into, or null where SDL's window surface serves; false
// (logged) where the window needs one and none could be made. The present shows `area` (the
// part that may differ from what the window shows), after which the back buffer may be
// another surface holding the same frame. Closed before the window is destroyed.
bool sdl2_platform_back_buffer_open(SDL_Window *window, int width, int height,
                                    SDL_Surface *&surface);
SDL_Surface *sdl2_platform_back_buffer();
int sdl2_platform_back_buffer_present(const SDL_Rect &area);
// The window is now width x height: the frame stays at its top-left, black beyond it.
void sdl2_platform_back_buffer_resize(int width, int height);
// SDL has reported a change of the window (any window event).
void sdl2_platform_back_buffer_window_changed();
void sdl2_platform_back_buffer_close();
// What the back buffer is, for the log ("shared-memory buffers"), and whether its present
// waits for the display's next frame, which then paces the flips at whatever rate the frames
// come (a web page's next animation frame; pace.h's PaceMode::Frame).
const char *sdl2_platform_back_buffer_kind();
bool sdl2_platform_back_buffer_waits_for_refresh();

} // namespace gamelib::detail

#endif // GAMELIB_SDL2_PLATFORM_H

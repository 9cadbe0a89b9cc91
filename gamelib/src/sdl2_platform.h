// What the SDL2 window backend needs from the window system beyond SDL itself: the window
// class name, which of SDL's video drivers to ask for and which of them show a window, whether
// a GPU may render at all, the keyboard as the window system has it (for the keys held
// before the window got the focus), and a back buffer where SDL's window has none.
// sdl2_platform_posix.cpp (X11 and Wayland) and sdl2_platform_win32.cpp each implement all of
// it; the build links the one for its system.
#ifndef GAMELIB_SDL2_PLATFORM_H
#define GAMELIB_SDL2_PLATFORM_H

#include "state.h"

#include <cstddef>

namespace gamelib::detail {

constexpr int LAST_MAIN_BLOCK_KEY = 0x58; // F12: key codes 1 to 0x58 are plain set-1 codes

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
// renderer is taken at once. Where it says true it may also pick the SDL render driver to try,
// one whose OpenGL driver name the backend can read.
bool sdl2_platform_gpu_possible();

// Ask the window system about the keyboard for `window`'s lifetime (open after the window is
// made, close before it is destroyed). On X11 the open also logs a lost display connection.
void sdl2_platform_keys_open(SDL_Window *window);
void sdl2_platform_keys_close();

// Which main-block keys (key codes 1 to LAST_MAIN_BLOCK_KEY) the window system has down now,
// by key code; false if it cannot say.
bool sdl2_platform_keys_down(bool down[KEY_CODE_COUNT]);

// After SDL has read its events: take the window system's own keyboard events, where the
// platform listens to them itself (Wayland).
void sdl2_platform_keys_dispatch();

// Set keys[key code] to 0x80 for the keys the window system named as held when the focus
// came, where it names them itself (Wayland) and they are still down.
void sdl2_platform_add_held_keys(std::uint8_t keys[KEY_CODE_COUNT]);

// The software path's back buffer where SDL's window has no surface of its own (Wayland):
// the surface to draw into, null (nothing made) where SDL_GetWindowSurface serves or when it
// cannot be made (logged). The present shows `area` (the part that may differ from what the
// window shows), after which the back buffer may be another surface holding the same frame.
// Closed before the window is destroyed.
SDL_Surface *sdl2_platform_back_buffer_open(SDL_Window *window, int width, int height);
SDL_Surface *sdl2_platform_back_buffer();
int sdl2_platform_back_buffer_present(const SDL_Rect &area);
// The window is now width x height: the frame stays at its top-left, black beyond it.
void sdl2_platform_back_buffer_resize(int width, int height);
// SDL has reported a change of the window (any window event).
void sdl2_platform_back_buffer_window_changed();
void sdl2_platform_back_buffer_close();

} // namespace gamelib::detail

#endif // GAMELIB_SDL2_PLATFORM_H

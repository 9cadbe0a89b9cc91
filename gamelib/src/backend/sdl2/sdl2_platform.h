// What the SDL2 window backend needs from the window system beyond SDL itself: the window
// class name, which of SDL's video drivers to ask for and which of them show a window, whether
// a GPU may render at all, and the keys held before the window got the focus (held_keys.h).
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
// says.
void sdl2_platform_choose_video_driver();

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

// Before the GPU renderer is made: the SDL render driver to try where one must be picked, one
// whose OpenGL driver name the backend can read.
void sdl2_platform_choose_render_driver();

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

} // namespace gamelib::detail

#endif // GAMELIB_SDL2_PLATFORM_H

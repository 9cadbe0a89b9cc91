// What the SDL2 window backend needs from the window system beyond SDL itself: the window
// class name, whether a GPU may render at all, and which keys are down now (for the keys held
// before the window got the focus). sdl2_platform_posix.cpp (X11) and sdl2_platform_win32.cpp
// each implement all of it; the build links the one for its system.
#ifndef GAMELIB_SDL2_PLATFORM_H
#define GAMELIB_SDL2_PLATFORM_H

#include "state.h"

namespace gamelib::detail {

constexpr int LAST_MAIN_BLOCK_KEY = 0x58; // F12: key codes 1 to 0x58 are plain set-1 codes

// Name the window class (WM_CLASS on X11, the registered window class on Windows). Called
// before SDL's video subsystem starts; the clear after it has ended.
void sdl2_platform_set_window_class(const char *name);
void sdl2_platform_clear_window_class();

// False where no GPU can render (no render node, only a software adapter): the software
// renderer is taken at once. Where it says true it may also pick the SDL render driver to try,
// one whose OpenGL driver name the backend can read.
bool sdl2_platform_gpu_possible();

// Ask the window system about the keyboard for `window`'s lifetime (open after the window is
// made, close before it is destroyed).
void sdl2_platform_keys_open(SDL_Window *window);
void sdl2_platform_keys_close();

// Which main-block keys (key codes 1 to LAST_MAIN_BLOCK_KEY) the window system has down now,
// by key code; false if it cannot say.
bool sdl2_platform_keys_down(bool down[KEY_CODE_COUNT]);

} // namespace gamelib::detail

#endif // GAMELIB_SDL2_PLATFORM_H

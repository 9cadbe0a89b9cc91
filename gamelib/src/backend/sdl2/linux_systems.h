// The two window systems of the Linux build (window_system.h), and what they share.
#ifndef GAMELIB_LINUX_SYSTEMS_H
#define GAMELIB_LINUX_SYSTEMS_H

#include "backend/sdl2/window_system.h"

namespace gamelib::detail {

extern const WindowSystem X11_SYSTEM;     // x11_system.cpp
extern const WindowSystem WAYLAND_SYSTEM; // wayland_system.cpp

// "no GPU render node" when no GPU under /dev/dri lets user processes render; else null.
const char *linux_why_no_gpu();

} // namespace gamelib::detail

#endif // GAMELIB_LINUX_SYSTEMS_H

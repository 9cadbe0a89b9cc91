// Whether the Wayland compositor offers what the program needs, asked before SDL's video
// subsystem starts: SDL 2.26 crashes starting on a compositor without a seat, and without
// xdg_wm_base or wl_shm there is no window to show.
#ifndef GAMELIB_WAYLAND_GLOBALS_H
#define GAMELIB_WAYLAND_GLOBALS_H

#include <cstddef>

namespace gamelib::detail {

// True when a compositor answered, with the globals it lacks of wl_seat, xdg_wm_base and
// wl_shm in `missing` (comma-separated; empty when it has all); false when none answered.
bool wayland_find_missing_globals(char *missing, std::size_t size);

} // namespace gamelib::detail

#endif // GAMELIB_WAYLAND_GLOBALS_H

// The software path's back buffer on Wayland, and the compositor checks around it.
//
// SDL 2.26 gives a Wayland window no surface to draw into (no framebuffer), only OpenGL. This
// keeps the frames in shared memory instead: XRGB8888 buffers from one memfd pool, handed to
// the compositor on a surface of the library's own, a subsurface of SDL's. Pixman draws into
// the buffer that is shown next; presenting attaches it with the changed area as the damage
// and moves drawing on to a buffer the compositor has released, with the areas changed since
// that one was last shown copied in, so the back buffer always holds the whole frame.
//
// Also here: the look at the compositor's globals before SDL's video subsystem starts (SDL
// crashes on a compositor without a seat), and the end of the run when the connection to the
// compositor breaks (SDL would turn that into an ordinary quit).
#ifndef GAMELIB_WAYLAND_PRESENT_H
#define GAMELIB_WAYLAND_PRESENT_H

#include "core/state.h"

#include <SDL.h>

#include <cstddef>

struct wl_display;
struct wl_surface;

namespace gamelib::detail {

// Connect to the compositor SDL would use (WAYLAND_DISPLAY), read its globals and name those
// the program cannot work without (wl_seat, xdg_wm_base, wl_shm) in `missing`, comma-separated.
// False when there is no compositor to ask (then `missing` is empty): SDL says why itself.
bool wayland_find_missing_globals(char *missing, std::size_t size);

// Make the buffers for a width x height frame shown on `surface` (SDL's, on `display`). False,
// logged, when that cannot be done.
bool wayland_present_open(wl_display *display, wl_surface *surface, int width, int height);
// The window is now width x height: buffers of that size (at least the frame's) from now on,
// the frame at their top-left and black beyond it. False (logged) when they cannot be made:
// then buffers of the frame's size again, or none at all (no back buffer).
bool wayland_present_resize(int width, int height);
// Destroy the buffers and the pool; before the window is destroyed.
void wayland_present_close();

// The buffer to draw the next frame into, the whole frame in it; null unless open.
SDL_Surface *wayland_present_back_buffer();

// Show the back buffer, `area` being the part that may differ from what the compositor shows.
// Afterwards wayland_present_back_buffer() may be another surface, with the same pixels. 0, or
// -1 when the compositor could not be reached.
int wayland_present(const SDL_Rect &area);

// SDL has handled a change of the window's state (a configure): commit SDL's surface, which
// the frames leave alone, so that the compositor sees the change applied.
void wayland_present_window_changed();

// After SDL has read the connection: take the buffer releases, and end the program (status
// 1, logged) if the connection to the compositor is broken.
void wayland_present_dispatch();

// End the program as a lost X server does, if the connection of `display` is broken: one
// Log.txt line and one stderr line naming the connection, the console's output flushed,
// status 1.
void wayland_exit_if_lost(wl_display *display);

} // namespace gamelib::detail

#endif // GAMELIB_WAYLAND_PRESENT_H

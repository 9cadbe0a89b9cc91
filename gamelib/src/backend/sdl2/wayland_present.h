// The software path's back buffer on Wayland.
//
// SDL 2.26 gives a Wayland window no surface to draw into (no framebuffer), only OpenGL. This
// keeps the frames in shared memory instead: XRGB8888 buffers from one memfd pool, handed to
// the compositor on a surface of the library's own, a subsurface of SDL's. Pixman draws into
// the buffer that is shown next; presenting attaches it with the changed area as the damage
// and moves drawing on to a buffer the compositor has released, with the areas changed since
// that one was last shown copied in, so the back buffer always holds the whole frame.
// wayland_system.cpp hands it to the backend as Wayland's BackBuffer (window_system.h).
#ifndef GAMELIB_WAYLAND_PRESENT_H
#define GAMELIB_WAYLAND_PRESENT_H

#include <SDL.h>

struct wl_display;
struct wl_surface;

namespace gamelib::detail {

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

} // namespace gamelib::detail

#endif // GAMELIB_WAYLAND_PRESENT_H

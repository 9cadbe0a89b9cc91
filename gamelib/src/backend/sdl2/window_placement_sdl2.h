// The window placed on its monitor as window_placement.h says, where the program places it
// itself (X11, Windows): once when it is first shown, with whatever frame the window manager
// has said by then, and once more when the frame's size becomes known, which some window
// managers say only after the window has been mapped (a PropertyNotify on
// _NET_FRAME_EXTENTS, which SDL reads). Never again after the user has moved the window.
#ifndef GAMELIB_WINDOW_PLACEMENT_SDL2_H
#define GAMELIB_WINDOW_PLACEMENT_SDL2_H

#include <SDL.h>

namespace gamelib::detail {

// The window has just been shown: place it, and watch for its frame from now on.
void window_placement_start(SDL_Window *window);

// After SDL has read its events: place the window again if its frame has just become known.
void window_placement_follow();

// SDL saw the window at (x, y): a place neither the program nor the window manager's frame
// explains means the user moved it, and it stays where it is from then on.
void window_placement_moved(int x, int y);

// The window is going: nothing more to follow.
void window_placement_stop();

} // namespace gamelib::detail

#endif // GAMELIB_WINDOW_PLACEMENT_SDL2_H

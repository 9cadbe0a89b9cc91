// Where a window goes on its monitor: the frame (the client area and the window manager's
// border and title bar around it) centred in the monitor's work area on each axis where it
// fits, and put at the work area's left or top edge on an axis where it does not, so that the
// title bar stays on the screen and the window can still be dragged. The client area keeps its
// size: the frame is drawn 1:1 or not at all. Pure arithmetic, no window system.
#ifndef GAMELIB_WINDOW_PLACEMENT_H
#define GAMELIB_WINDOW_PLACEMENT_H

namespace gamelib::detail {

struct PlacementBox {
    int x = 0, y = 0; // top-left, in the screen's coordinates
    int w = 0, h = 0; // size; an empty box (w or h <= 0) stands for none known
};

// The window manager's frame around the client area, in pixels on each side; all 0 where no
// window manager draws one, or before it has said.
struct FrameExtents {
    int top = 0, left = 0, bottom = 0, right = 0;
};

struct Placement {
    int x = 0, y = 0;        // where the client area's top-left goes
    bool fits_across = true; // the frame's width fits the area: centred across, else at its left
    bool fits_down = true;   // the frame's height fits the area: centred down, else at its top
    PlacementBox area;       // the area placed in: the work area within the monitor
};

// The client area of width x height with `frame` around it, placed on `monitor` (its bounds)
// within `work_area` (the part no panel or dock takes, as the window manager says; it may
// span every monitor, or be empty where none is known, which leaves the monitor's bounds).
Placement place_window(const PlacementBox &monitor, const PlacementBox &work_area, int width,
                       int height, const FrameExtents &frame);

} // namespace gamelib::detail

#endif // GAMELIB_WINDOW_PLACEMENT_H

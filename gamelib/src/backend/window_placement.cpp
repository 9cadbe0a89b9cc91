#include "backend/window_placement.h"

#include <algorithm>

namespace gamelib::detail {

namespace {

bool box_empty(const PlacementBox &box) {
    return box.w <= 0 || box.h <= 0;
}

// The part of `a` that `b` covers too; empty where they do not meet.
PlacementBox intersect(const PlacementBox &a, const PlacementBox &b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.w, b.x + b.w);
    const int bottom = std::min(a.y + a.h, b.y + b.h);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// One axis: the client's start for a frame of `before` + `size` + `after` in [start,
// start + length); `fits` says whether it was centred.
int place_axis(int start, int length, int before, int size, int after, bool &fits) {
    const int whole = before + size + after;
    fits = whole <= length;
    return fits ? start + (length - whole) / 2 + before : start + before;
}

} // namespace

Placement place_window(const PlacementBox &monitor, const PlacementBox &work_area, int width,
                       int height, const FrameExtents &frame) {
    Placement placement;
    placement.area = monitor;
    if (!box_empty(work_area)) {
        const PlacementBox usable = intersect(monitor, work_area);
        if (!box_empty(usable)) {
            placement.area = usable;
        }
    }
    const PlacementBox &area = placement.area;
    placement.x = place_axis(area.x, area.w, frame.left, width, frame.right, placement.fits_across);
    placement.y = place_axis(area.y, area.h, frame.top, height, frame.bottom, placement.fits_down);
    return placement;
}

} // namespace gamelib::detail

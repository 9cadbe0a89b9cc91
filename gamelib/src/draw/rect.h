// The library's rectangle and the three operations the core clips with and keeps the changed
// area by. A rectangle with no width or height is empty and counts as nothing, in an
// intersection and in a union alike; the drawing paths take the results as they are.
#ifndef GAMELIB_DRAW_RECT_H
#define GAMELIB_DRAW_RECT_H

namespace gamelib::detail {

struct Rect {
    int x = 0, y = 0; // top-left, back buffer pixels
    int w = 0, h = 0; // size, pixels; empty when either is <= 0
};

inline bool rect_empty(const Rect &r) {
    return r.w <= 0 || r.h <= 0;
}

// The part of `a` inside `b`, into `out`; false when that is empty (or either one is).
inline bool rect_intersect(const Rect &a, const Rect &b, Rect &out) {
    if (rect_empty(a) || rect_empty(b)) {
        out.w = 0;
        out.h = 0;
        return false;
    }
    int left = a.x > b.x ? a.x : b.x;
    int right = a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w;
    int top = a.y > b.y ? a.y : b.y;
    int bottom = a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h;
    out = {left, top, right - left, bottom - top};
    return !rect_empty(out);
}

// The smallest rectangle holding both; an empty one counts as nothing, two give {0, 0, 0, 0}.
inline Rect rect_union(const Rect &a, const Rect &b) {
    if (rect_empty(a)) {
        return rect_empty(b) ? Rect{} : b;
    }
    if (rect_empty(b)) {
        return a;
    }
    int left = a.x < b.x ? a.x : b.x;
    int right = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    int top = a.y < b.y ? a.y : b.y;
    int bottom = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
    return {left, top, right - left, bottom - top};
}

} // namespace gamelib::detail

#endif // GAMELIB_DRAW_RECT_H

// Watchers of the API's calls. Only the headless backend sets them, for its tests
// (gamelib_memory.h); the window backend leaves them null. Kept across start-up and shutdown.
#ifndef GAMELIB_CALL_OBSERVER_H
#define GAMELIB_CALL_OBSERVER_H

namespace gamelib::detail {

// The arguments of one DrawImageRect() call, as the caller passed them.
struct RectDrawCall {
    int x, y, src_x, src_y, width, height, handle, transparent, mirror_x, mirror_y;
};

struct CallObserver {
    void (*rect_draw)(const RectDrawCall &call) = nullptr; // every DrawImageRect(), before it draws
    void (*flip)() = nullptr; // every FlipScreen() that succeeded: presented, or held as the
                              // frame on screen
};

CallObserver &call_observer(); // graphics.cpp

} // namespace gamelib::detail

#endif // GAMELIB_CALL_OBSERVER_H

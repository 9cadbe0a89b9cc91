// Which of the software path's Wayland buffers the next frame is drawn into, so that drawing
// never goes into a buffer the compositor still holds (attached and not released: it may be
// reading it). Pure bookkeeping: the buffers themselves, their pixels and the compositor are
// the caller's, reached through BufferPoolSide.
//
// The pool starts with a few buffers. When the compositor holds every one, another is made, up
// to a limit; only at the limit does it wait (bounded) for a release, and if none comes the
// next frame is drawn into a scratch buffer the compositor never sees. A frame drawn there is
// shown (copied into the first buffer released) or, while every buffer is still held, skipped:
// never shown, the frame after it carrying its changes too. Each buffer remembers the part of
// the frame that changed since it last held it, so that the buffer drawn into always holds
// the whole frame.
#ifndef GAMELIB_WAYLAND_BUFFER_POOL_H
#define GAMELIB_WAYLAND_BUFFER_POOL_H

#include "draw/rect.h"

namespace gamelib::detail {

constexpr int BUFFER_POOL_MOST = 5; // buffers at most: one shown, others queued or drawn into

// What the pool asks of the window system.
class BufferPoolSide {
public:
    virtual ~BufferPoolSide() = default;
    // Make buffer `index` (the pool's next); false when it cannot be had.
    virtual bool make_buffer(int index) = 0;
    // Hand buffer `index` to the compositor, `damage` the part that may differ from what it
    // shows.
    virtual void attach(int index, const Rect &damage) = 0;
    // Copy `area` of the frame from buffer `from` into buffer `to` (either may be the scratch
    // buffer, BufferPool::SCRATCH).
    virtual void copy(int from, int to, const Rect &area) = 0;
    // Read the compositor's events for up to `timeout_ms`, passing each release on to
    // BufferPool::release(); false when the connection is gone.
    virtual bool wait_for_release(int timeout_ms) = 0;
    // Take the releases that have arrived already, without waiting.
    virtual void take_releases() = 0;
};

class BufferPool {
public:
    static constexpr int SCRATCH = BUFFER_POOL_MOST; // the buffer the compositor never sees

    // `first` buffers made already (index 0 up), each `frame` in size; buffer 0 is drawn into
    // first and holds the whole frame. `wait_ms`: the longest wait for a release at the limit.
    BufferPool(BufferPoolSide &side, int first, const Rect &frame, int wait_ms);

    // The buffer to draw the next frame into: one the compositor does not hold, or SCRATCH.
    int back() const { return back_; }
    int made() const { return made_; }
    bool held(int index) const { return index >= 0 && index < made_ && held_[index]; }
    // Frames drawn that were never shown, since the start.
    int skipped() const { return skipped_; }
    // True once a buffer beyond the first ones was made, and once the limit was met: for the
    // log, each said once.
    bool grew() const { return made_ > first_; }
    bool met_limit() const { return met_limit_; }

    // The compositor has let go of buffer `index`.
    void release(int index);

    // Show the frame drawn into back(), `area` being what changed since the last frame (the
    // whole frame: damage_all), then choose the next back(). False when the frame was
    // skipped: every buffer was held.
    bool present(const Rect &area, bool damage_all);

private:
    int free_buffer() const;
    // Make `index` the back buffer, with the frame in `holder` copied in where it differs.
    void take(int index, int holder);
    void choose_back(int holder);

    BufferPoolSide &side_;
    Rect frame_;
    int wait_ms_;
    int first_;
    int made_;
    int back_ = 0;
    int skipped_ = 0;
    bool met_limit_ = false;
    Rect unshown_ = {};        // changed in frames skipped since the last one shown
    bool unshown_all_ = false; // and a skipped one asked for all of it to be damaged
    bool held_[BUFFER_POOL_MOST] = {};
    Rect stale_[BUFFER_POOL_MOST + 1] = {}; // per buffer and the scratch: changed since it held
                                            // the frame
};

} // namespace gamelib::detail

#endif // GAMELIB_WAYLAND_BUFFER_POOL_H

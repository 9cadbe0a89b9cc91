#include "backend/sdl2/wayland_buffer_pool.h"

namespace gamelib::detail {

BufferPool::BufferPool(BufferPoolSide &side, int first, const Rect &frame, int wait_ms)
    : side_(side), frame_(frame), wait_ms_(wait_ms), first_(first), made_(first) {
    // Only buffer 0 holds the frame at the start.
    for (Rect &stale : stale_) {
        stale = frame_;
    }
    stale_[0] = {};
}

void BufferPool::release(int index) {
    if (index >= 0 && index < made_) {
        held_[index] = false;
    }
}

int BufferPool::free_buffer() const {
    for (int i = 0; i < made_; ++i) {
        if (!held_[i]) {
            return i;
        }
    }
    return -1;
}

void BufferPool::take(int index, int holder) {
    if (index != holder && !rect_empty(stale_[index])) {
        side_.copy(holder, index, stale_[index]);
    }
    stale_[index] = {};
    back_ = index;
}

void BufferPool::choose_back(int holder) {
    side_.take_releases();
    int next = free_buffer();
    if (next < 0 && made_ < BUFFER_POOL_MOST && side_.make_buffer(made_)) {
        stale_[made_] = frame_;
        next = made_++;
    }
    if (next < 0) {
        met_limit_ = true;
        if (side_.wait_for_release(wait_ms_)) {
            next = free_buffer();
        }
    }
    take(next >= 0 ? next : SCRATCH, holder);
}

bool BufferPool::present(const Rect &area, bool damage_all) {
    const int drawn = back_;
    int shown = drawn;
    if (drawn == SCRATCH) {
        // Drawn where the compositor cannot see it: into the first buffer let go, if any.
        side_.take_releases();
        shown = free_buffer();
        if (shown >= 0) {
            stale_[shown] = rect_union(stale_[shown], area);
            take(shown, SCRATCH);
        }
    }
    for (int i = 0; i <= BUFFER_POOL_MOST; ++i) {
        if (i != drawn && i != shown) {
            stale_[i] = rect_union(stale_[i], area);
        }
    }
    if (shown < 0) {
        ++skipped_; // every buffer still held: drawing goes on in the scratch buffer
        unshown_ = rect_union(unshown_, area);
        unshown_all_ = unshown_all_ || damage_all;
        return false;
    }
    // What the compositor shows is the last frame shown, before any skipped ones.
    const Rect damage = damage_all || unshown_all_ ? frame_ : rect_union(unshown_, area);
    unshown_ = {};
    unshown_all_ = false;
    side_.attach(shown, damage);
    held_[shown] = true;
    choose_back(shown);
    return true;
}

} // namespace gamelib::detail

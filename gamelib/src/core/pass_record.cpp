// The steps of a pass, and whether a pass is the frame the window shows; see pass_record.h.
#include "core/pass_record.h"

namespace gamelib::detail {

namespace {

bool same_rect(const Rect &a, const Rect &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

} // namespace

bool PassStep::operator==(const PassStep &other) const {
    if (kind != other.kind || !same_rect(rect, other.rect)) {
        return false;
    }
    // A clear ignores the Draw-only fields, so leftover values in them cannot make two equal
    // clears differ.
    if (kind != Kind::Draw) {
        return true;
    }
    return image == other.image && same_rect(src, other.src) && transparent == other.transparent &&
           mirror_x == other.mirror_x && mirror_y == other.mirror_y;
}

bool PassRecord::add(const PassStep &step) {
    const std::size_t place = current_.size();
    current_.push_back(step);
    if (matching_ && place < shown_.size() && shown_[place] == step) {
        ++held_;
        return true;
    }
    matching_ = false;
    return false;
}

std::span<const PassStep> PassRecord::release() {
    // The step that add() just refused is in current_ but not counted: with A B C shown and A B D
    // under way, this spans A B. The span points into current_, so it must be drawn before the
    // next add() or end_pass().
    std::span<const PassStep> held(current_.data(), held_);
    held_ = 0;
    matching_ = false;
    return held;
}

bool PassRecord::pass_is_shown_frame() const {
    // The sizes must agree because A B matches A B C at each step yet lacks C.
    return matching_ && known_ && current_.size() == shown_.size();
}

void PassRecord::end_pass(bool presented) {
    if (presented) {
        shown_.swap(current_);
        known_ = true;
    }
    current_.clear();
    held_ = 0;
    matching_ = known_;
}

void PassRecord::forget() {
    // current_ is kept, so a pass presented after this is still recorded from its first step.
    known_ = false;
    matching_ = false;
    held_ = 0;
}

} // namespace gamelib::detail

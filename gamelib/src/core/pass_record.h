// The steps of a pass (the clears and draws into the back buffer between two flips), recorded
// so that a pass that would draw again exactly the frame the window shows costs nothing.
//
// Each step of the pass under way is held back while it is the same as the step in the same
// place of the last pass presented. At the first step that differs, the caller draws the steps
// held back so far, then that step, and the rest of the pass is drawn as it comes. At the flip,
// a pass held back whole, as long as the last presented pass, is that frame again: it is
// neither drawn nor presented. The back buffer still holds the frame the window shows, so
// nothing of it is lost either way.
//
// The comparison knows only what it is given. Whatever changes the pixels a step would draw
// without changing the step (an image loaded, released or made again, whose memory another
// image may take over) or what the window shows (a repaint the window system asks for, a lost
// render target) must forget() the presented pass.
//
// Pure logic: graphics.cpp draws, presents and calls this.
#ifndef GAMELIB_PASS_RECORD_H
#define GAMELIB_PASS_RECORD_H

#include "draw/rect.h"

#include <cstddef>
#include <span>
#include <vector>

namespace gamelib::detail {

struct PathImage; // draw/draw.h

// One clear or draw, as the drawing path is asked for it (already cut to the target and the
// image).
struct PassStep {
    enum class Kind : unsigned char {
        ClearAll,  // ClearScreen() of the whole buffer
        ClearRect, // black into `rect`
        Draw,      // `src` of `image` to rect's top-left (rect: the destination)
    };
    Kind kind = Kind::ClearAll;
    Rect rect = {};
    PathImage *image = nullptr;
    Rect src = {};
    bool transparent = false;
    bool mirror_x = false;
    bool mirror_y = false;

    bool operator==(const PassStep &other) const;
};

class PassRecord {
public:
    // A step of the pass under way. True: it is held back (not to be drawn now). False: it
    // is to be drawn now, after the steps release() hands back.
    bool add(const PassStep &step);

    // The steps held back so far, in order, for the caller to draw now; from here on nothing
    // more of this pass is held back.
    std::span<const PassStep> release();

    // At the flip: true when the whole pass was held back and is the presented one again.
    bool pass_is_shown_frame() const;

    // The pass has ended (flipped). presented: it went to the window, which now shows its
    // frame; otherwise it was the shown frame again, or its present failed (then forget()).
    void end_pass(bool presented);

    // What the window shows is not known to be the last presented pass any more: nothing is
    // held back until a pass has been presented again. release() first what is held back.
    void forget();

    // True while steps of the pass under way are held back.
    bool holding() const { return held_ > 0; }

private:
    std::vector<PassStep> shown_;   // the steps of the last presented pass
    std::vector<PassStep> current_; // the steps of the pass under way
    std::size_t held_ = 0;          // how many of current_ (its beginning) are held back
    bool matching_ = false;         // current_ so far is the beginning of shown_, all held back
    bool known_ = false;            // the window shows shown_'s frame
};

} // namespace gamelib::detail

#endif // GAMELIB_PASS_RECORD_H

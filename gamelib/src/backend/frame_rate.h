// The rate of the display's frames, from their timestamps, where the window system gives no
// refresh rate but hands out each frame (a web page's animation frames, each with the time it
// was made for). Over windows of FRAME_RATE_WINDOW_MS the intervals between frames are
// gathered; the rate is the mean of those not longer than one and a half times their median,
// so a frame the program missed (two periods in one interval) does not lower it. A gap longer
// than FRAME_RATE_GAP_MS (a paused program, a tab in the background) starts a new window
// without counting. The first window's rate is reported, and after it any window's that
// differs from the last one reported by more than FRAME_RATE_CHANGE_PER_MILLE.
//
// Pure logic: the caller passes the timestamps and logs what is reported.
#ifndef GAMELIB_FRAME_RATE_H
#define GAMELIB_FRAME_RATE_H

namespace gamelib::detail {

constexpr double FRAME_RATE_WINDOW_MS = 1000.0; // frames judged together
constexpr double FRAME_RATE_GAP_MS = 250.0;     // a longer interval is a pause, not a frame
constexpr int FRAME_RATE_CHANGE_PER_MILLE = 50; // a change this large is reported again
constexpr int FRAME_RATE_MAX_INTERVALS = 1024;  // a window ends early once this many are in

struct FrameRate {
    double window_start_ms = -1.0; // the first frame of the window; -1 before any
    double last_ms = -1.0;         // the frame before this one
    int intervals = 0;
    double interval_ms[FRAME_RATE_MAX_INTERVALS] = {};
    double reported_hz = 0.0; // the last rate reported; 0 before the first
};

// What a window that ended came to.
struct FrameRateReport {
    double hz = 0.0;        // frames a second
    int frames = 0;         // intervals counted
    double window_ms = 0.0; // the window's length
    bool first = false;     // the first rate reported
};

// A frame made for `timestamp_ms`. True when a window has just ended with a rate to report
// (then `report` holds it).
bool frame_rate_add(FrameRate &meter, double timestamp_ms, FrameRateReport &report);

} // namespace gamelib::detail

#endif // GAMELIB_FRAME_RATE_H

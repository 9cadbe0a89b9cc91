// The pace of the flips: one per display refresh, whatever the driver does.
//
// A driver's word that presenting waits for the retrace is not taken on trust. SDL reports
// vsync also where it stands in for a missing swap control with whole-millisecond delays (16 ms
// at 60 Hz: 62.5 presents a second), and a driver setting can turn the wait off while the call
// still succeeds, so that presents return at once. While presents are meant to wait, the pace
// measures them: over each run of PACE_WINDOW_INTERVALS intervals between presents it works out
// the time a refresh took, counting each interval as the nearest whole number of refreshes (so
// a pass that missed one, on a busy machine, is no evidence either way). When a refresh comes
// out shorter than the display's period, presenting does not wait for the retrace at that rate,
// and from then on, for the rest of the run, the flips are paced by the deadline timer instead.
// A real vsync keeps one flip per retrace at whatever rate the display runs.
//
// Where the window system hands out the display's frames one by one and presenting waits for
// the next of them (a web page's animation frames), that wait is the retrace itself, at
// whatever rate the frames come: nothing is measured against a rate, and the flips are never
// moved to the timer.
//
// Until that is known, no pass starts sooner than half a period after the previous present,
// so a present that does not wait gives at most twice the rate for one window of intervals.
//
// A pass that is the frame on screen again is not presented (pass_record.h); there is then no
// present to wait on, and its pace is the deadline timer's, one period from the last present
// or held pass. The interval that ends at the next present spans held passes: it is not
// measured, so passes that were never presented cannot pass for presents that did not wait.
//
// Pure logic: the caller reads the clock, sleeps and presents; graphics.cpp drives it.
#ifndef GAMELIB_PACE_H
#define GAMELIB_PACE_H

#include <cstdint>

namespace gamelib::detail {

constexpr int PACE_WINDOW_INTERVALS = 30;    // intervals between presents judged together
constexpr int PACE_TOLERANCE_PER_MILLE = 15; // a refresh this much shorter is too short, 1/1000
constexpr int PACE_LONGEST_INTERVAL = 4;     // refreshes; a longer gap (a pause) is not counted

enum class PaceMode {
    Free,    // nothing to keep pace with (no display): flips go at once
    Retrace, // presenting waits for the retrace, as far as measured: the present paces
    Timer,   // the deadline timer paces the flips
    Frame,   // presenting waits for the display's next frame, which paces: nothing to measure
};

// What decided a switch to the timer, for the log.
struct PaceMeasure {
    int intervals = 0;         // intervals between presents counted
    int refreshes = 0;         // the refreshes they came to
    std::int64_t total_ns = 0; // their sum
};

struct Pace {
    PaceMode mode = PaceMode::Free;
    int refresh_hz = 0;                // the display's rate
    std::int64_t period_ns = 0;        // one display refresh
    std::int64_t last_present_ns = -1; // when the last present returned; -1 before the first
    PaceMeasure window;                // Retrace: the intervals measured so far
    std::int64_t deadline_ns = -1;     // Timer, or held passes: when the next pass may start;
                                       // -1 before the first
    bool skip_interval = false;        // Retrace: a pass was held since the last present
};

// Start at refresh_hz (> 0), in `mode`: Retrace when presenting is said to wait for the
// retrace, Timer when it does not, Free without a display.
void pace_start(Pace &pace, int refresh_hz, PaceMode mode);

// The earliest time the next present may go out: in Retrace mode half a period after the
// last; otherwise (and before the first present) no limit, -1.
std::int64_t pace_present_not_before(const Pace &pace);

// A present has just returned at now_ns. True when this present's figures moved the pace to
// the timer (then `decided` holds them): the caller stops the driver's own wait and logs it.
bool pace_presented(Pace &pace, std::int64_t now_ns, PaceMeasure &decided);

// After a present, in Timer mode: the deadline to sleep to before the next pass starts (now_ns
// or earlier: no sleep), and the one after it is set. The deadlines are absolute, so the pace
// does not drift with the time each pass takes; one missed by more than a period (after a
// pause, or a slow pass) is not made up: the pace restarts from now. -1 in the other modes.
std::int64_t pace_next_deadline(Pace &pace, std::int64_t now_ns);

// A flip with nothing to present (no drawing path): the deadline to sleep to, as the timer
// sets them, in the Retrace mode too, so that the flips keep one a refresh without a present
// to wait on. -1 in Free mode.
std::int64_t pace_idle_deadline(Pace &pace, std::int64_t now_ns);

// A pass was held at now_ns: not presented, as it was the frame on screen. The deadline to
// sleep to before the next pass starts (now_ns or earlier: no sleep; -1: none). Timer: as
// pace_next_deadline(). Retrace: the same rule from one period after the last present.
// waited_for_refresh: the window system has waited for the display's next refresh without a
// present (a web page's animation frame), which paces the pass: -1. Free: -1.
std::int64_t pace_held(Pace &pace, std::int64_t now_ns, bool waited_for_refresh);

} // namespace gamelib::detail

#endif // GAMELIB_PACE_H

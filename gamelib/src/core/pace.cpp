// The pace of the flips; see pace.h.
#include "core/pace.h"

namespace gamelib::detail {

namespace {

// Judge a full window: too short a refresh moves the pace to the timer.
bool window_too_fast(const Pace &pace) {
    const PaceMeasure &window = pace.window;
    return window.total_ns * 1000 <
           window.refreshes * pace.period_ns * (1000 - PACE_TOLERANCE_PER_MILLE);
}

// The timer's next deadline (see pace_next_deadline()).
std::int64_t timer_deadline(Pace &pace, std::int64_t now_ns) {
    std::int64_t wait_until = now_ns;
    if (pace.deadline_ns < 0 || now_ns - pace.deadline_ns > pace.period_ns) {
        pace.deadline_ns = now_ns;
    } else {
        wait_until = pace.deadline_ns;
    }
    pace.deadline_ns += pace.period_ns;
    return wait_until;
}

} // namespace

void pace_start(Pace &pace, int refresh_hz, PaceMode mode) {
    pace = Pace{};
    pace.mode = mode;
    pace.refresh_hz = refresh_hz > 0 ? refresh_hz : 1;
    pace.period_ns = 1000000000LL / pace.refresh_hz;
}

std::int64_t pace_present_not_before(const Pace &pace) {
    if (pace.mode != PaceMode::Retrace || pace.last_present_ns < 0) {
        return -1;
    }
    return pace.last_present_ns + pace.period_ns / 2;
}

bool pace_presented(Pace &pace, std::int64_t now_ns, PaceMeasure &decided) {
    std::int64_t last = pace.last_present_ns;
    pace.last_present_ns = now_ns;
    if (pace.mode != PaceMode::Retrace || last < 0) {
        return false;
    }
    if (pace.skip_interval) {
        // Held passes came in between: the interval says nothing of the retrace.
        pace.skip_interval = false;
        pace.deadline_ns = -1;
        return false;
    }
    std::int64_t interval = now_ns - last;
    // The nearest whole number of refreshes, at least one.
    std::int64_t refreshes = (interval + pace.period_ns / 2) / pace.period_ns;
    if (refreshes < 1) {
        refreshes = 1;
    }
    if (refreshes > PACE_LONGEST_INTERVAL) {
        return false; // a pause or a stall says nothing of the retrace
    }
    PaceMeasure &window = pace.window;
    window.intervals += 1;
    window.refreshes += static_cast<int>(refreshes);
    window.total_ns += interval;
    if (window.intervals < PACE_WINDOW_INTERVALS) {
        return false;
    }
    bool too_fast = window_too_fast(pace);
    decided = window;
    window = PaceMeasure{};
    if (!too_fast) {
        return false;
    }
    pace.mode = PaceMode::Timer;
    pace.deadline_ns = -1;
    return true;
}

std::int64_t pace_next_deadline(Pace &pace, std::int64_t now_ns) {
    if (pace.mode != PaceMode::Timer) {
        return -1;
    }
    return timer_deadline(pace, now_ns);
}

std::int64_t pace_idle_deadline(Pace &pace, std::int64_t now_ns) {
    if (pace.mode == PaceMode::Free) {
        return -1;
    }
    return timer_deadline(pace, now_ns);
}

std::int64_t pace_held(Pace &pace, std::int64_t now_ns, bool waited_for_refresh) {
    if (pace.mode == PaceMode::Timer) {
        return pace_next_deadline(pace, now_ns);
    }
    if (pace.mode != PaceMode::Retrace) {
        return -1;
    }
    pace.skip_interval = true;
    if (waited_for_refresh) {
        pace.deadline_ns = -1;
        return -1;
    }
    if (pace.deadline_ns < 0) {
        pace.deadline_ns =
            pace.last_present_ns >= 0 ? pace.last_present_ns + pace.period_ns : now_ns;
    }
    std::int64_t wait_until = pace.deadline_ns;
    if (now_ns - wait_until > pace.period_ns) {
        wait_until = now_ns; // a pause or a slow pass is not made up
    }
    pace.deadline_ns = wait_until + pace.period_ns;
    return wait_until;
}

} // namespace gamelib::detail

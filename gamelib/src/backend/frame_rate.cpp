// The rate of the display's frames; see frame_rate.h.
#include "backend/frame_rate.h"

#include <algorithm>
#include <cmath>

namespace gamelib::detail {

namespace {

// The window's rate: the mean interval of those up to 1.5 x the median.
double window_rate(FrameRate &meter) {
    double sorted[FRAME_RATE_MAX_INTERVALS];
    std::copy(meter.interval_ms, meter.interval_ms + meter.intervals, sorted);
    std::sort(sorted, sorted + meter.intervals);
    const double limit = 1.5 * sorted[meter.intervals / 2];
    double sum = 0.0;
    int counted = 0;
    for (int index = 0; index < meter.intervals && sorted[index] <= limit; ++index) {
        sum += sorted[index];
        counted += 1;
    }
    return sum > 0.0 ? 1000.0 * counted / sum : 0.0;
}

void start_window(FrameRate &meter, double timestamp_ms) {
    meter.window_start_ms = timestamp_ms;
    meter.last_ms = timestamp_ms;
    meter.intervals = 0;
}

} // namespace

bool frame_rate_add(FrameRate &meter, double timestamp_ms, FrameRateReport &report) {
    const double interval = timestamp_ms - meter.last_ms;
    if (meter.last_ms < 0.0 || !(interval > 0.0) || interval > FRAME_RATE_GAP_MS) {
        // The first frame, one out of order, or one after a pause: a new window from here.
        start_window(meter, timestamp_ms);
        return false;
    }
    meter.interval_ms[meter.intervals] = interval;
    meter.intervals += 1;
    meter.last_ms = timestamp_ms;
    const double length = timestamp_ms - meter.window_start_ms;
    if (length < FRAME_RATE_WINDOW_MS && meter.intervals < FRAME_RATE_MAX_INTERVALS) {
        return false;
    }
    const double hz = window_rate(meter);
    const int frames = meter.intervals;
    start_window(meter, timestamp_ms);
    const bool first = meter.reported_hz == 0.0;
    if (hz <= 0.0 || (!first && std::fabs(hz - meter.reported_hz) * 1000.0 <=
                                    meter.reported_hz * FRAME_RATE_CHANGE_PER_MILLE)) {
        return false;
    }
    meter.reported_hz = hz;
    report = FrameRateReport{hz, frames, length, first};
    return true;
}

} // namespace gamelib::detail

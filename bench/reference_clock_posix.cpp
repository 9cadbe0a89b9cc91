// The reference's clock on POSIX systems (reference_clock.h).
#include "reference_clock.h"

#include <time.h>

std::int64_t monotonic_ns() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleep_until_ns(std::int64_t deadline_ns) {
    timespec until = {static_cast<time_t>(deadline_ns / 1000000000),
                      static_cast<long>(deadline_ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
        // Interrupted by a signal: sleep on to the same deadline.
    }
}

// The reference's console and clock on POSIX systems (reference_platform.h).
#include "reference_platform.h"

#include <cstdio>
#include <time.h>
#include <unistd.h>

void console_output_unbuffered() {
    if (isatty(fileno(stdout)) != 0) {
        setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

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

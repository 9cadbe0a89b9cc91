// The reference's console and clock on POSIX systems (reference_platform.h).
#include "reference_platform.h"

#include <cerrno>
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

// Retried only when a signal interrupts it; any other failure falls back to sleeps for the
// time left (and returns when even those fail), never to a busy loop.
void sleep_until_ns(std::int64_t deadline_ns) {
    timespec until = {static_cast<time_t>(deadline_ns / 1000000000),
                      static_cast<long>(deadline_ns % 1000000000)};
    int error = 0;
    while ((error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr)) == EINTR) {
    }
    for (std::int64_t left = deadline_ns - monotonic_ns(); error != 0 && left > 0;
         left = deadline_ns - monotonic_ns()) {
        timespec step = {static_cast<time_t>(left / 1000000000),
                         static_cast<long>(left % 1000000000)};
        error = clock_nanosleep(CLOCK_MONOTONIC, 0, &step, nullptr);
        if (error == EINTR) {
            error = 1; // sleep on for what is left
        } else if (error != 0) {
            return;
        }
    }
}

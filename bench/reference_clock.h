// The reference's clock and sleep: reference_clock_posix.cpp (clock_nanosleep on the monotonic
// clock) and reference_clock_web.cpp (a web page: the next animation frame).
#ifndef SPIRAL_REFERENCE_CLOCK_H
#define SPIRAL_REFERENCE_CLOCK_H

#include <cstdint>

std::int64_t monotonic_ns();

// Sleep until monotonic_ns() reaches deadline_ns; returns at once when it has passed.
void sleep_until_ns(std::int64_t deadline_ns);

#endif // SPIRAL_REFERENCE_CLOCK_H

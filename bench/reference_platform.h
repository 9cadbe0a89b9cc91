// What the reference needs beyond SDL: its console, clock and sleep. reference_platform_posix.cpp
// (a terminal, clock_nanosleep on the monotonic clock) and reference_platform_web.cpp (a web
// page: the page's console, the next animation frame).
#ifndef SPIRAL_REFERENCE_PLATFORM_H
#define SPIRAL_REFERENCE_PLATFORM_H

#include <cstdint>

// Standard output shows each character as it is written where it goes to a console (as
// spiral's does), and stays buffered into a pipe or a file.
void console_output_unbuffered();

std::int64_t monotonic_ns();

// Sleep until monotonic_ns() reaches deadline_ns; returns at once when it has passed.
void sleep_until_ns(std::int64_t deadline_ns);

#endif // SPIRAL_REFERENCE_PLATFORM_H

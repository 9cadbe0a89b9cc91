// What linux/platform.cpp and web/platform.cpp share of their log file beyond platform.h: both
// systems write the log through the same POSIX calls (posix/platform.cpp), and each opens it
// its own way (a mark against other copies on Linux, none in a page).
#ifndef GAMELIB_POSIX_PLATFORM_H
#define GAMELIB_POSIX_PLATFORM_H

#include <fcntl.h>

#include <cstddef>

namespace gamelib::detail {

constexpr int LOG_OPEN_FLAGS = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

// Write all of it to the descriptor, again after a signal; false with errno (ENOSPC for an
// empty write) in `error`.
bool write_all(int fd, const char *data, std::size_t size, int &error);

} // namespace gamelib::detail

#endif // GAMELIB_POSIX_PLATFORM_H

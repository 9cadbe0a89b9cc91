// What the library needs from the operating system beyond SDL and the C++ standard library:
// the monotonic clock and a sleep to a deadline on it, the working directory at start-up, the
// log file, and reading an image file whole. platform_posix.cpp and platform_win32.cpp each
// implement all of it; the build links the one for its system.
#ifndef GAMELIB_PLATFORM_H
#define GAMELIB_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gamelib::detail {

//------------------------------------------------------------------------------------
// Time (monotonic_ns() itself is declared in state.h)
//------------------------------------------------------------------------------------

// Sleep until monotonic_ns() reaches deadline_ns, without spinning; returns at once when it
// has passed.
void sleep_until_ns(std::int64_t deadline_ns);

//------------------------------------------------------------------------------------
// Working directory
//------------------------------------------------------------------------------------

// Remember the working directory (at start-up), and make it the working directory again (at
// shutdown). Restoring forgets it; restoring with nothing remembered does nothing.
void start_directory_record();
void start_directory_restore();

//------------------------------------------------------------------------------------
// Log file
//------------------------------------------------------------------------------------

// Open LOG_FILE_NAME in the working directory for appending, or -1 when it cannot be made.
// other_copy_running: keep the running copy's file and add to it; otherwise whatever stood at
// the name is removed (never written through) and a new file is made.
int log_file_open(bool other_copy_running);
void log_file_write(int file, const char *data, std::size_t size);
void log_file_close(int file);

//------------------------------------------------------------------------------------
// Image files
//------------------------------------------------------------------------------------

enum class FileRead { Ok, CannotOpen, TooLarge };

// Read the regular file at path (relative to the working directory) whole, as bytes.
// CannotOpen: missing, not readable, not a regular file (refused without blocking) or a read
// error, with a short reason in `reason`. TooLarge: over max_bytes. Throws std::bad_alloc.
FileRead read_regular_file(const char *path, std::uint64_t max_bytes, std::vector<std::uint8_t> &bytes,
                           std::string &reason);

} // namespace gamelib::detail

#endif // GAMELIB_PLATFORM_H

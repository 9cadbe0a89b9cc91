// What the library needs from the operating system beyond SDL and the C++ standard library:
// the monotonic clock and a sleep to a deadline on it, the working directory at start-up, the
// log file, and reading an image file whole. win32/platform.cpp implements all of it;
// linux/platform.cpp and web/platform.cpp implement what differs between them (the clock, the
// sleep, opening and writing the log) over posix/platform.cpp, which both builds link.
#ifndef GAMELIB_PLATFORM_H
#define GAMELIB_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gamelib::detail {

//------------------------------------------------------------------------------------
// Time
//------------------------------------------------------------------------------------

// Nanoseconds on a clock that only goes forward, from an unspecified start.
std::int64_t monotonic_ns();

// Sleep until monotonic_ns() reaches deadline_ns, without spinning; returns at once when it
// has passed.
void sleep_until_ns(std::int64_t deadline_ns);

inline void sleep_ms(int ms) {
    sleep_until_ns(monotonic_ns() + static_cast<std::int64_t>(ms) * 1000000LL);
}

//------------------------------------------------------------------------------------
// Resource limits
//------------------------------------------------------------------------------------

// From now on a write or a file size beyond the process's file-size limit fails (EFBIG), as
// any failed write does, instead of ending the process with a signal (Linux: SIGXFSZ ignored).
void resource_limits_as_errors();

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

// LOG_FILE_NAME in the working directory, opened for appending only and marked as written by
// this process for as long as it stays open: a shared flock() on POSIX systems, no
// FILE_SHARE_DELETE on Windows. Returns a descriptor, or -1 with the system's error code
// (errno, GetLastError()) in `error`, which system_error_text() turns into words.
enum class LogOpen {
    Fresh, // whatever stands at the name is replaced (a link itself, never what it points at;
           // a directory is refused), unless it is a log another process has marked, which is
           // then added to
    Keep,  // an existing plain file is added to (a pipe or a device at the name is refused
           // without blocking), a missing one made; nothing is replaced
};
// Where this system cannot tell whether another copy writes the file (the working directory
// cannot be locked, or stays locked by another process), a Fresh start adds to it instead, and
// `kept` (LOG_KEPT_MAX bytes) says why in one line; empty otherwise.
constexpr std::size_t LOG_KEPT_MAX = 512;
int log_file_start(LogOpen how, int &error, char *kept);

// Write all of it; false with the error code after a failed or empty write.
bool log_file_write(int file, const char *data, std::size_t size, int &error);
void log_file_close(int file);

// The words for a system error code, and the working directory's name, each into a fixed
// buffer (no allocation: the log runs also when memory is short).
void system_error_text(int error, char *text, std::size_t size);

// The same words in a buffer of their own, for a log line: system_words(errno).text.
struct SystemWords {
    char text[256];
};
inline SystemWords system_words(int error) {
    SystemWords words = {};
    system_error_text(error, words.text, sizeof words.text);
    return words;
}

// Keep "what: " and those words as the failure's reason (log/failure.h: the one form of it
// every system gives). Always -1.
int system_failure(const char *what, int error);
void working_directory_text(char *text, std::size_t size);

//------------------------------------------------------------------------------------
// Image files
//------------------------------------------------------------------------------------

enum class FileRead { Ok, CannotOpen, TooLarge };

// Read the regular file at path (relative to the working directory) whole, as bytes.
// CannotOpen: missing, not readable, not a regular file (refused without blocking) or a read
// error, with a short reason kept (log/failure.h). TooLarge: over max_bytes. Throws
// std::bad_alloc.
FileRead read_regular_file(const char *path, std::uint64_t max_bytes,
                           std::vector<std::uint8_t> &bytes);

} // namespace gamelib::detail

#endif // GAMELIB_PLATFORM_H

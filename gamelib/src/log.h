// The library's log, "Log.txt" in the working directory.
#ifndef GAMELIB_LOG_H
#define GAMELIB_LOG_H

#include <functional>
#include <string>

namespace gamelib::detail {

constexpr const char *LOG_FILE_NAME = "Log.txt";

// Append one line (a line break is added when missing). The first line after process start
// or after log_close() deletes the old file and creates it afresh.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Close the file; the next line starts a new one.
void log_close();

// Tests: also hand every line to this observer (an empty function removes it).
void log_set_observer(std::function<void(const std::string &line)> observer);

} // namespace gamelib::detail

#endif // GAMELIB_LOG_H

// The library's log, "Log.txt" in the working directory.
//
// Lines logged before the library knows whether this copy is the one that runs are held in
// memory; start-up then starts the file (log_start()) and writes them out, so no copy touches
// Log.txt before it knows whose log it is. Every copy keeps its log marked as written for as
// long as it has it open (platform.h), and no copy replaces a log so marked: that is how a copy
// tells the running copy's log from an old one.
#ifndef GAMELIB_LOG_H
#define GAMELIB_LOG_H

namespace gamelib::detail {

constexpr const char *LOG_FILE_NAME = "Log.txt";

// The first of every copy's lines (no line break): the program's name and version.
const char *log_name_line();

// Log one line (a line break is added when missing): into the file once it is started,
// held in memory until then. Never fails and never throws; a line that cannot be kept is lost.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Log one line as log_line() does and return -1, so a failing operation reads
// `return fail("...")`.
int fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Start Log.txt and write the held lines into it: made afresh, unless another copy writes the
// Log.txt there (the running copy's, which a refused copy adds to), which is then added to.
// With `keep_reason`, or where the system cannot tell whether another copy writes it, an
// existing Log.txt is added to and never replaced, and the first line this copy adds says why.
// When none can be had, says so once on stderr and runs on without. False then.
bool log_start(const char *keep_reason = nullptr);

// Start-up failed before it could tell: add to an existing Log.txt, or create one; never
// delete one, which may be a running copy's.
void log_start_undecided();

// Close the file; lines are held again until the next start.
void log_close();

} // namespace gamelib::detail

#endif // GAMELIB_LOG_H

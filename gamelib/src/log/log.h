// The library's log, "Log.txt" in the working directory.
//
// Lines logged before the library knows whether this copy is the one that runs are held in
// memory; start-up then starts the file one way or the other (log_start_fresh(),
// log_start_beside()) and writes them out, so no copy touches Log.txt before it knows whose
// log it is.
#ifndef GAMELIB_LOG_H
#define GAMELIB_LOG_H

#include <cstdint>

namespace gamelib::detail {

constexpr const char *LOG_FILE_NAME = "Log.txt";

// Which file a log is: what a running copy tells the copies it refuses. The system's own
// identity of the file: device and inode numbers on POSIX systems, the volume serial number
// and file index on Windows.
struct LogFile {
    bool present = false; // false: that copy has no log
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Log one line (a line break is added when missing): into the file once it is started,
// held in memory until then. Never fails and never throws; a line that cannot be kept is lost.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// This copy runs: delete Log.txt, create it afresh and write the held lines into it. Returns
// the file made; when none can be made, says so once on stderr and returns present = false.
LogFile log_start_fresh();

// Another copy runs with `running` as its log: append to Log.txt if it is that very file,
// otherwise (another directory, or no log there) start this directory's Log.txt afresh.
LogFile log_start_beside(const LogFile &running);

// Start-up failed before it could tell: add to an existing Log.txt, or create one; never
// delete one, which may be a running copy's.
void log_start_undecided();

// Close the file; lines are held again until the next start.
void log_close();

} // namespace gamelib::detail

#endif // GAMELIB_LOG_H

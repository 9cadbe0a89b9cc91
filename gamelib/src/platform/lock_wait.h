// How long a start-up waits for a lock another process holds: the start lock of the one-copy
// check (single_instance.h) and the working directory's lock around the start of Log.txt.
// Long enough that a copy stalled for a few seconds in its start-up still gets every refusal
// into its new log, in order; short enough that nobody waits long on a hung copy, or on a
// backup tool that holds the directory. Past it a copy goes on without the lock and adds to
// Log.txt instead of replacing it (log.h), saying why.
#ifndef GAMELIB_LOCK_WAIT_H
#define GAMELIB_LOCK_WAIT_H

#include <cstdint>

namespace gamelib::detail {

constexpr std::int64_t LOCK_WAIT_NS = 10'000'000'000; // 10 s

// The bound in force: LOCK_WAIT_NS, unless the tests have shortened it.
std::int64_t lock_wait_ns();

// For the tests only, which wait for a lock held on purpose: the bound, or 0 for LOCK_WAIT_NS.
void lock_wait_set_for_tests(std::int64_t bound_ns);

enum class LockWait { Taken, TimedOut, Failed };

// Linux (linux/lock_wait.cpp): flock(fd, operation) (LOCK_SH or LOCK_EX), waiting at most
// lock_wait_ns(). Failed: the file cannot be locked at all (ENOLCK, EOPNOTSUPP, ...), with
// errno in `error`.
LockWait flock_bounded(int fd, int operation, int &error);

} // namespace gamelib::detail

#endif // GAMELIB_LOCK_WAIT_H

// One running copy per user. On Linux (linux/single_instance.cpp): an exclusive flock() on a
// file in a directory only this user can write. On Windows (win32/single_instance.cpp): a
// named mutex in the session's namespace, then a look for a window of the class. Either way the
// system drops the claim when the process dies, however it dies, so a crash leaves nothing
// stale behind. The running copy also publishes which file its log is (in the lock file; in a
// named shared memory block on Windows), for the copies it refuses.
#ifndef GAMELIB_SINGLE_INSTANCE_H
#define GAMELIB_SINGLE_INSTANCE_H

#include <string>

namespace gamelib::detail {

constexpr const char *INSTANCE_NAME = "D123987X"; // the window class name, also the lock's

enum class InstanceClaim { Claimed, HeldElsewhere, Unavailable };

// The directory for the lock: $XDG_RUNTIME_DIR when it is a private directory of this user,
// otherwise /tmp/gamelib-<uid>, made 0700 when missing. On Windows: the mutex name's prefix,
// the session namespace "Local\".
std::string instance_lock_dir();

// Try to take the lock in `dir`. HeldElsewhere: another process holds it. Unavailable: the
// directory is missing, not a private directory of this user (a directory another user made
// cannot vouch for anything), or the lock file cannot be made.
InstanceClaim instance_claim(const std::string &dir);

// Take the lock in `dir` and start the log as the outcome says: this copy's own Log.txt made
// afresh when it runs (or cannot check), the running copy's log added to when refused. No
// other copy can take the lock between this copy's claim and the start of its log, so a
// refused copy always finds the running copy's log in place.
InstanceClaim instance_start(const std::string &dir);

// Give the lock up (also when never claimed).
void instance_release();

} // namespace gamelib::detail

#endif // GAMELIB_SINGLE_INSTANCE_H

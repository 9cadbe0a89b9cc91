// One running copy per user. On POSIX systems (single_instance_posix.cpp): an exclusive flock()
// on a file in a directory only this user can write. On Windows (single_instance_win32.cpp): a
// named mutex in the session's namespace, then a look for a window of the class. Either way the
// system drops the claim when the process dies, however it dies, so a crash leaves nothing
// stale behind.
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

// Give the lock up (also when never claimed).
void instance_release();

} // namespace gamelib::detail

#endif // GAMELIB_SINGLE_INSTANCE_H

// One running copy per user. single_instance.cpp holds the start-up every system shares: the
// places to try in turn, the start lock around the claim and the start of the log, and what is
// logged. Each system's file gives only the primitives: where the lock may live, the start
// lock, the claim and its release. On Linux (linux/single_instance.cpp): flock() on
// files in a private directory of the user's. On Windows (win32/single_instance.cpp): named
// mutexes in the session's namespace, and a look for a window of the class. Either way the
// system drops every lock when the process dies, however it dies, so a crash leaves nothing
// stale behind.
//
// Which log is the running copy's needs no record: the log itself says so (log.h).
#ifndef GAMELIB_SINGLE_INSTANCE_H
#define GAMELIB_SINGLE_INSTANCE_H

#include <string>
#include <vector>

namespace gamelib::detail {

constexpr const char *INSTANCE_NAME = "D123987X"; // the window class name, also the lock's

enum class InstanceClaim { Claimed, HeldElsewhere, Unavailable };

// Take the lock in every usable place of `places` and start the log as the outcome says
// (log_start()). A place that cannot be used is said in one line on stderr and in Log.txt, and
// the next one is tried; with none usable the copy runs without the check, and says so too. A
// copy that finds the lock held in any place it can use is refused, so a change to one place
// while a copy runs (its permissions, a read-only view of it) leaves the other places it
// holds. The start locks are held, taken in the order of `places`, from before the claim until
// the log is started, so a refused copy finds the running copy's log in place: its refusal,
// logged before its own log starts, lands there. A start lock still held by another process
// after lock_wait_ns() is gone without: the claim is made all the same, and the log is added to
// instead of replaced (log_start(reason)). HeldElsewhere: another copy runs (refused).
InstanceClaim instance_start(const std::vector<std::string> &places);

// Give every lock up (also when never claimed).
void instance_release();

//------------------------------------------------------------------------------------
// Per system
//------------------------------------------------------------------------------------

// The places this user's lock may live in, best first, derived from the user's identity.
std::vector<std::string> instance_lock_places();

// Take the start lock in `place` (beside those already held), waiting for it at most
// lock_wait_ns(). Unusable, with the reason kept (log/failure.h), when the place cannot be used;
// nothing was then written there. TimedOut: another process still holds it.
enum class StartLock { Taken, TimedOut, Unusable };
StartLock instance_start_lock(const std::string &place);
void instance_start_unlock(); // every start lock held

// Try to take the lock in `place` (its start lock held). HeldElsewhere: another process holds
// it. Unavailable, with the reason kept (log/failure.h): the place cannot hold a lock. Claimed also when
// this copy holds it already.
InstanceClaim instance_claim(const std::string &place);

// The lock file's (or object's) name in `place`, for the log.
std::string instance_lock_name(const std::string &place);

} // namespace gamelib::detail

#endif // GAMELIB_SINGLE_INSTANCE_H

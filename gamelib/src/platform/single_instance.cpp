// The one-copy start-up every system shares: the lock taken in every place that can hold it,
// the start locks held around the claims and the start of the log, and the lines that say what
// happened.
//
// A refused copy's lines are logged before its log starts, inside the start lock: by then the
// running copy's log is in place (it was started inside the same lock), so the refusal goes
// into it however long either copy stalls, and never into a file the running copy then
// replaces.
#include "platform/single_instance.h"
#include "log/failure.h"
#include "log/log.h"
#include "platform/lock_wait.h"

#include <cstdio>

namespace gamelib::detail {

namespace {

// One line on stderr and the same in Log.txt: a place that cannot hold the lock is never left
// unsaid, since a copy that runs without the check may not be the only one.
// `why` is the reason the primitive kept (failure.h).
void say_unusable(const std::string &place, const char *why, const std::string *next,
                  const std::string &held) {
    char then[4096] = {};
    if (next != nullptr) {
        std::snprintf(then, sizeof then, "trying %s", next->c_str());
    } else if (!held.empty()) {
        std::snprintf(then, sizeof then, "holding it in %s only", held.c_str());
    } else {
        std::snprintf(then, sizeof then, "%s", "running without the check for another copy");
    }
    std::fprintf(stderr, "gamelib: cannot keep the one-copy lock in %s (%s); %s\n", place.c_str(),
                 why, then);
    log_line("gamelib: cannot keep the one-copy lock in %s (%s); %s", place.c_str(), why, then);
}

} // namespace

InstanceClaim instance_start(const std::vector<std::string> &places) {
    std::string held;       // the places this copy holds, for the log
    std::string waited_out; // a start lock another process held past the bound
    bool refused = false;
    for (std::size_t at = 0; at < places.size() && !refused; ++at) {
        const std::string &place = places[at];
        const std::string *next = at + 1 < places.size() ? &places[at + 1] : nullptr;
        const StartLock start = instance_start_lock(place);
        if (start == StartLock::Unusable) {
            say_unusable(place, failure_reason(), next, held);
            continue;
        }
        if (start == StartLock::TimedOut && waited_out.empty()) {
            waited_out = instance_lock_name(place);
        }
        switch (instance_claim(place)) {
        case InstanceClaim::Unavailable:
            say_unusable(place, failure_reason(), next, held);
            break;
        case InstanceClaim::HeldElsewhere:
            refused = true;
            break;
        case InstanceClaim::Claimed:
            held += (held.empty() ? "" : ", ") + instance_lock_name(place);
            break;
        }
    }
    char keep[512] = {};
    if (!waited_out.empty()) {
        std::snprintf(keep, sizeof keep,
                      "gamelib: the start lock beside %s stayed held by another process for %.1f "
                      "s; adding to Log.txt instead of replacing it",
                      waited_out.c_str(), static_cast<double>(lock_wait_ns()) / 1e9);
    }
    const char *keep_reason = waited_out.empty() ? nullptr : keep;
    InstanceClaim claim = InstanceClaim::Unavailable;
    if (refused) {
        claim = InstanceClaim::HeldElsewhere;
        log_line("二重起動されています、ソフトを終了します");
        log_line("gamelib: started twice: another copy is already running for this user, so "
                 "this one ends");
    } else if (!held.empty()) {
        claim = InstanceClaim::Claimed;
        log_line("gamelib: one copy per user: holding %s", held.c_str());
    } else if (places.empty()) {
        std::fprintf(stderr, "gamelib: no place for the one-copy lock; running without the check "
                             "for another copy\n");
        log_line("gamelib: no place for the one-copy lock; running without the check for another "
                 "copy");
    }
    (void)log_start(keep_reason);
    instance_start_unlock();
    if (refused) {
        instance_release(); // what this copy claimed before it found the lock held
    }
    return claim;
}

} // namespace gamelib::detail

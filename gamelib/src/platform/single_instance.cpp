// The one-copy start-up every system shares: the places tried in turn, the start lock held
// around the claim and the start of the log, and the lines that say what happened.
//
// A refused copy's lines are logged before its log starts, inside the start lock: by then the
// running copy's log is in place (it was started inside the same lock), so the refusal goes
// into it however long either copy stalls, and never into a file the running copy then
// replaces.
#include "platform/single_instance.h"
#include "log/log.h"

#include <cstdio>

namespace gamelib::detail {

namespace {

// One line on stderr and the same in Log.txt: a place that cannot hold the lock is never left
// unsaid, since a copy that runs without the check may not be the only one.
void say_unusable(const std::string &place, const std::string &why, const std::string *next) {
    char then[4096] = {};
    if (next != nullptr) {
        std::snprintf(then, sizeof then, "trying %s", next->c_str());
    } else {
        std::snprintf(then, sizeof then, "%s", "running without the check for another copy");
    }
    std::fprintf(stderr, "gamelib: cannot keep the one-copy lock in %s (%s); %s\n", place.c_str(),
                 why.c_str(), then);
    log_line("gamelib: cannot keep the one-copy lock in %s (%s); %s", place.c_str(), why.c_str(),
             then);
}

} // namespace

InstanceClaim instance_start(const std::vector<std::string> &places) {
    for (std::size_t at = 0; at < places.size(); ++at) {
        const std::string &place = places[at];
        const std::string *next = at + 1 < places.size() ? &places[at + 1] : nullptr;
        std::string why;
        if (!instance_start_lock(place, why)) {
            say_unusable(place, why, next);
            continue;
        }
        InstanceClaim claim = instance_claim(place, why);
        if (claim == InstanceClaim::Unavailable) {
            instance_start_unlock();
            say_unusable(place, why, next);
            continue;
        }
        if (claim == InstanceClaim::Claimed) {
            log_line("gamelib: one copy per user: holding %s", instance_lock_name(place).c_str());
        } else {
            log_line("二重起動されています、ソフトを終了します");
            log_line("gamelib: started twice: another copy is already running for this user, so "
                     "this one ends");
        }
        log_start();
        instance_start_unlock();
        return claim;
    }
    if (places.empty()) {
        std::fprintf(stderr, "gamelib: no place for the one-copy lock; running without the check "
                             "for another copy\n");
        log_line("gamelib: no place for the one-copy lock; running without the check for another "
                 "copy");
    }
    log_start();
    return InstanceClaim::Unavailable;
}

} // namespace gamelib::detail

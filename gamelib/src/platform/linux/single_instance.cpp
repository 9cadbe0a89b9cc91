// One running copy per user on POSIX systems: an flock() on "<place>/D123987X.<host>.lock",
// with "<place>/D123987X.<host>.start" as the start lock.
//
// The place comes from the user's identity, never from the environment, so that every copy
// of one user meets the same lock however it was launched: "<home>/.gamelib", the home
// directory being the password database's and the user's own, where no other user can make
// anything first; else (no home of the user's own, as for system users) /tmp/gamelib-<uid>,
// which another user can make first and which is then refused. A place is used only when it
// is a directory of this user's that no one else may enter, so no lock there can be taken, or
// a link planted, by anyone else. The machine's name is in the file names: two machines that
// share a home over NFS each keep their own copy. A running copy holds the lock in every place
// it can use, so a place that changes while it runs (its mode, a read-only view of it for one
// copy) still leaves the next copy a place where the lock is held.
#include "log/failure.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "platform/lock_wait.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

constexpr int OPEN_FLAGS = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

struct Held {
    std::string place;
    int fd = -1;
};
std::vector<Held> g_locks; // the claims, held while this copy runs
std::vector<int> g_starts; // the start locks, held during the start-up step

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string host = name;
    for (char &c : host) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_';
        if (!plain) {
            c = '_';
        }
    }
    return host;
}

std::string lock_path(const std::string &place, const char *suffix) {
    return place + "/" + INSTANCE_NAME + "." + host_name() + suffix;
}

// Make `place` when missing; true when it is a private directory of this user's.
bool private_place(const std::string &place) {
    if (mkdir(place.c_str(), 0700) != 0 && errno != EEXIST) {
        (void)system_failure("cannot make it", errno);
        return false;
    }
    struct stat info {};
    if (lstat(place.c_str(), &info) != 0) {
        (void)system_failure("cannot look at it", errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        (void)failure_set("it is a link");
    } else if (!S_ISDIR(info.st_mode)) {
        (void)failure_set("it is not a directory");
    } else if (info.st_uid != geteuid()) {
        (void)failure_set("it belongs to user %ju", static_cast<uintmax_t>(info.st_uid));
    } else if ((info.st_mode & 077) != 0) {
        (void)failure_set("other users may enter it (mode %03o)",
                          static_cast<unsigned>(info.st_mode & 0777));
    } else {
        return true;
    }
    return false;
}

// A plain file at `path`, made when missing, without following a link or blocking on a
// FIFO; -1 with the reason kept (failure.h) otherwise. Where the place cannot be written (a read-only view of
// it), a lock file that is there already is opened to read: flock() takes no write access, so
// this copy still meets the lock of a copy that sees the place writable.
int open_lock_file(const std::string &path) {
    int fd = open(path.c_str(), OPEN_FLAGS, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        const int error = errno;
        fd = open(path.c_str(), (OPEN_FLAGS & ~(O_RDWR | O_CREAT)) | O_RDONLY);
        errno = fd < 0 ? error : 0;
    }
    if (fd < 0) {
        const int error = errno;
        return error == ELOOP ? failure_set("%s is a link", path.c_str())
                              : system_failure(path.c_str(), error);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return failure_set("%s is not a regular file", path.c_str());
    }
    return fd;
}

} // namespace

std::vector<std::string> instance_lock_places() {
    std::vector<std::string> places;
    const uid_t uid = geteuid();
    passwd entry{};
    passwd *found = nullptr;
    char buffer[16384] = {};
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        struct stat home {};
        // A home that is not the user's own (system users have "/" or "/nonexistent") is no
        // place of theirs.
        if (stat(found->pw_dir, &home) == 0 && S_ISDIR(home.st_mode) && home.st_uid == uid) {
            std::string dir = found->pw_dir;
            places.push_back((dir == "/" ? "" : dir) + "/.gamelib");
        }
    }
    places.push_back("/tmp/gamelib-" + std::to_string(uid));
    return places;
}

std::string instance_lock_name(const std::string &place) {
    return lock_path(place, ".lock");
}

StartLock instance_start_lock(const std::string &place) {
    if (!private_place(place)) {
        return StartLock::Unusable;
    }
    int fd = open_lock_file(lock_path(place, ".start"));
    if (fd < 0) {
        return StartLock::Unusable;
    }
    // The copy holding it is between its claim and its log: a few milliseconds, unless it is
    // stalled or hung, which is not waited for beyond the bound.
    int error = 0;
    const LockWait waited = flock_bounded(fd, LOCK_EX, error);
    if (waited == LockWait::Failed) {
        (void)system_failure("cannot lock", error);
        close(fd);
        return StartLock::Unusable;
    }
    if (waited == LockWait::TimedOut) {
        close(fd);
        return StartLock::TimedOut;
    }
    g_starts.push_back(fd);
    return StartLock::Taken;
}

void instance_start_unlock() {
    for (int fd : g_starts) {
        close(fd); // drops the lock
    }
    g_starts.clear();
}

InstanceClaim instance_claim(const std::string &place) {
    for (const Held &held : g_locks) {
        if (held.place == place) {
            return InstanceClaim::Claimed;
        }
    }
    int fd = open_lock_file(lock_path(place, ".lock"));
    if (fd < 0) {
        return InstanceClaim::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) {
            return InstanceClaim::HeldElsewhere;
        }
        (void)system_failure("cannot lock", error);
        return InstanceClaim::Unavailable;
    }
    g_locks.push_back({place, fd});
    return InstanceClaim::Claimed;
}

void instance_release() {
    instance_start_unlock();
    for (const Held &held : g_locks) {
        close(held.fd);
    }
    g_locks.clear();
}

} // namespace gamelib::detail

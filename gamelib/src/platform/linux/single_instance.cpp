// One running copy per user, by an flock() on "<lock dir>/D123987X.lock".
//
// Why a lock file and not a well-known socket name: an abstract socket or a file in a shared
// directory is something any other user can create first, which would stop this user's copy
// from ever starting. The lock lives in a directory owned by the user with no access for
// anyone else, so only the user's own processes can hold it.
//
// Start-up is two steps, the claim and the start of the log, and a second lock file makes them
// one: each copy holds "<lock dir>/D123987X.start" from before its claim until its log is
// started. The running copy writes which file its log is into the lock file inside that
// window, so a copy refused afterwards reads the running copy's own answer, never one left by
// an earlier run, and appends to a log that is already in place.
#include "platform/single_instance.h"
#include "log/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace gamelib::detail {

namespace {

constexpr int START_LOCK_WAIT_MS = 2000; // longest wait for another copy's start-up step
constexpr const char *NO_LOG = "log none\n";

int g_lock_fd = -1;

std::string lock_path(const std::string &dir, const char *suffix) {
    return dir + "/" + INSTANCE_NAME + suffix;
}

// Holds "<dir>/D123987X.start" for its lifetime, waiting a bounded time for it: a copy stuck
// inside its start-up step must not keep every later copy from starting.
class StartLock {
public:
    explicit StartLock(const std::string &dir) {
        fd_ =
            open(lock_path(dir, ".start").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        for (int waited = 0; fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0; ++waited) {
            if (errno != EWOULDBLOCK || waited >= START_LOCK_WAIT_MS) {
                break;
            }
            timespec millisecond = {0, 1000000};
            (void)nanosleep(&millisecond, nullptr);
        }
    }
    ~StartLock() {
        if (fd_ >= 0) {
            close(fd_); // drops the lock
        }
    }
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

private:
    int fd_ = -1;
};

// Record in the lock file which file this running copy's log is.
void publish_log(const LogFile &log) {
    char text[64] = {};
    int length = log.present ? std::snprintf(text, sizeof text, "log %" PRIuMAX " %" PRIuMAX "\n",
                                             static_cast<uintmax_t>(log.device),
                                             static_cast<uintmax_t>(log.inode))
                             : std::snprintf(text, sizeof text, "%s", NO_LOG);
    if (ftruncate(g_lock_fd, 0) == 0 && length > 0) {
        (void)pwrite(g_lock_fd, text, static_cast<size_t>(length), 0);
    }
}

// The running copy's log as its lock file names it.
LogFile published_log(const std::string &dir) {
    LogFile log;
    int fd = open(lock_path(dir, ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return log;
    }
    char text[64] = {};
    ssize_t length = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    uintmax_t device = 0;
    uintmax_t inode = 0;
    if (length > 0 && std::sscanf(text, "log %" SCNuMAX " %" SCNuMAX, &device, &inode) == 2) {
        log = {true, static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(inode)};
    }
    return log;
}

bool is_private_dir(const std::string &dir) {
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::string instance_lock_dir() {
    const char *runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir != nullptr && runtime_dir[0] == '/' && is_private_dir(runtime_dir)) {
        return runtime_dir;
    }
    std::string dir = "/tmp/gamelib-" + std::to_string(geteuid());
    // An existing directory is checked by instance_claim(); mkdir's failure needs no report.
    (void)mkdir(dir.c_str(), 0700);
    return dir;
}

InstanceClaim instance_claim(const std::string &dir) {
    if (g_lock_fd >= 0) {
        return InstanceClaim::Claimed;
    }
    if (!is_private_dir(dir)) {
        return InstanceClaim::Unavailable;
    }
    std::string path = lock_path(dir, ".lock");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return InstanceClaim::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? InstanceClaim::HeldElsewhere : InstanceClaim::Unavailable;
    }
    g_lock_fd = fd;
    return InstanceClaim::Claimed;
}

InstanceClaim instance_start(const std::string &dir) {
    if (g_lock_fd >= 0 || !is_private_dir(dir)) {
        InstanceClaim claim = instance_claim(dir);
        (void)log_start_fresh();
        return claim;
    }
    StartLock step(dir);
    InstanceClaim claim = instance_claim(dir);
    switch (claim) {
    case InstanceClaim::Claimed:
        publish_log(log_start_fresh());
        break;
    case InstanceClaim::HeldElsewhere:
        (void)log_start_beside(published_log(dir));
        break;
    case InstanceClaim::Unavailable:
        (void)log_start_fresh();
        break;
    }
    return claim;
}

void instance_release() {
    if (g_lock_fd >= 0) {
        close(g_lock_fd);
        g_lock_fd = -1;
    }
}

} // namespace gamelib::detail

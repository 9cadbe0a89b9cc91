// One running copy per user, by an flock() on "<lock dir>/D123987X.lock".
//
// Why a lock file and not a well-known socket name: an abstract socket or a file in a shared
// directory is something any other user can create first, which would stop this user's copy
// from ever starting. The lock lives in a directory owned by the user with no access for
// anyone else, so only the user's own processes can hold it.
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace gamelib::detail {

namespace {

int g_lock_fd = -1;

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
    std::string path = dir + "/" + INSTANCE_NAME + ".lock";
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

void instance_release() {
    if (g_lock_fd >= 0) {
        close(g_lock_fd);
        g_lock_fd = -1;
    }
}

} // namespace gamelib::detail

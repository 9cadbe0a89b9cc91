// One running copy per user session on Windows: a window of the class "D123987X" means another
// copy runs. A window is made only late in the start-up, so two copies started together could
// both look before either has one; a named mutex claimed first closes that gap. The system
// drops the mutex with the last handle, when the process ends, however it ends.
//
// Start-up is two steps, the claim and the start of the log, and a second named mutex,
// "D123987X.start", makes them one: each copy holds it from before its claim until its log is
// started. The running copy publishes which file its log is in a small named shared memory
// block, "D123987X.log", inside that window and keeps it for its lifetime, so a copy refused
// afterwards reads the running copy's own answer and appends to a log that is already in place.
#include "platform/single_instance.h"
#include "log/log.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace gamelib::detail {

namespace {

constexpr DWORD START_LOCK_WAIT_MS = 2000; // longest wait for another copy's start-up step
constexpr DWORD PUBLISHED_SIZE = 64;       // bytes of the shared block: "log DEVICE INODE\n"

HANDLE g_mutex = nullptr;
HANDLE g_published = nullptr; // the running copy's shared block, kept while it runs

std::string object_name(const std::string &dir, const char *suffix) {
    return dir + INSTANCE_NAME + suffix;
}

// Holds the named mutex "<dir>D123987X.start" for its lifetime, waiting a bounded time for
// it: a copy stuck inside its start-up step must not keep every later copy from starting. A
// mutex left by a copy that died holding it comes back abandoned, and is then this copy's.
class StartLock {
public:
    explicit StartLock(const std::string &dir) {
        mutex_ = CreateMutexA(nullptr, FALSE, object_name(dir, ".start").c_str());
        if (mutex_ != nullptr) {
            const DWORD waited = WaitForSingleObject(mutex_, START_LOCK_WAIT_MS);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~StartLock() {
        if (held_) {
            (void)ReleaseMutex(mutex_);
        }
        if (mutex_ != nullptr) {
            CloseHandle(mutex_);
        }
    }
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

// Publish which file this running copy's log is.
void publish_log(const std::string &dir, const LogFile &log) {
    if (g_published != nullptr) {
        CloseHandle(g_published);
    }
    g_published = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     PUBLISHED_SIZE, object_name(dir, ".log").c_str());
    if (g_published == nullptr) {
        return;
    }
    char *view =
        static_cast<char *>(MapViewOfFile(g_published, FILE_MAP_WRITE, 0, 0, PUBLISHED_SIZE));
    if (view == nullptr) {
        return;
    }
    char text[PUBLISHED_SIZE] = {};
    if (log.present) {
        std::snprintf(text, sizeof text, "log %" PRIu64 " %" PRIu64 "\n", log.device, log.inode);
    } else {
        std::snprintf(text, sizeof text, "log none\n");
    }
    std::memcpy(view, text, sizeof text);
    (void)UnmapViewOfFile(view);
}

// The running copy's log as it published it.
LogFile published_log(const std::string &dir) {
    LogFile log;
    HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, object_name(dir, ".log").c_str());
    if (block == nullptr) {
        return log;
    }
    const char *view =
        static_cast<const char *>(MapViewOfFile(block, FILE_MAP_READ, 0, 0, PUBLISHED_SIZE));
    if (view != nullptr) {
        char text[PUBLISHED_SIZE + 1] = {};
        std::memcpy(text, view, PUBLISHED_SIZE);
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        if (std::sscanf(text, "log %" SCNu64 " %" SCNu64, &device, &inode) == 2) {
            log = {true, device, inode};
        }
        (void)UnmapViewOfFile(view);
    }
    CloseHandle(block);
    return log;
}

} // namespace

std::string instance_lock_dir() {
    // The session's own namespace: another user's session cannot take the name first.
    return "Local\\";
}

InstanceClaim instance_claim(const std::string &dir) {
    if (g_mutex != nullptr) {
        return InstanceClaim::Claimed;
    }
    const std::string name = dir + INSTANCE_NAME;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // Access denied: the name exists, made by a process this one may not open.
        return error == ERROR_ACCESS_DENIED ? InstanceClaim::HeldElsewhere
                                            : InstanceClaim::Unavailable;
    }
    if (error == ERROR_ALREADY_EXISTS || FindWindowA(INSTANCE_NAME, nullptr) != nullptr) {
        CloseHandle(mutex);
        return InstanceClaim::HeldElsewhere;
    }
    g_mutex = mutex;
    return InstanceClaim::Claimed;
}

InstanceClaim instance_start(const std::string &dir) {
    if (g_mutex != nullptr) {
        InstanceClaim claim = instance_claim(dir);
        (void)log_start_fresh();
        return claim;
    }
    StartLock step(dir);
    InstanceClaim claim = instance_claim(dir);
    switch (claim) {
    case InstanceClaim::Claimed:
        publish_log(dir, log_start_fresh());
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
    if (g_published != nullptr) {
        CloseHandle(g_published);
        g_published = nullptr;
    }
    if (g_mutex != nullptr) {
        CloseHandle(g_mutex);
        g_mutex = nullptr;
    }
}

} // namespace gamelib::detail

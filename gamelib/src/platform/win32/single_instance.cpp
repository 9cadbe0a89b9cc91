// One running copy per user session on Windows: a window of the class "D123987X" means another
// copy runs. A window is made only late in the start-up, so two copies started together could
// both look before either has one; a named mutex claimed first closes that gap. A second named
// mutex, "D123987X.start", is the start lock. The system drops a mutex with the last handle,
// when the process ends, however it ends; a start lock left by a copy that died holding it
// comes back abandoned, and is then this copy's.
#include "log/failure.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "platform/lock_wait.h"

#include <windows.h>

namespace gamelib::detail {

namespace {

HANDLE g_mutex = nullptr;       // the claim, held while this copy runs
HANDLE g_start_mutex = nullptr; // the start lock, owned during the start-up step

} // namespace

std::vector<std::string> instance_lock_places() {
    // The session's own namespace: another user's session cannot take the names first.
    return {"Local\\"};
}

std::string instance_lock_name(const std::string &place) {
    return place + INSTANCE_NAME;
}

StartLock instance_start_lock(const std::string &place) {
    instance_start_unlock();
    HANDLE mutex = CreateMutexA(nullptr, FALSE, (instance_lock_name(place) + ".start").c_str());
    if (mutex == nullptr) {
        (void)system_failure("cannot make the start lock", static_cast<int>(GetLastError()));
        return StartLock::Unusable;
    }
    // The copy holding it is between its claim and its log: a few milliseconds, unless it is
    // stalled or hung, which is not waited for beyond the bound.
    const DWORD waited = WaitForSingleObject(mutex, static_cast<DWORD>(lock_wait_ns() / 1'000'000));
    if (waited == WAIT_TIMEOUT) {
        CloseHandle(mutex);
        return StartLock::TimedOut;
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        (void)system_failure("cannot wait for the start lock", static_cast<int>(GetLastError()));
        CloseHandle(mutex);
        return StartLock::Unusable;
    }
    g_start_mutex = mutex;
    return StartLock::Taken;
}

void instance_start_unlock() {
    if (g_start_mutex != nullptr) {
        (void)ReleaseMutex(g_start_mutex);
        CloseHandle(g_start_mutex);
        g_start_mutex = nullptr;
    }
}

InstanceClaim instance_claim(const std::string &place) {
    if (g_mutex != nullptr) {
        return InstanceClaim::Claimed;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, instance_lock_name(place).c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // Access denied: the name exists, made by a process this one may not open.
        if (error == ERROR_ACCESS_DENIED) {
            return InstanceClaim::HeldElsewhere;
        }
        (void)system_failure("cannot make the mutex", static_cast<int>(error));
        return InstanceClaim::Unavailable;
    }
    if (error == ERROR_ALREADY_EXISTS || FindWindowA(INSTANCE_NAME, nullptr) != nullptr) {
        CloseHandle(mutex);
        return InstanceClaim::HeldElsewhere;
    }
    g_mutex = mutex;
    return InstanceClaim::Claimed;
}

void instance_release() {
    instance_start_unlock();
    if (g_mutex != nullptr) {
        CloseHandle(g_mutex);
        g_mutex = nullptr;
    }
}

} // namespace gamelib::detail

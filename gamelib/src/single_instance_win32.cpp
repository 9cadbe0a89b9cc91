// One running copy per user session on Windows: a window of the class "D123987X" means another
// copy runs. A window is made only late in the start-up, so two copies started together could
// both look before either has one; a named mutex claimed first closes that gap. The system
// drops the mutex with the last handle, when the process ends, however it ends.
#include "single_instance.h"

#include <windows.h>

namespace gamelib::detail {

namespace {

HANDLE g_mutex = nullptr;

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
        return error == ERROR_ACCESS_DENIED ? InstanceClaim::HeldElsewhere : InstanceClaim::Unavailable;
    }
    if (error == ERROR_ALREADY_EXISTS || FindWindowA(INSTANCE_NAME, nullptr) != nullptr) {
        CloseHandle(mutex);
        return InstanceClaim::HeldElsewhere;
    }
    g_mutex = mutex;
    return InstanceClaim::Claimed;
}

void instance_release() {
    if (g_mutex != nullptr) {
        CloseHandle(g_mutex);
        g_mutex = nullptr;
    }
}

} // namespace gamelib::detail

// The bound on a start-up's waits for a lock (lock_wait.h), shared by every system.
#include "platform/lock_wait.h"

namespace gamelib::detail {

namespace {

std::int64_t g_bound_ns = 0; // 0: LOCK_WAIT_NS

} // namespace

std::int64_t lock_wait_ns() {
    return g_bound_ns > 0 ? g_bound_ns : LOCK_WAIT_NS;
}

void lock_wait_set_for_tests(std::int64_t bound_ns) {
    g_bound_ns = bound_ns;
}

} // namespace gamelib::detail

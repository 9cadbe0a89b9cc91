// A system error code as the reason kept with a failure (platform.h), over each system's own
// words for it (system_error_text()).
#include "log/failure.h"
#include "platform/platform.h"

namespace gamelib::detail {

int system_failure(const char *what, int error) {
    return failure_set("%s: %s", what, system_words(error).text);
}

} // namespace gamelib::detail

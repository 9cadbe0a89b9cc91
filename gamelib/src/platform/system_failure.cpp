// A system error code as the reason kept with a failure (platform.h), over each system's own
// words for it (system_error_text()).
#include "platform/platform.h"

namespace gamelib::detail {

std::string system_failure(const char *what, int error) {
    return std::string(what) + ": " + system_words(error).text;
}

} // namespace gamelib::detail

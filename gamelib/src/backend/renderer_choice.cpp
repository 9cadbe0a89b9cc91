// GAMELIB_RENDERER's values. The backend reads the variable once, at start-up.
#include "backend/renderer_choice.h"

#include <cstring>

namespace gamelib::detail {

RendererChoice renderer_choice_of(const char *value) {
    if (value == nullptr || value[0] == '\0') {
        return RendererChoice::Automatic;
    }
    if (std::strcmp(value, "software") == 0) {
        return RendererChoice::Software;
    }
    if (std::strcmp(value, "gpu") == 0) {
        return RendererChoice::Gpu;
    }
    return RendererChoice::Unknown;
}

const char *renderer_value_text(const char *value, char *text, std::size_t size) {
    if (size == 0) {
        return text;
    }
    std::size_t length = value != nullptr ? std::strlen(value) : 0;
    std::size_t kept = length < size ? length : size - 1;
    for (std::size_t i = 0; i < kept; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // A line break or a terminal escape in the value must not forge or garble log lines.
        text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (kept < length && kept >= 3) {
        std::memcpy(text + kept - 3, "...", 3);
    }
    text[kept] = '\0';
    return text;
}

} // namespace gamelib::detail

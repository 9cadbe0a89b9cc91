// The reason kept with a failure (failure.h), in SDL's own store.
#include "log/failure.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>

namespace gamelib::detail {

int failure_set(const char *format, ...) {
    char text[1024] = {}; // SDL keeps as much
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    (void)SDL_SetError("%s", text);
    return -1;
}

const char *failure_reason() {
    return SDL_GetError();
}

} // namespace gamelib::detail

// Why the last operation failed: one reason, kept until the next failure sets another, as
// SDL_GetError() does and in the same place, so that SDL's own failures and the library's read
// alike. A layer that fails sets it where the failure happens; whoever logs the failure reads
// it (fail("...: %s", failure_reason())).
#ifndef GAMELIB_FAILURE_H
#define GAMELIB_FAILURE_H

namespace gamelib::detail {

// Keep the reason; always -1, so that a failing call reads `return failure_set("...")`.
int failure_set(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The last reason kept, by the library or by SDL; "" when none.
const char *failure_reason();

} // namespace gamelib::detail

#endif // GAMELIB_FAILURE_H

// Which drawing path the user asks for through GAMELIB_RENDERER, the library's one
// environment variable: "software", "gpu", or nothing (the library's own rule). It only
// chooses between the two paths the library has; no value names a file or a command.
#ifndef GAMELIB_RENDERER_CHOICE_H
#define GAMELIB_RENDERER_CHOICE_H

#include <cstddef>

namespace gamelib::detail {

constexpr const char *RENDERER_VARIABLE = "GAMELIB_RENDERER";

enum class RendererChoice {
    Automatic, // unset or empty: a GPU renderer on a GPU, the software path otherwise
    Software,  // the software path, whatever the machine has
    Gpu,       // SDL's accelerated renderer, even on an OpenGL that runs on the CPU
    Unknown,   // any other value: start-up refuses it
};

// What `value` (the variable's value, or null when unset) asks for.
RendererChoice renderer_choice_of(const char *value);

// `value` made fit for a log line: printable ASCII only (anything else becomes '?'), cut to
// size - 1 characters with "..." at the end when longer. Returns `text`.
const char *renderer_value_text(const char *value, char *text, std::size_t size);

} // namespace gamelib::detail

#endif // GAMELIB_RENDERER_CHOICE_H

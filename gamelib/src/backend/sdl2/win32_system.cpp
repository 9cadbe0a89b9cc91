// The Windows build's one window system (window_system.h): the window class registered under
// the library's name (SDL_RegisterApp), SDL's OpenGL renderer as the GPU renderer to try (its
// driver name tells hardware from Windows' or Mesa's software OpenGL), and the keys down now
// from the system's asynchronous key state. SDL's one video driver here is "windows"; its
// window surface is the back buffer.
#include "backend/sdl2/held_keys.h"
#include "backend/sdl2/window_system.h"
#include "log/failure.h"

#include <SDL.h>

#include <windows.h>

namespace gamelib::detail {

namespace {

HeldKeys g_held;

bool keys_down(bool down[KEY_CODE_COUNT]) {
    // A key code is a set-1 scan code, which the keyboard layout maps to a virtual key.
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        const UINT virtual_key = MapVirtualKeyA(static_cast<UINT>(key_code), MAPVK_VSC_TO_VK);
        down[key_code] =
            virtual_key != 0 && (GetAsyncKeyState(static_cast<int>(virtual_key)) & 0x8000) != 0;
    }
    return true;
}

void set_window_class(const char *name) {
    // SDL's video start-up registers its class only when none is registered yet; this one is
    // what another process finds with FindWindowA. The styles are SDL's own defaults.
    (void)SDL_RegisterApp(name, CS_BYTEALIGNCLIENT | CS_OWNDC, nullptr);
}

void clear_window_class() {
    SDL_UnregisterApp();
}

const char *driver_reason(const char *) {
    return SDL_getenv("SDL_VIDEODRIVER") != nullptr ? "asked for by SDL_VIDEODRIVER"
                                                    : "the window system there is";
}

int describe_missing_display(const char *) {
    return failure_set("the desktop of this session could not be reached");
}

void forget_held_keys() {
    held_keys_forget(g_held);
}

void focus_changed(bool gained) {
    if (gained) {
        held_keys_note_focus(g_held, keys_down);
    } else {
        held_keys_forget(g_held);
    }
}

void add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    held_keys_add_still_down(g_held, keys_down, keys);
}

const WindowSystem WINDOWS_SYSTEM = {
    "windows",
    nullptr, // a GPU may always be tried: the OpenGL driver's name tells
    // Direct3D would hide whether it runs on a GPU; OpenGL's GL_RENDERER says so.
    "opengl", false, nullptr, nullptr, forget_held_keys, nullptr, focus_changed, add_unseen_keys,
    nullptr, // SDL's window surface
};

constexpr const WindowSystem *SYSTEMS[] = {&WINDOWS_SYSTEM};

} // namespace

int present_software_frame(SDL_Window *window, BackBuffer *, const SDL_Rect &area) {
    return SDL_UpdateWindowSurfaceRects(window, &area, 1) == 0 ? 0 : -1;
}

const VideoStart VIDEO_START = {
    SYSTEMS,
    1,
    set_window_class,
    clear_window_class,
    nullptr,
    driver_reason,
    describe_missing_display,
};

} // namespace gamelib::detail

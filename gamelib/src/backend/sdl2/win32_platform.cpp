// The SDL2 backend's window-system needs on Windows: the window class registered under the
// library's name (SDL_RegisterApp), SDL's OpenGL renderer as the GPU renderer to try (its
// driver name tells hardware from Windows' or Mesa's software OpenGL), and the keys down now
// from the system's asynchronous key state. SDL's one video driver here is "windows".
#include "backend/sdl2/sdl2_platform.h"
#include "backend/sdl2/held_keys.h"

#include <SDL.h>

#include <windows.h>

#include <cstdio>
#include <cstring>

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

} // namespace

void sdl2_platform_set_window_class(const char *name) {
    // SDL's video start-up registers its class only when none is registered yet; this one is
    // what another process finds with FindWindowA. The styles are SDL's own defaults.
    (void)SDL_RegisterApp(name, CS_BYTEALIGNCLIENT | CS_OWNDC, nullptr);
}

void sdl2_platform_clear_window_class() {
    SDL_UnregisterApp();
}

int sdl2_platform_choose_video_driver() {
    return 0;
}

bool sdl2_platform_driver_shows_windows(const char *driver) {
    return std::strcmp(driver, "windows") == 0;
}

const char *sdl2_platform_video_driver_reason(const char *driver) {
    (void)driver;
    return SDL_getenv("SDL_VIDEODRIVER") != nullptr ? "asked for by SDL_VIDEODRIVER"
                                                    : "the window system there is";
}

const char *sdl2_platform_describe_missing_display(const char *drivers, char *text,
                                                   std::size_t size) {
    (void)drivers;
    std::snprintf(text, size, "the desktop of this session could not be reached");
    return text;
}

bool sdl2_platform_gpu_possible() {
    return true;
}

const char *sdl2_platform_no_gpu_reason() {
    return "no GPU adapter";
}

void sdl2_platform_choose_render_driver() {
    // Direct3D would hide whether it runs on a GPU; OpenGL's GL_RENDERER says so.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
}

bool sdl2_platform_window_placed_by_system(SDL_Window *, int, int) {
    return false;
}

bool sdl2_platform_vsync_keeps_pace() {
    return true;
}

void sdl2_platform_window_open(SDL_Window *window) {
    (void)window;
}

void sdl2_platform_window_close() {
    held_keys_forget(g_held);
}

void sdl2_platform_keys_dispatch() {
}

void sdl2_platform_keys_focus(bool gained) {
    if (gained) {
        held_keys_note_focus(g_held, keys_down);
    } else {
        held_keys_forget(g_held);
    }
}

void sdl2_platform_add_unseen_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    held_keys_add_still_down(g_held, keys_down, keys);
}

// SDL's window surface is the back buffer on Windows.
bool sdl2_platform_back_buffer_open(SDL_Window *, int, int, SDL_Surface *&surface) {
    surface = nullptr;
    return true;
}

SDL_Surface *sdl2_platform_back_buffer() {
    return nullptr;
}

int sdl2_platform_back_buffer_present(const SDL_Rect &) {
    return -1;
}

void sdl2_platform_back_buffer_resize(int, int) {
}

void sdl2_platform_back_buffer_window_changed() {
}

void sdl2_platform_back_buffer_close() {
}

const char *sdl2_platform_back_buffer_kind() {
    return "none";
}

bool sdl2_platform_back_buffer_waits_for_refresh() {
    return false;
}

} // namespace gamelib::detail

// The SDL2 backend's window-system needs on Linux: WM_CLASS through SDL's environment
// variables, a GPU render node under /dev/dri, and the X server's own key state
// (XQueryKeymap, through the libX11 SDL's X11 driver has loaded). Elsewhere than on X11 the
// key state is unknown and SDL's own stands alone.
#include "sdl2_platform.h"

#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>

#include <dirent.h>

namespace gamelib::detail {

namespace {

constexpr const char *RENDER_NODE_DIR = "/dev/dri";
constexpr const char *RENDER_NODE_PREFIX = "renderD"; // a GPU that user processes may render on

// Only the main block is asked about: there an X keycode is the set-1 scan code + 8, under the
// evdev and the older xfree86 keycodes alike.
constexpr const char *X11_LIBRARY = "libX11.so.6"; // already loaded by SDL's X11 driver
constexpr int X11_KEYCODE_OFFSET = 8;     // X keycode of set-1 scan code 0
constexpr int X11_KEYMAP_BYTES = 32;      // XQueryKeymap's bit vector, one bit per keycode

using QueryKeymap = int (*)(Display *display, char keys[X11_KEYMAP_BYTES]);

struct X11Keyboard {
    void *library = nullptr;
    Display *display = nullptr;         // null unless SDL runs on X11
    QueryKeymap query_keymap = nullptr;
};

X11Keyboard g_x11;

} // namespace

void sdl2_platform_set_window_class(const char *name) {
    // SDL reads it from the environment when its video subsystem starts, not from a hint.
    (void)setenv("SDL_VIDEO_X11_WMCLASS", name, 1);
    (void)setenv("SDL_VIDEO_WAYLAND_WMCLASS", name, 1);
}

void sdl2_platform_clear_window_class() {
}

bool sdl2_platform_gpu_possible() {
    DIR *dir = opendir(RENDER_NODE_DIR);
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent *entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, RENDER_NODE_PREFIX, std::strlen(RENDER_NODE_PREFIX)) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

void sdl2_platform_keys_open(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        g_x11.library = SDL_LoadObject(X11_LIBRARY);
        if (g_x11.library != nullptr) {
            g_x11.display = info.info.x11.display;
            g_x11.query_keymap =
                reinterpret_cast<QueryKeymap>(SDL_LoadFunction(g_x11.library, "XQueryKeymap"));
        }
    }
}

void sdl2_platform_keys_close() {
    if (g_x11.library != nullptr) {
        SDL_UnloadObject(g_x11.library);
    }
    g_x11 = X11Keyboard{};
}

bool sdl2_platform_keys_down(bool down[KEY_CODE_COUNT]) {
    char keymap[X11_KEYMAP_BYTES] = {};
    if (g_x11.query_keymap == nullptr || g_x11.query_keymap(g_x11.display, keymap) == 0) {
        return false;
    }
    for (int key_code = 1; key_code <= LAST_MAIN_BLOCK_KEY; ++key_code) {
        int keycode = key_code + X11_KEYCODE_OFFSET;
        down[key_code] = ((static_cast<unsigned char>(keymap[keycode / 8]) >> (keycode % 8)) & 1) != 0;
    }
    return true;
}

} // namespace gamelib::detail

// The headless backend: no window, no display, no pacing (unless a test gives it a display of
// its own). Just enough for the library to believe it has a window, plus hooks for tests
// (gamelib_memory.h).
//
// The back buffer is an XRGB8888 surface in memory drawn by the software path
// (draw/paths.h), exactly as the window's surface is in the window backend, so what a
// test reads back is what the window would show. The tests' watchers of the API's calls are
// this backend's alone: it sets call_observer() (core/call_observer.h), which the window
// backend leaves empty.
#include "gamelib_memory.h"

#include "backend/keymap.h"
#include "core/backend.h"
#include "core/call_observer.h"
#include "core/services.h"
#include "core/state.h"
#include "draw/paths.h"
#include "log/failure.h"
#include "log/log.h"
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

namespace gamelib::detail {

namespace {

// A window event waiting for the next look at the queue; `size` for a new window size.
struct Queued {
    memory::Event event = memory::Event::Repaint;
    bool size = false;
    int width = 0, height = 0;
};

struct MemoryBackend {
    SDL_Surface *back_buffer = nullptr;
    std::vector<std::uint32_t> presented; // last presented frame, XRGB8888
    int presented_width = 0;
    std::deque<Queued> queue;
    bool fail_back_buffers = false;                 // a test's: no new back buffer can be made
    std::uint8_t scancodes[SDL_NUM_SCANCODES] = {}; // held keys, as SDL would report them
    std::function<void(int)> poll_hook;
    std::function<void(int)> flip_hook;
    int flips = 0;
    std::function<void(const memory::RectDraw &)> rect_draw_observer;
    int polls = 0;
    int presents = 0;
    memory::Display display; // a test's display, when refresh_hz or the clock is set
    bool has_display = false;
    bool vsync_stopped = false;
};

MemoryBackend g_memory;

void observe_rect_draw(const RectDrawCall &call) {
    if (g_memory.rect_draw_observer) {
        g_memory.rect_draw_observer({call.x, call.y, call.src_x, call.src_y, call.width,
                                     call.height, call.handle, call.transparent, call.mirror_x,
                                     call.mirror_y});
    }
}

void observe_flip() {
    ++g_memory.flips;
    if (g_memory.flip_hook) {
        g_memory.flip_hook(g_memory.flips);
    }
}

// From the first hook set or the first start-up on, for as long as the process runs.
void install_observer() {
    call_observer() = {observe_rect_draw, observe_flip};
}

std::uint32_t pixel_of(const SDL_Surface *surface, int x, int y) {
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->w || y >= surface->h) {
        return 0;
    }
    const auto *row = static_cast<const std::uint8_t *>(surface->pixels) +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->pitch);
    return reinterpret_cast<const std::uint32_t *>(row)[x] & 0xFFFFFF;
}

// A back buffer of the frame's size, or null (the test's injected failure, or SDL's).
SDL_Surface *make_back_buffer() {
    if (g_memory.fail_back_buffers) {
        SDL_SetError("the test let no back buffer be made");
        return nullptr;
    }
    const Config &config = state().config;
    return SDL_CreateRGBSurfaceWithFormat(0, config.width, config.height, 32,
                                          SDL_PIXELFORMAT_RGB888);
}

// The window is now width x height: as a window system's own back buffer would, a new one is
// made for it and the frame moves into it. When none can be made the drawing path is lost;
// the next size whose buffer can be made gives the core a new path.
void follow_size(int width, int height) {
    DrawPath *draw = graphics_path();
    if (draw != nullptr) {
        draw->flush();
    }
    SDL_Surface *next = make_back_buffer();
    if (draw == nullptr) {
        std::unique_ptr<DrawPath> made(next != nullptr ? pixman_draw_make(next) : nullptr);
        if (made == nullptr) {
            SDL_FreeSurface(next);
            return;
        }
        g_memory.back_buffer = next;
        graphics_path_found(std::move(made));
        return;
    }
    if (next != nullptr) {
        (void)SDL_BlitSurface(g_memory.back_buffer, nullptr, next, nullptr);
    }
    if (next == nullptr || !pixman_draw_retarget(*draw, next)) {
        SDL_FreeSurface(next);
        SDL_FreeSurface(g_memory.back_buffer);
        g_memory.back_buffer = nullptr;
        char why[128] = {};
        std::snprintf(why, sizeof why, "no back buffer for the window's %d x %d", width, height);
        graphics_path_lost(why);
        return;
    }
    SDL_FreeSurface(g_memory.back_buffer);
    g_memory.back_buffer = next;
}

} // namespace

const char *backend_name() {
    return "memory";
}

int backend_claim_instance() {
    // Tests run many copies side by side: each counts as the one running.
    (void)log_start();
    return 0;
}

void backend_release_instance() {
}

std::unique_ptr<DrawPath> backend_open() {
    install_observer();
    const Config &config = state().config;
    g_memory.back_buffer = make_back_buffer();
    if (g_memory.back_buffer == nullptr) {
        (void)fail("Graphics: cannot make the memory back buffer: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<DrawPath> draw(pixman_draw_make(g_memory.back_buffer));
    if (draw == nullptr) {
        (void)fail("Graphics: cannot draw into the memory back buffer: out of memory");
        return nullptr;
    }
    g_memory.presented.assign(static_cast<size_t>(config.width) * config.height, 0);
    g_memory.presented_width = config.width;
    return draw;
}

void backend_close() {
    if (g_memory.back_buffer != nullptr) {
        SDL_FreeSurface(g_memory.back_buffer);
        g_memory.back_buffer = nullptr;
    }
}

void backend_hide_window() {
}

void backend_poll_events() {
    ++g_memory.polls;
    if (g_memory.poll_hook) {
        g_memory.poll_hook(g_memory.polls);
    }
    while (!g_memory.queue.empty()) {
        Queued queued = g_memory.queue.front();
        g_memory.queue.pop_front();
        if (queued.size) {
            follow_size(queued.width, queued.height);
            continue;
        }
        switch (queued.event) {
        case memory::Event::CloseRequest:
            window_handle_close_request();
            break;
        case memory::Event::Quit:
            window_handle_quit();
            break;
        case memory::Event::FocusLost:
            window_handle_focus(false);
            break;
        case memory::Event::FocusGained:
            window_handle_focus(true);
            break;
        case memory::Event::Minimised:
            window_handle_minimised(true);
            break;
        case memory::Event::Restored:
            window_handle_minimised(false);
            break;
        case memory::Event::Repaint:
            // As a window system's: the window has lost what it showed.
            std::fill(g_memory.presented.begin(), g_memory.presented.end(), 0);
            window_handle_repaint();
            break;
        }
    }
}

int backend_present(const Rect &part) {
    SDL_Surface *surface = g_memory.back_buffer;
    DrawPath *draw = graphics_path();
    if (surface == nullptr || draw == nullptr) {
        return failure_set("no back buffer to present");
    }
    draw->flush();
    // Like the window surface, only the part that may have changed is copied: a test that
    // reads the presented frame sees what a window would show.
    Rect area;
    if (rect_intersect(part, {0, 0, surface->w, surface->h}, area)) {
        for (int y = area.y; y < area.y + area.h; ++y) {
            const auto *row =
                static_cast<const std::uint8_t *>(surface->pixels) +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->pitch);
            std::memcpy(&g_memory.presented[static_cast<size_t>(y) * surface->w + area.x],
                        row + static_cast<size_t>(area.x) * sizeof(std::uint32_t),
                        static_cast<size_t>(area.w) * sizeof(std::uint32_t));
        }
    }
    ++g_memory.presents;
    if (g_memory.has_display && g_memory.display.present) {
        g_memory.display.present(g_memory.presents);
    }
    return 0;
}

bool backend_hold_frame() {
    return false;
}

PaceMode backend_present_wait() {
    // Without a test's display there is nothing to keep pace with: tests run as fast as the
    // drawing goes.
    if (!g_memory.has_display) {
        return PaceMode::Free;
    }
    return g_memory.display.vsync && !g_memory.vsync_stopped ? PaceMode::Retrace : PaceMode::Timer;
}

void backend_stop_vsync() {
    g_memory.vsync_stopped = true;
}

int backend_refresh_hz() {
    return g_memory.has_display ? g_memory.display.refresh_hz : 0;
}

std::int64_t backend_clock_ns() {
    return g_memory.has_display && g_memory.display.now ? g_memory.display.now() : monotonic_ns();
}

void backend_sleep_until_ns(std::int64_t deadline_ns) {
    if (g_memory.has_display && g_memory.display.sleep_until) {
        g_memory.display.sleep_until(deadline_ns);
    } else {
        sleep_until_ns(deadline_ns);
    }
}

void backend_read_keys(std::uint8_t keys[KEY_CODE_COUNT]) {
    keys_from_scancodes(g_memory.scancodes, keys);
}

} // namespace gamelib::detail

namespace gamelib::memory {

using namespace gamelib::detail;

void reset() {
    g_memory.queue.clear();
    std::fill(std::begin(g_memory.scancodes), std::end(g_memory.scancodes), 0);
    g_memory.poll_hook = nullptr;
    g_memory.flip_hook = nullptr;
    g_memory.flips = 0;
    g_memory.rect_draw_observer = nullptr;
    g_memory.polls = 0;
    g_memory.presents = 0;
    g_memory.display = Display{};
    g_memory.has_display = false;
    g_memory.vsync_stopped = false;
    g_memory.fail_back_buffers = false;
}

void hold_key(int key_code, bool down) {
    SDL_Scancode scancode = key_code_to_scancode(key_code);
    if (scancode != SDL_SCANCODE_UNKNOWN) {
        g_memory.scancodes[scancode] = down ? 1 : 0;
    }
}

void post(Event event) {
    g_memory.queue.push_back({event, false, 0, 0});
}

void post_size(int width, int height) {
    g_memory.queue.push_back({Event::Repaint, true, width, height});
}

void fail_back_buffers(bool fail) {
    g_memory.fail_back_buffers = fail;
}

void set_poll_hook(std::function<void(int poll_number)> hook) {
    g_memory.poll_hook = std::move(hook);
}

void set_flip_hook(std::function<void(int flip_number)> hook) {
    install_observer();
    g_memory.flip_hook = std::move(hook);
}

void set_rect_draw_observer(std::function<void(const RectDraw &draw)> observer) {
    install_observer();
    g_memory.rect_draw_observer = std::move(observer);
}

void set_display(Display display) {
    g_memory.display = std::move(display);
    g_memory.has_display = true;
    g_memory.vsync_stopped = false;
}

bool vsync_stopped() {
    return g_memory.vsync_stopped;
}

int poll_count() {
    return g_memory.polls;
}

int present_count() {
    return g_memory.presents;
}

std::uint32_t back_buffer_pixel(int x, int y) {
    if (graphics_path() != nullptr) {
        graphics_draw_held();
        graphics_path()->flush();
    }
    return pixel_of(g_memory.back_buffer, x, y);
}

std::uint32_t presented_pixel(int x, int y) {
    int width = g_memory.presented_width;
    if (width == 0 || x < 0 || y < 0 || x >= width ||
        static_cast<size_t>(y) * width + x >= g_memory.presented.size()) {
        return 0;
    }
    return g_memory.presented[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
}

const std::uint32_t *presented_frame() {
    return g_memory.presented.data();
}

int width() {
    return g_memory.presented_width;
}

int height() {
    int columns = g_memory.presented_width;
    return columns == 0
               ? 0
               : static_cast<int>(g_memory.presented.size() / static_cast<size_t>(columns));
}

} // namespace gamelib::memory

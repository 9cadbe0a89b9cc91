// The software path's back buffer on Wayland (see wayland_present.h).
//
// libwayland-client as wayland_client.h opens it, as for the keyboard (wayland_keys.cpp).
//
// Objects: a wrapper of SDL's display on a private event queue; a registry, wl_shm,
// wl_compositor and wl_subcompositor on it; a surface of the library's own, a desynchronised
// subsurface of SDL's at its top-left; one memfd pool with room for BUFFER_POOL_MOST frames, a
// black backing and the scratch frame, and the buffers in it (two at first, more while the
// compositor holds them all: which one is drawn into is wayland_buffer_pool.h's). Their events
// (the releases) wait on that queue until wayland_present_dispatch() or a present hands them
// to the listener. Requests go out on SDL's connection, in this thread, between
// SDL's own.
//
// Why a surface of its own: SDL 2.26 damages the whole of its surface at each of its frame
// callbacks, which would make the compositor repaint the whole window for every frame. SDL's
// surface shows the black backing and is committed only when the window changes (and, where
// libdecor draws the title bar on it, with each frame: see wayland_present()).
//
// Each buffer remembers the box around everything presented since it was last shown: when it
// becomes the back buffer again, that box is copied in from the buffer just shown.
// LIMITATIONS: a box, not a region; the spiral's changes are one box a frame anyway.
#include "backend/sdl2/wayland_present.h"
#include "backend/sdl2/wayland_buffer_pool.h"
#include "backend/sdl2/wayland_client.h"
#include "log/log.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace gamelib::detail {

namespace {

constexpr int BUFFERS_AT_FIRST = 2;              // made at open; more only when needed
constexpr int BYTES_PER_PIXEL = 4;               // XRGB8888
constexpr int RELEASE_WAIT_MS = 100;             // longest wait for the compositor to release
constexpr std::uint32_t DAMAGE_BUFFER_SINCE = 4; // wl_surface.damage_buffer's version
constexpr std::uint32_t COMPOSITOR_VERSION = 4;  // the newest whose requests are all known here
// With it SDL 2.26 has the compositor draw the title bar; without it, libdecor draws it
constexpr const char *SERVER_DECORATIONS = "zxdg_decoration_manager_v1";
constexpr const char *PREFER_LIBDECOR_VARIABLE = "SDL_VIDEO_WAYLAND_PREFER_LIBDECOR";

struct Buffer {
    wl_buffer *buffer = nullptr;
    SDL_Surface *surface = nullptr; // its pixels in the pool, for drawing
    int index = 0;                  // in the pool, for the release
};

// The buffer pool's window-system side (wayland_buffer_pool.h), on g_present.
class PresentSide : public BufferPoolSide {
public:
    bool make_buffer(int index) override;
    void attach(int index, const Rect &damage) override;
    void copy(int from, int to, const Rect &area) override;
    bool wait_for_release(int timeout_ms) override;
    void take_releases() override;
    bool lost = false; // the last attach could not reach the compositor
};

struct WaylandPresent {
    WaylandClient client;
    wl_display *display = nullptr;
    wl_surface *window_surface = nullptr; // SDL's: shows the backing, black, once
    wl_surface *surface = nullptr;        // the library's, on top of SDL's: shows the frames
    wl_subsurface *subsurface = nullptr;
    wl_compositor *compositor = nullptr;
    wl_subcompositor *subcompositor = nullptr;
    wl_buffer *backing = nullptr;    // black, the window's size, behind the frames
    bool decorates = false;          // SDL draws the title bar (libdecor), on SDL's surface
    bool server_decorations = false; // the compositor offers to draw title bars

    WaylandQueue events; // the private queue, with the registry
    wl_shm *shm = nullptr;
    wl_shm_pool *pool = nullptr;
    int pool_fd = -1;
    void *pool_memory = nullptr;
    std::size_t pool_size = 0; // bytes
    int width = 0;             // the frame, pixels: each buffer's top-left
    int height = 0;
    int buffer_width = 0; // each buffer: the window's size, black beyond the frame
    int buffer_height = 0;
    bool damage_all = false; // the next present shows buffers of a new size
    int count = 0;           // buffers made
    bool said_grown = false; // logged once: another buffer was made
    bool said_limit = false; // logged once: the compositor held every buffer at the limit
    Buffer buffers[BUFFER_POOL_MOST];
    SDL_Surface *scratch = nullptr; // where a frame is drawn while every buffer is held
    PresentSide side;
    std::unique_ptr<BufferPool> pool_logic; // which buffer is drawn into
};

WaylandPresent g_present;

void ignore_global_remove(void *, wl_registry *, std::uint32_t) {
}

// -- the buffers --------------------------------------------------------------------------

void buffer_release(void *data, wl_buffer *) {
    if (g_present.pool_logic != nullptr) {
        g_present.pool_logic->release(static_cast<Buffer *>(data)->index);
    }
}

const wl_buffer_listener BUFFER_LISTENER = {buffer_release};

template <typename Object>
void bind(wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t offered,
          const wl_interface *wanted, std::uint32_t version, Object *&object) {
    const WaylandClient &c = g_present.client;
    if (object != nullptr || std::strcmp(interface, wanted->name) != 0) {
        return;
    }
    version = offered < version ? offered : version;
    object = reinterpret_cast<Object *>(
        c.marshal_constructor_versioned(as_proxy(registry), WL_REGISTRY_BIND, wanted, version, name,
                                        wanted->name, version, nullptr));
}

void bind_globals(void *, wl_registry *registry, std::uint32_t name, const char *interface,
                  std::uint32_t version) {
    const WaylandClient &c = g_present.client;
    if (std::strcmp(interface, SERVER_DECORATIONS) == 0) {
        g_present.server_decorations = true;
    }
    bind(registry, name, interface, version, c.shm_interface, 1, g_present.shm);
    bind(registry, name, interface, version, c.compositor_interface, COMPOSITOR_VERSION,
         g_present.compositor);
    bind(registry, name, interface, version, c.subcompositor_interface, 1, g_present.subcompositor);
}

const wl_registry_listener REGISTRY_LISTENER = {bind_globals, ignore_global_remove};

// The library's own surface, a desynchronised subsurface of SDL's at its top-left that takes
// no input (the pointer stays SDL's). SDL damages the whole of its surface at each frame
// callback; frames shown on a surface of the library's own keep their own damage. False
// (logged) when it cannot be made.
bool make_surface() {
    const WaylandClient &c = g_present.client;
    g_present.surface = reinterpret_cast<wl_surface *>(
        c.marshal_constructor(as_proxy(g_present.compositor), WL_COMPOSITOR_CREATE_SURFACE,
                              c.surface_interface, nullptr));
    auto *region = reinterpret_cast<wl_region *>(c.marshal_constructor(
        as_proxy(g_present.compositor), WL_COMPOSITOR_CREATE_REGION, c.region_interface, nullptr));
    if (g_present.surface == nullptr || region == nullptr) {
        log_line("Window: cannot make a Wayland surface for the frames");
        if (region != nullptr) {
            c.destroy(as_proxy(region));
        }
        return false;
    }
    c.marshal(as_proxy(g_present.surface), WL_SURFACE_SET_INPUT_REGION, region);
    c.marshal(as_proxy(region), WL_REGION_DESTROY);
    c.destroy(as_proxy(region));
    g_present.subsurface = reinterpret_cast<wl_subsurface *>(c.marshal_constructor(
        as_proxy(g_present.subcompositor), WL_SUBCOMPOSITOR_GET_SUBSURFACE, c.subsurface_interface,
        nullptr, g_present.surface, g_present.window_surface));
    if (g_present.subsurface == nullptr) {
        log_line("Window: cannot make a Wayland subsurface for the frames");
        return false;
    }
    c.marshal(as_proxy(g_present.subsurface), WL_SUBSURFACE_SET_DESYNC);
    return true;
}

std::uint32_t damage_opcode(wl_surface *surface) {
    return g_present.client.get_version(as_proxy(surface)) >= DAMAGE_BUFFER_SINCE
               ? WL_SURFACE_DAMAGE_BUFFER
               : WL_SURFACE_DAMAGE; // the same at a buffer scale of 1
}

int stride() {
    return g_present.buffer_width * BYTES_PER_PIXEL;
}

std::size_t buffer_bytes() {
    return static_cast<std::size_t>(stride()) * static_cast<std::size_t>(g_present.buffer_height);
}

// The pixels of the frame at the pool's `offset`, for drawing; null (SDL says why) if none.
SDL_Surface *frame_surface(std::size_t offset) {
    return SDL_CreateRGBSurfaceWithFormatFrom(static_cast<char *>(g_present.pool_memory) + offset,
                                              g_present.width, g_present.height, 32, stride(),
                                              SDL_PIXELFORMAT_RGB888);
}

// The next buffer of the pool; false (logged) when it cannot be made.
bool make_buffer() {
    const WaylandClient &c = g_present.client;
    Buffer &b = g_present.buffers[g_present.count];
    b.index = g_present.count;
    std::size_t offset = buffer_bytes() * static_cast<std::size_t>(g_present.count);
    b.buffer = reinterpret_cast<wl_buffer *>(c.marshal_constructor(
        as_proxy(g_present.pool), WL_SHM_POOL_CREATE_BUFFER, c.buffer_interface, nullptr,
        static_cast<std::int32_t>(offset), g_present.buffer_width, g_present.buffer_height,
        stride(), WL_SHM_FORMAT_XRGB8888));
    // Drawing sees the frame only, at the buffer's top-left.
    b.surface = frame_surface(offset);
    if (b.buffer == nullptr || b.surface == nullptr) {
        log_line("Window: cannot make a shared-memory buffer for Wayland: %s", SDL_GetError());
        return false;
    }
    wayland_listen(c, b.buffer, BUFFER_LISTENER, &b);
    ++g_present.count;
    return true;
}

// Read what has arrived on the connection for this queue, waiting up to `timeout_ms`.
void read_queue(int timeout_ms) {
    const WaylandClient &c = g_present.client;
    while (c.prepare_read_queue(g_present.display, g_present.events.queue) != 0) {
        (void)c.dispatch_queue_pending(g_present.display, g_present.events.queue);
    }
    (void)c.flush(g_present.display);
    pollfd fd = {c.get_fd(g_present.display), POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) > 0) {
        (void)c.read_events(g_present.display);
    } else {
        c.cancel_read(g_present.display);
    }
    (void)c.dispatch_queue_pending(g_present.display, g_present.events.queue);
}

void copy_rect(const SDL_Surface &from, SDL_Surface &to, const SDL_Rect &rect) {
    std::size_t bytes = static_cast<std::size_t>(rect.w) * BYTES_PER_PIXEL;
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(from.pitch) +
                         static_cast<std::size_t>(rect.x) * BYTES_PER_PIXEL;
        std::memcpy(static_cast<char *>(to.pixels) + at,
                    static_cast<const char *>(from.pixels) + at, bytes);
    }
}

SDL_Surface *surface_of(int index) {
    return index == BufferPool::SCRATCH ? g_present.scratch : g_present.buffers[index].surface;
}

bool PresentSide::make_buffer(int index) {
    return index == g_present.count && gamelib::detail::make_buffer();
}

void PresentSide::attach(int index, const Rect &damage) {
    const WaylandClient &c = g_present.client;
    c.marshal(as_proxy(g_present.surface), WL_SURFACE_ATTACH, g_present.buffers[index].buffer, 0,
              0);
    c.marshal(as_proxy(g_present.surface), damage_opcode(g_present.surface), damage.x, damage.y,
              damage.w, damage.h);
    c.marshal(as_proxy(g_present.surface), WL_SURFACE_COMMIT);
    if (g_present.decorates) {
        // libdecor's title bar is subsurfaces of SDL's surface in sync mode: what they show
        // changes only with a commit of SDL's surface (which then repaints the whole window).
        c.marshal(as_proxy(g_present.window_surface), WL_SURFACE_COMMIT);
    }
    lost = c.flush(g_present.display) < 0 && errno != EAGAIN;
}

void PresentSide::copy(int from, int to, const Rect &area) {
    copy_rect(*surface_of(from), *surface_of(to), SDL_Rect{area.x, area.y, area.w, area.h});
}

bool PresentSide::wait_for_release(int timeout_ms) {
    const WaylandClient &c = g_present.client;
    const int held = g_present.count;
    auto all_held = [held] {
        for (int i = 0; i < held; ++i) {
            if (!g_present.pool_logic->held(i)) {
                return false;
            }
        }
        return true;
    };
    std::int64_t until = monotonic_ns() + timeout_ms * 1000000LL;
    while (all_held() && monotonic_ns() < until && c.get_error(g_present.display) == 0) {
        read_queue(static_cast<int>((until - monotonic_ns()) / 1000000LL) + 1);
    }
    return c.get_error(g_present.display) == 0;
}

void PresentSide::take_releases() {
    (void)g_present.client.dispatch_queue_pending(g_present.display, g_present.events.queue);
}

void destroy_buffers() {
    const WaylandClient &c = g_present.client;
    g_present.pool_logic.reset();
    for (Buffer &b : g_present.buffers) {
        if (b.buffer != nullptr) {
            c.marshal(as_proxy(b.buffer), WL_BUFFER_DESTROY);
            c.destroy(as_proxy(b.buffer));
        }
        SDL_FreeSurface(b.surface);
        b = Buffer{};
    }
    SDL_FreeSurface(g_present.scratch);
    g_present.scratch = nullptr;
    g_present.count = 0;
}

void destroy_pool() {
    const WaylandClient &c = g_present.client;
    destroy_buffers();
    if (g_present.backing != nullptr) {
        c.marshal(as_proxy(g_present.backing), WL_BUFFER_DESTROY);
        c.destroy(as_proxy(g_present.backing));
        g_present.backing = nullptr;
    }
    if (g_present.pool != nullptr) {
        c.marshal(as_proxy(g_present.pool), WL_SHM_POOL_DESTROY);
        c.destroy(as_proxy(g_present.pool));
        g_present.pool = nullptr;
    }
    if (g_present.pool_memory != nullptr) {
        munmap(g_present.pool_memory, g_present.pool_size);
        g_present.pool_memory = nullptr;
    }
    if (g_present.pool_fd >= 0) {
        close(g_present.pool_fd);
        g_present.pool_fd = -1;
    }
}

// The pool for buffers of buffer_width x buffer_height and the first buffers in it, the first
// one the back buffer; false (logged) when it cannot be made. Untouched pages of the pool
// (the third buffer's, until it is needed) take no memory.
bool make_pool() {
    const WaylandClient &c = g_present.client;
    // The frames' buffers, then the backing (never written: a new memfd reads as zeros, black),
    // then the scratch frame, which the compositor is never given.
    g_present.pool_size = buffer_bytes() * (BUFFER_POOL_MOST + 2);
    g_present.pool_fd = memfd_create("gamelib-frames", MFD_CLOEXEC);
    if (g_present.pool_fd < 0 ||
        ftruncate(g_present.pool_fd, static_cast<off_t>(g_present.pool_size)) != 0) {
        log_line("Window: no shared memory for the frames: %s", system_words(errno).text);
        return false;
    }
    g_present.pool_memory = mmap(nullptr, g_present.pool_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                                 g_present.pool_fd, 0);
    if (g_present.pool_memory == MAP_FAILED) {
        g_present.pool_memory = nullptr;
        log_line("Window: cannot map the frames' shared memory: %s", system_words(errno).text);
        return false;
    }
    g_present.pool = reinterpret_cast<wl_shm_pool *>(c.marshal_constructor(
        as_proxy(g_present.shm), WL_SHM_CREATE_POOL, c.shm_pool_interface, nullptr,
        g_present.pool_fd, static_cast<std::int32_t>(g_present.pool_size)));
    for (int i = 0; i < BUFFERS_AT_FIRST; ++i) {
        if (g_present.pool == nullptr || !make_buffer()) {
            return false;
        }
    }
    g_present.backing = reinterpret_cast<wl_buffer *>(c.marshal_constructor(
        as_proxy(g_present.pool), WL_SHM_POOL_CREATE_BUFFER, c.buffer_interface, nullptr,
        static_cast<std::int32_t>(buffer_bytes() * BUFFER_POOL_MOST), g_present.buffer_width,
        g_present.buffer_height, stride(), WL_SHM_FORMAT_XRGB8888));
    g_present.scratch = frame_surface(buffer_bytes() * (BUFFER_POOL_MOST + 1));
    if (g_present.backing == nullptr || g_present.scratch == nullptr) {
        log_line("Window: cannot make a shared-memory buffer for Wayland");
        return false;
    }
    // SDL's surface maps the window, with the new subsurface on it, and is left alone then.
    wl_surface *window = g_present.window_surface;
    c.marshal(as_proxy(window), WL_SURFACE_ATTACH, g_present.backing, 0, 0);
    c.marshal(as_proxy(window), damage_opcode(window), 0, 0, g_present.buffer_width,
              g_present.buffer_height);
    c.marshal(as_proxy(window), WL_SURFACE_COMMIT);
    // Buffer 0's contents are the frame from now on: nothing is copied into it.
    g_present.pool_logic = std::make_unique<BufferPool>(
        g_present.side, g_present.count, Rect{0, 0, g_present.width, g_present.height},
        RELEASE_WAIT_MS);
    return true;
}

} // namespace

bool wayland_present_open(wl_display *display, wl_surface *surface, int width, int height) {
    wayland_present_close();
    if (!wayland_client_open(g_present.client)) {
        log_line("Window: no %s functions (%s)", WAYLAND_CLIENT_LIBRARY, SDL_GetError());
        return false;
    }
    const WaylandClient &c = g_present.client;
    g_present.display = display;
    g_present.window_surface = surface;
    g_present.width = width;
    g_present.height = height;
    if (!wayland_queue_open(c, display, REGISTRY_LISTENER, nullptr, g_present.events)) {
        log_line("Window: no Wayland event queue for the buffers");
        wayland_present_close();
        return false;
    }
    if (c.roundtrip_queue(display, g_present.events.queue) < 0 || g_present.shm == nullptr ||
        g_present.compositor == nullptr || g_present.subcompositor == nullptr) {
        log_line("Window: the compositor offers no wl_shm, wl_compositor or wl_subcompositor for "
                 "the frames");
        wayland_present_close();
        return false;
    }
    if (!make_surface()) {
        wayland_present_close();
        return false;
    }
    const char *prefer_libdecor = std::getenv(PREFER_LIBDECOR_VARIABLE);
    g_present.decorates = !g_present.server_decorations ||
                          (prefer_libdecor != nullptr && std::strcmp(prefer_libdecor, "1") == 0);
    g_present.buffer_width = width;
    g_present.buffer_height = height;
    if (!make_pool()) {
        wayland_present_close();
        return false;
    }
    return true;
}

bool wayland_present_resize(int width, int height) {
    if (g_present.surface == nullptr) {
        return false;
    }
    width = width > g_present.width ? width : g_present.width;
    height = height > g_present.height ? height : g_present.height;
    if (g_present.count > 0 && width == g_present.buffer_width &&
        height == g_present.buffer_height) {
        return true;
    }
    // The frame, kept across the new pool; what lies beyond it starts black (a new memfd).
    // Without buffers (none could be made at an earlier size) there is no frame to keep.
    std::size_t row_bytes = static_cast<std::size_t>(g_present.width) * BYTES_PER_PIXEL;
    // Without the memory for it the resize is refused, and the buffers stay as they are.
    std::unique_ptr<char[]> frame;
    if (wayland_present_back_buffer() != nullptr) {
        const SDL_Surface &back = *wayland_present_back_buffer();
        frame.reset(
            new (std::nothrow) char[row_bytes * static_cast<std::size_t>(g_present.height)]);
        if (frame == nullptr) {
            log_line("Window: out of memory for the frame across a resize to %d x %d; the "
                     "buffers stay %d x %d",
                     width, height, g_present.buffer_width, g_present.buffer_height);
            return false;
        }
        for (int y = 0; y < g_present.height; ++y) {
            std::memcpy(frame.get() + row_bytes * static_cast<std::size_t>(y),
                        static_cast<const char *>(back.pixels) +
                            static_cast<std::size_t>(back.pitch) * static_cast<std::size_t>(y),
                        row_bytes);
        }
    }
    destroy_pool();
    g_present.buffer_width = width;
    g_present.buffer_height = height;
    bool made = make_pool();
    if (!made) {
        // The frame's own size, as at the start, rather than none.
        destroy_pool();
        g_present.buffer_width = g_present.width;
        g_present.buffer_height = g_present.height;
        if (!make_pool()) {
            destroy_pool();
            return false;
        }
    }
    SDL_Surface &into = *wayland_present_back_buffer();
    for (int y = 0; frame != nullptr && y < g_present.height; ++y) {
        std::memcpy(static_cast<char *>(into.pixels) +
                        static_cast<std::size_t>(into.pitch) * static_cast<std::size_t>(y),
                    frame.get() + row_bytes * static_cast<std::size_t>(y), row_bytes);
    }
    g_present.damage_all = true;
    if (made) {
        log_line("Window: Wayland buffers of %d x %d for the window, the frame at their top-left",
                 width, height);
    }
    return made;
}

void wayland_present_close() {
    const WaylandClient &c = g_present.client;
    if (g_present.subsurface != nullptr) {
        c.marshal(as_proxy(g_present.subsurface), WL_SUBSURFACE_DESTROY);
        c.destroy(as_proxy(g_present.subsurface));
    }
    if (g_present.surface != nullptr) {
        c.marshal(as_proxy(g_present.surface), WL_SURFACE_DESTROY);
        c.destroy(as_proxy(g_present.surface));
    }
    destroy_pool();
    if (g_present.subcompositor != nullptr) {
        c.marshal(as_proxy(g_present.subcompositor), WL_SUBCOMPOSITOR_DESTROY);
        c.destroy(as_proxy(g_present.subcompositor));
    }
    if (g_present.compositor != nullptr) {
        c.destroy(as_proxy(g_present.compositor));
    }
    if (g_present.shm != nullptr) {
        c.destroy(as_proxy(g_present.shm));
    }
    if (c.library != nullptr) {
        wayland_queue_close(c, g_present.events);
    }
    wayland_client_close(g_present.client);
    g_present = WaylandPresent{};
}

SDL_Surface *wayland_present_back_buffer() {
    return g_present.pool_logic != nullptr ? surface_of(g_present.pool_logic->back()) : nullptr;
}

int wayland_present(const SDL_Rect &area) {
    if (g_present.pool_logic == nullptr) {
        return -1;
    }
    BufferPool &pool = *g_present.pool_logic;
    const bool damage_all = g_present.damage_all;
    g_present.damage_all = false;
    const Rect frame_area = {area.x, area.y, area.w, area.h};
    (void)pool.present(frame_area, damage_all);
    if (g_present.side.lost) {
        wayland_exit_if_lost(g_present.client, g_present.display);
        return -1;
    }
    if (pool.grew() && !g_present.said_grown) {
        log_line("Window: the compositor held all %d Wayland buffers; another made (%d at most)",
                 pool.made() - 1, BUFFER_POOL_MOST);
        g_present.said_grown = true;
    }
    if (pool.met_limit() && !g_present.said_limit) {
        log_line("Window: the compositor held all %d Wayland buffers; frames are drawn aside and "
                 "skipped until it lets one go (waits of up to %d ms)",
                 pool.made(), RELEASE_WAIT_MS);
        g_present.said_limit = true;
    }
    return 0;
}

void wayland_present_window_changed() {
    if (g_present.window_surface != nullptr) {
        g_present.client.marshal(as_proxy(g_present.window_surface), WL_SURFACE_COMMIT);
    }
}

void wayland_present_dispatch() {
    if (g_present.events.queue != nullptr) {
        (void)g_present.client.dispatch_queue_pending(g_present.display, g_present.events.queue);
        wayland_exit_if_lost(g_present.client, g_present.display);
    }
}

} // namespace gamelib::detail

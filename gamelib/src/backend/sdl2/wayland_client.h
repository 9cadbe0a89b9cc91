// libwayland-client for the library's own Wayland objects beside SDL's: the keyboard's focus
// (wayland_keys.cpp) and the software path's buffers (wayland_present.cpp).
//
// The library is the one SDL's Wayland driver has loaded already; it is opened by name here, so
// nothing of Wayland's is linked into the program or loaded on X11. The header's inline request
// wrappers would need it linked, so requests go through wl_proxy_marshal* directly, as those
// wrappers do. Each user keeps its objects on a private event queue on SDL's wl_display: SDL
// reads the connection, and the events for that queue wait there until its user dispatches
// them, so SDL's own input is left as it is.
#ifndef GAMELIB_WAYLAND_CLIENT_H
#define GAMELIB_WAYLAND_CLIENT_H

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

namespace gamelib::detail {

constexpr const char *WAYLAND_CLIENT_LIBRARY = "libwayland-client.so.0";

// The library's functions and interfaces the library uses.
struct WaylandClient {
    void *library = nullptr;
    decltype(&wl_display_connect) connect = nullptr;
    decltype(&wl_display_disconnect) disconnect = nullptr;
    decltype(&wl_display_roundtrip) roundtrip = nullptr;
    decltype(&wl_display_create_queue) create_queue = nullptr;
    decltype(&wl_event_queue_destroy) destroy_queue = nullptr;
    decltype(&wl_proxy_create_wrapper) create_wrapper = nullptr;
    decltype(&wl_proxy_wrapper_destroy) destroy_wrapper = nullptr;
    decltype(&wl_proxy_set_queue) set_queue = nullptr;
    decltype(&wl_proxy_marshal_constructor) marshal_constructor = nullptr;
    decltype(&wl_proxy_marshal_constructor_versioned) marshal_constructor_versioned = nullptr;
    decltype(&wl_proxy_marshal) marshal = nullptr;
    decltype(&wl_proxy_add_listener) add_listener = nullptr;
    decltype(&wl_proxy_get_version) get_version = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    decltype(&wl_display_roundtrip_queue) roundtrip_queue = nullptr;
    decltype(&wl_display_dispatch_queue_pending) dispatch_queue_pending = nullptr;
    decltype(&wl_display_prepare_read_queue) prepare_read_queue = nullptr;
    decltype(&wl_display_read_events) read_events = nullptr;
    decltype(&wl_display_cancel_read) cancel_read = nullptr;
    decltype(&wl_display_flush) flush = nullptr;
    decltype(&wl_display_get_fd) get_fd = nullptr;
    decltype(&wl_display_get_error) get_error = nullptr;
    const wl_interface *registry_interface = nullptr;
    const wl_interface *seat_interface = nullptr;
    const wl_interface *keyboard_interface = nullptr;
    const wl_interface *shm_interface = nullptr;
    const wl_interface *shm_pool_interface = nullptr;
    const wl_interface *buffer_interface = nullptr;
    const wl_interface *compositor_interface = nullptr;
    const wl_interface *subcompositor_interface = nullptr;
    const wl_interface *surface_interface = nullptr;
    const wl_interface *subsurface_interface = nullptr;
    const wl_interface *region_interface = nullptr;
};

// Open the library and take all of the above. False, with nothing kept, when it cannot be had
// (SDL_GetError() says why, where SDL knows).
bool wayland_client_open(WaylandClient &client);
void wayland_client_close(WaylandClient &client);

inline wl_proxy *as_proxy(void *object) {
    return static_cast<wl_proxy *>(object);
}

// Give `object` its listener (a wl_*_listener of function pointers) with `data`.
template <typename Listener>
void wayland_listen(const WaylandClient &c, void *object, const Listener &listener, void *data) {
    (void)c.add_listener(as_proxy(object),
                         reinterpret_cast<void (**)(void)>(const_cast<Listener *>(&listener)),
                         data);
}

// A private event queue on `display`, a wrapper of the display on it and the display's
// registry there, with `listener` (when the registry could be made).
struct WaylandQueue {
    wl_event_queue *queue = nullptr;
    wl_display *display_wrapper = nullptr;
    wl_registry *registry = nullptr;
};

// False, with nothing kept, when the queue or the wrapper cannot be made.
bool wayland_queue_open(const WaylandClient &c, wl_display *display,
                        const wl_registry_listener &listener, void *data, WaylandQueue &queue);
// Destroy the registry, the wrapper and the queue; the objects bound from the registry first.
void wayland_queue_close(const WaylandClient &c, WaylandQueue &queue);

// End the program as a lost X server does, if the connection of `display` is broken: one
// Log.txt line and one stderr line naming the connection, status 1.
void wayland_exit_if_lost(const WaylandClient &c, wl_display *display);

} // namespace gamelib::detail

#endif // GAMELIB_WAYLAND_CLIENT_H

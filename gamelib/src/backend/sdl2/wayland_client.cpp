// libwayland-client opened by name, and the private event queues on SDL's display (see
// wayland_client.h).
#include "backend/sdl2/wayland_client.h"

#include "log/log.h"
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gamelib::detail {

namespace {

// Looks up one symbol and casts its address to whatever pointer type the field has, so the same
// helper serves the functions and the wl_*_interface data objects. The cast checks nothing: the
// field's declared type must match the library's symbol.
template <typename Function>
bool load(void *library, Function &function, const char *name) {
    function = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
    return function != nullptr;
}

// Stops at the first symbol that is not found, leaving the fields before it filled and those after
// it null. On false the table must therefore be thrown away, as wayland_client_open() does.
bool load_all(void *library, WaylandClient &c) {
    return load(library, c.connect, "wl_display_connect") &&
           load(library, c.disconnect, "wl_display_disconnect") &&
           load(library, c.roundtrip, "wl_display_roundtrip") &&
           load(library, c.create_queue, "wl_display_create_queue") &&
           load(library, c.destroy_queue, "wl_event_queue_destroy") &&
           load(library, c.create_wrapper, "wl_proxy_create_wrapper") &&
           load(library, c.destroy_wrapper, "wl_proxy_wrapper_destroy") &&
           load(library, c.set_queue, "wl_proxy_set_queue") &&
           load(library, c.marshal_constructor, "wl_proxy_marshal_constructor") &&
           load(library, c.marshal_constructor_versioned,
                "wl_proxy_marshal_constructor_versioned") &&
           load(library, c.marshal, "wl_proxy_marshal") &&
           load(library, c.add_listener, "wl_proxy_add_listener") &&
           load(library, c.get_version, "wl_proxy_get_version") &&
           load(library, c.destroy, "wl_proxy_destroy") &&
           load(library, c.roundtrip_queue, "wl_display_roundtrip_queue") &&
           load(library, c.dispatch_queue_pending, "wl_display_dispatch_queue_pending") &&
           load(library, c.prepare_read_queue, "wl_display_prepare_read_queue") &&
           load(library, c.read_events, "wl_display_read_events") &&
           load(library, c.cancel_read, "wl_display_cancel_read") &&
           load(library, c.flush, "wl_display_flush") &&
           load(library, c.get_fd, "wl_display_get_fd") &&
           load(library, c.get_error, "wl_display_get_error") &&
           load(library, c.registry_interface, "wl_registry_interface") &&
           load(library, c.seat_interface, "wl_seat_interface") &&
           load(library, c.keyboard_interface, "wl_keyboard_interface") &&
           load(library, c.shm_interface, "wl_shm_interface") &&
           load(library, c.shm_pool_interface, "wl_shm_pool_interface") &&
           load(library, c.buffer_interface, "wl_buffer_interface") &&
           load(library, c.compositor_interface, "wl_compositor_interface") &&
           load(library, c.subcompositor_interface, "wl_subcompositor_interface") &&
           load(library, c.surface_interface, "wl_surface_interface") &&
           load(library, c.subsurface_interface, "wl_subsurface_interface") &&
           load(library, c.region_interface, "wl_region_interface");
}

} // namespace

// All or nothing: either every pointer is set and the library stays loaded, or the client is left
// empty. The client must not be open already, since the reset on entry drops its library handle
// without unloading it.
bool wayland_client_open(WaylandClient &client) {
    client = WaylandClient{};
    void *library = SDL_LoadObject(WAYLAND_CLIENT_LIBRARY);
    if (library == nullptr || !load_all(library, client)) {
        if (library != nullptr) {
            SDL_UnloadObject(library);
        }
        // Pointers found before the failure lead into the library just unloaded, so none may stay.
        client = WaylandClient{};
        return false;
    }
    client.library = library;
    return true;
}

// Queues opened through this client must be closed first, because wayland_queue_close() calls
// through its pointers. A client that is empty or already closed is left as it is.
void wayland_client_close(WaylandClient &client) {
    if (client.library != nullptr) {
        SDL_UnloadObject(client.library);
    }
    client = WaylandClient{};
}

// The wrapper stands for the same connection but carries its own queue, so SDL's display object
// keeps its queue. `listener` and `data` are kept by address and must outlive the registry; the
// listener runs only when this queue is dispatched.
bool wayland_queue_open(const WaylandClient &c, wl_display *display,
                        const wl_registry_listener &listener, void *data, WaylandQueue &queue) {
    queue.queue = c.create_queue(display);
    queue.display_wrapper = static_cast<wl_display *>(c.create_wrapper(display));
    if (queue.queue == nullptr || queue.display_wrapper == nullptr) {
        wayland_queue_close(c, queue);
        return false;
    }
    // A new proxy inherits the queue of the one it is made from, so this must come before the
    // registry request. Otherwise the registry's events would land on the default queue.
    c.set_queue(as_proxy(queue.display_wrapper), queue.queue);
    queue.registry = reinterpret_cast<wl_registry *>(c.marshal_constructor(
        as_proxy(queue.display_wrapper), WL_DISPLAY_GET_REGISTRY, c.registry_interface, nullptr));
    if (queue.registry != nullptr) {
        wayland_listen(c, queue.registry, listener, data);
    }
    return true;
}

// Proxies go before the queue they are attached to, and the wrapper needs its own destroy call, as
// libwayland aborts when wl_proxy_destroy is given one. Null members are skipped, so a half-opened
// queue can be closed too.
void wayland_queue_close(const WaylandClient &c, WaylandQueue &queue) {
    if (queue.registry != nullptr) {
        c.destroy(as_proxy(queue.registry));
    }
    if (queue.display_wrapper != nullptr) {
        c.destroy_wrapper(queue.display_wrapper);
    }
    if (queue.queue != nullptr) {
        c.destroy_queue(queue.queue);
    }
    queue = WaylandQueue{};
}

// Returns only while the connection has no error; a null display or an unloaded client counts as
// none. A display error is fatal and stays set, so a later call still finds it.
void wayland_exit_if_lost(const WaylandClient &c, wl_display *display) {
    int error = display != nullptr && c.get_error != nullptr ? c.get_error(display) : 0;
    if (error == 0) {
        return;
    }
    const char *name = std::getenv("WAYLAND_DISPLAY");
    // libwayland falls back to the same name when the variable is unset.
    name = name != nullptr && name[0] != '\0' ? name : "wayland-0";
    const SystemWords words = system_words(error);
    log_line("Window: the connection to Wayland display \"%s\" was lost (%s); the program ends "
             "with status 1",
             name, words.text);
    std::fprintf(stderr, "gamelib: the connection to Wayland display \"%s\" was lost (%s)\n", name,
                 words.text);
    std::exit(1);
}

} // namespace gamelib::detail

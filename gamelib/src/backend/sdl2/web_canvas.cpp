// The software path's back buffer in a web page (sdl2_platform.h's back buffer): a surface of
// the library's own in the program's memory, with R, G, B, A bytes (ABGR8888, pixman's x8b8g8r8), the byte
// order of the canvas's ImageData, so pixman composites it on its fast paths and the page
// copies its pixels as they are. Presenting puts only the changed area into the canvas
// (putImageData with that rectangle, from a view of the program's memory: no frame is copied
// in between), then waits for the display's next animation frame: the animation frame is the
// page's retrace, so the flips go at one a frame at whatever rate the browser gives them (30,
// 60, 144 Hz), and stop in a background tab. The browser does not say its rate: it is measured
// from the frames' timestamps (backend/frame_rate.h) and logged. SDL's own window surface
// would copy and convert the whole frame in JavaScript at every flip. A browser may clear the
// canvas when it loses its context (a GPU reset, memory pressure in a background tab): once the
// context is back, the next present, or the next held frame's empty one, puts the whole frame
// in again.
#include "backend/frame_rate.h"
#include "backend/sdl2/sdl2_platform.h"

#include "core/state.h"
#include "log/log.h"

#include <emscripten.h>

namespace gamelib::detail {

namespace {

SDL_Surface *g_back_buffer = nullptr;
FrameRate g_frame_rate;

// The JavaScript below is the page's; clang-format would break its arrow functions.
// clang-format off

// The canvas's 2D context (opaque: no blending with the page behind it), or 0 without one.
EM_JS(int, canvas_open, (void *pixels, int width, int height, int pitch), {
    const canvas = Module['canvas'];
    const context = canvas ? canvas.getContext('2d', {alpha: false}) : null;
    if (!context || pitch != width * 4) {
        return 0;
    }
    const state = {context: context, pixels: pixels, width: width, height: height, image: null,
                   restored: false};
    Module['gamelibCanvas'] = state;
    canvas.addEventListener('contextrestored', () => { state.restored = true; });
    return 1;
});

// True once after the browser has given the canvas its context back, cleared.
EM_JS(int, canvas_take_restored, (), {
    const canvas = Module['gamelibCanvas'];
    const restored = canvas.restored;
    canvas.restored = false;
    return restored ? 1 : 0;
});

EM_JS(void, canvas_close, (), { Module['gamelibCanvas'] = null; });

EM_JS(void, canvas_put, (int x, int y, int width, int height), {
    const canvas = Module['gamelibCanvas'];
    // A view of the back buffer; made again when the program's memory has grown (which
    // replaces its buffer).
    if (!canvas.image || canvas.image.data.buffer !== HEAPU8.buffer) {
        const bytes = new Uint8ClampedArray(HEAPU8.buffer, canvas.pixels,
                                            canvas.width * canvas.height * 4);
        canvas.image = new ImageData(bytes, canvas.width, canvas.height);
    }
    canvas.context.putImageData(canvas.image, 0, 0, x, y, width, height);
});

// The time the next animation frame is made for, in ms on the page's clock.
EM_ASYNC_JS(double, canvas_wait_for_frame, (), {
    return await new Promise((resolve) => requestAnimationFrame(resolve));
});

// clang-format on

} // namespace

bool sdl2_platform_back_buffer_open(SDL_Window *window, int width, int height,
                                    SDL_Surface *&surface) {
    (void)window;
    surface = nullptr;
    g_back_buffer = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (g_back_buffer == nullptr) {
        (void)fail("Window: no back buffer for the canvas: %s", SDL_GetError());
        return false;
    }
    g_frame_rate = FrameRate{};
    if (canvas_open(g_back_buffer->pixels, width, height, g_back_buffer->pitch) == 0) {
        SDL_FreeSurface(g_back_buffer);
        g_back_buffer = nullptr;
        (void)fail("Window: the page has no canvas with a 2D context");
        return false;
    }
    surface = g_back_buffer;
    return true;
}

SDL_Surface *sdl2_platform_back_buffer() {
    return g_back_buffer;
}

int sdl2_platform_back_buffer_present(const SDL_Rect &area) {
    if (g_back_buffer == nullptr) {
        return -1;
    }
    if (canvas_take_restored() != 0) {
        canvas_put(0, 0, g_back_buffer->w, g_back_buffer->h);
    } else if (area.w > 0 && area.h > 0) {
        canvas_put(area.x, area.y, area.w, area.h);
    }
    FrameRateReport rate;
    if (frame_rate_add(g_frame_rate, canvas_wait_for_frame(), rate)) {
        log_line("Graphics: the page's animation frames come at %.1f Hz%s (%d in %.0f ms)", rate.hz,
                 rate.first ? "" : " now", rate.frames, rate.window_ms);
    }
    return 0;
}

// The canvas keeps the size it was made with; the page lays it out.
void sdl2_platform_back_buffer_resize(int width, int height) {
    (void)width;
    (void)height;
}

void sdl2_platform_back_buffer_window_changed() {
}

void sdl2_platform_back_buffer_close() {
    if (g_back_buffer != nullptr) {
        canvas_close();
        SDL_FreeSurface(g_back_buffer);
        g_back_buffer = nullptr;
    }
}

const char *sdl2_platform_back_buffer_kind() {
    return "canvas";
}

bool sdl2_platform_back_buffer_waits_for_refresh() {
    return true;
}

} // namespace gamelib::detail

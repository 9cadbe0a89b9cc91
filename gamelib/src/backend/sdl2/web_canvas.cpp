// The software path's back buffer in a web page (the web's BackBuffer, window_system.h): a surface of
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
#include "backend/sdl2/web_canvas.h"
#include "log/log.h"

#include <emscripten.h>

namespace gamelib::detail {

namespace {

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

class CanvasBuffer final : public BackBuffer {
public:
    explicit CanvasBuffer(SDL_Surface *surface) : BackBuffer("canvas", true), surface_(surface) {}
    ~CanvasBuffer() override {
        canvas_close();
        SDL_FreeSurface(surface_);
    }

    SDL_Surface *surface() override { return surface_; }

    // Put `area` into the canvas, then wait for the page's next animation frame, whose rate is
    // measured from the frames' timestamps and logged.
    int put_and_wait(const SDL_Rect &area) {
        if (canvas_take_restored() != 0) {
            canvas_put(0, 0, surface_->w, surface_->h);
        } else if (area.w > 0 && area.h > 0) {
            canvas_put(area.x, area.y, area.w, area.h);
        }
        FrameRateReport rate;
        if (frame_rate_add(frame_rate_, canvas_wait_for_frame(), rate)) {
            log_line("Graphics: the page's animation frames come at %.1f Hz%s (%d in %.0f ms)",
                     rate.hz, rate.first ? "" : " now", rate.frames, rate.window_ms);
        }
        return 0;
    }

private:
    SDL_Surface *surface_; // owned
    FrameRate frame_rate_;
};

} // namespace

// The canvas is the page's only back buffer: the present and its wait are direct calls.
int present_software_frame(SDL_Window *, BackBuffer *own, const SDL_Rect &area) {
    return static_cast<CanvasBuffer &>(*own).put_and_wait(area);
}

std::unique_ptr<BackBuffer> web_canvas_open(SDL_Window *, int width, int height) {
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr) {
        (void)fail("Window: no back buffer for the canvas: %s", SDL_GetError());
        return nullptr;
    }
    if (canvas_open(surface->pixels, width, height, surface->pitch) == 0) {
        SDL_FreeSurface(surface);
        (void)fail("Window: the page has no canvas with a 2D context");
        return nullptr;
    }
    return std::make_unique<CanvasBuffer>(surface);
}

} // namespace gamelib::detail

// reference_sdl2: spiral's frame work written straight on SDL2, as the yardstick that
// bench/run.sh measures the program against.
//
// Each pass does what one pass of spiral does - clear the back buffer, copy the whole sheet
// opaque to the origin, print the copy's result, copy the 32 x 32 bullet cell blended to 100
// places on the spiral, present - the way a plain SDL2 program would: the back buffer is a
// render-target texture, and presenting copies it to the window and calls SDL_RenderPresent.
// Passes are paced by an absolute deadline timer at the display's refresh (60 Hz when it
// reports none), because no present here waits for a retrace.
//
// Usage: reference_sdl2 [shm | surface-gl | opengl]   (run from a directory holding
//        data/texture/bullet2.png)
//   shm         software renderer, SDL_HINT_FRAMEBUFFER_ACCELERATION=0: the window surface
//               reaches the X server through shared memory (the default, and the cheapest)
//   surface-gl  software renderer with SDL's defaults: the window surface goes through OpenGL
//   opengl      SDL's OpenGL renderer
//
// DEPENDENCIES: SDL2, libpng's simplified read API, POSIX clock_nanosleep.
// LEAVES OUT:   the keyboard, pausing while unfocused and the log: it runs until it is closed
//               or signalled. The spiral is computed in double, close enough for a workload.
#include <SDL.h>
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SCREEN_WIDTH = 1280;     // pixels
constexpr int SCREEN_HEIGHT = 960;     // pixels
constexpr int DEFAULT_REFRESH_HZ = 60; // when the display reports no rate
constexpr const char *SHEET_PATH = "data/texture/bullet2.png";
constexpr int BULLET_COUNT = 100;
constexpr int CELL_X = 0; // bullet cell in the sheet, pixels
constexpr int CELL_Y = 32;
constexpr int CELL_SIZE = 32;
constexpr double CENTRE_X = 400.0;                 // px
constexpr double CENTRE_Y = 300.0;                 // px
constexpr double ANGLE_STEP = 0.17453292519943295; // rad between neighbouring bullets
constexpr int WIDENING_FRAMES = 301;               // then 50 narrowing frames, then still
constexpr int NARROWING_FRAMES = 50;

std::int64_t monotonic_ns() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Retried only when a signal interrupts it; any other failure falls back to sleeps for the
// time left (and returns when even those fail), never to a busy loop.
void sleep_until_ns(std::int64_t deadline_ns) {
    timespec until = {static_cast<time_t>(deadline_ns / 1000000000),
                      static_cast<long>(deadline_ns % 1000000000)};
    int error = 0;
    while ((error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr)) == EINTR) {
    }
    for (std::int64_t left = deadline_ns - monotonic_ns(); error != 0 && left > 0;
         left = deadline_ns - monotonic_ns()) {
        timespec step = {static_cast<time_t>(left / 1000000000),
                         static_cast<long>(left % 1000000000)};
        error = clock_nanosleep(CLOCK_MONOTONIC, 0, &step, nullptr);
        if (error == EINTR) {
            error = 1; // sleep on for what is left
        } else if (error != 0) {
            return;
        }
    }
}

// The sheet as an ARGB8888 texture, or null.
SDL_Texture *load_sheet(SDL_Renderer *renderer) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, SHEET_PATH) == 0) {
        std::fprintf(stderr, "reference_sdl2: %s: %s\n", SHEET_PATH, image.message);
        return nullptr;
    }
    // BGRA bytes are ARGB8888 words on a little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "reference_sdl2: %s: %s\n", SHEET_PATH, image.message);
        return nullptr;
    }
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                          static_cast<int>(image.width), static_cast<int>(image.height));
    if (texture != nullptr) {
        (void)SDL_UpdateTexture(texture, nullptr, pixels.data(), static_cast<int>(image.width) * 4);
    }
    return texture;
}

} // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "shm";
    Uint32 renderer_flags = SDL_RENDERER_SOFTWARE;
    if (std::strcmp(mode, "shm") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else if (std::strcmp(mode, "opengl") == 0) {
        renderer_flags = SDL_RENDERER_ACCELERATED;
    } else if (std::strcmp(mode, "surface-gl") != 0) {
        std::fprintf(stderr, "usage: reference_sdl2 [shm | surface-gl | opengl]\n");
        return 2;
    }
    // A console shows each character as it is written, as spiral's does.
    if (isatty(fileno(stdout)) != 0) {
        setvbuf(stdout, nullptr, _IONBF, 0);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "reference_sdl2: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window =
        SDL_CreateWindow("reference_sdl2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         SCREEN_WIDTH, SCREEN_HEIGHT, SDL_WINDOW_SHOWN);
    SDL_Renderer *renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, renderer_flags) : nullptr;
    SDL_Texture *back_buffer =
        renderer != nullptr
            ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                SCREEN_WIDTH, SCREEN_HEIGHT)
            : nullptr;
    SDL_Texture *sheet = back_buffer != nullptr ? load_sheet(renderer) : nullptr;
    if (sheet == nullptr) {
        std::fprintf(stderr, "reference_sdl2: set-up failed: %s\n", SDL_GetError());
        return 1;
    }
    int sheet_width = 0;
    int sheet_height = 0;
    (void)SDL_QueryTexture(sheet, nullptr, nullptr, &sheet_width, &sheet_height);

    SDL_DisplayMode display = {};
    int refresh_hz = SDL_GetCurrentDisplayMode(0, &display) == 0 ? display.refresh_rate : 0;
    const std::int64_t period_ns =
        1000000000LL / (refresh_hz > 0 ? refresh_hz : DEFAULT_REFRESH_HZ);

    double spread = 20.0;  // px
    double rotation = 0.0; // rad
    int frame = 0;
    std::int64_t deadline_ns = monotonic_ns();
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                SDL_Quit();
                return 0;
            }
        }
        (void)SDL_SetRenderTarget(renderer, back_buffer);
        (void)SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        (void)SDL_RenderClear(renderer);
        (void)SDL_SetTextureBlendMode(sheet, SDL_BLENDMODE_NONE);
        SDL_Rect whole = {0, 0, sheet_width, sheet_height};
        std::printf("%d", SDL_RenderCopy(renderer, sheet, nullptr, &whole));

        if (frame < WIDENING_FRAMES) {
            spread += 0.5;
            rotation += 0.05;
        } else if (frame < WIDENING_FRAMES + NARROWING_FRAMES) {
            spread -= 0.5;
            rotation -= 0.05;
        }
        ++frame;
        (void)SDL_SetTextureBlendMode(sheet, SDL_BLENDMODE_BLEND);
        const SDL_Rect cell = {CELL_X, CELL_Y, CELL_SIZE, CELL_SIZE};
        for (int k = 0; k < BULLET_COUNT; ++k) {
            double angle = k * ANGLE_STEP + rotation;
            double radius = k / 100.0 * spread;
            SDL_Rect place = {static_cast<int>(std::cos(angle) * radius + CENTRE_X),
                              static_cast<int>(std::sin(angle) * radius + CENTRE_Y), CELL_SIZE,
                              CELL_SIZE};
            (void)SDL_RenderCopy(renderer, sheet, &cell, &place);
        }

        // Same deadline rule as gamelib's flip: a deadline missed by more than a period is
        // not made up.
        std::int64_t now = monotonic_ns();
        if (now - deadline_ns > period_ns) {
            deadline_ns = now;
        } else {
            sleep_until_ns(deadline_ns);
        }
        deadline_ns += period_ns;
        (void)SDL_SetRenderTarget(renderer, nullptr);
        (void)SDL_RenderCopy(renderer, back_buffer, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
}

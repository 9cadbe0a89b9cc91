// Draw throughput, unpaced: gamelib's DrawImageRect against raw SDL_RenderCopy, and one
// whole frame pass of the program.
//
// Both sides draw the sheet's 32 x 32 bullet cell, blended, into a 1280 x 960 XRGB8888 surface
// through SDL's software renderer: gamelib through its headless backend (the same renderer
// code as its window), raw SDL on a surface and renderer of its own with the same texture
// format and the same pixels. A frame is N sprites; the places come from one fixed table of
// 100 000 pseudo-random places inside the buffer, and each frame goes on where the last one
// stopped, so every N meets the same mix of cached and uncached rows and the time should grow
// linearly with N. The difference between the two sides is gamelib's own cost per call (the
// handle lookup and the rectangle arithmetic). No flip is timed: that would measure the display.
//
// NOTE: what limits it is memory, not arithmetic: a 32 x 32 sprite touches 32 rows 5 120 bytes
// apart, and most of them miss the cache, so a sprite costs several microseconds here against
// about one in the program's own frame, whose 100 bullets stay within a few hundred rows.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gamelib.h"
#include "pattern/pattern.h"
#include "sprite_sheet/sprite_sheet.h"

namespace {

constexpr int SCREEN_WIDTH = 1280; // pixels
constexpr int SCREEN_HEIGHT = 960; // pixels
constexpr int CELL_SIZE = 32;      // pixels
constexpr int CELL_Y = 32;         // bullet cell's top in the sheet, pixels
constexpr int MAX_SPRITES = 100000;  // places in the table, and the most sprites a frame
constexpr int BLOCK_SPRITES = 100; // sprites drawn on one side before the other side's turn

struct Place {
    int x, y; // top-left, back-buffer pixels
};

// The same places for both sides: a fixed linear congruential sequence, every cell whole
// inside the buffer.
const std::vector<Place> &places() {
    static std::vector<Place> table = [] {
        std::vector<Place> result(MAX_SPRITES);
        std::uint32_t seed = 12345u;
        for (Place &place : result) {
            seed = seed * 1664525u + 1013904223u;
            place.x = static_cast<int>((seed >> 8) % (SCREEN_WIDTH - CELL_SIZE + 1));
            seed = seed * 1664525u + 1013904223u;
            place.y = static_cast<int>((seed >> 8) % (SCREEN_HEIGHT - CELL_SIZE + 1));
        }
        return result;
    }();
    return table;
}

// gamelib on its headless backend, started once for the whole run.
int gamelib_sheet() {
    static int handle = [] {
        (void)ChangeWindowMode(1);
        (void)SetScreenMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, 60);
        if (InitLibrary() != 0 || SetDrawTarget(DRAW_TARGET_BACK) != 0) {
            return -1;
        }
        return LoadImageFile(BENCH_SHEET, 0);
    }();
    return handle;
}

// Raw SDL: its own surface, renderer and texture, made the way gamelib makes its own.
struct RawTarget {
    SDL_Surface *surface = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *sheet = nullptr;
};

const RawTarget &raw_target() {
    static RawTarget target = [] {
        RawTarget made;
        made.surface = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 32,
                                                      SDL_PIXELFORMAT_RGB888);
        made.renderer = made.surface != nullptr ? SDL_CreateSoftwareRenderer(made.surface) : nullptr;
        if (made.renderer == nullptr) {
            return made;
        }
        // The real sheet, decoded by libpng as a plain SDL program would, so the blend meets
        // the same mix of clear, opaque and part-transparent pixels as gamelib's draw.
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, BENCH_SHEET) == 0) {
            return made;
        }
        image.format = PNG_FORMAT_BGRA; // ARGB8888 words on a little-endian machine
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
            return made;
        }
        made.sheet = SDL_CreateTexture(made.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       static_cast<int>(image.width), static_cast<int>(image.height));
        if (made.sheet == nullptr) {
            return made;
        }
        (void)SDL_UpdateTexture(made.sheet, nullptr, pixels.data(), static_cast<int>(image.width) * 4);
        (void)SDL_SetTextureBlendMode(made.sheet, SDL_BLENDMODE_BLEND);
        return made;
    }();
    return target;
}

// `count` sprites, going on through the table of places from `next`.
int gamelib_block(int handle, int count, int &next) {
    const std::vector<Place> &table = places();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const Place &place = table[static_cast<size_t>(next)];
        next = next + 1 == MAX_SPRITES ? 0 : next + 1;
        failures += DrawImageRect(place.x, place.y, 0, CELL_Y, CELL_SIZE, CELL_SIZE, handle, 1, 0, 0);
    }
    return failures;
}

int raw_block(const RawTarget &target, int count, int &next) {
    const std::vector<Place> &table = places();
    const SDL_Rect cell = {0, CELL_Y, CELL_SIZE, CELL_SIZE};
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const Place &place = table[static_cast<size_t>(next)];
        next = next + 1 == MAX_SPRITES ? 0 : next + 1;
        SDL_Rect rect = {place.x, place.y, CELL_SIZE, CELL_SIZE};
        failures += SDL_RenderCopy(target.renderer, target.sheet, &cell, &rect);
    }
    (void)SDL_RenderFlush(target.renderer);
    return failures;
}

std::int64_t now_ns() {
    return static_cast<std::int64_t>(SDL_GetPerformanceCounter() * 1000000000.0 /
                                     static_cast<double>(SDL_GetPerformanceFrequency()));
}

// Each iteration draws one frame of N sprites on each side, interleaved in blocks of 100
// sprites whose order alternates, so both sides meet the same machine: on a shared machine
// the memory traffic of other programs swings the time of a frame by tens of per cent within
// seconds, far more than the difference measured here. Reported per frame: gamelib_us, raw_us
// and their ratio.
void BM_DrawSideBySide(benchmark::State &state) {
    const int handle = gamelib_sheet();
    const RawTarget &target = raw_target();
    if (handle < 0 || target.sheet == nullptr) {
        state.SkipWithError("no gamelib memory backend or no SDL software renderer");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    int gamelib_next = 0;
    int raw_next = 0;
    std::int64_t gamelib_ns = 0;
    std::int64_t raw_ns = 0;
    bool gamelib_first = true;
    for (auto _ : state) {
        for (int drawn = 0; drawn < count; drawn += BLOCK_SPRITES) {
            const int block = count - drawn < BLOCK_SPRITES ? count - drawn : BLOCK_SPRITES;
            std::int64_t start = now_ns();
            if (gamelib_first) {
                benchmark::DoNotOptimize(gamelib_block(handle, block, gamelib_next));
                std::int64_t middle = now_ns();
                benchmark::DoNotOptimize(raw_block(target, block, raw_next));
                gamelib_ns += middle - start;
                raw_ns += now_ns() - middle;
            } else {
                benchmark::DoNotOptimize(raw_block(target, block, raw_next));
                std::int64_t middle = now_ns();
                benchmark::DoNotOptimize(gamelib_block(handle, block, gamelib_next));
                raw_ns += middle - start;
                gamelib_ns += now_ns() - middle;
            }
            gamelib_first = !gamelib_first;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["gamelib_us"] = static_cast<double>(gamelib_ns) / frames / 1000.0;
    state.counters["raw_us"] = static_cast<double>(raw_ns) / frames / 1000.0;
    state.counters["ratio"] = static_cast<double>(gamelib_ns) / static_cast<double>(raw_ns);
}

// One pass of the program's frame loop without its flip and print: clear, the whole sheet,
// the spiral step with its 100 bullets. The step is held still after frame 351, so the
// iterations past it draw the same layout; the drawing cost is the same either way. The clear
// fills only what the last pass drew, as in the window.
void BM_FramePass(benchmark::State &state) {
    SheetHandle = gamelib_sheet();
    if (SheetHandle < 0 || SheetDraw() != 0) {
        state.SkipWithError("gamelib did not start on its memory backend, or the sheet did not load");
        return;
    }
    PatternReset();
    for (auto _ : state) {
        (void)ClearScreen();
        benchmark::DoNotOptimize(SheetDraw());
        PatternStep();
    }
    SheetHandle = -1; // the sheet stays loaded for the other benchmarks
}

} // namespace

BENCHMARK(BM_DrawSideBySide)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePass)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

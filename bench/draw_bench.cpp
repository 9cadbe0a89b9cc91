// Draw throughput, unpaced: whole frames of gamelib's software path (pixman) against the same
// frames drawn by SDL's software renderer, and one whole frame pass of the program.
//
// Both sides draw the sheet's 32 x 32 bullet cell, blended, into a 1280 x 960 XRGB8888 surface
// in memory: gamelib through its headless backend (the same drawing code as its window's
// software path), raw SDL through a software renderer of its own on a surface of its own, with
// an ARGB8888 texture of the same pixels. A frame is what the program's loop does: the clear,
// N sprites, and the flip (gamelib's copies the changed area to the presented frame; raw SDL's
// copies its whole surface to a presented frame of its own, as the changed area here is
// nearly all of it). The places come from one fixed table of 100 000 pseudo-random places
// inside the buffer (or, in the spiral-square cases, inside the square the spiral's bullets
// keep to), and each frame goes on where the last one stopped, so every N meets the same mix
// of cached and uncached rows and the time should grow linearly with N.
//
// NOTE: a 32 x 32 sprite touches 32 rows 5 120 bytes apart, and at random places most of them
// miss the cache, so memory, not arithmetic, sets much of the cost; the program's own 100
// bullets stay within a few hundred rows and cost less each.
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
// inside the width x height rectangle at (left, top).
std::vector<Place> make_places(int left, int top, int width, int height) {
    std::vector<Place> result(MAX_SPRITES);
    std::uint32_t seed = 12345u;
    for (Place &place : result) {
        seed = seed * 1664525u + 1013904223u;
        place.x = left + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(width - CELL_SIZE + 1));
        seed = seed * 1664525u + 1013904223u;
        place.y = top + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(height - CELL_SIZE + 1));
    }
    return result;
}

// Anywhere in the buffer: most rows of a sprite are outside the cache.
const std::vector<Place> &places() {
    static const std::vector<Place> table = make_places(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    return table;
}

// Within the 288 x 288 square the spiral's bullets keep to (drawn corners 268-560 by 154-433),
// whose rows stay in the cache, as in the program's own frame.
const std::vector<Place> &spiral_places() {
    static const std::vector<Place> table = make_places(268, 154, 288 + CELL_SIZE, 288 + CELL_SIZE);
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

// Raw SDL: a surface, a software renderer and a texture of its own, as a plain SDL program
// draws.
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
int gamelib_block(const std::vector<Place> &table, int handle, int count, int &next) {
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const Place &place = table[static_cast<size_t>(next)];
        next = next + 1 == MAX_SPRITES ? 0 : next + 1;
        failures += DrawImageRect(place.x, place.y, 0, CELL_Y, CELL_SIZE, CELL_SIZE, handle, 1, 0, 0);
    }
    return failures;
}

int raw_block(const std::vector<Place> &table, const RawTarget &target, int count, int &next) {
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

int raw_clear(const RawTarget &target) {
    (void)SDL_SetRenderDrawColor(target.renderer, 0, 0, 0, 0);
    return SDL_RenderClear(target.renderer);
}

void raw_flip(const RawTarget &target, std::vector<std::uint32_t> &presented) {
    (void)SDL_RenderFlush(target.renderer);
    const SDL_Surface *surface = target.surface;
    for (int y = 0; y < surface->h; ++y) {
        std::memcpy(&presented[static_cast<size_t>(y) * surface->w],
                    static_cast<const std::uint8_t *>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                    static_cast<size_t>(surface->w) * sizeof(std::uint32_t));
    }
}

std::int64_t now_ns() {
    return static_cast<std::int64_t>(SDL_GetPerformanceCounter() * 1000000000.0 /
                                     static_cast<double>(SDL_GetPerformanceFrequency()));
}

// Each iteration draws one frame of N sprites on each side. The clears, the sprites (in blocks
// of 100 whose order alternates) and the flips of the two sides take turns, so both meet the
// same machine: on a shared machine the memory traffic of other programs swings the time of a
// frame by tens of per cent within seconds, far more than the difference measured here.
// Reported per frame: gamelib_us, raw_us, their ratio, and speedup (raw ÷ gamelib).
void draw_side_by_side(benchmark::State &state, const std::vector<Place> &table) {
    const int handle = gamelib_sheet();
    const RawTarget &target = raw_target();
    if (handle < 0 || target.sheet == nullptr) {
        state.SkipWithError("no gamelib memory backend or no SDL software renderer");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> raw_presented(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    int gamelib_next = 0;
    int raw_next = 0;
    std::int64_t gamelib_ns = 0;
    std::int64_t raw_ns = 0;
    bool gamelib_first = true;
    // Run `gamelib_part` and `raw_part` in the order of the turn, timing each, and swap turns.
    auto take_turns = [&](auto gamelib_part, auto raw_part) {
        std::int64_t start = now_ns();
        if (gamelib_first) {
            gamelib_part();
            std::int64_t middle = now_ns();
            raw_part();
            gamelib_ns += middle - start;
            raw_ns += now_ns() - middle;
        } else {
            raw_part();
            std::int64_t middle = now_ns();
            gamelib_part();
            raw_ns += middle - start;
            gamelib_ns += now_ns() - middle;
        }
        gamelib_first = !gamelib_first;
    };
    for (auto _ : state) {
        take_turns([] { benchmark::DoNotOptimize(ClearScreen()); },
                   [&] { benchmark::DoNotOptimize(raw_clear(target)); });
        for (int drawn = 0; drawn < count; drawn += BLOCK_SPRITES) {
            const int block = count - drawn < BLOCK_SPRITES ? count - drawn : BLOCK_SPRITES;
            take_turns([&] { benchmark::DoNotOptimize(gamelib_block(table, handle, block, gamelib_next)); },
                       [&] { benchmark::DoNotOptimize(raw_block(table, target, block, raw_next)); });
        }
        take_turns([] { benchmark::DoNotOptimize(FlipScreen()); },
                   [&] { raw_flip(target, raw_presented); });
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["gamelib_us"] = static_cast<double>(gamelib_ns) / frames / 1000.0;
    state.counters["raw_us"] = static_cast<double>(raw_ns) / frames / 1000.0;
    state.counters["ratio"] = static_cast<double>(gamelib_ns) / static_cast<double>(raw_ns);
    state.counters["speedup"] = static_cast<double>(raw_ns) / static_cast<double>(gamelib_ns);
}

void BM_DrawSideBySide(benchmark::State &state) {
    draw_side_by_side(state, places());
}

// The same within the spiral's square: what a sprite costs when the blending, not the memory,
// sets the pace.
void BM_DrawSideBySideSpiralSquare(benchmark::State &state) {
    draw_side_by_side(state, spiral_places());
}

// What a mirrored draw costs against a plain one of the same cell, interleaved in blocks of
// 100: a pre-flipped copy of the image would cost what the plain draw does. Reported per frame
// of N sprites: plain_us, mirrored_us and mirrored ÷ plain.
void BM_MirroredDraw(benchmark::State &state) {
    const int handle = gamelib_sheet();
    if (handle < 0) {
        state.SkipWithError("no gamelib memory backend");
        return;
    }
    const std::vector<Place> &table = places();
    const int count = static_cast<int>(state.range(0));
    int next = 0;
    std::int64_t plain_ns = 0;
    std::int64_t mirrored_ns = 0;
    for (auto _ : state) {
        (void)ClearScreen();
        for (int drawn = 0; drawn < count; drawn += BLOCK_SPRITES) {
            const int block = count - drawn < BLOCK_SPRITES ? count - drawn : BLOCK_SPRITES;
            for (int mirror : {drawn / BLOCK_SPRITES % 2, 1 - drawn / BLOCK_SPRITES % 2}) {
                std::int64_t start = now_ns();
                int place = next;
                for (int i = 0; i < block; ++i) {
                    const Place &at = table[static_cast<size_t>(place)];
                    place = place + 1 == MAX_SPRITES ? 0 : place + 1;
                    benchmark::DoNotOptimize(DrawImageRect(at.x, at.y, 0, CELL_Y, CELL_SIZE, CELL_SIZE,
                                                           handle, 1, mirror, mirror));
                }
                (mirror != 0 ? mirrored_ns : plain_ns) += now_ns() - start;
            }
            next = (next + block) % MAX_SPRITES;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["plain_us"] = static_cast<double>(plain_ns) / frames / 1000.0;
    state.counters["mirrored_us"] = static_cast<double>(mirrored_ns) / frames / 1000.0;
    state.counters["ratio"] = static_cast<double>(mirrored_ns) / static_cast<double>(plain_ns);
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
BENCHMARK(BM_DrawSideBySideSpiralSquare)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MirroredDraw)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePass)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Draw throughput, unpaced: whole frames of gamelib's software path against the same frames
// drawn by raw pixman and by SDL's software blitter, and one whole frame pass of the program.
//
// All three draw the sheet's 32 x 32 bullet cell, blended, into a 1280 x 960 32-bit surface in
// memory: gamelib through its headless backend (the same drawing code as its window's software
// path), raw pixman with one OVER a sprite from a 32 x 32 premultiplied image (the floor for
// drawing sprite by sprite through pixman), and SDL_BlitSurface from an ARGB8888 copy of the
// sheet into an ARGB8888 surface. A frame is what the program's loop does: the clear, N
// sprites, and the flip (gamelib's copies the changed area to the presented frame; the raw
// sides copy the whole frame, as the changed area here is nearly all of it). The places come
// from one fixed table of 100 000 pseudo-random places inside the buffer (or, in the
// spiral-square cases, inside the square the spiral's bullets keep to), and each frame goes on
// one place past where the last one stopped, so every N meets the same mix of places and no
// frame is the one before it again.
//
// NOTE: a 32 x 32 sprite touches 32 rows 5 120 bytes apart. Drawn one at a time at random
// places, most of them miss the cache, so for raw pixman and SDL memory, not arithmetic, sets
// most of a sprite's cost; gamelib composites a frame's draws band of rows by band of rows
// (gamelib/src/draw/pixman_draw.cpp), reading the buffer in order. The program's own 100 bullets stay within a
// few hundred rows and cost less each on every side.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gamelib.h"
#include "pattern/pattern.h"
#include "sprite_sheet/sprite_sheet.h"

namespace {

constexpr int SCREEN_WIDTH = 1280;  // pixels
constexpr int SCREEN_HEIGHT = 960;  // pixels
constexpr int CELL_SIZE = 32;       // pixels
constexpr int CELL_Y = 32;          // bullet cell's top in the sheet, pixels
constexpr int MAX_SPRITES = 100000; // places in the table, and the most sprites a frame
constexpr int BLOCK_SPRITES = 100;  // sprites drawn on one side before the other side's turn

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
        place.x = left +
                  static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(width - CELL_SIZE + 1));
        seed = seed * 1664525u + 1013904223u;
        place.y = top + static_cast<int>((seed >> 8) %
                                         static_cast<std::uint32_t>(height - CELL_SIZE + 1));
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

// The sheet as libpng decodes it for a plain program: B,G,R,A bytes, i.e. ARGB8888 words on a
// little-endian machine, straight (not premultiplied) alpha. Empty when it cannot be read.
struct DecodedSheet {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

const DecodedSheet &decoded_sheet() {
    static const DecodedSheet sheet = [] {
        DecodedSheet made;
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file(&image, BENCH_SHEET) == 0) {
            return made;
        }
        image.format = PNG_FORMAT_BGRA;
        made.argb.resize(static_cast<size_t>(image.width) * image.height);
        if (png_image_finish_read(&image, nullptr, made.argb.data(), 0, nullptr) == 0) {
            made.argb.clear();
            return made;
        }
        made.width = static_cast<int>(image.width);
        made.height = static_cast<int>(image.height);
        return made;
    }();
    return sheet;
}

// SDL's software blitter, as a plain SDL program blends sprites into a surface in memory: an
// ARGB8888 surface of the frame's size, the sheet as an ARGB8888 surface with blending on,
// SDL_FillRect to clear and SDL_BlitSurface to draw. (SDL's software renderer draws a copy
// through this same blitter, plus its command queue.)
struct SdlSide {
    SDL_Surface *frame = nullptr;
    SDL_Surface *sheet = nullptr;
};

const SdlSide &sdl_side() {
    static SdlSide side = [] {
        SdlSide made;
        const DecodedSheet &sheet = decoded_sheet();
        if (sheet.argb.empty()) {
            return made;
        }
        made.frame = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
        made.sheet = SDL_CreateRGBSurfaceWithFormat(0, sheet.width, sheet.height, 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
        if (made.frame == nullptr || made.sheet == nullptr) {
            made.sheet = nullptr;
            return made;
        }
        for (int y = 0; y < sheet.height; ++y) {
            std::memcpy(static_cast<std::uint8_t *>(made.sheet->pixels) +
                            static_cast<size_t>(y) * made.sheet->pitch,
                        &sheet.argb[static_cast<size_t>(y) * sheet.width],
                        static_cast<size_t>(sheet.width) * 4);
        }
        (void)SDL_SetSurfaceBlendMode(made.sheet, SDL_BLENDMODE_BLEND);
        return made;
    }();
    return side;
}

// Raw pixman, the floor for any library drawing through it: one a8r8g8b8 image of the
// frame's size, the bullet cell alone as a 32 x 32 premultiplied a8r8g8b8 image, a fill to
// clear and one pixman_image_composite32 (OVER) a sprite.
struct PixmanSide {
    std::vector<std::uint32_t> frame_pixels, cell_pixels;
    pixman_image_t *frame = nullptr;
    pixman_image_t *cell = nullptr;
};

const PixmanSide &pixman_side() {
    static PixmanSide side = [] {
        PixmanSide made;
        const DecodedSheet &sheet = decoded_sheet();
        if (sheet.argb.empty()) {
            return made;
        }
        made.cell_pixels.resize(static_cast<size_t>(CELL_SIZE) * CELL_SIZE);
        for (int y = 0; y < CELL_SIZE; ++y) {
            for (int x = 0; x < CELL_SIZE; ++x) {
                const std::uint32_t p =
                    sheet.argb[static_cast<size_t>(CELL_Y + y) * sheet.width + x];
                const std::uint32_t a = p >> 24;
                auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
                made.cell_pixels[static_cast<size_t>(y) * CELL_SIZE + x] =
                    a << 24 | premultiplied(p >> 16 & 0xFF) << 16 |
                    premultiplied(p >> 8 & 0xFF) << 8 | premultiplied(p & 0xFF);
            }
        }
        made.frame_pixels.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
        made.frame = pixman_image_create_bits(PIXMAN_a8r8g8b8, SCREEN_WIDTH, SCREEN_HEIGHT,
                                              made.frame_pixels.data(), SCREEN_WIDTH * 4);
        made.cell = pixman_image_create_bits(PIXMAN_a8r8g8b8, CELL_SIZE, CELL_SIZE,
                                             made.cell_pixels.data(), CELL_SIZE * 4);
        if (made.frame == nullptr) {
            made.cell = nullptr;
        }
        return made;
    }();
    return side;
}

// `count` sprites, going on through the table of places from `next`.
int gamelib_block(const std::vector<Place> &table, int handle, int count, int &next) {
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const Place &place = table[static_cast<size_t>(next)];
        next = next + 1 == MAX_SPRITES ? 0 : next + 1;
        failures +=
            DrawImageRect(place.x, place.y, 0, CELL_Y, CELL_SIZE, CELL_SIZE, handle, 1, 0, 0);
    }
    return failures;
}

int sdl_block(const std::vector<Place> &table, const SdlSide &side, int count, int &next) {
    SDL_Rect cell = {0, CELL_Y, CELL_SIZE, CELL_SIZE};
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const Place &place = table[static_cast<size_t>(next)];
        next = next + 1 == MAX_SPRITES ? 0 : next + 1;
        SDL_Rect rect = {place.x, place.y, CELL_SIZE, CELL_SIZE};
        failures += SDL_BlitSurface(side.sheet, &cell, side.frame, &rect);
    }
    return failures;
}

void pixman_block(const std::vector<Place> &table, const PixmanSide &side, int count, int &next) {
    for (int i = 0; i < count; ++i) {
        const Place &place = table[static_cast<size_t>(next)];
        next = next + 1 == MAX_SPRITES ? 0 : next + 1;
        pixman_image_composite32(PIXMAN_OP_OVER, side.cell, nullptr, side.frame, 0, 0, 0, 0,
                                 place.x, place.y, CELL_SIZE, CELL_SIZE);
    }
}

// The raw sides' flip: the whole frame copied out, as the changed area of a frame of sprites
// anywhere is nearly all of it.
void copy_frame(const void *pixels, int pitch, std::vector<std::uint32_t> &presented) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        std::memcpy(&presented[static_cast<size_t>(y) * SCREEN_WIDTH],
                    static_cast<const std::uint8_t *>(pixels) + static_cast<size_t>(y) * pitch,
                    static_cast<size_t>(SCREEN_WIDTH) * sizeof(std::uint32_t));
    }
}

std::int64_t now_ns() {
    return static_cast<std::int64_t>(SDL_GetPerformanceCounter() * 1000000000.0 /
                                     static_cast<double>(SDL_GetPerformanceFrequency()));
}

// Each iteration draws one frame of N sprites on each of the three sides: gamelib, raw pixman
// and SDL's blitter. The clears, the sprites (in blocks of 100) and the flips take turns, the
// side that goes first rotating each turn, so all three meet the same machine: on a shared
// machine the memory traffic of other programs swings the time of a frame by tens of per cent
// within seconds, far more than the differences measured here. Reported per frame (µs):
// gamelib_us, pixman_us, sdl_us; per sprite, the draws alone (ns): gamelib_ns, pixman_ns,
// sdl_ns; and speedup = SDL ÷ gamelib, over_pixman = gamelib ÷ pixman, whole frames.
void draw_side_by_side(benchmark::State &state, const std::vector<Place> &table) {
    const int handle = gamelib_sheet();
    const SdlSide &sdl = sdl_side();
    const PixmanSide &pixman = pixman_side();
    if (handle < 0 || sdl.sheet == nullptr || pixman.cell == nullptr) {
        state.SkipWithError("no gamelib memory backend, or the sheet did not load");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> raw_presented(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    enum Side { GAMELIB, PIXMAN, SDL, SIDES };
    int next[SIDES] = {};
    std::int64_t frame_ns[SIDES] = {};
    std::int64_t draws_ns[SIDES] = {};
    int first = 0;
    // Run the three parts, starting with side `first`, adding each one's time to `totals`.
    auto take_turns = [&](std::int64_t *totals, auto gamelib_part, auto pixman_part,
                          auto sdl_part) {
        for (int turn = 0; turn < SIDES; ++turn) {
            const int side = (first + turn) % SIDES;
            const std::int64_t start = now_ns();
            if (side == GAMELIB) {
                gamelib_part();
            } else if (side == PIXMAN) {
                pixman_part();
            } else {
                sdl_part();
            }
            const std::int64_t spent = now_ns() - start;
            frame_ns[side] += spent;
            if (totals != nullptr) {
                totals[side] += spent;
            }
        }
        first = (first + 1) % SIDES;
    };
    const pixman_color_t black = {0, 0, 0, 0xFFFF};
    const pixman_box32_t whole = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    for (auto _ : state) {
        take_turns(
            nullptr, [] { benchmark::DoNotOptimize(ClearScreen()); },
            [&] {
                benchmark::DoNotOptimize(
                    pixman_image_fill_boxes(PIXMAN_OP_SRC, pixman.frame, &black, 1, &whole));
            },
            [&] { benchmark::DoNotOptimize(SDL_FillRect(sdl.frame, nullptr, 0)); });
        for (int drawn = 0; drawn < count; drawn += BLOCK_SPRITES) {
            const int block = count - drawn < BLOCK_SPRITES ? count - drawn : BLOCK_SPRITES;
            take_turns(
                draws_ns,
                [&] {
                    benchmark::DoNotOptimize(gamelib_block(table, handle, block, next[GAMELIB]));
                },
                [&] { pixman_block(table, pixman, block, next[PIXMAN]); },
                [&] { benchmark::DoNotOptimize(sdl_block(table, sdl, block, next[SDL])); });
        }
        take_turns(
            nullptr, [] { benchmark::DoNotOptimize(FlipScreen()); },
            [&] { copy_frame(pixman.frame_pixels.data(), SCREEN_WIDTH * 4, raw_presented); },
            [&] { copy_frame(sdl.frame->pixels, sdl.frame->pitch, raw_presented); });
        // A frame of the whole table would start where the last one did and be the same
        // frame again, which gamelib rightly neither draws nor presents: one place further on
        // makes every frame differ, so each N measures drawing.
        for (int &place : next) {
            place = place + 1 == MAX_SPRITES ? 0 : place + 1;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    const double sprites = frames * count;
    state.counters["gamelib_us"] = static_cast<double>(frame_ns[GAMELIB]) / frames / 1000.0;
    state.counters["pixman_us"] = static_cast<double>(frame_ns[PIXMAN]) / frames / 1000.0;
    state.counters["sdl_us"] = static_cast<double>(frame_ns[SDL]) / frames / 1000.0;
    state.counters["gamelib_ns"] = static_cast<double>(draws_ns[GAMELIB]) / sprites;
    state.counters["pixman_ns"] = static_cast<double>(draws_ns[PIXMAN]) / sprites;
    state.counters["sdl_ns"] = static_cast<double>(draws_ns[SDL]) / sprites;
    state.counters["speedup"] =
        static_cast<double>(frame_ns[SDL]) / static_cast<double>(frame_ns[GAMELIB]);
    state.counters["over_pixman"] =
        static_cast<double>(frame_ns[GAMELIB]) / static_cast<double>(frame_ns[PIXMAN]);
}

void BM_DrawSideBySide(benchmark::State &state) {
    draw_side_by_side(state, places());
}

// The same within the spiral's square: what a sprite costs when the blending, not the memory,
// sets the pace.
void BM_DrawSideBySideSpiralSquare(benchmark::State &state) {
    draw_side_by_side(state, spiral_places());
}

// What a mirrored draw costs against a plain one of the same cell: whole frames (clear, N
// sprites at the same places, flip) of plain and of mirrored draws, alternating, the one that
// goes first changing each iteration. Whole frames, because the draws are composited at the
// flip. A pre-flipped copy of the image would cost what the plain draw does. Reported per frame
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
    bool mirrored_first = false;
    for (auto _ : state) {
        for (int mirror : {mirrored_first ? 1 : 0, mirrored_first ? 0 : 1}) {
            const std::int64_t start = now_ns();
            (void)ClearScreen();
            int place = next;
            for (int i = 0; i < count; ++i) {
                const Place &at = table[static_cast<size_t>(place)];
                place = place + 1 == MAX_SPRITES ? 0 : place + 1;
                benchmark::DoNotOptimize(DrawImageRect(at.x, at.y, 0, CELL_Y, CELL_SIZE, CELL_SIZE,
                                                       handle, 1, mirror, mirror));
            }
            benchmark::DoNotOptimize(FlipScreen());
            (mirror != 0 ? mirrored_ns : plain_ns) += now_ns() - start;
        }
        next = (next + count) % MAX_SPRITES;
        mirrored_first = !mirrored_first;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["plain_us"] = static_cast<double>(plain_ns) / frames / 1000.0;
    state.counters["mirrored_us"] = static_cast<double>(mirrored_ns) / frames / 1000.0;
    state.counters["ratio"] = static_cast<double>(mirrored_ns) / static_cast<double>(plain_ns);
}

constexpr int MOVING_PASSES = 351;   // passes that move the spiral; the later ones repeat it
constexpr int WIDENING_PASSES = 300; // the moving passes measured, again and again

// Passes of the program's frame loop without its print: clear, the whole sheet (unless
// `sheet` is false), the spiral step with its 100 bullets, and the flip (on the memory
// backend it copies the changed area to the presented frame and does not wait). The clear
// fills only what the last pass drew, as in the window.
//   moving: the first WIDENING_PASSES passes of the spiral, over and over, every one drawn;
//   held: the passes after the spiral stopped, each the frame on screen again.
// Without the sheet: what a moving pass would cost if the one draw that is the same in every
// moving pass were left out, the most a per-draw comparison could save there.
void frame_passes(benchmark::State &state, bool moving, bool sheet) {
    SheetHandle = gamelib_sheet();
    if (SheetHandle < 0 || SheetDraw() != 0) {
        state.SkipWithError(
            "gamelib did not start on its memory backend, or the sheet did not load");
        return;
    }
    auto pass = [sheet] {
        (void)ClearScreen();
        if (sheet) {
            benchmark::DoNotOptimize(SheetDraw());
        }
        PatternStep();
        benchmark::DoNotOptimize(FlipScreen());
    };
    PatternReset();
    int step = 0;
    if (!moving) {
        for (; step <= MOVING_PASSES; ++step) {
            pass();
        }
    }
    for (auto _ : state) {
        if (moving && step == WIDENING_PASSES) {
            PatternReset();
            step = 0;
        }
        pass();
        ++step;
    }
    SheetHandle = -1; // the sheet stays loaded for the other benchmarks
}

void BM_FramePass(benchmark::State &state) {
    frame_passes(state, true, true);
}

void BM_FramePassWithoutSheet(benchmark::State &state) {
    frame_passes(state, true, false);
}

void BM_FramePassHeld(benchmark::State &state) {
    frame_passes(state, false, true);
}

} // namespace

BENCHMARK(BM_DrawSideBySide)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSideBySideSpiralSquare)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MirroredDraw)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePassWithoutSheet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePassHeld)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

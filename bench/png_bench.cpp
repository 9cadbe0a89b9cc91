// Decoding the sprite sheet (256 x 128 RGBA), from memory and from the file, and the whole
// image load through the public API (decode, conversion to ARGB words, texture upload) on
// the headless backend. What limits it: zlib's inflate and libpng's row filters; the file
// case adds the open and read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gamelib.h"
#include "decode/png_decode.h"

namespace {

using gamelib::detail::DecodedImage;
using gamelib::detail::PngStatus;

std::vector<std::uint8_t> sheet_bytes() {
    std::ifstream file(BENCH_SHEET, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
}

void BM_DecodePngMemory(benchmark::State &state) {
    const std::vector<std::uint8_t> bytes = sheet_bytes();
    for (auto _ : state) {
        DecodedImage image;
        PngStatus status =
            gamelib::detail::decode_png_memory(bytes.data(), bytes.size(), image, nullptr);
        if (status != PngStatus::Ok) {
            state.SkipWithError("the sheet did not decode");
            return;
        }
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}

void BM_DecodePngFile(benchmark::State &state) {
    for (auto _ : state) {
        DecodedImage image;
        if (gamelib::detail::decode_png_file(BENCH_SHEET, image, nullptr) != PngStatus::Ok) {
            state.SkipWithError("the sheet did not decode");
            return;
        }
        benchmark::DoNotOptimize(image.rgba.data());
    }
}

void BM_LoadImageFile(benchmark::State &state) {
    (void)ChangeWindowMode(1);
    (void)SetScreenMode(1280, 960, 32, 60);
    if (InitLibrary() != 0) {
        state.SkipWithError("gamelib did not start on its memory backend");
        return;
    }
    for (auto _ : state) {
        int handle = LoadImageFile(BENCH_SHEET, 0);
        if (handle < 0) {
            state.SkipWithError("the sheet did not load");
            break;
        }
        state.PauseTiming();
        (void)ReleaseImage(handle, 0);
        state.ResumeTiming();
    }
    (void)ShutdownLibrary();
}

} // namespace

BENCHMARK(BM_DecodePngMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePngFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadImageFile)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// A stand-in for the few gamelib calls that the sprite sheet and the pattern make, so
// bench_pattern times the spiral's own arithmetic and nothing of the drawing. Each draw only
// folds its arguments into a sum that the benchmark reads, so no call can be dropped.
#include "gamelib.h"

#include <cstdint>

std::uint64_t StubDrawSum = 0; // read by pattern_bench.cpp

int LoadImageFile(const char *path, int flag) {
    (void)path;
    (void)flag;
    return 0;
}

int DrawImage(int x, int y, int handle, int transparent) {
    StubDrawSum += static_cast<std::uint64_t>(x + y + handle + transparent);
    return 0;
}

int DrawImageRect(int x, int y, int src_x, int src_y, int width, int height, int handle,
                  int transparent, int mirror_x, int mirror_y) {
    StubDrawSum += static_cast<std::uint64_t>(x) * 31u + static_cast<std::uint64_t>(y) +
                   static_cast<std::uint64_t>(src_x + src_y + width + height + handle +
                                              transparent + mirror_x + mirror_y);
    return 0;
}

int ReleaseImage(int handle, int flag) {
    (void)handle;
    (void)flag;
    return 0;
}
